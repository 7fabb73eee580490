// Names as Windows takes them, for the Windows side of platform/: the UTF-16 form
// of the program's byte names, the names Windows would not create as given, and
// the stream that marks a file as come from the Internet.
// Tested by file_names_test.cc and end to end.
#pragma once

#include <cstddef>

// The longest UTF-16 path Windows takes, with its terminating NUL.
inline constexpr std::size_t wide_path_size = 32768;

// Writes into wide the UTF-16 form of the NUL-terminated name: name read as UTF-8
// when it is valid UTF-8, otherwise in the ANSI code page, as a program of the
// narrow API would have it read. False when it does not fit (or is empty).
bool wide_name(const char* name, wchar_t* wide, std::size_t capacity);

// True when Windows takes the name for a device, not a file in the folder: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a digit 0 to 9 or a superscript
// 1, 2 or 3, in any case, alone or followed by blanks, a dot and anything (nul.txt,
// "con .zip", com1..x). The part before the first dot is what counts.
bool is_device_name(const wchar_t* name);

// True when Windows would create the name without its last character: a name
// that ends in a dot or a blank ("a." creates "a").
bool ends_in_dot_or_blank(const wchar_t* name);

// The text of the Mark of the Web: the Internet zone (3), in the stream
// zone_identifier_stream_name gives, as Windows itself writes it.
inline constexpr char zone_identifier_text[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

// Writes into stream the name of the stream that holds a file's Mark of the Web,
// the file's name followed by ":Zone.Identifier". False when it does not fit.
bool zone_identifier_stream_name(const wchar_t* name, wchar_t* stream, std::size_t capacity);

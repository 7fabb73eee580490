// State shared by the line loop, the part scanner and the body decoder: the scanner
// state, the fixed buffers and the streams. Everything is static and lives as long
// as the process; nothing is allocated at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/binary_output.h"
#include "platform/text_input.h"

enum ScannerState : std::uint8_t {
  SeekingPart = 0,      // looking for a Content-Type line that announces a file
  SeekingEncoding = 1,  // destination open; looking for a base64 header
  SkippingHeaders = 2,  // base64 found; waiting for the end of the header block
  DecodingBody = 3,     // decoding body lines into the destination
};

// Delimiters of the line tokenizer: blank, tab, line feed, carriage return.
inline constexpr const char* token_delimiters = " \t\n\r";

// A line is read with this limit, terminator included: at most 1022 characters.
inline constexpr int line_read_limit = 1023;

extern ScannerState scanner_state;

// The current line, NUL-terminated. Valid only until the next read: the tokenizer,
// the scanner's lower-casing and the body decoder all write into it.
extern char line_buffer[1024];

// The current destination's name; set when it is created, kept until the next one.
extern char file_name[1024];

// Trailing "=" count of the last body token; non-zero means the body is complete.
extern int padding_count;

extern TextInput input_stream;
extern unsigned char input_buffer[65536];

// The destination file; at most one is open at a time.
extern BinaryOutput output_stream;
extern unsigned char output_buffer[65536];

// Prints message to standard output and ends the process with status 3.
[[noreturn]] void fatal_error(const char* message);

// Prints format with its arguments to standard output and ends with status 3.
[[noreturn, gnu::format(printf, 1, 2)]] void fatal_error_formatted(const char* format, ...);

// Prints text, a colon, a blank and the description of errno to standard error and
// ends the process with status 3.
[[noreturn]] void fatal_system_error(const char* text);

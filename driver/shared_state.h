// State shared by the line loop and the state handlers: the scanner state, the
// line buffer and the sizes they are built on. Everything is static and lives as
// long as the process; nothing is allocated at run time.
#pragma once

#include <cstddef>
#include <cstdint>

enum ScannerState : std::uint8_t {
  SeekingPart = 0,      // looking for a Content-Type line that announces a file
  SeekingEncoding = 1,  // destination open; looking for a base64 header
  SkippingHeaders = 2,  // base64 found; waiting for the end of the header block
  DecodingBody = 3,     // decoding body lines into the destination
};

// Delimiters of the line tokenizer: blank, tab, line feed, carriage return.
inline constexpr const char* token_delimiters = " \t\n\r";

inline constexpr std::size_t line_buffer_size = 1024;

// A line is read with this limit, terminator included: at most 1022 bytes, the
// line feed among them, so a line's text holds at most 1021 characters before it.
inline constexpr std::size_t line_read_limit = line_buffer_size - 1;
inline constexpr std::size_t longest_line_text = line_read_limit - 2;

// The input and the destination are each read or written through a buffer of this size.
inline constexpr std::size_t stream_buffer_size = 65536;

extern ScannerState scanner_state;

// The current line, NUL-terminated. Valid only until the next read: the tokenizer,
// the scanner's lower-casing and the body decoder all write into it.
extern char line_buffer[line_buffer_size];

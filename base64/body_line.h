// Decoding of a body line's first token in place: its characters become bytes at
// the start of the line's buffer. Works only on the buffer it is given.
// Tested by body_line_test.cc and fuzz/body_line_fuzzer.cc.
#pragma once

#include <cstddef>

// A decoded token: bytes at the start of the line, and the token's trailing "="
// count, non-zero when the token ends the body.
struct DecodedToken {
  std::size_t bytes;
  int padding_count;
};

// Reads of the short last group may reach this far past the token's end.
inline constexpr std::size_t token_overread = 3;

// Decodes token (length >= 1 characters, inside line[0, line_size), ending at
// least token_overread bytes before its end) in place: the bytes land at line[0].
// Every byte of line past them may be overwritten.
DecodedToken decode_body_token(char* line, std::size_t line_size, char* token, std::size_t length);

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

// Decodes token (length characters, at or after line, with at least
// token_overread readable bytes after it) in place: the bytes land at line[0].
// Every byte of line past them, up to the token's end and the bytes read after
// it, may be overwritten.
DecodedToken decode_body_token(char* line, char* token, std::size_t length);

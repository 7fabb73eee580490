// Body lines of an attachment: the first token of each is decoded in place in
// line_buffer and appended to the destination, until a padded token or a boundary
// line ends the body. Tested by body_line_test.cc and end to end.
#pragma once

#include <cstddef>

// Decodes token (length characters, NUL-terminated, inside line_buffer) in place:
// the bytes land at the start of line_buffer. Sets padding_count and returns the
// number of bytes.
std::size_t decode_body_token(char* token, std::size_t length);

// DecodingBody: decodes and writes one line, given its first token and the token's
// length; completes the file on a padded token or on a boundary line ("--" first),
// back to SeekingPart.
void handle_decoding_body(char* token, std::size_t length);

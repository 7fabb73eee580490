// The body side of the scanner: each line of an attachment's body is decoded and
// appended to the destination, until a padded token or a boundary line completes
// the file. Tested by body_decoder_test.cc and end to end.
#pragma once

#include <cstddef>

// DecodingBody: decodes and writes one line, given its first token (inside
// line_buffer) and the token's length; completes the file on a padded token or on
// a boundary line ("--" first), back to SeekingPart.
void handle_decoding_body(char* token, std::size_t length);

// DecodingBody for whole lines taken straight from the input's buffer, text[0,
// size) with readable bytes readable: decodes the lines that hold only alphabet
// characters into the destination, as handle_decoding_body would, and returns
// the bytes taken, whether or not they fit in what is left of the destination's
// buffer. The first line that is anything else is left for the line loop, which
// reads it and calls handle_decoding_body. A short write is fatal.
std::size_t decode_body_lines(const unsigned char* text, std::size_t size, std::size_t readable);

// The header side of the scanner: finds a Content-Type line that announces a file,
// creates the destination, checks the part's headers for base64 and finds where
// they end. One handler per state, each given the line's first token (inside
// line_buffer). Tested end to end (tests/e2e_cases.py).
#pragma once

// SeekingPart: creates the destination of a Content-Type line of a file type.
void handle_seeking_part(char* token);

// SeekingEncoding: looks for a base64 header; abandons the file when the header
// block ends without one.
void handle_seeking_encoding(char* token);

// SkippingHeaders: passes over the remaining headers; the line that ends them
// starts the body.
void handle_skipping_headers(char* token);

// True when the line whose first token is token continues a part's header block:
// a first token with a colon, other than a Content-Description header, which ends
// the block. b64extract-check asks it too, to say why a part was not written.
bool is_header_line(const char* token);

// The first of "multipart", "mixed", "text" and "plain" that the lower-cased type
// token holds, whose part is then never an attachment; nullptr for none.
const char* excluded_type_word(const char* type);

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

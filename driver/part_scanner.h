// The header side of the scanner: finds a Content-Type line that announces a file,
// creates the destination, checks the part's headers for base64 and finds where
// they end. One handler per state, each given the line's first token.
// Tested end to end by tests/e2e.
#pragma once

// SeekingPart: creates the destination of a Content-Type line of a file type.
void handle_seeking_part(char* token);

// SeekingEncoding: looks for a base64 header; abandons the file when the header
// block ends without one.
void handle_seeking_encoding(char* token);

// SkippingHeaders: passes over the remaining headers; the line that ends them
// starts the body.
void handle_skipping_headers(char* token);

// Writes out and closes output_stream; a failure is fatal, reported like a short write.
void close_destination();

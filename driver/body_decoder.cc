#include "driver/body_decoder.h"

#include "base64/body_line.h"
#include "base64/body_run.h"
#include "driver/output.h"
#include "driver/shared_state.h"

// The longest token ends early enough in line_buffer for its last group's reads.
static_assert(longest_line_text + token_overread <= line_buffer_size);
// A line the run decoder takes is one the line loop would accept.
static_assert(body_run_max_characters <= longest_line_text);

static void complete_body() {
  scanner_state = SeekingPart;
  complete_destination();
}

// A boundary delimiter starts with "--"; "-" is not in the alphabet, so such a line
// is never body data, and a body without padding ends there.
static bool is_boundary(const char* token) { return token[0] == '-' && token[1] == '-'; }

void handle_decoding_body(char* token, std::size_t length) {
  if (*token == '\0') return;  // blank lines inside a body are skipped
  if (is_boundary(token)) {
    complete_body();
    return;
  }
  DecodedToken decoded = decode_body_token(line_buffer, token, length);
  write_destination(reinterpret_cast<const unsigned char*>(line_buffer), decoded.bytes);
  if (decoded.padding_count != 0) complete_body();
}

std::size_t decode_body_lines(const unsigned char* text, std::size_t size, std::size_t readable) {
  DestinationSpace space = destination_space();
  BodyRun run = decode_body_run(text, size, readable, space.bytes, space.room);
  commit_destination(run.produced);
  return run.consumed;
}

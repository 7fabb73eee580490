#include "driver/body_decoder.h"

#include <cstring>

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

// The room the longest line of a run needs in the destination's buffer: its bytes
// (3 per 4 characters, none for a lone last one) and the scratch past them.
static constexpr std::size_t longest_run_line_room =
    body_run_max_characters * 3 / 4 + body_run_out_scratch;

// Where a line goes that no longer fits in the destination's buffer: room for the
// longest line, so that the run takes whatever line comes next.
static unsigned char staging_buffer[longest_run_line_room];

// The length of the line at text[0, size) with its line end, or 0 if it does not
// end within the longest line a run takes.
static std::size_t next_line_size(const unsigned char* text, std::size_t size) {
  std::size_t longest = body_run_max_characters + 2;  // its characters and a CR LF
  const void* line_feed = std::memchr(text, '\n', size < longest ? size : longest);
  if (line_feed == nullptr) return 0;
  return static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - text) + 1;
}

// Hot: once per stretch of buffered input, not per line. A run stops before a line
// it cannot take or one that does not fit the destination's room; with room left
// for the longest line, it was the line. Otherwise the next line alone is decoded
// into staging_buffer and appended with write_destination, which fills the
// destination's buffer, writes it out whole and keeps the rest, and the run goes on
// in the room made: the line path gets only the lines that need it, and the file is
// still written a whole buffer at a time. A line the run does not take ends it.
std::size_t decode_body_lines(const unsigned char* text, std::size_t size, std::size_t readable) {
  std::size_t taken = 0;
  for (;;) {
    DestinationSpace space = destination_space();
    BodyRun run =
        decode_body_run(text + taken, size - taken, readable - taken, space.bytes, space.room);
    commit_destination(run.produced);
    taken += run.consumed;
    if (space.room - run.produced >= longest_run_line_room) return taken;
    std::size_t line_size = next_line_size(text + taken, size - taken);
    if (line_size == 0) return taken;
    BodyRun staged = decode_body_run(text + taken, line_size, readable - taken, staging_buffer,
                                     sizeof staging_buffer);
    if (staged.consumed == 0) return taken;
    write_destination(staging_buffer, staged.produced);
    taken += staged.consumed;
  }
}

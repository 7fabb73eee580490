#include "driver/line_source.h"

#include <cstring>

#include "driver/body_decoder.h"
#include "driver/output.h"
#include "driver/part_scanner.h"
#include "driver/shared_state.h"
#include "platform/process.h"
#include "platform/text_input.h"

// A line read may store its limit's bytes: a CR LF that fills it is read whole.
static_assert(line_read_limit <= line_buffer_size);

static TextInput input_stream;
static unsigned char input_buffer[stream_buffer_size];

static void open_input(int argc, char** argv) {
  if (argc < 2) {
    text_input_use_standard_input(input_stream);
  } else if (!text_input_open(input_stream, argv[1])) {
    fatal_source_unopenable(argv[1]);
  } else if (is_filled_standard_descriptor_file(input_stream.descriptor)) {
    // A path such as /dev/stdin led to a standard slot that was closed at start and
    // holds /dev/null only to keep its number: refused as if it were still closed.
    text_input_close(input_stream);
    fatal_source_unopenable(argv[1]);
  }
  if (!text_input_set_buffer(input_stream, input_buffer, sizeof input_buffer)) {
    fatal_input_buffer_refused();
  }
}

unsigned long long input_offset() { return text_input_offset(input_stream); }

// Reads the next line into line_buffer. Returns false at the end of the input.
static bool read_line() {
  LineText text;
  if (text_input_read_line(input_stream, line_buffer, line_read_limit, &text) == nullptr) {
    if (text_input_at_end(input_stream)) return false;
    fatal_read_failed();
  }
  // Every later test sees the line only up to its first NUL, so a NUL before the
  // line feed leaves a line that did not end.
  if (!text.ends_with_line_feed && !text_input_at_end(input_stream)) fatal_line_too_long();
  return true;
}

char* cut_first_token(std::size_t& token_length) {
  char* token = std::strtok(line_buffer, token_delimiters);
  if (token == nullptr) {
    line_buffer[0] = '\0';
    token = line_buffer;
  }
  token_length = std::strlen(token);
  return token;
}

// While a body is decoded, the whole lines of alphabet characters already in the
// input's buffer go straight to the body decoder: no copy into line_buffer, no
// token cut. The first other line is read and dispatched as usual.
static void take_body_lines() {
  BufferedText text = text_input_buffered(input_stream);
  if (text.size == 0) return;
  text_input_skip(input_stream, decode_body_lines(text.bytes, text.size, text.readable));
}

static void dispatch(char* token, std::size_t token_length) {
  switch (scanner_state) {
    case SeekingPart:
      handle_seeking_part(token);
      return;
    case SeekingEncoding:
      handle_seeking_encoding(token);
      return;
    case SkippingHeaders:
      handle_skipping_headers(token);
      return;
    case DecodingBody:
      handle_decoding_body(token, token_length);
      return;
  }
  fatal_internal_logic_error(static_cast<int>(scanner_state));
}

int run_extraction(int argc, char** argv, BodyPath body_path) {
  scanner_state = SeekingPart;
  open_input(argc, argv);
  std::size_t token_length = 0;
  while (!text_input_at_end(input_stream)) {
    if (scanner_state == DecodingBody && body_path == BodyPath::Fast) take_body_lines();
    if (!read_line()) break;
    char* token = cut_first_token(token_length);
    dispatch(token, token_length);
  }
  // A destination still open here never completed; what reached it is kept, and a
  // failure to write its last bytes is still a failure.
  close_open_destination();
  text_input_close(input_stream);
  finish_console();
  return 0;
}

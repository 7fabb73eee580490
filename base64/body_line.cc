#include "base64/body_line.h"

#include <cstdio>
#include <cstring>

#include "base64/alphabet.h"
#include "base64/group_decoder.h"
#include "driver/part_scanner.h"
#include "driver/shared_state.h"

// Bytes kept from a last group by the number of significant characters in it.
static constexpr std::size_t last_group_bytes[4] = {0, 0, 1, 2};

// Hot: once per body line.
std::size_t decode_body_token(char* token) {
  auto* text = reinterpret_cast<unsigned char*>(token);
  std::size_t length = std::strlen(token);
  std::size_t padding = 0;
  while (padding < length && text[length - 1 - padding] == '=') ++padding;
  padding_count = static_cast<int>(padding);
  translate_in_place(text, base64_value_table, length);
  std::size_t significant = length - padding;
  // A group reads 4 positions and writes 3, and the token never starts before the
  // line, so out never passes in. A short last group reads at most 3 positions past
  // the token, still inside line_buffer; their bytes are dropped below.
  const unsigned char* in = text;                             // next value to read
  auto* out = reinterpret_cast<unsigned char*>(line_buffer);  // next byte to write
  for (std::size_t done = 0; done < significant; done += 4) {
    decode_group(in, out);
    in += 4;
    out += 3;
  }
  return significant / 4 * 3 + last_group_bytes[significant % 4];
}

static void complete_body() {
  scanner_state = SeekingPart;
  close_destination();
  std::printf("File complete\n");
}

// A boundary delimiter starts with "--"; "-" is not in the alphabet, so such a line
// is never body data, and a body without padding ends there.
static bool is_boundary(const char* token) { return token[0] == '-' && token[1] == '-'; }

void handle_decoding_body(char* token) {
  if (*token == '\0') return;  // blank lines inside a body are skipped
  if (is_boundary(token)) {
    complete_body();
    return;
  }
  std::size_t count = decode_body_token(token);
  if (binary_output_write(output_stream, line_buffer, count) < count) {
    fatal_system_error("Error in write!");
  }
  if (padding_count != 0) complete_body();
}

#include "base64/body_line.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "base64/alphabet.h"
#include "base64/group_decoder.h"
#include "base64/vector_groups.h"
#include "driver/part_scanner.h"
#include "driver/shared_state.h"

// Bytes kept from a last group by the number of significant characters in it.
static constexpr std::size_t last_group_bytes[4] = {0, 0, 1, 2};

// The value table with each value already moved to its place in a 24-bit group
// (aaaaaabb bbbbcccc ccdddddd), so a full group is four lookups and three ORs.
static constexpr std::array<std::uint32_t, 256> shifted_values(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = std::uint32_t{base64_value_table[byte]} << shift;
  }
  return table;
}
static constexpr std::array<std::uint32_t, 256> first_values = shifted_values(18);
static constexpr std::array<std::uint32_t, 256> second_values = shifted_values(12);
static constexpr std::array<std::uint32_t, 256> third_values = shifted_values(6);
static constexpr std::array<std::uint32_t, 256> fourth_values = shifted_values(0);

// Decodes the four characters at in into three bytes at out, reading all four first.
static inline void decode_characters(const unsigned char* in, unsigned char* out) {
  std::uint32_t group =
      first_values[in[0]] | second_values[in[1]] | third_values[in[2]] | fourth_values[in[3]];
  out[0] = static_cast<unsigned char>(group >> 16);
  out[1] = static_cast<unsigned char>(group >> 8);
  out[2] = static_cast<unsigned char>(group);
}

// Hot: once per body line. Vector blocks where the processor has them (a 76-
// character token is three blocks), else four lookups per group, which is about
// 1.4 times faster than translating the token first. Benchmark changes.
std::size_t decode_body_token(char* token, std::size_t length) {
  auto* text = reinterpret_cast<unsigned char*>(token);
  std::size_t padding = 0;
  while (padding < length && text[length - 1 - padding] == '=') ++padding;
  padding_count = static_cast<int>(padding);
  std::size_t significant = length - padding;
  std::size_t full_groups = significant / 4;
  std::size_t rest = significant % 4;
  // A group reads 4 positions and writes 3, and the token never starts before the
  // line, so out never passes in.
  unsigned char* in = text;                                   // next character to read
  auto* out = reinterpret_cast<unsigned char*>(line_buffer);  // next byte to write
  // Vector blocks of 32 characters. A last, partial block is decoded whole when it
  // lies inside line_buffer: its bytes past the significant characters are dropped,
  // like those of a short last group.
  const auto* line_end = reinterpret_cast<const unsigned char*>(line_buffer) + sizeof line_buffer;
  std::size_t blocks = significant / vector_block_characters;
  if (significant % vector_block_characters != 0 &&
      in + (blocks + 1) * vector_block_characters <= line_end) {
    ++blocks;
  }
  std::size_t group = 0;  // full groups decoded so far
  if (blocks != 0 && decode_blocks_vector(in, out, blocks) == blocks) {
    if (blocks * vector_block_characters >= significant) {
      return full_groups * 3 + last_group_bytes[rest];
    }
    group = blocks * vector_block_characters / 4;
    in += blocks * vector_block_characters;
    out += blocks * vector_block_characters / 4 * 3;
  }
  for (; group < full_groups; ++group) {
    decode_characters(in, out);
    in += 4;
    out += 3;
  }
  if (rest != 0) {
    // The short last group reads up to 3 positions past its significant characters
    // ("=", the terminator, stale bytes); a token ends at least 3 bytes before the
    // end of line_buffer, so they are inside it. Their bytes are dropped.
    translate_in_place(in, base64_value_table, 4);
    decode_group(in, out);
  }
  return full_groups * 3 + last_group_bytes[rest];
}

static void complete_body() {
  scanner_state = SeekingPart;
  close_destination();
  std::printf("File complete\n");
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
  std::size_t count = decode_body_token(token, length);
  if (binary_output_write(output_stream, line_buffer, count) < count) {
    fatal_system_error("Error in write!");
  }
  if (padding_count != 0) complete_body();
}

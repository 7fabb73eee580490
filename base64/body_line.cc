#include "base64/body_line.h"

#include "base64/alphabet.h"
#include "base64/group_decoder.h"
#include "base64/vector_groups.h"

// Bytes kept from a last group by the number of significant characters in it.
static constexpr std::size_t last_group_bytes[4] = {0, 0, 1, 2};

DecodedToken decode_body_token(char* line, std::size_t line_size, char* token, std::size_t length) {
  auto* text = reinterpret_cast<unsigned char*>(token);
  std::size_t padding = 0;
  while (padding < length && text[length - 1 - padding] == '=') ++padding;
  std::size_t significant = length - padding;
  DecodedToken decoded{significant / 4 * 3 + last_group_bytes[significant % 4],
                       static_cast<int>(padding)};
  // A group reads 4 positions and writes 3, and the token never starts before the
  // line, so out never passes in.
  unsigned char* in = text;                            // next character to read
  auto* out = reinterpret_cast<unsigned char*>(line);  // next byte to write
  // Vector blocks of 32 characters. A last, partial block is decoded whole when it
  // lies inside the line's buffer: its bytes past the significant characters are
  // dropped, like those of a short last group.
  const auto* line_end = reinterpret_cast<const unsigned char*>(line) + line_size;
  std::size_t blocks = significant / vector_block_characters;
  if (significant % vector_block_characters != 0 &&
      in + (blocks + 1) * vector_block_characters <= line_end) {
    ++blocks;
  }
  std::size_t done = 0;  // characters decoded so far
  if (blocks != 0 && decode_blocks_vector(in, out, blocks) == blocks) {
    done = blocks * vector_block_characters;
    if (done >= significant) return decoded;
    in += done;
    out += done / 4 * 3;
  }
  // The rest group by group. A short last group reads up to 3 positions past the
  // significant characters ("=", the terminator, stale bytes), inside the buffer by
  // the caller's promise; their bytes are dropped.
  std::size_t rest = (significant - done + 3) / 4 * 4;
  translate_in_place(in, base64_value_table, rest);
  for (std::size_t at = 0; at < rest; at += 4) {
    decode_group(in + at, out);
    out += 3;
  }
  return decoded;
}

#include "base64/body_line.h"

#include "base64/alphabet.h"
#include "base64/group_decoder.h"

// Bytes kept from a last group by the number of significant characters in it.
static constexpr std::size_t last_group_bytes[4] = {0, 0, 1, 2};

DecodedToken decode_body_token(char* line, char* token, std::size_t length) {
  auto* text = reinterpret_cast<unsigned char*>(token);
  std::size_t padding = 0;
  while (padding < length && text[length - 1 - padding] == '=') ++padding;
  std::size_t significant = length - padding;
  DecodedToken decoded{significant / 4 * 3 + last_group_bytes[significant % 4],
                       static_cast<int>(padding)};
  // A group reads 4 positions and writes 3, and the token never starts before the
  // line, so out never passes in. A short last group reads up to 3 positions past
  // the significant characters ("=", the terminator, stale bytes), inside the line
  // by the caller's promise; their bytes are dropped.
  unsigned char* in = text;                            // next character to read
  auto* out = reinterpret_cast<unsigned char*>(line);  // next byte to write
  std::size_t positions = (significant + 3) / 4 * 4;
  translate_in_place(in, base64_value_table, positions);
  for (std::size_t at = 0; at < positions; at += 4) {
    decode_group(in + at, out);
    out += 3;
  }
  return decoded;
}

// Vector block decoding against the value table and the group decoder: every byte
// value in every position of a block, and blocks decoded in place.
#include "base64/vector_groups.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "base64/alphabet.h"
#include "base64/group_decoder.h"

namespace {

// The plain routines: translate, then decode group by group.
std::array<unsigned char, 24> plain_block(const unsigned char* text) {
  std::array<unsigned char, 32> values;
  // Works on a copy: translation is in place, and the in-place test still needs its text
  // afterwards. decode_group takes values below 64, not characters.
  std::memcpy(values.data(), text, values.size());
  translate_in_place(values.data(), base64_value_table, values.size());
  std::array<unsigned char, 24> bytes{};
  for (std::size_t group = 0; group < 8; ++group) {
    decode_group(values.data() + 4 * group, bytes.data() + 3 * group);
  }
  return bytes;
}

// Probes with one block; a result of 0 means the vector code cannot run here, and the tests skip.
bool vector_available() {
  unsigned char text[32] = {};
  unsigned char out[32];
  return decode_blocks_vector(text, out, 1) == 1;
}

TEST(DecodeBlocksVector, GivesTheTableValueOfEveryByteInEveryPosition) {
  if (!vector_available()) GTEST_SKIP() << "no vector instructions on this processor";
  std::mt19937 random(777);
  for (std::size_t position = 0; position < 32; ++position) {
    for (unsigned value = 0; value < 256; ++value) {
      unsigned char text[32];
      // Random neighbours, so a result that depends on the wrong character shows up; the fixed
      // seed repeats the same blocks.
      for (unsigned char& c : text) c = static_cast<unsigned char>(random());
      text[position] = static_cast<unsigned char>(value);
      // A block stores 32 bytes, so 24 would overflow; the last 8 are scratch and stay out of the
      // comparison.
      unsigned char out[32];
      ASSERT_EQ(1u, decode_blocks_vector(text, out, 1));
      std::array<unsigned char, 24> expected = plain_block(text);
      SCOPED_TRACE(testing::Message() << "position " << position << ", byte " << value);
      ASSERT_EQ(0, std::memcmp(expected.data(), out, expected.size()));
    }
  }
}

TEST(DecodeBlocksVector, DecodesBlocksInPlace) {
  if (!vector_available()) GTEST_SKIP() << "no vector instructions on this processor";
  std::mt19937 random(778);
  constexpr std::size_t blocks = 31;
  unsigned char text[blocks * 32];
  for (unsigned char& c : text) c = static_cast<unsigned char>(random());
  unsigned char expected[blocks * 24];
  // Expected bytes come first, because the decode below overwrites text.
  for (std::size_t block = 0; block < blocks; ++block) {
    std::array<unsigned char, 24> bytes = plain_block(text + 32 * block);
    std::memcpy(expected + 24 * block, bytes.data(), bytes.size());
  }
  // Block n stores bytes 24n to 24n + 31, and the next block is read from 32n + 32, so no store
  // reaches unread text. Block 1 stores 24 to 55 while block 2 starts at 64. Each block's scratch
  // is overwritten by the next block's bytes.
  ASSERT_EQ(blocks, decode_blocks_vector(text, text, blocks));
  EXPECT_EQ(0, std::memcmp(expected, text, sizeof expected));
}

}  // namespace

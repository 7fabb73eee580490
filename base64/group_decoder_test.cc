/*
 * Checks decode_group on worked groups, then on every value in each position, and last with input
 * and output in one buffer. The first two tests go through decode, which returns the three bytes
 * as an array that compares whole.
 */
#include "base64/group_decoder.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Group = std::array<unsigned char, 4>;
using Bytes = std::array<unsigned char, 3>;

Bytes decode(Group values) {
  Bytes out{};
  decode_group(values.data(), out.data());
  return out;
}

TEST(DecodeGroup, DecodesKnownGroups) {
  // First byte 16 << 2 | 20 >> 4 = 65, second 4 << 4 | 9 >> 2 = 66, third 1 << 6 | 3 = 67.
  EXPECT_EQ((Bytes{'A', 'B', 'C'}), decode({16, 20, 9, 3}));
  EXPECT_EQ((Bytes{255, 255, 255}), decode({63, 63, 63, 63}));
  EXPECT_EQ((Bytes{0, 0, 0}), decode({0, 0, 0, 0}));
}

// Every value in every position lands on its own six bits: aaaaaabb bbbbcccc ccdddddd.
TEST(DecodeGroup, PlacesEveryValueOnItsOwnBits) {
  for (unsigned value = 0; value < 64; ++value) {
    SCOPED_TRACE(value);
    auto v = static_cast<unsigned char>(value);
    unsigned packed[4];
    for (int position = 0; position < 4; ++position) {
      Group group{};
      group[static_cast<std::size_t>(position)] = v;
      Bytes out = decode(group);
      // Joined high byte first, so a bit that strays into a neighbouring byte also breaks the
      // comparison.
      packed[position] = static_cast<unsigned>(out[0] << 16 | out[1] << 8 | out[2]);
    }
    EXPECT_EQ(value << 18, packed[0]);
    EXPECT_EQ(value << 12, packed[1]);
    EXPECT_EQ(value << 6, packed[2]);
    EXPECT_EQ(value, packed[3]);
  }
}

TEST(DecodeGroup, WorksInPlace) {
  unsigned char buffer[4] = {16, 20, 9, 3};
  decode_group(buffer, buffer);
  EXPECT_EQ('A', buffer[0]);
  EXPECT_EQ('B', buffer[1]);
  EXPECT_EQ('C', buffer[2]);
}

}  // namespace

/*
 * Checks the value table against a search of a second copy of the alphabet, and the in-place
 * translation on a short literal.
 */
#include "base64/alphabet.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view alphabet_text =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TEST(Base64ValueTable, MapsEveryByteToItsAlphabetPositionOrZero) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    std::size_t position = alphabet_text.find(static_cast<char>(byte));
    // A byte the search misses gives npos and must map to 0.
    unsigned expected = position == std::string_view::npos ? 0 : static_cast<unsigned>(position);
    EXPECT_EQ(expected, base64_value_table[static_cast<std::size_t>(byte)]);
  }
}

TEST(TranslateInPlace, ReplacesExactlyCountBytes) {
  // The literal is split because "\xffA" would be read as one longer hex escape.
  unsigned char text[] =
      "QUJD=-* \x80\xff"
      "A";
  translate_in_place(text, base64_value_table, 4);
  EXPECT_EQ((std::basic_string<unsigned char>{16, 20, 9, 3}),
            std::basic_string<unsigned char>(text, 4));
  EXPECT_EQ('=', text[4]);  // beyond count: untouched

  // Outside the alphabet everything decodes as 0, exactly like "A".
  translate_in_place(text + 4, base64_value_table, 7);
  // Seven bytes from index 4: six outside the alphabet, then "A".
  EXPECT_EQ(std::basic_string<unsigned char>(7, 0), std::basic_string<unsigned char>(text + 4, 7));
  EXPECT_EQ('\0', text[11]);
}

}  // namespace

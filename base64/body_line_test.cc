#include "base64/body_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;  // "A\0\0"s keeps its NUL bytes

constexpr std::string_view alphabet_text =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A line's buffer as the program has it: 1024 bytes, of which a line's text takes
// at most 1021 before its line feed.
constexpr std::size_t line_size = 1024;
constexpr std::size_t longest_token = 1021;

// Places token at offset in a line, after and before stale bytes that are not in
// the alphabet, decodes it and returns the bytes; stores the padding count.
std::string decode_token(const std::string& token, std::size_t offset, int& padding) {
  static char line[line_size];
  std::memset(line, 'z' + 1, sizeof line);
  std::memcpy(line + offset, token.data(), token.size());
  line[offset + token.size()] = '\0';
  DecodedToken decoded = decode_body_token(line, line + offset, token.size());
  padding = decoded.padding_count;
  return std::string(line, decoded.bytes);
}

std::string decode_token(const std::string& token, std::size_t offset = 0) {
  int padding = 0;
  return decode_token(token, offset, padding);
}

// A plain decoder: four characters at a time, bit by bit.
std::string reference_decode(const std::string& token) {
  std::size_t significant = token.find_last_not_of('=') + 1;
  if (token.find_first_not_of('=') == std::string::npos) significant = 0;
  std::string bytes;
  unsigned bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < significant; ++i) {
    std::size_t value = alphabet_text.find(token[i]);
    bits = bits << 6 | (value == std::string_view::npos ? 0 : static_cast<unsigned>(value));
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<char>(bits >> bit_count & 0xff));
    }
  }
  return bytes;
}

struct TokenCase {
  const char* token;
  std::string bytes;
  int padding;
};

const TokenCase token_cases[] = {
    {"QUJD", "ABC", 0},      {"QUI=", "AB", 1},
    {"QQ==", "A", 2},        {"=", "", 1},
    {"====", "", 4},         {"QUJDR", "ABC", 0},
    {"QUJDRA", "ABCD", 0},   {"QUJDREU", "ABCDE", 0},
    {"QU-D", "A@\x03", 0},   {"QQ==QUJD", "A\0\0ABC"s, 0},
    {"QUJDRA==", "ABCD", 2}, {"Q", "", 0},
};

TEST(DecodeBodyToken, DecodesTokensAndCountsPadding) {
  for (const TokenCase& c : token_cases) {
    SCOPED_TRACE(c.token);
    for (std::size_t offset : {0u, 1u, 7u}) {
      int padding = -1;
      EXPECT_EQ(c.bytes, decode_token(c.token, offset, padding));
      EXPECT_EQ(c.padding, padding);
    }
  }
}

TEST(DecodeBodyToken, KeepsBytesOfTheLastGroupBySignificantLength) {
  const std::size_t expected_counts[] = {0, 0, 1, 2, 3, 3, 4, 5, 6};
  for (std::size_t significant = 0; significant <= 8; ++significant) {
    for (std::size_t padding : {0u, 1u, 2u}) {
      std::string token = std::string(significant, '/') + std::string(padding, '=');
      if (token.empty()) continue;
      SCOPED_TRACE(token);
      EXPECT_EQ(std::string(expected_counts[significant], '\xff'), decode_token(token));
    }
  }
}

// Every length a token can have, any byte values, with and without padding, at any
// offset that leaves the token inside the line: the whole groups and the short
// last one against a plain bit-by-bit decoder.
TEST(DecodeBodyToken, MatchesAPlainDecoderForEveryLengthAndOffset) {
  std::mt19937 random(5150);
  for (std::size_t length = 1; length <= longest_token; ++length) {
    for (int round = 0; round < 4; ++round) {
      std::string token;
      for (std::size_t i = 0; i < length; ++i) {
        // Mostly alphabet characters, so that the stray byte stands out.
        token.push_back(round == 0 ? static_cast<char>(random())
                                   : alphabet_text[random() % alphabet_text.size()]);
      }
      if (round >= 2) {  // padded: the last one or two characters are "="
        std::size_t pad = std::min<std::size_t>(length, round == 2 ? 1 : 2);
        token.replace(length - pad, pad, pad, '=');
      }
      std::size_t offset = random() % (longest_token - length + 1);
      SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << offset);
      int padding = -1;
      ASSERT_EQ(reference_decode(token), decode_token(token, offset, padding));
      std::size_t expected_padding = token.size() - (token.find_last_not_of('=') + 1);
      if (token.find_first_not_of('=') == std::string::npos) expected_padding = token.size();
      ASSERT_EQ(static_cast<int>(expected_padding), padding);
    }
  }
}

}  // namespace

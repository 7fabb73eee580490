// The tokenizer against the C library's strtok: the same tokens, the same bytes
// overwritten, for lines whose delimiters and NUL fall on every position of the
// 16-byte scan, and for random lines and delimiter sets.
#include "platform/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct Tokens {
  std::vector<std::string> tokens;
  std::vector<std::size_t> offsets;
  std::string buffer;  // the text afterwards, terminators included
  bool operator==(const Tokens&) const = default;
};

const char* const line_delimiters = " \t\n\r";
constexpr SmallDelimiters small_line_delimiters = small_delimiters(" \t\n\r");
constexpr SmallDelimiters small_name_delimiters = small_delimiters(" \t\"");

// Cuts every token of text: the first with first_token when the delimiters have a
// small set (its readable bytes: the text, the NUL and stale bytes up to a block
// past it), else with next_token; the rest by going on.
Tokens ours(const std::string& text, const char* delimiters) {
  Tokens result;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::size_t length = std::strlen(buffer.data());
  buffer.resize(buffer.size() + 20, ' ');
  const SmallDelimiters* small = delimiters == line_delimiters           ? &small_line_delimiters
                                 : std::strcmp(delimiters, " \t\"") == 0 ? &small_name_delimiters
                                                                         : nullptr;
  char* token;
  if (small != nullptr) {
    std::size_t token_length = 99;
    std::size_t readable = length + 1 + static_cast<std::size_t>(length % 21);
    token = first_token(buffer.data(), length, readable, *small, token_length);
    EXPECT_EQ(token == nullptr ? 0 : std::strlen(token), token_length);
  } else {
    token = next_token(buffer.data(), delimiters);
  }
  for (; token != nullptr; token = next_token(nullptr, delimiters)) {
    result.tokens.emplace_back(token);
    result.offsets.push_back(static_cast<std::size_t>(token - buffer.data()));
  }
  EXPECT_EQ(nullptr, next_token(nullptr, delimiters));  // stays at the end
  result.buffer.assign(buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(text.size() + 1));
  return result;
}

Tokens library(const std::string& text, const char* delimiters) {
  Tokens result;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  for (char* token = std::strtok(buffer.data(), delimiters); token != nullptr;
       token = std::strtok(nullptr, delimiters)) {
    result.tokens.emplace_back(token);
    result.offsets.push_back(static_cast<std::size_t>(token - buffer.data()));
  }
  result.buffer.assign(buffer.begin(), buffer.end());
  return result;
}

TEST(FirstToken, MatchesStrtokOnLines) {
  const std::string lines[] = {
      "",
      " \t\r\n",
      "QUJD\n",
      "  Content-Type: image/gif; name=\"a b.gif\"\r\n",
      "a\x01\x1f\x7f\x80\xff b\n",
      "tail\0hidden after the nul\n"s,
      std::string(1021, 'Q') + "\n",
      std::string(300, ' ') + "x",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(library(line, line_delimiters), ours(line, line_delimiters));
  }
}

// A delimiter at every position of texts around the scan's block sizes, and the
// NUL as the only end: every load, the moved-back last one included.
TEST(FirstToken, FindsTheEndAtEveryPositionOfTheScan) {
  for (std::size_t length = 1; length <= 70; ++length) {
    std::string plain(length, 'A');
    SCOPED_TRACE(length);
    EXPECT_EQ(library(plain, line_delimiters), ours(plain, line_delimiters));
    for (std::size_t at = 0; at < length; ++at) {
      for (char delimiter : {' ', '\n', '\x01'}) {
        std::string text = plain;
        text[at] = delimiter;
        SCOPED_TRACE(at);
        ASSERT_EQ(library(text, line_delimiters), ours(text, line_delimiters));
      }
    }
  }
}

TEST(FirstToken, MatchesStrtokOnRandomTextsAndDelimiters) {
  std::mt19937 random(1222);
  const char* const delimiter_sets[] = {line_delimiters, " \t\"", "=;", "\x7f\xfe", "a"};
  for (int round = 0; round < 20000; ++round) {
    const char* delimiters = delimiter_sets[random() % std::size(delimiter_sets)];
    std::string text;
    std::size_t length = random() % 80;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly delimiters and characters near them, so tokens are short and many.
      unsigned pick = random() % 4;
      char c = pick == 0   ? delimiters[random() % std::strlen(delimiters)]
               : pick == 1 ? static_cast<char>(1 + random() % 64)
                           : static_cast<char>(1 + random() % 255);
      text.push_back(c);
    }
    SCOPED_TRACE(text);
    ASSERT_EQ(library(text, delimiters), ours(text, delimiters));
  }
}

TEST(NextToken, RestartsOnAnotherText) {
  char line[] = "Content-Type: a; name=\"x y\"";
  std::size_t token_length = 0;
  ASSERT_STREQ("Content-Type:", first_token(line, std::strlen(line), sizeof line,
                                            small_line_delimiters, token_length));
  ASSERT_STREQ("a;", next_token(nullptr, line_delimiters));
  char* parameter = next_token(nullptr, line_delimiters);
  ASSERT_STREQ("name=\"x", parameter);
  EXPECT_STREQ("x", next_token(parameter + 5, " \t\""));
  EXPECT_EQ(nullptr, next_token(nullptr, " \t\""));
}

}  // namespace

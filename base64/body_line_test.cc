#include "base64/body_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "base64/alphabet.h"
#include "base64/group_decoder.h"
#include "driver/shared_state.h"

namespace {

using namespace std::string_literals;  // "A\0\0"s keeps its NUL bytes

constexpr std::string_view alphabet_text =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Places token at offset in line_buffer, after stale bytes that are not in the
// alphabet, and returns the decoded bytes.
std::string decode_token(const std::string& token, std::size_t offset = 0) {
  std::memset(line_buffer, 'z' + 1, sizeof line_buffer);
  std::memcpy(line_buffer + offset, token.data(), token.size());
  line_buffer[offset + token.size()] = '\0';
  std::size_t count = decode_body_token(line_buffer + offset, token.size());
  return std::string(line_buffer, count);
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
      EXPECT_EQ(c.bytes, decode_token(c.token, offset));
      EXPECT_EQ(c.padding, padding_count);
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

// The longest token a line can hold ends three positions before the end of
// line_buffer, where its last, short group still reads inside the buffer.
TEST(DecodeBodyToken, DecodesAMaximalTokenAtTheEndOfTheLine) {
  std::mt19937 random(20261222);
  std::string token;
  for (int i = 0; i < 1021; ++i) token.push_back(alphabet_text[random() % 64]);
  EXPECT_EQ(reference_decode(token), decode_token(token));
  std::string shorter = token.substr(0, 1019);
  EXPECT_EQ(reference_decode(shorter), decode_token(shorter, 1021 - 1019));
}

TEST(DecodeBodyToken, MatchesAPlainDecoderOnRandomTokens) {
  std::mt19937 random(4242);
  const std::string characters = std::string(alphabet_text) + "=-*!\x80\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string token;
    std::size_t length = 1 + random() % 120;
    for (std::size_t i = 0; i < length; ++i)
      token.push_back(characters[random() % characters.size()]);
    token.append(random() % 3, '=');
    SCOPED_TRACE(token);
    ASSERT_EQ(reference_decode(token), decode_token(token, random() % 8));
  }
}

// The fast paths (vector blocks, fused lookups, the partial last block) against
// the plain routines: translate the whole token, then decode group by group. Every
// length a line can hold, any byte, at offsets up to the end of line_buffer.
TEST(DecodeBodyToken, MatchesTranslationAndGroupDecodingForEveryLength) {
  std::mt19937 random(5150);
  for (std::size_t length = 1; length <= 1021; ++length) {
    for (int round = 0; round < 4; ++round) {
      std::string token;
      for (std::size_t i = 0; i < length; ++i) token.push_back(static_cast<char>(random()));
      if (round == 3) {  // padded: the last one or two characters are "="
        std::size_t pad = std::min<std::size_t>(length, 2);
        token.replace(length - pad, pad, pad, '=');
      }
      std::size_t padding = 0;
      while (padding < length && token[length - 1 - padding] == '=') ++padding;
      std::size_t significant = length - padding;

      std::string values = token + std::string(4, '\0');
      auto* data = reinterpret_cast<unsigned char*>(values.data());
      translate_in_place(data, base64_value_table, values.size());
      std::string expected((significant + 3) / 4 * 3, '\0');
      for (std::size_t group = 0; group * 4 < significant; ++group) {
        decode_group(data + 4 * group,
                     reinterpret_cast<unsigned char*>(expected.data()) + 3 * group);
      }
      expected.resize(significant / 4 * 3 + (significant % 4 == 0 ? 0 : significant % 4 - 1));

      std::size_t offset = random() % (1021 - length + 1);
      SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << offset);
      ASSERT_EQ(expected, decode_token(token, offset));
      ASSERT_EQ(static_cast<int>(padding), padding_count);
    }
  }
}

// The handler writes into a real file so that closing and its failures are real.
class DecodingBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(path_, sizeof path_, "/tmp/body_line_test_%d", static_cast<int>(getpid()));
    unlink(path_);
    ASSERT_EQ(CreateResult::Created, binary_output_create_new(output_stream, path_));
    ASSERT_TRUE(binary_output_set_buffer(output_stream, output_buffer, sizeof output_buffer));
    scanner_state = DecodingBody;
    padding_count = 0;
  }
  void TearDown() override {
    if (binary_output_is_open(output_stream)) binary_output_close(output_stream);
    unlink(path_);
  }

  // Feeds one line's first token, as the line loop would cut it.
  void feed(const char* line) {
    std::snprintf(line_buffer, sizeof line_buffer, "%s", line);
    char* token = std::strtok(line_buffer, token_delimiters);
    if (token == nullptr) {
      line_buffer[0] = '\0';
      token = line_buffer;
    }
    handle_decoding_body(token, std::strlen(token));
  }

  std::string file_contents() const {
    std::string contents;
    if (FILE* file = std::fopen(path_, "rb")) {
      int c;
      while ((c = std::fgetc(file)) != EOF) contents.push_back(static_cast<char>(c));
      std::fclose(file);
    }
    return contents;
  }

  char path_[64];
};

struct BodyCase {
  const char* label;
  std::vector<const char*> lines;
  std::string bytes;
  bool complete;  // back in SeekingPart, file closed, "File complete" printed
};

const BodyCase body_cases[] = {
    {"padded last line", {"QUJD", "QUI="}, "ABCAB", true},
    {"blank lines skipped", {"QUJD", "", " \t", "QQ=="}, "ABCA", true},
    {"second token ignored", {"QUJD QUJD", "\tQUJD\r\n"}, "ABCABC", false},
    {"boundary ends an unpadded body", {"QUJD", "--b", "QUJD"}, "ABC", true},
    {"boundary after leading blank", {"QUJD", "  --b--"}, "ABC", true},
    {"single dash is data",
     {"-QUJ", "QQ=="},
     "\x01\x05\x09"
     "A",
     true},
    {"only padding", {"QUJD", "=="}, "ABC", true},
    {"padding inside a token goes on", {"QQ==QUJD"}, "A\0\0ABC"s, false},
};

TEST_F(DecodingBodyTest, WritesTokensUntilPaddingOrBoundary) {
  for (const BodyCase& c : body_cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    ::testing::internal::CaptureStdout();
    for (const char* line : c.lines) {
      if (scanner_state == DecodingBody) feed(line);
    }
    std::string printed = ::testing::internal::GetCapturedStdout();
    bool complete = scanner_state == SeekingPart;
    EXPECT_EQ(c.complete, complete);
    EXPECT_EQ(c.complete ? "File complete\n" : "", printed);
    EXPECT_EQ(!c.complete, binary_output_is_open(output_stream));
    if (binary_output_is_open(output_stream)) {
      ASSERT_TRUE(binary_output_close(output_stream));
    }
    EXPECT_EQ(c.bytes, file_contents());
  }
}

// Replaces the destination by a device on which every write fails.
void write_to_full_device() {
  binary_output_close(output_stream);
  output_stream.descriptor = open("/dev/full", O_WRONLY);
}

TEST_F(DecodingBodyTest, ReportsAShortWriteAndEndsWithStatusThree) {
  EXPECT_EXIT(
      {
        write_to_full_device();
        for (int i = 0; i < 100000; ++i) feed("QUJD");
      },
      ::testing::ExitedWithCode(3), "^Error in write!: No space left on device\n$");
}

TEST_F(DecodingBodyTest, ReportsAFailedCloseWithoutCompletingTheFile) {
  EXPECT_EXIT(
      {
        write_to_full_device();
        ASSERT_TRUE(binary_output_set_buffer(output_stream, output_buffer, sizeof output_buffer));
        feed("QUJD");
        feed("QQ==");  // the bytes reach the device only at close
        std::printf("not reached\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "^Error in write!: No space left on device\n$");
}

}  // namespace

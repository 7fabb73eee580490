// The DecodingBody handler writing into a real destination in a scratch working
// directory, so that closing and its failures are real.
#include "driver/body_decoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/line_source.h"
#include "driver/output.h"
#include "driver/shared_state.h"

namespace {

using namespace std::string_literals;  // "A\0\0"s keeps its NUL bytes

constexpr const char* destination = "body.bin";

class DecodingBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, getcwd(caller_, sizeof caller_));
    std::snprintf(folder_, sizeof folder_, "/tmp/body_decoder_test_XXXXXX");
    ASSERT_NE(nullptr, mkdtemp(folder_));
    ASSERT_EQ(0, chdir(folder_));
    ::testing::internal::CaptureStdout();
    open_destination(destination);
    EXPECT_EQ("Writing file body.bin -- ", ::testing::internal::GetCapturedStdout());
    scanner_state = DecodingBody;
  }
  void TearDown() override {
    close_open_destination();
    unlink(destination);
    EXPECT_EQ(0, chdir(caller_));
    rmdir(folder_);
  }

  // Feeds one line's first token, as the line loop cuts it.
  static void feed(const char* line) {
    std::snprintf(line_buffer, sizeof line_buffer, "%s", line);
    std::size_t token_length = 0;
    char* token = cut_first_token(token_length);
    handle_decoding_body(token, token_length);
  }

  static std::string file_contents() {
    std::string contents;
    if (FILE* file = std::fopen(destination, "rb")) {
      int c;
      while ((c = std::fgetc(file)) != EOF) contents.push_back(static_cast<char>(c));
      std::fclose(file);
    }
    return contents;
  }

  // Makes every write past limit bytes of a file fail with EFBIG, as a full disk
  // or a quota would, instead of ending the process with SIGXFSZ.
  static void limit_file_size(rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit bound{limit, limit};
    setrlimit(RLIMIT_FSIZE, &bound);
  }

  char caller_[4096];
  char folder_[64];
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

// Each case in a destination of its own.
class BodyCaseTest : public DecodingBodyTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyCaseTest, WritesTokensUntilPaddingOrBoundary) {
  const BodyCase& c = GetParam();
  ::testing::internal::CaptureStdout();
  for (const char* line : c.lines) {
    if (scanner_state == DecodingBody) feed(line);
  }
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.complete, scanner_state == SeekingPart);
  EXPECT_EQ(c.complete ? "File complete\n" : "", printed);
  close_open_destination();
  EXPECT_EQ(c.bytes, file_contents());
}

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.label; }

// The case's label as a test name: letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<BodyCase>& param) {
  std::string name = param.param.label;
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, BodyCaseTest, ::testing::ValuesIn(body_cases), case_name);

// Runs of 76-character lines that fill the destination's 64 KiB buffer several
// times, or just short of once, then a padded line: the run writes the buffer out
// whenever the next line might not fit, takes every whole line, and stops before
// the padded one, which the line loop then reads.
TEST_F(DecodingBodyTest, RunMakesRoomForEveryLineAndStopsAtOneItDoesNotTake) {
  std::string line;
  std::string bytes;
  for (int group = 0; group < 19; ++group) {
    line += "QUJD";
    bytes += "ABC";
  }
  line += "\n";
  // 1148 lines leave 100 bytes of the buffer free: too little for the longest line.
  for (std::size_t lines : {1148u, 3500u}) {
    SCOPED_TRACE(testing::Message() << lines << " lines");
    std::string text;
    std::string expected;
    for (std::size_t i = 0; i < lines; ++i) {
      text += line;
      expected += bytes;
    }
    std::size_t stop = text.size();
    text += "QQ==\n";
    const auto* input = reinterpret_cast<const unsigned char*>(text.data());
    EXPECT_EQ(stop, decode_body_lines(input, text.size(), text.size()));
    EXPECT_EQ(DecodingBody, scanner_state);
    close_open_destination();
    std::string contents = file_contents();
    EXPECT_EQ(expected.size(), contents.size());
    EXPECT_TRUE(expected == contents);  // compared whole, not printed whole
    unlink(destination);                // a new one for the next run, as SetUp made the first
    ::testing::internal::CaptureStdout();
    open_destination(destination);
    ::testing::internal::GetCapturedStdout();
  }
}

TEST_F(DecodingBodyTest, ReportsAShortWriteAndEndsWithStatusThree) {
  EXPECT_EXIT(
      {
        limit_file_size(1000);
        for (int i = 0; i < 100000; ++i) feed("QUJD");
      },
      ::testing::ExitedWithCode(3), "^Error in write!: File too large\n$");
}

TEST_F(DecodingBodyTest, ReportsAFailedCloseWithoutCompletingTheFile) {
  EXPECT_EXIT(
      {
        limit_file_size(100);
        for (int i = 0; i < 40; ++i) feed("QUJD");
        feed("QQ==");  // the 121 bytes reach the file only at close
        std::fputs("not reached\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "^Error in write!: File too large\n$");
}

}  // namespace

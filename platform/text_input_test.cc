// Text-mode reading across refill boundaries: every case is read with buffers of
// 2 to 9 bytes, so each CR LF pair and each byte 26 falls on every position of a
// refill at least once.
#include "platform/text_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

using namespace std::string_literals;

namespace {

enum class Source { RegularFile, Pipe };

// Puts data behind a path: a temporary file, or the read end of a pipe (opened
// again through /proc, so the stream sees a pipe; on Windows a named pipe, which a
// thread fills once the stream has opened it). Small data only: the pipe is
// filled before it is read.
class InputPath {
 public:
  InputPath(const std::string& data, Source source) {
    if (source == Source::RegularFile) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "text_input_test_XXXXXX").string();
      int descriptor = mkstemp(pattern.data());
      EXPECT_GE(descriptor, 0);
      close(descriptor);
      std::ofstream(pattern, std::ios::binary) << data;
      path_ = pattern;
      temporary_ = true;
    } else {
#ifdef _WIN32
      static int pipes_made = 0;
      path_ = "\\\\.\\pipe\\text_input_test_" + std::to_string(GetCurrentProcessId()) + "_" +
              std::to_string(++pipes_made);
      HANDLE server = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
      EXPECT_NE(server, INVALID_HANDLE_VALUE);
      writer_ = std::thread([server, data] {
        ConnectNamedPipe(server, nullptr);  // false with ERROR_PIPE_CONNECTED when it was first
        DWORD wrote = 0;
        if (!data.empty())
          WriteFile(server, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr);
        FlushFileBuffers(server);
        CloseHandle(server);
      });
#else
      EXPECT_EQ(pipe(pipe_), 0);
      EXPECT_EQ(write(pipe_[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
      close(pipe_[1]);
      path_ = "/proc/self/fd/" + std::to_string(pipe_[0]);
#endif
    }
  }
  ~InputPath() {
    if (temporary_) unlink(path_.c_str());
    if (pipe_[0] >= 0) close(pipe_[0]);
#ifdef _WIN32
    if (writer_.joinable()) writer_.join();
#endif
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  bool temporary_ = false;
  int pipe_[2] = {-1, -1};
#ifdef _WIN32
  std::thread writer_;
#endif
};

std::vector<std::string> read_all_lines(const char* path, std::size_t buffer_size,
                                        std::size_t limit) {
  TextInput input;
  EXPECT_TRUE(text_input_open(input, path));
  std::vector<unsigned char> buffer(buffer_size);
  EXPECT_TRUE(text_input_set_buffer(input, buffer.data(), buffer.size()));
  std::vector<std::string> lines;
  std::vector<char> line(static_cast<std::size_t>(limit));
  while (!text_input_at_end(input)) {
    if (text_input_read_line(input, line.data(), limit) == nullptr) break;
    lines.emplace_back(line.data());
  }
  EXPECT_FALSE(input.failed);
  text_input_close(input);
  return lines;
}

struct TranslationCase {
  const char* label;
  std::string data;
  Source source;
  std::vector<std::string> lines;
};

const std::string z(1, '\x1a');

const TranslationCase translation_cases[] = {
    {"crlf pairs", "ab\r\ncd\r\n", Source::RegularFile, {"ab\n", "cd\n"}},
    {"lone cr is data", "a\rb\r\rc\n", Source::RegularFile, {"a\rb\r\rc\n"}},
    {"cr cr lf keeps one cr", "a\r\r\nb", Source::RegularFile, {"a\r\n", "b"}},
    {"cr at the very end", "ab\r", Source::RegularFile, {"ab\r"}},
    {"lines without final feed", "ab\ncd", Source::RegularFile, {"ab\n", "cd"}},
    {"only crlf", "\r\n\r\n", Source::RegularFile, {"\n", "\n"}},
    {"26 last byte of a file dropped", "ab\n" + z, Source::RegularFile, {"ab\n"}},
    {"26 after a cr", "ab\r" + z, Source::RegularFile, {"ab\r"}},
    {"26 inside a file is data",
     "a" + z + "b\n" + z + z,
     Source::RegularFile,
     {"a" + z + "b\n", z}},
    {"26 alone in a file", z, Source::RegularFile, {}},
    {"26 ends a pipe", "ab\r\ncd" + z + "ef\n", Source::Pipe, {"ab\n", "cd"}},
    {"cr before 26 on a pipe", "ab\r" + z + "\n", Source::Pipe, {"ab\r"}},
    {"26 first on a pipe", z + "ab\n", Source::Pipe, {}},
    {"crlf on a pipe", "ab\r\ncd\r\n", Source::Pipe, {"ab\n", "cd\n"}},
    {"empty input", "", Source::RegularFile, {}},
};

TEST(TextInputReadLine, TranslatesTextAtEveryRefillBoundary) {
  for (const TranslationCase& c : translation_cases) {
    for (std::size_t buffer_size = 2; buffer_size <= 9; ++buffer_size) {
      SCOPED_TRACE(std::string(c.label) + ", buffer " + std::to_string(buffer_size));
      InputPath input(c.data, c.source);
      EXPECT_EQ(c.lines, read_all_lines(input.path(), buffer_size, 64));
    }
  }
}

// The reader reports each line's text up to its first NUL, which the line loop
// relies on instead of measuring the line again; a NUL may sit in any chunk.
struct TextCase {
  const char* label;
  std::string data;
  std::vector<std::pair<std::size_t, bool>> texts;  // length, ends with a line feed
};

const TextCase text_cases[] = {
    {"no nul", "abc\nde", {{4, true}, {2, false}}},
    {"nul inside", "ab\0cd\n"s, {{2, false}}},
    {"nul first and last", "\0\nab\0"s, {{0, false}, {2, false}}},
    {"nul before a crlf", "a\0\r\nb\r\n"s, {{1, false}, {2, true}}},
    {"several nuls, lines after them",
     "x\0y\0\nzz\n\0\n\nw"s,
     {{1, false}, {3, true}, {0, false}, {1, true}, {1, false}}},
};

TEST(TextInputReadLine, ReportsTheTextUpToTheFirstNul) {
  for (const TextCase& c : text_cases) {
    for (std::size_t buffer_size : {2u, 3u, 4u, 5u, 7u, 65536u}) {
      SCOPED_TRACE(std::string(c.label) + ", buffer " + std::to_string(buffer_size));
      InputPath path(c.data, Source::RegularFile);
      TextInput input;
      ASSERT_TRUE(text_input_open(input, path.path()));
      std::vector<unsigned char> buffer(buffer_size);
      ASSERT_TRUE(text_input_set_buffer(input, buffer.data(), buffer.size()));
      std::vector<std::pair<std::size_t, bool>> texts;
      char line[16];
      LineText text;
      while (text_input_read_line(input, line, sizeof line, &text) != nullptr) {
        texts.emplace_back(text.length, text.ends_with_line_feed);
      }
      EXPECT_EQ(c.texts, texts);
      text_input_close(input);
    }
  }
}

// The indicator is set only by a read that finds no more data: a line ending at a
// line feed leaves it clear, a last line without one arrives with it set, and a
// read stopped by the limit leaves it clear even at the end of the data.
struct IndicatorCase {
  const char* data;
  std::size_t limit;
  const char* line;
  bool at_end;
};

const IndicatorCase indicator_cases[] = {
    {"abc\n", 8, "abc\n", false},   {"abc", 8, "abc", true},      {"abcd", 5, "abcd", false},
    {"abc\r\n", 5, "abc\n", false}, {"abc\r", 5, "abc\r", false}, {"abcdef", 5, "abcd", false},
};

TEST(TextInputReadLine, SetsEndIndicatorOnlyWhenAReadFindsNothing) {
  for (const IndicatorCase& c : indicator_cases) {
    for (std::size_t buffer_size : {2u, 3u, 65536u}) {
      SCOPED_TRACE(std::string(c.data) + ", buffer " + std::to_string(buffer_size));
      InputPath path(c.data, Source::RegularFile);
      TextInput input;
      ASSERT_TRUE(text_input_open(input, path.path()));
      std::vector<unsigned char> buffer(buffer_size);
      ASSERT_TRUE(text_input_set_buffer(input, buffer.data(), buffer.size()));
      char line[16];
      ASSERT_NE(nullptr, text_input_read_line(input, line, c.limit));
      EXPECT_STREQ(c.line, line);
      EXPECT_EQ(c.at_end, text_input_at_end(input));
      text_input_close(input);
    }
  }
}

TEST(TextInputReadLine, ReportsNothingReadAtTheEnd) {
  InputPath path("ab\n", Source::RegularFile);
  TextInput input;
  ASSERT_TRUE(text_input_open(input, path.path()));
  unsigned char buffer[8];
  ASSERT_TRUE(text_input_set_buffer(input, buffer, sizeof buffer));
  char line[16];
  ASSERT_NE(nullptr, text_input_read_line(input, line, sizeof line));
  EXPECT_FALSE(text_input_at_end(input));
  EXPECT_EQ(nullptr, text_input_read_line(input, line, sizeof line));
  EXPECT_TRUE(text_input_at_end(input));
  EXPECT_FALSE(input.failed);
  text_input_close(input);
}

TEST(TextInputReadLine, FailsOnADirectoryWithoutReachingTheEnd) {
  TextInput input;
#ifdef _WIN32
  // Windows opens no folder for reading: the open fails instead.
  EXPECT_FALSE(text_input_open(input, "."));
  GTEST_SKIP() << "a folder cannot be opened for reading on Windows";
#endif
  ASSERT_TRUE(text_input_open(input, "/"));
  unsigned char buffer[8];
  ASSERT_TRUE(text_input_set_buffer(input, buffer, sizeof buffer));
  char line[16];
  EXPECT_EQ(nullptr, text_input_read_line(input, line, sizeof line));
  EXPECT_TRUE(input.failed);
  EXPECT_FALSE(text_input_at_end(input));
  text_input_close(input);
}

TEST(TextInputOpen, FailsOnAMissingFile) {
  TextInput input;
  EXPECT_FALSE(text_input_open(input, "/nonexistent/input.eml"));
}

}  // namespace

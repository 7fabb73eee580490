// run_extraction's fast body path, in every form of the run decoder this machine
// runs, against its line-by-line path as the oracle: random messages from a fixed
// seed are extracted each way, each in a child process of its own in a fresh
// folder, and must give the same console, error output, status and files.
#include "driver/line_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "base64/body_run.h"

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What one extraction left: its outputs and every file of its folder.
struct Outcome {
  int status = -1;
  std::string console;
  std::string errors;
  std::map<std::string, std::string> files;
};

// Extracts message in a child process, in a fresh folder under base, with the run
// decoder in form (for the fast path), and collects the outcome. file_size_limit,
// when non-zero, makes writes past it fail.
Outcome extract(const std::string& base, const std::string& message, BodyPath path,
                BodyRunForm form, bool from_pipe, rlim_t file_size_limit) {
  std::string folder = base + (path == BodyPath::Fast ? "/fast" : "/plain");
  std::string message_path = base + "/message.eml";
  write_file(message_path, message);
  EXPECT_EQ(0, mkdir(folder.c_str(), 0755));
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(99);
    body_run_choose_form(form);
    int console = open((folder + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open((folder + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (console < 0 || errors < 0) _exit(99);
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    static char program[] = "b64extract";
    char* arguments[] = {program, message_path.data(), nullptr};
    int argument_count = 2;
    if (from_pipe) {
      int ends[2];
      if (pipe(ends) != 0) _exit(99);
      if (fork() == 0) {  // the writer
        close(ends[0]);
        std::size_t done = 0;
        while (done < message.size()) {
          ssize_t wrote = write(ends[1], message.data() + done, message.size() - done);
          if (wrote <= 0) _exit(0);
          done += static_cast<std::size_t>(wrote);
        }
        _exit(0);
      }
      close(ends[1]);
      dup2(ends[0], STDIN_FILENO);
      argument_count = 1;
    }
    if (file_size_limit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit bound{file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &bound);
    }
    std::exit(run_extraction(argument_count, arguments, path));
  }
  Outcome outcome;
  int status = 0;
  EXPECT_EQ(child, waitpid(child, &status, 0));
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.console = read_file(folder + ".out");
  outcome.errors = read_file(folder + ".err");
  if (DIR* directory = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      outcome.files[name] = read_file(folder + "/" + name);
      unlink((folder + "/" + name).c_str());
    }
    closedir(directory);
  }
  rmdir(folder.c_str());
  unlink((folder + ".out").c_str());
  unlink((folder + ".err").c_str());
  unlink(message_path.c_str());
  return outcome;
}

// Random messages whose bodies hold the lines where the two paths could part:
// lengths at the edges of 32-character blocks and of the line limit, a stray byte
// of any value at any position, padding anywhere, CR LF, boundaries, blanks.
class MessageMaker {
 public:
  explicit MessageMaker(std::uint32_t seed) : random_(seed) {}

  void use_crlf(bool crlf) { crlf_ = crlf; }

  std::string message(std::size_t body_lines) {
    std::string text = "From: someone\nContent-Type: multipart/mixed; boundary=b\n\n--b\n";
    int attachments = 1 + static_cast<int>(pick(3));
    for (int a = 0; a < attachments; ++a) {
      text += "Content-Type: application/octet-stream; name=f" + std::to_string(a) + "\n";
      text += "Content-Transfer-Encoding: base64\n\n";
      for (std::size_t i = 0; i < body_lines; ++i) text += body_line();
      text += pick(4) == 0 ? "QQ==\n" : "--b\n";
    }
    return text;
  }

  std::size_t pick(std::size_t count) { return random_() % count; }

 private:
  std::string characters(std::size_t length) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += alphabet[pick(alphabet.size())];
    return line;
  }

  std::size_t length() {
    static constexpr std::size_t edges[] = {1,  2,  3,  4,  5,  31, 32,  33,   63,   64,   65,
                                            75, 76, 77, 95, 96, 97, 128, 1019, 1020, 1021, 1022};
    if (pick(3) == 0) return edges[pick(std::size(edges))];
    return pick(4) == 0 ? 1 + pick(1023) : 76;
  }

  std::string body_line() {
    std::string line = characters(length());
    switch (pick(12)) {
      case 0:  // any byte anywhere
        line[pick(line.size())] = static_cast<char>(pick(256));
        break;
      case 1:  // padding anywhere
        line[pick(line.size())] = '=';
        break;
      case 2:
        line.insert(0, pick(2) == 0 ? " " : "\t");
        break;
      case 3:
        line = pick(2) == 0 ? "" : "--b";
        break;
      case 4:
        line += " trailing words";
        break;
      default:
        break;
    }
    return line + (crlf_ ? "\r\n" : "\n");
  }

  std::mt19937 random_;
  bool crlf_ = false;
};

std::string names(const std::map<std::string, std::string>& files) {
  std::string list;
  for (const auto& entry : files) list += entry.first + " ";
  return list;
}

// Where two files part, in a line short enough to read.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return testing::PrintToString(expected.size()) + " bytes expected, " +
         testing::PrintToString(actual.size()) + " got, first difference at " +
         testing::PrintToString(at);
}

class BodyPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(base_, sizeof base_, "/tmp/line_source_test_XXXXXX");
    ASSERT_NE(nullptr, mkdtemp(base_));
  }
  void TearDown() override { rmdir(base_); }

  void expect_same(const std::string& message, bool from_pipe = false, rlim_t limit = 0) {
    Outcome plain =
        extract(base_, message, BodyPath::LineByLine, BodyRunForm::Plain, from_pipe, limit);
    for (BodyRunForm form : body_run_forms) {
      if (!body_run_form_runs_here(form)) continue;
      SCOPED_TRACE(body_run_form_name(form));
      Outcome fast = extract(base_, message, BodyPath::Fast, form, from_pipe, limit);
      EXPECT_EQ(plain.status, fast.status);
      EXPECT_EQ(plain.console, fast.console);
      EXPECT_EQ(plain.errors, fast.errors);
      EXPECT_EQ(names(plain.files), names(fast.files));
      for (const auto& [name, bytes] : plain.files) {
        auto found = fast.files.find(name);
        if (found != fast.files.end() && found->second != bytes) {
          ADD_FAILURE() << name << ": " << first_difference(bytes, found->second);
        }
      }
    }
  }

  char base_[64];
};

TEST_F(BodyPathTest, GivesTheSameResultsOnRandomMessages) {
  MessageMaker maker(20261222);
  for (int round = 0; round < 60; ++round) {
    maker.use_crlf(round % 3 == 1);
    std::string message = maker.message(1 + maker.pick(60));
    if (round % 3 == 2) {  // line ends of both kinds
      for (std::size_t at = message.find('\n'); at != std::string::npos;
           at = message.find('\n', at + 2)) {
        if (maker.pick(2) == 0) message.insert(at, "\r");
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_same(message, round % 4 == 3);
    if (HasFailure()) return;
  }
}

// Every byte value at every position of a 40-character line, with a CR LF or an LF
// after it: one message per eight values (the run takes up again after each such
// line), and one per value for "=", which may end the body, and per position for a
// NUL, which stops the run.
TEST_F(BodyPathTest, GivesTheSameResultsForEveryByteAtEveryPosition) {
  MessageMaker maker(7);
  const std::string head = "Content-Type: image/png; name=p\nContent-Transfer-Encoding: base64\n\n";
  const std::string line = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
  std::string body;
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(testing::Message() << "byte " << value);
    for (std::size_t at = 0; at < line.size(); ++at) {
      std::string changed = line;
      changed[at] = static_cast<char>(value);
      body += changed + (maker.pick(2) == 0 ? "\r\n" : "\n") + line + "\n";
      if (value == 0) {
        expect_same(head + body);
        body.clear();
      }
    }
    if (value != 0 && (value % 8 == 7 || value == '=' || value + 1 == '=')) {
      expect_same(head + body + "QQ==\n");
      body.clear();
    }
    if (HasFailure()) return;
  }
}

// Bodies that cross the 64 KiB output buffer and the 64 KiB input buffer, with a CR
// LF split between two reads, and writes that fail in the middle of a run: lines of
// mixed widths and ends, and lines of one width and end, as an encoder writes them.
TEST_F(BodyPathTest, GivesTheSameResultsAcrossBuffersAndWriteFailures) {
  MessageMaker maker(99);
  std::string head = "Content-Type: image/png; name=p\nContent-Transfer-Encoding: base64\n\n";
  for (bool one_width : {false, true}) {
    std::string body;
    while (body.size() < 300000) {
      std::string line;
      std::size_t length = one_width ? 76 : 60 + maker.pick(40);
      for (std::size_t i = 0; i < length; ++i) line += alphabet[maker.pick(64)];
      body += line + (!one_width && maker.pick(8) == 0 ? "\n" : "\r\n");
    }
    std::string message = head + body + "QQ==\n";
    // The CR of a CR LF as the last byte of the first read.
    std::size_t first_cr = message.find('\r', 65536 - 200);
    std::string shifted = message;
    shifted.insert(head.size(), std::string(65535 - first_cr, 'A'));  // part of the first line
    for (const std::string& m : {message, shifted}) {
      SCOPED_TRACE(testing::Message() << (one_width ? "one width" : "mixed widths")
                                      << (&m == &message ? "" : ", shifted"));
      expect_same(m);
      expect_same(m, true);
      for (rlim_t limit : {100000u, 65536u, 131073u}) expect_same(m, false, limit);
    }
  }
}

}  // namespace

// Fuzzes the fast body path against the line-by-line path: each input is the body
// of an attachment (after a fixed header block), extracted by run_extraction both
// ways, each in a scratch working directory of its own, with standard output in a
// memory file. Both must end with the same status, print the same bytes and leave
// the same files. A fatal exit returns here through the exit seam.
//
// Input layout: bit 0 of byte 0 reads the message from a pipe instead of a file by
// path, its bits 1 to 7 pick the form of the run decoder for the fast path
// (fuzz/run_forms.h); the rest is the body.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/line_source.h"
#include "fuzz/message_source.h"
#include "fuzz/run_forms.h"
#include "platform/process.h"

static constexpr char header[] =
    "Content-Type: application/octet-stream; name=a.bin\n"
    "Content-Transfer-Encoding: base64\n"
    "\n";

static constexpr std::size_t largest_message = 1 << 20;
static unsigned char message[largest_message];

static char folders[2][4096];  // the working directories of the two paths
static int caller_descriptor = -1;
static char input_path[64];
static char program_name[] = "b64extract";
static char* arguments[] = {program_name, input_path, nullptr};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  caller_descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(caller_descriptor >= 0, "cannot open .");
  const char* temporary = std::getenv("TMPDIR");
  for (char* folder : folders) {
    std::snprintf(folder, sizeof folders[0], "%s/b64extract-path-XXXXXX",
                  temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
    check(mkdtemp(folder) != nullptr, "cannot make a scratch folder");
  }
  std::atexit([] {
    for (char* folder : folders) rmdir(folder);
  });
  return 0;
}

// Everything one run left: status, console and the files of its folder.
struct Outcome {
  int status = -1;
  int console = -1;  // a memory file
  char names[256][256] = {};
  int files[256] = {};  // memory copies of the files, by name
  int file_count = 0;
};

static std::size_t size_of(int descriptor) {
  struct stat status {};
  check(fstat(descriptor, &status) == 0, "cannot examine a memory file");
  return static_cast<std::size_t>(status.st_size);
}

static bool same_bytes(int a, int b) {
  static unsigned char left[65536], right[65536];
  std::size_t size = size_of(a);
  if (size != size_of(b)) return false;
  for (std::size_t at = 0; at < size; at += sizeof left) {
    std::size_t part = size - at < sizeof left ? size - at : sizeof left;
    check(pread(a, left, part, static_cast<off_t>(at)) == static_cast<ssize_t>(part) &&
              pread(b, right, part, static_cast<off_t>(at)) == static_cast<ssize_t>(part),
          "cannot read back");
    if (std::memcmp(left, right, part) != 0) return false;
  }
  return true;
}

// Moves every file of the folder into memory files, by name order of reading.
static void collect_files(const char* folder, Outcome& outcome) {
  DIR* directory = opendir(folder);
  check(directory != nullptr, "cannot read a scratch folder");
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    check(outcome.file_count < 256, "too many files");
    char path[4400];
    std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    int file = open(path, O_RDONLY | O_CLOEXEC);
    check(file >= 0, "cannot open a file the program made");
    static unsigned char bytes[largest_message];
    ssize_t got = read(file, bytes, sizeof bytes);
    close(file);
    check(got >= 0, "cannot read a file the program made");
    std::snprintf(outcome.names[outcome.file_count], sizeof outcome.names[0], "%s", entry->d_name);
    outcome.files[outcome.file_count++] = memory_file_with(bytes, static_cast<std::size_t>(got));
    check(unlink(path) == 0, "cannot remove a file the program made");
  }
  closedir(directory);
}

static void run(BodyPath path, const char* folder, std::size_t size, bool from_pipe,
                Outcome& outcome) {
  int source = from_pipe ? pipe_with(message, size) : -1;
  if (source < 0) source = memory_file_with(message, size);
  std::snprintf(input_path, sizeof input_path, "/proc/self/fd/%d", source);
  outcome.console = memory_file_with(nullptr, 0);
  std::fflush(stdout);
  int saved_stdout = dup(STDOUT_FILENO);
  check(saved_stdout >= 0 && dup2(outcome.console, STDOUT_FILENO) == STDOUT_FILENO,
        "cannot redirect standard output");
  check(chdir(folder) == 0, "cannot enter a scratch folder");
  std::jmp_buf returned;
  exit_return_point = &returned;
  exit_return_status = -1;
  if (setjmp(returned) == 0) {
    outcome.status = run_extraction(2, arguments, path);
  } else {
    outcome.status = exit_return_status;
  }
  exit_return_point = nullptr;
  std::fflush(stdout);
  check(dup2(saved_stdout, STDOUT_FILENO) == STDOUT_FILENO, "cannot restore standard output");
  close(saved_stdout);
  check(fchdir(caller_descriptor) == 0, "cannot go back");
  if (outcome.status != 0) close_message_copy(source);
  close(source);
  collect_files(folder, outcome);
}

static void release(Outcome& outcome) {
  close(outcome.console);
  for (int i = 0; i < outcome.file_count; ++i) close(outcome.files[i]);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 + sizeof header - 1 > largest_message) return 0;
  bool from_pipe = (data[0] & 1) != 0;
  body_run_choose_form(fuzzed_form(data[0] >> 1));
  std::memcpy(message, header, sizeof header - 1);
  std::memcpy(message + sizeof header - 1, data + 1, size - 1);
  std::size_t message_size = sizeof header - 1 + size - 1;

  static Outcome fast, plain;
  fast = Outcome{};
  plain = Outcome{};
  run(BodyPath::Fast, folders[0], message_size, from_pipe, fast);
  run(BodyPath::LineByLine, folders[1], message_size, from_pipe, plain);
  check(fast.status == plain.status, "the status differs");
  check(same_bytes(fast.console, plain.console), "the console differs");
  check(fast.file_count == plain.file_count, "the number of files differs");
  for (int i = 0; i < fast.file_count; ++i) {
    int j = 0;
    while (j < plain.file_count && std::strcmp(fast.names[i], plain.names[j]) != 0) ++j;
    check(j < plain.file_count, "a file of the fast path is missing on the other");
    check(same_bytes(fast.files[i], plain.files[j]), "a file differs");
  }
  release(fast);
  release(plain);
  return 0;
}

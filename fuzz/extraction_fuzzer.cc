// Fuzzes the whole program: each input is a message that run_extraction reads from
// its first line to its end, in a scratch working directory, through the same
// platform layer as the program. A fatal condition returns here through the exit
// seam of platform/process.h instead of ending the process. The program starts
// every run from its start state; between inputs the directory is emptied.
//
// Input layout: the low two bits of byte 0 pick how the message is read (0: a
// regular file by path, 1: a regular file as standard input, 2: a pipe as standard
// input, 3: a pipe by path; a message that does not fit in a pipe is read from a
// file instead), its bits 2 to 7 the form of the run decoder (fuzz/run_forms.h);
// the rest is the message.
//
// Beside the sanitizers, each input must leave: no descriptor open (after a fatal
// exit, only the message may be, as the process end would close it), only regular
// files in the working directory next to the two entries put there (a symbolic
// link to a file outside and an empty directory), both unchanged, and the outside
// file and the scratch folder around the working directory unchanged.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

static constexpr char outside_bytes[] = "outside the working directory\n";
static constexpr const char* link_name = "link";
static constexpr const char* link_target = "../outside";
static constexpr const char* directory_name = "dir";

static char scratch[4096];           // the folder around the working directory
static int scratch_descriptor = -1;  // the same, open
static int work_descriptor = -1;     // the working directory of each run
static int caller_descriptor = -1;   // the directory libFuzzer runs in, kept between runs
static int null_descriptor = -1;     // /dev/null, put back on standard input after each input
static char input_path[64];          // "/proc/self/fd/N" of the message
static char program_name[] = "b64extract";
static char* arguments[] = {program_name, input_path, nullptr};

// Creates the scratch folder with the outside file and the working directory with
// its two entries. The caller's directory stays current between runs: libFuzzer
// reads and writes its corpus by relative paths.
static void make_scratch() {
  const char* temporary = std::getenv("TMPDIR");
  std::snprintf(scratch, sizeof scratch, "%s/b64extract-extraction-XXXXXX",
                temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
  check(mkdtemp(scratch) != nullptr, "cannot make the scratch folder");
  check(chdir(scratch) == 0, "cannot enter the scratch folder");
  int outside = open("outside", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  check(outside >= 0, "cannot create the outside file");
  check(write(outside, outside_bytes, sizeof outside_bytes - 1) ==
            static_cast<ssize_t>(sizeof outside_bytes - 1),
        "cannot write the outside file");
  close(outside);
  check(mkdir("work", 0755) == 0 && chdir("work") == 0, "cannot make the working directory");
  check(symlink(link_target, link_name) == 0, "cannot make the link");
  check(mkdir(directory_name, 0755) == 0, "cannot make the directory");
  work_descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  scratch_descriptor = open("..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(work_descriptor >= 0 && scratch_descriptor >= 0, "cannot open the scratch folder");
  check(fchdir(caller_descriptor) == 0, "cannot go back to the caller's directory");
  std::fprintf(stderr, "extraction_fuzzer: working directory %s/work\n", scratch);
}

// Removes the scratch folder at a normal exit; after a finding it stays for a look.
static void remove_scratch() {
  unlinkat(scratch_descriptor, "work/link", 0);
  unlinkat(scratch_descriptor, "work/dir", AT_REMOVEDIR);
  unlinkat(scratch_descriptor, "work", AT_REMOVEDIR);
  unlinkat(scratch_descriptor, "outside", 0);
  rmdir(scratch);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  null_descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
  caller_descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(null_descriptor >= 0 && caller_descriptor >= 0, "cannot open /dev/null or .");
  check(dup2(null_descriptor, STDIN_FILENO) == STDIN_FILENO, "cannot set standard input");
  make_scratch();
  std::atexit(remove_scratch);
  return 0;
}

// Counts the entries of the directory at path, other than "." and "..".
static int entry_count(const char* path) {
  DIR* directory = opendir(path);
  check(directory != nullptr, "cannot read a directory");
  int count = 0;
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(directory);
  return count;
}

// Checks the working directory and its surroundings, then removes every file the
// input created.
static void check_and_empty_directory() {
  DIR* work = opendir(".");
  check(work != nullptr, "cannot read the working directory");
  bool saw_link = false;
  bool saw_directory = false;
  while (const dirent* entry = readdir(work)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat status {};
    check(lstat(name, &status) == 0, "cannot examine an entry");
    if (std::strcmp(name, link_name) == 0) {
      char target[64] = {};
      check(S_ISLNK(status.st_mode) && readlink(name, target, sizeof target - 1) > 0 &&
                std::strcmp(target, link_target) == 0,
            "the link was changed");
      saw_link = true;
    } else if (std::strcmp(name, directory_name) == 0) {
      check(S_ISDIR(status.st_mode) && entry_count(name) == 0, "the directory was changed");
      saw_directory = true;
    } else {
      check(S_ISREG(status.st_mode), "the program left an entry that is not a regular file");
      check(unlink(name) == 0, "cannot remove a created file");
    }
  }
  closedir(work);
  check(saw_link, "the link was removed");
  check(saw_directory, "the directory was removed");

  int outside = openat(scratch_descriptor, "outside", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  check(outside >= 0, "the outside file is gone");
  char bytes[sizeof outside_bytes + 1];
  ssize_t got = read(outside, bytes, sizeof bytes);
  close(outside);
  check(got == static_cast<ssize_t>(sizeof outside_bytes - 1) &&
            std::memcmp(bytes, outside_bytes, sizeof outside_bytes - 1) == 0,
        "the outside file was changed");
  check(entry_count("..") == 2, "an entry appeared beside the working directory");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  int mode = data[0] & 3;
  body_run_choose_form(fuzzed_form(data[0] >> 2));
  const std::uint8_t* message = data + 1;
  std::size_t message_size = size - 1;

  // Every descriptor the run opens must be closed again.
  int open_before = entry_count("/proc/self/fd");

  int source = mode >= 2 ? pipe_with(message, message_size) : -1;
  if (source < 0)
    source = memory_file_with(message, message_size);  // a file, or too large for a pipe
  bool by_path = mode == 0 || mode == 3;
  int argument_count = 1;
  if (by_path) {
    std::snprintf(input_path, sizeof input_path, "/proc/self/fd/%d", source);
    argument_count = 2;
  } else {
    check(dup2(source, STDIN_FILENO) == STDIN_FILENO, "cannot set standard input");
  }

  check(fchdir(work_descriptor) == 0, "cannot enter the working directory");
  std::jmp_buf returned;
  exit_return_point = &returned;
  exit_return_status = -1;
  if (setjmp(returned) == 0) {
    check(run_extraction(argument_count, arguments) == 0, "run_extraction returned non-zero");
  } else {
    check(exit_return_status == 3, "a fatal exit with a status other than 3");
    if (by_path) close_message_copy(source);
  }
  exit_return_point = nullptr;

  close(source);
  if (!by_path) check(dup2(null_descriptor, STDIN_FILENO) == STDIN_FILENO, "dup2 failed");
  check(entry_count("/proc/self/fd") == open_before, "a descriptor was left open");
  check_and_empty_directory();
  check(fchdir(caller_descriptor) == 0, "cannot go back to the caller's directory");
  return 0;
}

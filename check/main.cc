// b64extract-check [--all] [--json] FILE...: for every attachment that a mail
// reader sees in each message, and every file that b64extract writes for it, says
// whether the program writes it whole, with other bytes, or not at all, and why.
// The reader is GMime (check/reader.cc); the program is its own code, run with an
// output unit that hashes (check/program_run.cc). Tested by tests/check_cases.py.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/accounting.h"
#include "check/program_run.h"
#include "check/reader.h"

// Any other argument is a message, whatever it begins with; "-" is standard input.
static constexpr const char* usage = "usage: b64extract-check [--all] [--json] FILE...\n";

// Copies what source gives (standard input, a pipe named as a message) into an
// unlinked temporary file, so that both sides read a regular file and memory stays
// flat. Returns its descriptor, or -1 with errno set.
static int spool(int source) {
  const char* temporary = std::getenv("TMPDIR");
  std::string folder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/b64extract-check-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return -1;
    unlink(name.c_str());
  }
  static char chunk[1 << 16];
  for (;;) {
    ssize_t got = read(source, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(descriptor);
      return -1;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t wrote = write(descriptor, chunk + done, static_cast<std::size_t>(got - done));
      if (wrote <= 0) {
        close(descriptor);
        return -1;
      }
      done += wrote;
    }
  }
  return descriptor;
}

int main(int argc, char** argv) {
  std::vector<const char*> paths;
  bool options_end = false, show_all = false, json = false;
  for (int index = 1; index < argc; ++index) {
    std::string_view argument = argv[index];
    if (!options_end && argument == "--all") {
      show_all = true;
    } else if (!options_end && argument == "--json") {
      json = true;
    } else if (!options_end && argument == "--") {
      options_end = true;
    } else {
      paths.push_back(argv[index]);
    }
  }
  if (paths.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  set_output(show_all, json);
  reader_start();
  if (!program_run_start()) {
    std::fprintf(stderr, "b64extract-check: cannot make a scratch folder: %s\n",
                 std::strerror(errno));
    return 2;
  }
  bool named = false, unreadable = false;
  for (const char* path : paths) {
    bool standard_input = std::strcmp(path, "-") == 0;
    int descriptor = standard_input ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
      std::fprintf(stderr, "b64extract-check: cannot read %s: %s\n", path,
                   descriptor < 0 ? std::strerror(errno) : std::strerror(EISDIR));
      if (descriptor > STDIN_FILENO) close(descriptor);
      unreadable = true;
      continue;
    }
    if (!S_ISREG(status.st_mode)) {
      int spooled = spool(descriptor);
      int error = errno;
      if (!standard_input) close(descriptor);
      errno = error;
      if (spooled < 0) {
        std::fprintf(stderr, "b64extract-check: cannot read %s: %s\n", path, std::strerror(errno));
        unreadable = true;
        continue;
      }
      descriptor = spooled;
    } else if (standard_input) {
      descriptor = dup(STDIN_FILENO);
    }
    char own_path[64];
    std::snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", descriptor);
    // The program's code runs in the scratch folder: it opens the message by the
    // descriptor, which also serves standard input and a spooled pipe.
    named |= check_message(path, own_path, descriptor);
    close(descriptor);
  }
  program_run_end();
  reader_end();
  if (std::fflush(stdout) != 0) return 2;
  return unreadable ? 2 : named ? 1 : 0;
}

#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

static char standard_output_buffer[4096];

// The identity of the file put in each standard slot that was closed at start.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};
static FileIdentity filled_files[3];
static int filled_count = 0;

static bool same_file(const struct stat& status, const FileIdentity& file) {
  return status.st_dev == file.device && status.st_ino == file.inode;
}

bool fill_closed_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are in use by now, so open takes this number, the lowest free.
    int direction = descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    if (open("/dev/null", direction) < 0) return false;
    // Its identity, for is_filled_standard_descriptor_file; fstat does not fail on
    // a descriptor just opened.
    struct stat status {};
    if (fstat(descriptor, &status) == 0) {
      filled_files[filled_count++] = {status.st_dev, status.st_ino};
    }
  }
  return true;
}

bool is_filled_standard_descriptor_file(int descriptor) {
  if (filled_count == 0) return false;  // the common case: no fstat
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  for (int slot = 0; slot < filled_count; ++slot) {
    if (same_file(status, filled_files[slot])) return true;
  }
  return false;
}

// The one failure, an invalid signal number, cannot happen for SIGXFSZ.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

bool standard_output_is_terminal() {
  // Asked once; -1 until then. A constant initializer needs no initialization
  // guard, so this local static keeps the C++ runtime's guard calls out.
  static int terminal = -1;
  if (terminal < 0) terminal = isatty(STDOUT_FILENO) ? 1 : 0;
  return terminal == 1;
}

void buffer_standard_output() {
  int mode = standard_output_is_terminal() ? _IOLBF : _IOFBF;
  // A refusal leaves the library's own buffering, which prints the same bytes.
  std::setvbuf(stdout, standard_output_buffer, mode, sizeof standard_output_buffer);
}

#ifdef B64EXTRACT_EXIT_RETURNS
std::jmp_buf* exit_return_point = nullptr;
int exit_return_status = 0;
#endif

void exit_process(int status) {
#ifdef B64EXTRACT_EXIT_RETURNS
  if (exit_return_point != nullptr) {
    std::fflush(stdout);
    exit_return_status = status;
    std::longjmp(*exit_return_point, 1);
  }
#endif
  std::exit(status);  // flushes and closes the standard streams
}

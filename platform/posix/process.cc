// The POSIX side of process.h.
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

static char standard_output_buffer[4096];
static constexpr const char* null_device_path = "/dev/null";

// The identity of the /dev/null put in the standard slots that were closed at
// start; every filled slot holds that same file.
static bool slot_filled = false;
static dev_t null_device;
static ino_t null_inode;

bool fill_closed_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are in use by now, so open takes this number, the lowest free.
    int direction = descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    if (open(null_device_path, direction) < 0) return false;
    // Its identity, for is_filled_standard_descriptor_file; fstat does not fail on
    // a descriptor just opened.
    struct stat status {};
    if (fstat(descriptor, &status) == 0) {
      slot_filled = true;
      null_device = status.st_dev;
      null_inode = status.st_ino;
    }
  }
  return true;
}

const char* null_device_name() { return null_device_path; }

// The system gives the arguments as they were given.
void read_program_arguments(int, char**) {}

bool is_filled_standard_descriptor_file(int descriptor) {
  if (!slot_filled) return false;  // the common case: no fstat
  struct stat status {};
  return fstat(descriptor, &status) == 0 && status.st_dev == null_device &&
         status.st_ino == null_inode;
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

void write_terminal_text(const char* text, std::size_t length) {
  std::fwrite(text, 1, length, stdout);
}

// errno of the failed call says why.
void explain_standard_output_failure() {}

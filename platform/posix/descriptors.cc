// The POSIX side of descriptors.h.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_offsets.h"

// Wraps the system calls on descriptors: open, read and write are repeated while a signal
// interrupts them (EINTR), so that a caller sees -1 only for other failures. O_CLOEXEC keeps
// opened files out of programs run by exec.
int open_descriptor_for_reading(const char* path) {
  int descriptor;
  do {
    descriptor = open(path, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int create_descriptor_exclusively(const char* path) {
  int descriptor;
  // The umask cuts 0666 down: with 022 the file gets 0644.
  do {
    // O_EXCL with O_CREAT fails on any existing entry and never follows a link.
    descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int standard_input_descriptor() { return STDIN_FILENO; }

bool is_regular_file(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

long long read_descriptor(int descriptor, unsigned char* bytes, std::size_t count) {
  ssize_t got;
  do {
    got = read(descriptor, bytes, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

// May write fewer than count bytes; write_fully loops for the rest.
long long write_descriptor(int descriptor, const unsigned char* bytes, std::size_t count) {
  ssize_t wrote;
  do {
    wrote = write(descriptor, bytes, count);
  } while (wrote < 0 && errno == EINTR);
  return wrote;
}

// Not repeated on EINTR: Linux has freed the number by then, and another file may hold it.
bool close_descriptor(int descriptor) { return close(descriptor) == 0; }

// The POSIX side of descriptors.h.
#include "platform/descriptors.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_offsets.h"

long long read_descriptor(int descriptor, unsigned char* bytes, std::size_t count) {
  ssize_t got;
  do {
    got = read(descriptor, bytes, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

long long write_descriptor(int descriptor, const unsigned char* bytes, std::size_t count) {
  ssize_t wrote;
  do {
    wrote = write(descriptor, bytes, count);
  } while (wrote < 0 && errno == EINTR);
  return wrote;
}

bool close_descriptor(int descriptor) { return close(descriptor) == 0; }

// The Windows side of descriptors.h: the C runtime's descriptors, every one of
// them opened in binary mode, so that the runtime neither stops at a byte 26 nor
// turns LF into CR LF; its calls set errno from the system's error.
#include "platform/descriptors.h"

#include <io.h>

#include <climits>

// The runtime's calls take an unsigned int count.
static unsigned int chunk(std::size_t count) {
  return count > INT_MAX ? INT_MAX : static_cast<unsigned int>(count);
}

long long read_descriptor(int descriptor, unsigned char* bytes, std::size_t count) {
  return _read(descriptor, bytes, chunk(count));
}

long long write_descriptor(int descriptor, const unsigned char* bytes, std::size_t count) {
  return _write(descriptor, bytes, chunk(count));
}

bool close_descriptor(int descriptor) { return _close(descriptor) == 0; }

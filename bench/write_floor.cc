// The output half of the I/O floor: writes BYTES bytes from a hot buffer into the
// new file PATH in 65,536-byte writes, as the program writes a decoded attachment,
// with nothing decoded. bench/run times it beside the program.
//
// Usage: write_floor BYTES PATH
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static unsigned char buffer[65536];

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_floor BYTES PATH\n");
    return 2;
  }
  auto left = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  std::memset(buffer, 0x5A, sizeof buffer);  // every page touched before the first write
  int descriptor = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    std::perror(argv[2]);
    return 1;
  }
  while (left > 0) {
    std::size_t count = left < sizeof buffer ? left : sizeof buffer;
    ssize_t wrote = write(descriptor, buffer, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      std::perror("write_floor: write");
      return 1;
    }
    left -= static_cast<std::size_t>(wrote);
  }
  if (close(descriptor) != 0) {
    std::perror("write_floor: close");
    return 1;
  }
  return 0;
}

// The floor of many small files: for each of FILES files, what the program cannot
// avoid doing for an attachment, and nothing else: the existence query (lstat), the
// exclusive create, one write of the file's bytes, the close and one console line,
// flushed. TOTAL_BYTES are shared out like the generator's attachments: equal
// sizes, the remainder in the last. bench/run times it beside the program.
//
// Usage: create_floor FILES TOTAL_BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static unsigned char buffer[1 << 20];  // the largest file the floor writes at once

static bool write_all(int descriptor, const unsigned char* data, std::size_t count) {
  while (count > 0) {
    ssize_t wrote = write(descriptor, data, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: create_floor FILES TOTAL_BYTES\n");
    return 2;
  }
  auto files = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  auto total = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  if (files == 0 || total / files + total % files > sizeof buffer) {
    std::fprintf(stderr, "create_floor: need at least one file of at most %zu bytes\n",
                 sizeof buffer);
    return 2;
  }
  std::memset(buffer, 0x5A, sizeof buffer);
  for (std::size_t file = 1; file <= files; ++file) {
    std::size_t bytes = total / files + (file == files ? total % files : 0);
    char name[32];
    std::snprintf(name, sizeof name, "part%zu.bin", file);
    struct stat status {};
    if (lstat(name, &status) == 0) {
      std::printf("File %s already exists\n", name);
      return 3;
    }
    int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0 || !write_all(descriptor, buffer, bytes) || close(descriptor) != 0) {
      std::perror(name);
      return 1;
    }
    std::printf("Writing file %s -- File complete\n", name);
    std::fflush(stdout);
  }
  return 0;
}

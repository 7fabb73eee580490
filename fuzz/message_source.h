// What the fuzzers that read through a descriptor share: a message behind a memory
// file or a pipe, the clean-up after a fatal exit of the whole program, and the
// checks that stop a run at a finding.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// Reports a broken check and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzzer check failed: %s\n", what);
  __builtin_trap();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Returns a descriptor of an anonymous file holding data, read from its start.
inline int memory_file_with(const void* data, std::size_t size) {
  int descriptor = memfd_create("b64extract_fuzzer", MFD_CLOEXEC);
  check(descriptor >= 0, "memfd_create failed");
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t wrote = write(descriptor, bytes + done, size - done);
    check(wrote > 0, "cannot fill a memory file");
    done += static_cast<std::size_t>(wrote);
  }
  check(lseek(descriptor, 0, SEEK_SET) == 0, "cannot rewind a memory file");
  return descriptor;
}

// Returns the read end of a pipe that already holds all of data and is closed for
// writing, or -1 when the pipe cannot be made large enough to hold it.
inline int pipe_with(const void* data, std::size_t size) {
  int ends[2];
  check(pipe2(ends, O_CLOEXEC) == 0, "pipe2 failed");
  if (size > 65536 &&
      fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size)) < static_cast<int>(size)) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  bool filled = size == 0 || write(ends[1], data, size) == static_cast<ssize_t>(size);
  close(ends[1]);
  check(filled, "cannot fill the pipe");
  return ends[0];
}

// Closes the program's own descriptor of the message source, which a fatal exit
// leaves open as the process end would close it.
inline void close_message_copy(int source) {
  struct stat message {};
  check(fstat(source, &message) == 0, "cannot examine the message");
  DIR* descriptors = opendir("/proc/self/fd");
  check(descriptors != nullptr, "cannot read /proc/self/fd");
  int own = dirfd(descriptors);
  while (const dirent* entry = readdir(descriptors)) {
    int descriptor = std::atoi(entry->d_name);
    struct stat status {};
    if (entry->d_name[0] == '.' || descriptor == source || descriptor == own ||
        descriptor <= STDERR_FILENO || fstat(descriptor, &status) != 0) {
      continue;
    }
    if (status.st_dev == message.st_dev && status.st_ino == message.st_ino) close(descriptor);
  }
  closedir(descriptors);
}

// The POSIX side of binary_output.h: the exclusive create.
#include "platform/binary_output.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/file_offsets.h"

CreateResult binary_output_create_new(BinaryOutput& output, const char* path) {
  int descriptor;
  do {
    // O_EXCL with O_CREAT fails on any existing entry and never follows a link.
    descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return errno == EEXIST ? CreateResult::AlreadyExists : CreateResult::Failed;
  output = BinaryOutput{};
  output.descriptor = descriptor;
  return CreateResult::Created;
}

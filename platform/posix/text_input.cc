// The POSIX side of text_input.h: opening a path or standard input, and closing.
#include "platform/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_offsets.h"

static void attach_descriptor(TextInput& input, int descriptor) {
  struct stat status {};
  input = TextInput{};
  input.descriptor = descriptor;
  // A descriptor that cannot be examined is read as a device: its data are not a file.
  input.regular_file = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

bool text_input_open(TextInput& input, const char* path) {
  int descriptor;
  do {
    descriptor = open(path, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  attach_descriptor(input, descriptor);
  return true;
}

void text_input_use_standard_input(TextInput& input) { attach_descriptor(input, STDIN_FILENO); }

void text_input_close(TextInput& input) {
  if (input.descriptor >= 0) close(input.descriptor);
  input.descriptor = -1;
}

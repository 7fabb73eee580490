// The POSIX side of binary_output.h: the exclusive create.
#include "platform/binary_output.h"

#include <cerrno>

#include "platform/descriptors.h"
#include "platform/file_offsets.h"

// Resets output only once the create has succeeded, so a failure leaves it as it was; a new stream
// starts with no buffer attached.
CreateResult binary_output_create_new(BinaryOutput& output, const char* path) {
  int descriptor = create_descriptor_exclusively(path);
  if (descriptor < 0) return errno == EEXIST ? CreateResult::AlreadyExists : CreateResult::Failed;
  output = BinaryOutput{};
  output.descriptor = descriptor;
  return CreateResult::Created;
}

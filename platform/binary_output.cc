// The buffering of a binary output, the same on every system; the create and the
// system calls are in platform/posix/ and platform/windows/.
#include "platform/binary_output.h"

#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"

bool binary_output_set_buffer(BinaryOutput& output, unsigned char* buffer, std::size_t size) {
  if (output.descriptor < 0 || buffer == nullptr || size == 0) return false;
  output.buffer = buffer;
  output.capacity = size;
  return true;
}

// Writes all of data[0, count) to the file; returns how many bytes reached it.
static std::size_t write_fully(int descriptor, const unsigned char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    long long wrote = write_descriptor(descriptor, data + done, count - done);
    if (wrote < 0) break;
    if (wrote == 0) {
      errno = EIO;  // no progress and no reason: do not spin
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return done;
}

// Empties the buffer into the file. False if not all of it got there.
static bool flush(BinaryOutput& output) {
  std::size_t pending = output.used;
  // Reset before writing, so that a failed flush drops these bytes and close cannot write part of
  // them twice.
  output.used = 0;
  return write_fully(output.descriptor, output.buffer, pending) == pending;
}

std::size_t binary_output_write(BinaryOutput& output, const void* data, std::size_t count) {
  if (output.descriptor < 0) {
    errno = EBADF;
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Compared with the room left, since used + count could wrap for a huge count.
  if (output.capacity != 0 && count <= output.capacity - output.used) {  // usually it fits
    std::memcpy(output.buffer + output.used, bytes, count);
    output.used += count;
    return count;
  }
  if (output.capacity == 0) return write_fully(output.descriptor, bytes, count);
  std::size_t accepted = 0;
  // With capacity 8, used 6 and count 5, this copies 2, flushes 8 and leaves 3 waiting.
  while (accepted < count) {
    if (output.used == output.capacity && !flush(output)) return accepted;
    std::size_t room = output.capacity - output.used;
    std::size_t take = count - accepted < room ? count - accepted : room;
    std::memcpy(output.buffer + output.used, bytes + accepted, take);
    output.used += take;
    accepted += take;
  }
  return accepted;
}

FreeSpace binary_output_free_space(BinaryOutput& output) {
  return {output.buffer + output.used, output.capacity - output.used};
}

// count must not exceed the room reported, or capacity - used would wrap around.
void binary_output_commit(BinaryOutput& output, std::size_t count) { output.used += count; }

bool binary_output_close(BinaryOutput& output) {
  if (output.descriptor < 0) {
    errno = EBADF;
    return false;
  }
  bool flushed = flush(output);
  int flush_error = errno;
  bool closed = close_descriptor(output.descriptor);
  if (!flushed) errno = flush_error;  // report the first failure
  output.descriptor = -1;
  return flushed && closed;
}

bool binary_output_is_open(const BinaryOutput& output) { return output.descriptor >= 0; }

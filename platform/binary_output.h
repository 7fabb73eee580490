// Binary output file over a descriptor (POSIX's, or the Windows C runtime's, in
// binary mode) and a caller-supplied buffer, created only when no entry of its
// name exists; on Windows also never under a device name or a name that Windows
// would change (platform/windows/binary_output.cc). Tested end to end (short writes and failed
// closes under a size limit) and through the body decoder's tests.
#pragma once

#include <cstddef>

struct BinaryOutput {
  int descriptor = -1;
  unsigned char* buffer = nullptr;  // no buffer: every write goes straight out
  std::size_t capacity = 0;
  std::size_t used = 0;  // bytes waiting in buffer
};

enum class CreateResult { Created, AlreadyExists, Failed };

// Creates path for writing, exclusively: an existing entry of that name, a dangling
// symbolic link included, gives AlreadyExists and is never opened or followed.
// Failed leaves errno set.
CreateResult binary_output_create_new(BinaryOutput& output, const char* path);

// Attaches a caller-owned buffer for full buffering, before the first write.
// Refuses (false) on a closed stream or an empty buffer.
bool binary_output_set_buffer(BinaryOutput& output, unsigned char* buffer, std::size_t size);

// Appends count bytes and returns how many were accepted; fewer than count means a
// write to the file failed, with errno set.
std::size_t binary_output_write(BinaryOutput& output, const void* data, std::size_t count);

// The free part of the buffer, for a caller that writes bytes there directly and
// then appends them with binary_output_commit; room is 0 while the buffer is full.
struct FreeSpace {
  unsigned char* bytes;
  std::size_t room;
};
FreeSpace binary_output_free_space(BinaryOutput& output);

// Appends the count bytes written at the start of the free space.
void binary_output_commit(BinaryOutput& output, std::size_t count);

// Writes what is buffered and closes the file. Returns false, with errno set, if
// either failed; the stream is closed in both cases.
bool binary_output_close(BinaryOutput& output);

// True while the stream has an open file.
bool binary_output_is_open(const BinaryOutput& output);

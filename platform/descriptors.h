// The system calls that the shared stream code (binary_output.cc, text_input.cc)
// makes on descriptors, one implementation per system:
// platform/posix/descriptors.cc, platform/windows/descriptors.cc.
#pragma once

#include <cstddef>

// Opens the file at path for reading, in binary mode where the system has
// another. Returns its descriptor, or -1 with errno set.
int open_descriptor_for_reading(const char* path);

// POSIX only, for binary_output_create_new and b64extract-check's output unit,
// which creates its destinations as the program does: creates path for writing
// when no entry of that name exists. An existing entry, a dangling symbolic link
// included, is never opened or followed: -1 with errno EEXIST. Returns the
// descriptor, or -1 with errno set.
int create_descriptor_exclusively(const char* path);

// Returns standard input's descriptor, in binary mode where the system has another.
int standard_input_descriptor();

// True when descriptor is open on a regular file; a pipe, a terminal, another
// device and a descriptor that cannot be examined are not.
bool is_regular_file(int descriptor);

// Reads up to count bytes into bytes, again when a signal interrupted the read.
// Returns the number read, 0 at the end of the data, -1 with errno set on failure.
long long read_descriptor(int descriptor, unsigned char* bytes, std::size_t count);

// Writes up to count bytes from bytes, again when a signal interrupted the write.
// Returns the number written, -1 with errno set on failure.
long long write_descriptor(int descriptor, const unsigned char* bytes, std::size_t count);

// Closes descriptor. False, with errno set, when the close reported a failure.
bool close_descriptor(int descriptor);

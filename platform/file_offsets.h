// File offsets and sizes of 64 bits in every file call, so that a 32-bit build
// reads a message and writes a file past 2 GiB as a 64-bit build does. The build
// asks for them (_FILE_OFFSET_BITS=64); each unit that opens or examines files
// includes this header, which stops the build where off_t is narrower.
#pragma once

#include <sys/types.h>

static_assert(sizeof(off_t) >= 8);  // off_t of 32 bits: build with _FILE_OFFSET_BITS=64

// Full-group decoding with 256-bit vector instructions, where the processor has
// them: 32 characters become 24 bytes, with the same values as the value table,
// characters outside the alphabet included. Tested by vector_groups_test.cc.
#pragma once

#include <cstddef>

// Characters in one vector block; they give 24 bytes.
inline constexpr std::size_t vector_block_characters = 32;

// Decodes blocks of 32 characters at in into 24 bytes each at out, each block
// storing 32 bytes (the last 8 scratch), so out must not be ahead of in when they
// share a buffer, and all blocks * 32 characters must be readable. Returns the
// number of blocks decoded: blocks, or 0 when the processor lacks the instructions.
std::size_t decode_blocks_vector(const unsigned char* in, unsigned char* out, std::size_t blocks);

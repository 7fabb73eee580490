// Decoding of one base64 group: four 6-bit values into three bytes. A leaf.
// Tested by group_decoder_test.cc.
#pragma once

// Decodes four values at in into three bytes at out. Values must be < 64. Reads
// all four before writing, so out may overlap in. The first byte depends only on
// in[0..1], the second only on in[0..2], so a short last group may carry anything
// in the positions whose bytes are dropped.
void decode_group(const unsigned char* in, unsigned char* out);

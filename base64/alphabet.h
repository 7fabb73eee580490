// The base64 alphabet as a 256-entry table of 6-bit values, and the in-place
// translation of a token through it. A leaf: includes nothing of ours.
// Tested by alphabet_test.cc.
#pragma once

#include <array>
#include <cstddef>

// Values of "A".."Z", "a".."z", "0".."9", "+", "/"; every other byte, "=" included,
// is 0, so every entry is below 64.
extern const std::array<unsigned char, 256> base64_value_table;

// Replaces text[i] by table[text[i]] for i in [0, count). Looks at no terminator.
void translate_in_place(unsigned char* text, const std::array<unsigned char, 256>& table,
                        std::size_t count);

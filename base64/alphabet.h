// The base64 alphabet as a 256-entry table of 6-bit values, and the in-place
// translation of a token through it. A leaf: includes nothing of ours.
// Tested by alphabet_test.cc.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values of "A".."Z", "a".."z", "0".."9", "+", "/"; every other byte, "=" included,
// is 0, so every entry is below 64. Built from the alphabet at compile time; bytes
// outside it decode as 0, by design.
inline constexpr std::array<unsigned char, 256> base64_value_table = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t value = 0; value < base64_alphabet.size(); ++value) {
    table[static_cast<unsigned char>(base64_alphabet[value])] = static_cast<unsigned char>(value);
  }
  return table;
}();

static_assert(base64_value_table['A'] == 0 && base64_value_table['z'] == 51);
static_assert(base64_value_table['+'] == 62 && base64_value_table['/'] == 63);
static_assert(base64_value_table['='] == 0);

// Replaces text[i] by table[text[i]] for i in [0, count). Looks at no terminator.
void translate_in_place(unsigned char* text, const std::array<unsigned char, 256>& table,
                        std::size_t count);

#include "base64/alphabet.h"

#include <string_view>

static constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built from the alphabet at compile time; bytes outside it decode as 0, by design.
static constexpr std::array<unsigned char, 256> build_value_table() {
  std::array<unsigned char, 256> table{};
  for (std::size_t value = 0; value < alphabet.size(); ++value) {
    table[static_cast<unsigned char>(alphabet[value])] = static_cast<unsigned char>(value);
  }
  return table;
}

constexpr std::array<unsigned char, 256> base64_value_table = build_value_table();

static_assert(base64_value_table['A'] == 0 && base64_value_table['z'] == 51);
static_assert(base64_value_table['+'] == 62 && base64_value_table['/'] == 63);
static_assert(base64_value_table['='] == 0);

// Hot: once per body character.
void translate_in_place(unsigned char* text, const std::array<unsigned char, 256>& table,
                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) text[i] = table[text[i]];
}

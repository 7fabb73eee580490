/*
 * Looks up each byte in the table; an unsigned char index cannot exceed 255.
 */
#include "base64/alphabet.h"

void translate_in_place(unsigned char* text, const std::array<unsigned char, 256>& table,
                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) text[i] = table[text[i]];
}

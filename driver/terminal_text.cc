#include "driver/terminal_text.h"

std::size_t printable_character_length(const char* text) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0x20 && lead <= 0x7E) return 1;
  // The lead byte gives the length and the top bits of the code point:
  // 110xxxxx, 1110xxxx, 11110xxx; each continuation byte adds 6 bits (10xxxxxx).
  std::size_t length;
  char32_t code_point;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return 0;  // a control, DEL, a bare continuation byte or C1 control, or 0xF8 up
  }
  for (std::size_t at = 1; at < length; ++at) {
    auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0) != 0x80) return 0;  // cut short; a NUL stops here too
    code_point = code_point << 6 | (next & 0x3Fu);
  }
  // The least code point of each length: a smaller one is an overlong form.
  static constexpr char32_t least_of_length[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < least_of_length[length]) return 0;
  if (code_point < 0xA0) return 0;                             // C1 controls
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;  // surrogates
  if (code_point > 0x10FFFF) return 0;
  return length;
}

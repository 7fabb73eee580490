#include "driver/terminal_text.h"

#include <cstring>

// The types of this file only, in a namespace of its own.
namespace {

// A valid UTF-8 sequence at the start of a text: its length, 0 when there is none.
struct Sequence {
  std::size_t length;
  char32_t code_point;
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

}  // namespace

// Characters that a terminal shows by moving the text around them, so that a name
// could pass for another ("invoice" U+202E "fdp.exe" shows as "invoiceexe.pdf"):
// the bidirectional controls and the line and paragraph separators.
static constexpr CodePointRange reordering_characters[] = {
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200E, 0x200F},  // left-to-right and right-to-left marks
    {0x2028, 0x202E},  // line and paragraph separators; embeddings, pop, overrides
    {0x2066, 0x2069},  // isolates and their pop
};

// Of those, the ones that set the direction of all the text after them, up to
// their pop: no name may hold them.
static constexpr CodePointRange direction_overrides[] = {
    {0x202A, 0x202E},  // embeddings, their pop, overrides
    {0x2066, 0x2069},  // isolates and their pop
};
// holds_direction_override looks only at the sequences of lead byte 0xE2.
static_assert(direction_overrides[0].first >= 0x2000 && direction_overrides[1].last <= 0x2FFF);

// Decodes the sequence at text, a lead byte of two to four bytes; a byte of any
// other kind (ASCII, a continuation byte, 0xF8 up) begins none.
static Sequence decode_sequence(const char* text) {
  auto lead = static_cast<unsigned char>(text[0]);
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
    return {0, 0};
  }
  for (std::size_t at = 1; at < length; ++at) {
    auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0) != 0x80) return {0, 0};  // cut short; a NUL stops here too
    code_point = code_point << 6 | (next & 0x3Fu);
  }
  // The least code point of each length: a smaller one is an overlong form.
  static constexpr char32_t least_of_length[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < least_of_length[length]) return {0, 0};
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return {0, 0};  // surrogates
  if (code_point > 0x10FFFF) return {0, 0};
  return {length, code_point};
}

template <std::size_t count>
static bool is_in(const CodePointRange (&ranges)[count], char32_t code_point) {
  for (const CodePointRange& range : ranges) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

static bool reorders_text(char32_t code_point) { return is_in(reordering_characters, code_point); }

std::size_t utf8_character_length(const char* text) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead != 0 ? 1 : 0;
  return decode_sequence(text).length;
}

std::size_t printable_character_length(const char* text) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0x20 && lead <= 0x7E) return 1;
  // Below: a control, DEL, a bare continuation byte or C1 control, 0xF8 up, an
  // invalid sequence, or a valid one.
  Sequence decoded = decode_sequence(text);
  if (decoded.length == 0) return 0;
  if (decoded.code_point < 0xA0) return 0;  // C1 controls
  if (reorders_text(decoded.code_point)) return 0;
  return decoded.length;
}

std::size_t hidden_character_length(const char* text) {
  Sequence decoded = decode_sequence(text);
  return decoded.length != 0 && reorders_text(decoded.code_point) ? decoded.length : 1;
}

bool holds_direction_override(const char* name) {
  // Each of them is a three-byte sequence of lead byte 0xE2 (U+2000 to U+2FFF),
  // and a lead byte is never inside another valid sequence: only the sequences
  // that start at a byte 0xE2 need decoding, and strchr finds those quickly.
  for (const char* at = std::strchr(name, '\xE2'); at != nullptr;
       at = std::strchr(at + 1, '\xE2')) {
    Sequence decoded = decode_sequence(at);
    if (decoded.length != 0 && is_in(direction_overrides, decoded.code_point)) return true;
  }
  return false;
}

/*
 * Checks printable_character_length in two ways. A table of chosen texts covers the edges of the
 * ranges and malformed input that encode never produces, such as bare, cut or overlong sequences.
 * A sweep then encodes each code point from U+0001 to U+10FFFF and compares the returned length
 * with a plain range rule, which catches a wrong bound that the table has no row for.
 */
#include "driver/terminal_text.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* what;
  const char* text;
  std::size_t length;  // of the printable character at its start, or 0
};

const TextCase text_cases[] = {
    {"letter", "A", 1},
    {"blank", " x", 1},
    {"tilde, the last printable ASCII byte", "~", 1},
    {"unit separator, the last C0 control", "\x1f", 0},
    {"escape", "\x1b[2J", 0},
    {"DEL", "\x7f", 0},
    {"U+00A0, the first printable code point above ASCII", "\xc2\xa0", 2},
    {"two bytes, the rest of the text not looked at", "\xc3\xa9\x9b", 2},
    {"three bytes", "\xe2\x82\xac", 3},
    {"U+D7FF, just below the surrogates", "\xed\x9f\xbf", 3},
    {"four bytes", "\xf0\x9f\x98\x80", 4},
    {"U+10FFFF, the last code point", "\xf4\x8f\xbf\xbf", 4},
    {"U+0080, the first C1 control, in UTF-8", "\xc2\x80", 0},
    {"U+009B, CSI, in UTF-8", "\xc2\x9b[2J", 0},
    {"U+009F, the last C1 control, in UTF-8", "\xc2\x9f", 0},
    {"bare CSI", "\x9b", 0},
    {"bare continuation byte", "\x80", 0},
    {"two-byte lead at the end", "\xc3", 0},
    {"three-byte sequence cut at the end", "\xe2\x82", 0},
    {"four-byte sequence cut at the end", "\xf0\x9f\x98", 0},
    {"lead followed by ASCII",
     "\xc3"
     "A",
     0},
    {"overlong slash in two bytes", "\xc0\xaf", 0},
    {"overlong DEL in two bytes", "\xc1\xbf", 0},
    {"overlong U+07FF in three bytes", "\xe0\x9f\xbf", 0},
    {"overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", 0},
    {"surrogate U+D800", "\xed\xa0\x80", 0},
    {"surrogate U+DFFF", "\xed\xbf\xbf", 0},
    {"U+110000, above the last code point", "\xf4\x90\x80\x80", 0},
    {"lead 0xF5, only above U+10FFFF", "\xf5\x80\x80\x80", 0},
    {"byte 0xFF", "\xff", 0},
};

TEST(PrintableCharacterLength, PassesPrintableCharactersOnly) {
  for (const TextCase& c : text_cases) {
    // Names the row in a failure; EXPECT_EQ lets the loop go on, so one run reports every bad row.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.length, printable_character_length(c.text));
  }
}

// Every code point, encoded in its shortest form (surrogates too, as a decoder
// that does not check them would take them), against the rule stated plainly.
struct Encoded {
  char bytes[5];  // NUL-terminated
  std::size_t length;
};

Encoded encode(char32_t code_point) {
  // Zeroed, so length counts up from 0 and a NUL follows the last byte put, even after four.
  Encoded out{};
  auto put = [&](char32_t value) { out.bytes[out.length++] = static_cast<char>(value); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | code_point >> 6);
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // U+20AC gives 0xE0 | 0x2 = 0xE2, then 0x80 | 0x02 = 0x82 and 0x80 | 0x2C = 0xAC, the table's
    // three-byte row.
    put(0xE0 | code_point >> 12);
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | code_point >> 18);
    put(0x80 | (code_point >> 12 & 0x3F));
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
  return out;
}

TEST(PrintableCharacterLength, PassesEveryPrintableCodePointWhole) {
  // Starts at 1, since U+0000 would encode as an empty text.
  for (char32_t code_point = 1; code_point <= 0x10FFFF; ++code_point) {
    Encoded encoded = encode(code_point);
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // DEL and the C1 controls, 0x7F to 0x9F, fall in the gap between the two ranges.
    bool printable =
        (code_point >= 0x20 && code_point <= 0x7E) || (code_point >= 0xA0 && !surrogate);
    std::size_t expected = printable ? encoded.length : 0;
    if (printable_character_length(encoded.bytes) != expected) {
      // Stops at the first mismatch, because one wrong bound could fail for thousands of code
      // points.
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code_point);
      return;
    }
  }
}

}  // namespace

/*
 * Checks the terminal-text functions in two ways: tables of hand-written byte strings, and sweeps
 * over the code points from 1 to 0x10FFFF. The tables reach what a sweep of whole encodings
 * cannot, such as truncated, overlong and stray bytes. The sweeps encode a code point with a small
 * encoder defined here and compare the answer with ranges spelled out again in the test, so a
 * wrong range in the tested code is not copied into the expectation. Another helper chains the
 * printable and hidden lengths to build a whole displayed name. The tests share only constant
 * tables and helpers without state, so their order does not matter.
 */
#include "driver/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
  const char* what;
  const char* text;
  std::size_t length;  // of the printable character at its start, or 0
};

// Range limits are paired with a neighbour on the other side: U+2027 gives 3, U+2028 gives 0. A
// literal is split where a hex digit follows an escape, because a hex escape takes in every hex
// digit after it: "\xc3A" would be one oversized escape, while "\xc3" "A" is two bytes.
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
    {"U+061B, just below the Arabic letter mark", "\xd8\x9b", 2},
    {"U+061C, Arabic letter mark", "\xd8\x9c", 0},
    {"U+200D, zero width joiner, just below the marks", "\xe2\x80\x8d", 3},
    {"U+200F, right-to-left mark", "\xe2\x80\x8f", 0},
    {"U+2027, just below the line separator", "\xe2\x80\xa7", 3},
    {"U+2028, line separator", "\xe2\x80\xa8", 0},
    {"U+202E, right-to-left override", "\xe2\x80\xae", 0},
    {"U+202F, just above the overrides", "\xe2\x80\xaf", 3},
    {"U+2066, left-to-right isolate", "\xe2\x81\xa6", 0},
    {"U+2069, pop directional isolate", "\xe2\x81\xa9", 0},
    {"U+206A, just above the isolates", "\xe2\x81\xaa", 3},
};

TEST(PrintableCharacterLength, PassesPrintableCharactersOnly) {
  for (const TextCase& c : text_cases) {
    // The expectation below is non-fatal, so the later rows still run after a failure; the trace
    // tells which row failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.length, printable_character_length(c.text));
  }
}

// What the console shows of a name on a terminal, built as it prints it: a
// character as it is, or one "?" for the bytes that hidden_character_length gives.
std::string shown_on_terminal(const char* name) {
  std::string shown;
  // Ends at the NUL without stepping over it: both branches advance by at least 1, and a length
  // above 1 is given only when all the continuation bytes are there.
  for (const char* at = name; *at != '\0';) {
    std::size_t length = printable_character_length(at);
    if (length == 0) {
      shown += '?';
      at += hidden_character_length(at);
    } else {
      shown.append(at, length);
      at += length;
    }
  }
  return shown;
}

struct NameCase {
  const char* what;
  const char* name;
  const char* shown;
};

// A C1 control is valid UTF-8 but reorders nothing, so its hidden length is 1: C2 gives one "?",
// and 9B, now a bare continuation byte, gives the second. Only the reordering characters collapse
// to a single "?".
const NameCase name_cases[] = {
    {"lead byte followed by another lead byte", "\xc3\xc3x.bin", "??x.bin"},
    {"lead bytes 0xF8 to 0xFF followed by continuation bytes",
     "\xf8\x90\x80\x80x\xfc\x80\x80\x80\x80\x80y\xfe\x80z\xff\x80.bin", "????x??????y??z??.bin"},
    {"C1 control in UTF-8, one ? per byte",
     "a\xc2\x9b"
     "b",
     "a??b"},
    {"right-to-left override",
     "invoice\xe2\x80\xae"
     "fdp.exe",
     "invoice?fdp.exe"},
    {"every bidirectional control and both separators, one ? each",
     "\xd8\x9c|\xe2\x80\x8e|\xe2\x80\x8f|\xe2\x80\xa8|\xe2\x80\xa9|\xe2\x80\xaa|"
     "\xe2\x80\xab|\xe2\x80\xac|\xe2\x80\xad|\xe2\x80\xae|\xe2\x81\xa6|\xe2\x81\xa7|"
     "\xe2\x81\xa8|\xe2\x81\xa9",
     "?|?|?|?|?|?|?|?|?|?|?|?|?|?"},
    {"override cut short, one ? per byte", "\xe2\x80x", "??x"},
    {"overlong override, one ? per byte",
     "\xf0\x82\x80\xae"
     "x",
     "????x"},
    {"override at the end", "a.bin\xe2\x81\xa9", "a.bin?"},
};

TEST(HiddenCharacterLength, ShowsNamesAsTheConsoleDoes) {
  for (const NameCase& c : name_cases) {
    SCOPED_TRACE(c.what);
    // One side is a std::string, so this compares contents, not pointers.
    EXPECT_EQ(c.shown, shown_on_terminal(c.name));
  }
}

struct OverrideCase {
  const char* what;
  const char* name;
  bool refused;
};

// The rows with bytes before the override check that the search goes on after a miss. In E2 E2 80
// AE the first E2 begins no valid sequence, and the next search starts one byte later, at the
// second. The overlong form F0 82 80 AE has no E2 byte at all, so nothing in it is decoded.
const OverrideCase override_cases[] = {
    {"plain name", "a.bin", false},
    {"right-to-left override",
     "invoice\xe2\x80\xae"
     "fdp.exe",
     true},
    {"left-to-right embedding, U+202A, the first", "\xe2\x80\xaa.bin", true},
    {"pop directional formatting, U+202C, alone", "a\xe2\x80\xac", true},
    {"left-to-right isolate, U+2066", "\xe2\x81\xa6x", true},
    {"pop directional isolate, U+2069, the last", "x\xe2\x81\xa9", true},
    {"after a byte of no valid sequence",
     "\xff\xe2\x80\xae"
     "x",
     true},
    {"after a lead byte whose sequence it cuts",
     "\xc3\xe2\x80\xae"
     "x",
     true},
    {"after the same lead byte, 0xE2, whose sequence it cuts",
     "\xe2\xe2\x80\xae"
     "x",
     true},
    {"after a three-byte sequence of lead byte 0xE2", "\xe2\x82\xac\xe2\x81\xa7", true},
    // The marks and the separators are shown as "?" on a terminal, and kept.
    {"right-to-left mark", "\xe2\x80\x8fx", false},
    {"left-to-right mark", "\xe2\x80\x8ex", false},
    {"Arabic letter mark", "\xd8\x9cx", false},
    {"paragraph separator, U+2029, just below the embeddings", "\xe2\x80\xa9x", false},
    {"U+202F, just above the overrides", "\xe2\x80\xafx", false},
    {"U+2065, just below the isolates", "\xe2\x81\xa5x", false},
    {"U+206A, just above the isolates", "\xe2\x81\xaax", false},
    // Not valid UTF-8, so not the character: no program shows it as one.
    {"overlong override",
     "\xf0\x82\x80\xae"
     "x",
     false},
    {"override cut short at the end", "x\xe2\x80", false},
};

TEST(HoldsDirectionOverride, FindsEmbeddingsOverridesAndIsolatesOnly) {
  for (const OverrideCase& c : override_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.refused, holds_direction_override(c.name));
  }
}

// Every code point, encoded in its shortest form (surrogates too, as a decoder
// that does not check them would take them), against the rule stated plainly.
struct Encoded {
  // Room for the longest sequence, four bytes, and the NUL that the tested functions rely on to
  // stop.
  char bytes[5];  // NUL-terminated
  std::size_t length;
};

// The lead byte takes the top bits and each later byte the next 6. U+202E splits into 0010, 000000
// and 101110, which gives E2 80 AE.
Encoded encode(char32_t code_point) {
  // Zeroes the bytes as well as the length, so whatever put leaves unwritten is already the
  // terminator.
  Encoded out{};
  auto put = [&](char32_t value) { out.bytes[out.length++] = static_cast<char>(value); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | code_point >> 6);
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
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
  for (char32_t code_point = 1; code_point <= 0x10FFFF; ++code_point) {
    Encoded encoded = encode(code_point);
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    bool reorders = code_point == 0x061C || code_point == 0x200E || code_point == 0x200F ||
                    (code_point >= 0x2028 && code_point <= 0x202E) ||
                    (code_point >= 0x2066 && code_point <= 0x2069);
    // The gap between the two ranges, 0x7F to 0x9F, is DEL and the C1 controls.
    bool printable = (code_point >= 0x20 && code_point <= 0x7E) ||
                     (code_point >= 0xA0 && !surrogate && !reorders);
    std::size_t expected = printable ? encoded.length : 0;
    std::size_t expected_hidden = reorders ? encoded.length : 1;
    // The hidden length is compared only where the printable length should be 0, the one case its
    // contract covers.
    if (printable_character_length(encoded.bytes) != expected ||
        (!printable && hidden_character_length(encoded.bytes) != expected_hidden)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code_point);
      // Stops at the first mismatch; a wrong range could otherwise report thousands of code
      // points.
      return;
    }
  }
}

// Every code point's UTF-8 is one character of its length, printable or not, but
// for the surrogates; the NUL and bytes of no valid sequence are none.
TEST(Utf8CharacterLength, TakesEveryValidSequenceWhole) {
  // Starts at 1 because the NUL is encoded as one byte but must count as 0; the empty string below
  // covers it.
  for (char32_t code_point = 1; code_point <= 0x10FFFF; ++code_point) {
    Encoded encoded = encode(code_point);
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // Unlike the printable length, controls count here: U+0080 gives 2.
    if (utf8_character_length(encoded.bytes) != (surrogate ? 0 : encoded.length)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code_point);
      return;
    }
  }
  // In order: the NUL, a bare continuation byte, an overlong form, a sequence cut short by the
  // NUL, and a lead byte above the four-byte kind.
  for (const char* invalid : {"", "\x80", "\xc0\xaf", "\xe2\x80", "\xf8\x88\x80\x80\x80"}) {
    EXPECT_EQ(0u, utf8_character_length(invalid)) << testing::PrintToString(invalid);
  }
}

// The 4096 code points from U+2000 to U+2FFF share the lead byte E2, yet only nine of them may be
// refused, so this also catches a check that stops at the lead byte.
TEST(HoldsDirectionOverride, RefusesEveryCodePointOfTheRangesOnly) {
  for (char32_t code_point = 1; code_point <= 0x10FFFF; ++code_point) {
    Encoded encoded = encode(code_point);
    bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    bool expected = !surrogate && ((code_point >= 0x202A && code_point <= 0x202E) ||
                                   (code_point >= 0x2066 && code_point <= 0x2069));
    if (holds_direction_override(encoded.bytes) != expected) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code_point);
      return;
    }
  }
}

}  // namespace

// What a name may hold, and what a terminal may be sent of it as it is: printable
// ASCII and valid UTF-8 of printable code points. The console shows every other
// byte as "?", and a character that would reorder or break the text around it as
// one "?". Tested by terminal_text_test.cc.
#pragma once

#include <cstddef>

// Returns the length of the character at the start of the NUL-terminated text
// when a terminal may be sent it as it is: 1 for a byte 0x20 to 0x7E, 2 to 4 for
// a valid UTF-8 sequence of a code point from U+00A0 up. Returns 0 when the first
// byte must not be sent: a C0 control, DEL, a C1 control (U+0080 to U+009F,
// encoded or as a bare byte), a byte that does not begin a valid sequence, or a
// character that reorders or breaks the text after it (a bidirectional control:
// U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069; the line and
// paragraph separators U+2028 and U+2029). An overlong form, a surrogate (U+D800
// to U+DFFF), a code point above U+10FFFF and a sequence cut short (by the NUL,
// say) are not valid UTF-8. Reads no further than the NUL.
std::size_t printable_character_length(const char* text);

// Returns the length of the character at the start of the NUL-terminated text
// when it is valid UTF-8, printable or not: 1 for a byte 0x01 to 0x7F, 2 to 4 for
// a valid sequence; 0 for the NUL and for a byte that begins no valid sequence.
// Reads no further than the NUL.
std::size_t utf8_character_length(const char* text);

// Returns how many bytes at the start of the NUL-terminated text, where
// printable_character_length gives 0, the console shows as one "?": the whole
// sequence of a character that reorders or breaks the text, else 1. Reads no
// further than the NUL.
std::size_t hidden_character_length(const char* text);

// True when the NUL-terminated name holds, in valid UTF-8, a character that sets
// the direction of the text after it: an embedding, override or isolate or their
// pop (U+202A to U+202E, U+2066 to U+2069). File managers and listings show such
// a name reordered ("invoice" U+202E "fdp.exe" as "invoiceexe.pdf"), so it is
// never created. The marks (U+061C, U+200E, U+200F) only weigh on the text next
// to them, and names in right-to-left scripts may need them: they pass.
bool holds_direction_override(const char* name);

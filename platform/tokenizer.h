// A single-position tokenizer with the C library's strtok results: leading
// delimiters are skipped, the first delimiter after a token becomes a NUL, and the
// next call goes on after it. A start that is told the text's length cuts a line's
// first token in one vector pass. Tested by tokenizer_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Starts on text (NUL-terminated) when it is not null, else goes on where the last
// call stopped. Returns the next token, or nullptr when only delimiters are left.
char* next_token(char* text, const char* delimiters);

// Delimiters below 64 as a bit set, the NUL included, with the largest of them.
struct SmallDelimiters {
  std::uint64_t bits = 1;
  unsigned char largest = 0;
};

// Builds the set at compile time; a delimiter of 64 or more does not compile.
consteval SmallDelimiters small_delimiters(std::string_view delimiters) {
  SmallDelimiters set;
  for (char d : delimiters) {
    auto byte = static_cast<unsigned char>(d);
    if (byte > 63 || byte == 0) throw "a small delimiter set holds bytes 1 to 63";
    set.bits |= std::uint64_t{1} << byte;
    if (byte > set.largest) set.largest = byte;
  }
  return set;
}

// next_token(text, the delimiters of set) for a text of length bytes before its
// NUL, of which readable bytes (at least length + 1) may be read; also stores the
// token's length in token_length (0 when there is no token).
char* first_token(char* text, std::size_t length, std::size_t readable, SmallDelimiters set,
                  std::size_t& token_length);

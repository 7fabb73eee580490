// The plain oracle that the run decoder is tested and fuzzed against: lines split
// and checked byte by byte, each decoded through the value table and the group
// decoder. For base64/body_run_test.cc and fuzz/body_run_fuzzer.cc only.
#pragma once

#include <cstddef>
#include <cstring>

#include "base64/alphabet.h"
#include "base64/body_run.h"
#include "base64/group_decoder.h"

inline bool oracle_in_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Decodes characters[0, length) into bytes the plain way: translate, then decode
// group by group; a last group of n < 4 characters keeps n - 1 bytes. Returns the
// byte count.
inline std::size_t oracle_decode(const unsigned char* characters, std::size_t length,
                                 unsigned char* bytes) {
  std::size_t count = length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
  for (std::size_t group = 0; group * 4 < length; ++group) {
    unsigned char values[4] = {};
    std::size_t have = length - group * 4 < 4 ? length - group * 4 : 4;
    std::memcpy(values, characters + group * 4, have);
    translate_in_place(values, base64_value_table, have);
    unsigned char decoded[3];
    decode_group(values, decoded);
    for (std::size_t k = 0; k < 3 && group * 3 + k < count; ++k) bytes[group * 3 + k] = decoded[k];
  }
  return count;
}

// What the run must take of text[0, size) with out_room bytes of output; the bytes
// land in bytes, which holds at least out_room.
inline BodyRun oracle_run(const unsigned char* text, std::size_t size, std::size_t out_room,
                          unsigned char* bytes) {
  BodyRun run{0, 0};
  for (;;) {
    std::size_t end = run.consumed;
    while (end < size && oracle_in_alphabet(text[end])) ++end;
    std::size_t length = end - run.consumed;
    if (length == 0 || length > body_run_max_characters) return run;
    std::size_t line_end;
    if (end < size && text[end] == '\n') {
      line_end = 1;
    } else if (end + 1 < size && text[end] == '\r' && text[end + 1] == '\n') {
      line_end = 2;
    } else {
      return run;
    }
    std::size_t count = length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
    if (run.produced + count + body_run_out_scratch > out_room) return run;
    run.produced += oracle_decode(text + run.consumed, length, bytes + run.produced);
    run.consumed = end + line_end;
  }
}

// What the forms of the run decoder share: the descriptor each form defines, the
// line rules, the bounds of the fast loops and the helpers for a line near an end
// of the buffers. For the body_run*.cc files only; body_run_forms.cc defines what
// is not in line here.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/alphabet.h"
#include "base64/body_run.h"

// A form's entry, with the contract of decode_body_run.
using BodyRunEntry = BodyRun (*)(const unsigned char* in, std::size_t size, std::size_t readable,
                                 unsigned char* out, std::size_t out_room);

// What each form's file defines about it, whether or not the build has the form.
struct BodyRunFormDescriptor {
  const char* name;     // as body_run_form_name gives it
  bool (*runs_here)();  // false where the build lacks the form
  BodyRunEntry entry;   // null where the build lacks the form
};

// A vector form's target string and its processor check, made from one list of
// the instruction sets it is compiled for, so that the two cannot disagree. The
// list is a macro FEATURES(first, then) that names its first set as first(name)
// and each other as then(name), such as
//   #define FORM_FEATURES(first, then) first(avx2) then(bmi)
// B64EXTRACT_TARGET(FORM_FEATURES) is then "avx2,bmi", for a target attribute, and
// B64EXTRACT_PROCESSOR_HAS(FORM_FEATURES) asks the processor for each of them.
// Every function of a vector form carries the attribute spelled one way,
//   [[gnu::target(FORM_TARGET)]], with #define FORM_TARGET B64EXTRACT_TARGET(FORM_FEATURES),
// and gnu::always_inline beside it on the helpers its line loop inlines.
#define B64EXTRACT_TARGET_FIRST(feature) #feature
#define B64EXTRACT_TARGET_THEN(feature) "," #feature
#define B64EXTRACT_TARGET(FEATURES) FEATURES(B64EXTRACT_TARGET_FIRST, B64EXTRACT_TARGET_THEN)
#define B64EXTRACT_HAS_FIRST(feature) __builtin_cpu_supports(#feature)
#define B64EXTRACT_HAS_THEN(feature) &&__builtin_cpu_supports(#feature)
#define B64EXTRACT_PROCESSOR_HAS(FEATURES) (FEATURES(B64EXTRACT_HAS_FIRST, B64EXTRACT_HAS_THEN))

inline constexpr std::array<bool, 256> alphabet_member = [] {
  std::array<bool, 256> member{};
  for (char c : base64_alphabet) member[static_cast<unsigned char>(c)] = true;
  return member;
}();

// A run line of n characters gives floor(3n / 4) bytes: 3 per group of 4, and 0, 1
// or 2 for a last group of 1, 2 or 3.
constexpr std::size_t line_bytes(std::size_t characters) { return characters * 3 / 4; }
static_assert(line_bytes(4) == 3 && line_bytes(5) == 3 && line_bytes(6) == 4 && line_bytes(7) == 5);

// The size of a line of length characters whose first byte after them is
// line[length] (readable): its line end included, or 0 when no "\n" or "\r\n"
// follows within size_left.
inline std::size_t line_size(const unsigned char* line, std::size_t length, std::size_t size_left) {
  std::size_t feed = length + (line[length] == '\r' ? 1 : 0);
  if (feed >= size_left || line[feed] != '\n') return 0;
  return feed + 1;
}

inline bool length_allowed(std::size_t length) {
  return length - 1 < body_run_max_characters;  // 1 to the maximum; 0 wraps around
}

// One line taken: its size with the line end, and the bytes it gave.
struct LineTaken {
  std::size_t size;
  std::size_t bytes;
};

// Where a fixed-stride loop stopped: the first line that differs from the run of
// lines of one width it took, and where that line's bytes go.
struct Stride {
  const unsigned char* line;
  unsigned char* line_out;
};

// Characters a line's vector blocks or groups may read: the longest line, its
// "\r\n" and the rest of its last block. A line that starts at least this far
// before the end of size is read without bounds checks.
inline constexpr std::size_t roomy_input = 1024;
// Room for the longest line's bytes and the scratch after them; at least this much
// left in out_room lets a line be decoded without checks on the output side.
inline constexpr std::size_t roomy_output =
    line_bytes(body_run_max_characters) + body_run_out_scratch;
static_assert(roomy_input >= body_run_max_characters + 2);

// The plain way, for a line near the end of the readable input: one byte at a time
// up to the first byte outside the alphabet, reading only line[0, size_left), then
// translation and group decoding as for any token, writing only the line's bytes.
// Returns {0, 0} when the line is not one of the run or does not fit in out_left.
LineTaken decode_line_bytewise(const unsigned char* line, std::size_t size_left, unsigned char* out,
                               std::size_t out_left);

// The line near an end whose first byte outside the alphabet is line[length]: taken
// when it is allowed, ends within size_left and its bytes and scratch fit out_left.
inline LineTaken checked_line(const unsigned char* line, std::size_t length, std::size_t size_left,
                              std::size_t out_left) {
  LineTaken taken{length_allowed(length) ? line_size(line, length, size_left) : 0,
                  line_bytes(length)};
  if (taken.bytes + body_run_out_scratch > out_left) taken.size = 0;
  return taken;
}

inline std::size_t distance(const unsigned char* from, const unsigned char* to) {
  return static_cast<std::size_t>(to - from);
}

// Lines that start before in + fast_limit(size, roomy_input) and bytes that start
// before out + fast_limit(out_room, roomy_output) need no check but the line's own.
inline std::size_t fast_limit(std::size_t room, std::size_t needed) {
  return room >= needed ? room - needed + 1 : 0;
}

// How many strides of stride bytes from at fit before limit with the last line of
// each, last_offset bytes into it, starting before limit too: the iterations a
// fixed-stride loop may run without testing bounds.
inline std::size_t strides_before(const unsigned char* at, const unsigned char* limit,
                                  std::size_t stride, std::size_t last_offset) {
  if (at >= limit || distance(at, limit) <= last_offset) return 0;
  return (distance(at, limit) - last_offset - 1) / stride + 1;
}

// Near an end, a form decodes only the blocks (the plain form's: groups) of a line
// whose reads stay in the readable_left bytes and whose stores stay in the out_left
// bytes: this many.
inline std::size_t near_end_blocks(std::size_t readable_left, std::size_t out_left,
                                   std::size_t block_characters, std::size_t block_bytes,
                                   std::size_t block_store) {
  std::size_t blocks = roomy_input / block_characters;
  std::size_t readable_blocks = readable_left / block_characters;
  std::size_t room_blocks = out_left < block_store ? 0 : (out_left - block_store) / block_bytes + 1;
  if (readable_blocks < blocks) blocks = readable_blocks;
  if (room_blocks < blocks) blocks = room_blocks;
  return blocks;
}

// The line near an end once a vector form has decoded its first blocks_done blocks:
// invalid holds the lanes outside the alphabet of the last of them, bit i for its
// character i. None means no line end was seen (too long, too little room, or too
// near the end of readable): the line is decoded byte by byte.
inline LineTaken near_end_line(const unsigned char* line, std::size_t size_left, unsigned char* out,
                               std::size_t out_left, std::size_t block_characters,
                               std::size_t blocks_done, std::uint64_t invalid) {
  if (invalid == 0) return decode_line_bytewise(line, size_left, out, out_left);
  std::size_t length =
      block_characters * (blocks_done - 1) + static_cast<unsigned>(std::countr_zero(invalid));
  return checked_line(line, length, size_left, out_left);
}

// A line near the end of the readable input, copied so that a vector form's blocks
// may read all of it: its readable bytes, then zeros, which lie outside the alphabet.
using PaddedLine = std::array<unsigned char, roomy_input>;
inline const unsigned char* padded_line(const unsigned char* line, std::size_t readable_left,
                                        PaddedLine& copy) {
  if (readable_left != 0) std::memcpy(copy.data(), line, readable_left);
  std::memset(copy.data() + readable_left, 0, copy.size() - readable_left);
  return copy.data();
}

// Run decoding: each line's characters are decoded while they are validated, and the
// first byte outside the alphabet is where the line must end. The line loop takes
// only the easy case, a whole line of alphabet characters with room to spare on
// both sides; a line near the end of the readable input is decoded byte by byte,
// and the first line that is anything else stops the run for the plain path.
#include "base64/body_run.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base64/alphabet.h"
#include "base64/group_decoder.h"

// --- Tables derived from the alphabet -----------------------------------------

static constexpr std::array<bool, 256> alphabet_member = [] {
  std::array<bool, 256> member{};
  for (char c : base64_alphabet) member[static_cast<unsigned char>(c)] = true;
  return member;
}();

// A run line of n characters gives floor(3n / 4) bytes: 3 per group of 4, and 0, 1
// or 2 for a last group of 1, 2 or 3.
static constexpr std::size_t line_bytes(std::size_t characters) { return characters * 3 / 4; }
static_assert(line_bytes(4) == 3 && line_bytes(5) == 3 && line_bytes(6) == 4 && line_bytes(7) == 5);

// The size of a line of length characters whose first byte after them is
// line[length] (readable): its line end included, or 0 when no "\n" or "\r\n"
// follows within size_left.
static inline std::size_t line_size(const unsigned char* line, std::size_t length,
                                    std::size_t size_left) {
  std::size_t feed = length + (line[length] == '\r' ? 1 : 0);
  if (feed >= size_left || line[feed] != '\n') return 0;
  return feed + 1;
}

static inline bool length_allowed(std::size_t length) {
  return length - 1 < body_run_max_characters;  // 1 to the maximum; 0 wraps around
}

// One line taken: its size with the line end, and the bytes it gave.
struct LineTaken {
  std::size_t size;
  std::size_t bytes;
};

// Characters a line's vector blocks or groups may read: the longest line, its
// "\r\n" and the rest of its last block. A line that starts at least this far
// before the end of size is read without bounds checks.
static constexpr std::size_t roomy_input = 1024;
// Room for the longest line's bytes and the scratch after them; at least this much
// left in out_room lets a line be decoded without checks on the output side.
static constexpr std::size_t roomy_output =
    line_bytes(body_run_max_characters) + body_run_out_scratch;
static_assert(roomy_input >= body_run_max_characters + 2);

// The plain way, for a line near the end of the readable input: one byte at a time
// up to the first byte outside the alphabet, reading only line[0, size_left), then
// translation and group decoding as for any token, writing only the line's bytes.
// Returns {0, 0} when the line is not one of the run or does not fit in out_left.
static LineTaken decode_line_bytewise(const unsigned char* line, std::size_t size_left,
                                      unsigned char* out, std::size_t out_left) {
  std::size_t length = 0;
  while (length < size_left && length <= body_run_max_characters && alphabet_member[line[length]])
    ++length;
  if (length == size_left || !length_allowed(length)) return {0, 0};
  std::size_t size = line_size(line, length, size_left);
  std::size_t bytes = line_bytes(length);
  if (size == 0 || bytes + body_run_out_scratch > out_left) return {0, 0};
  for (std::size_t group = 0; group * 4 < length; ++group) {
    std::array<unsigned char, 4> values{};  // a short last group is completed by zeros
    std::size_t count = length - group * 4 < 4 ? length - group * 4 : 4;
    std::memcpy(values.data(), line + group * 4, count);
    translate_in_place(values.data(), base64_value_table, count);
    std::array<unsigned char, 3> decoded;
    decode_group(values.data(), decoded.data());
    std::size_t keep = bytes - group * 3 < 3 ? bytes - group * 3 : 3;
    std::memcpy(out + group * 3, decoded.data(), keep);
  }
  return {size, bytes};
}

// The line near an end whose first byte outside the alphabet is line[length]: taken
// when it is allowed, ends within size_left and its bytes and scratch fit out_left.
static LineTaken checked_line(const unsigned char* line, std::size_t length, std::size_t size_left,
                              std::size_t out_left) {
  LineTaken taken{length_allowed(length) ? line_size(line, length, size_left) : 0,
                  line_bytes(length)};
  if (taken.bytes + body_run_out_scratch > out_left) taken.size = 0;
  return taken;
}

// --- The plain form: four table lookups per group -------------------------------

// A group's word holds its three bytes in memory order, then a marker byte: bit 7
// when a lane holds no alphabet character, bit k for lane k. Stored whole, the
// word writes the three bytes and one byte of scratch.
static constexpr unsigned marker_byte = 3;
static constexpr unsigned shift_of_byte(unsigned byte) {
  return std::endian::native == std::endian::little ? 8 * byte : 24 - 8 * byte;
}
static constexpr std::uint32_t invalid_lanes_flag = std::uint32_t{0x80}
                                                    << shift_of_byte(marker_byte);

// lane_values[k][c] is what character c adds to a group in lane k: its value's bits
// at their place in aaaaaabb bbbbcccc ccdddddd (lane 0 is a), that is, in bytes 0
// to 2 of the word, or, for a byte outside the alphabet, no value bits (it counts as
// 0, as in the value table) and the markers. ORing a group's four entries gives its
// word.
static constexpr std::array<std::array<std::uint32_t, 256>, 4> lane_values = [] {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (unsigned lane = 0; lane < 4; ++lane) {
    for (std::size_t c = 0; c < 256; ++c) {
      std::uint32_t word = 0;
      if (alphabet_member[c]) {
        std::uint32_t bits = std::uint32_t{base64_value_table[c]} << (18 - 6 * lane);
        for (unsigned byte = 0; byte < 3; ++byte) {
          word |= (bits >> (16 - 8 * byte) & 0xFF) << shift_of_byte(byte);
        }
      } else {
        word = invalid_lanes_flag | std::uint32_t{1} << lane << shift_of_byte(marker_byte);
      }
      tables[lane][c] = word;
    }
  }
  return tables;
}();

static inline std::uint32_t lookup_group(const unsigned char* in) {
  return lane_values[0][in[0]] | lane_values[1][in[1]] | lane_values[2][in[2]] |
         lane_values[3][in[3]];
}

static inline void store_group(unsigned char* out, std::uint32_t word) {
  std::memcpy(out, &word, sizeof word);
}

// The first lane of a group word whose marker is set. The marker byte's bit 7 lies
// above the lane bits, so its lowest set bit is that lane's.
static inline std::size_t first_invalid_lane(std::uint32_t word) {
  auto marker = (word >> shift_of_byte(marker_byte) & 0xFF) | 0x80;  // never 0
  return static_cast<unsigned>(std::countr_zero(marker));
}

static constexpr bool group_words_decode(const char* characters, std::uint32_t bytes) {
  std::uint32_t word = 0;
  for (unsigned lane = 0; lane < 4; ++lane) {
    word |= lane_values[lane][static_cast<unsigned char>(characters[lane])];
  }
  for (unsigned byte = 0; byte < 3; ++byte) {
    if ((word >> shift_of_byte(byte) & 0xFF) != (bytes >> (16 - 8 * byte) & 0xFF)) return false;
  }
  return true;
}
static_assert(group_words_decode("QUJD", 0x414243) && group_words_decode("////", 0xFFFFFF));
static_assert(group_words_decode("QU\n=", 0x414000) && group_words_decode("+/9A", 0xFBFF40));

// Groups a line may need: its longest form and its line end lie in 256 groups.
static constexpr std::size_t most_groups = roomy_input / 4;
static_assert(3 * (most_groups - 1) + 4 <= roomy_output);  // stores of a roomy line

static inline std::size_t distance(const unsigned char* from, const unsigned char* to) {
  return static_cast<std::size_t>(to - from);
}

// Lines that start before in_fast and bytes that start before out_fast need no check
// but the line's own: roomy_input to read, roomy_output to write.
static inline std::size_t fast_limit(std::size_t room, std::size_t needed) {
  return room >= needed ? room - needed + 1 : 0;
}

// Hot where the processor lacks vector instructions (every arm64 machine): once per
// body line, 4 lookups and 3 ORs per group, two groups per step; 267 instructions
// for a 76-character line with LF, 272 with CR LF (callgrind on x86-64). The group that
// holds the line end is stored whole: its kept bytes are right, the rest scratch.
static BodyRun decode_run_groups(const unsigned char* in, std::size_t size, std::size_t readable,
                                 unsigned char* out, std::size_t out_room) {
  // Lines that start before in_fast and bytes that start before out_fast need no
  // check but the line's own.
  const unsigned char* const in_fast = in + fast_limit(size, roomy_input);
  unsigned char* const out_fast = out + fast_limit(out_room, roomy_output);
  const unsigned char* line = in;  // the next line
  unsigned char* line_out = out;   // where its bytes go
  for (;;) {
    while (line < in_fast && line_out < out_fast) {
      const unsigned char* last = line + roomy_input;  // no step starts here
      const unsigned char* from = line;                // group being decoded
      unsigned char* to = line_out;                    // its bytes
      std::uint32_t word;
      for (;;) {
        word = lookup_group(from);
        store_group(to, word);
        if ((word & invalid_lanes_flag) != 0) break;
        word = lookup_group(from + 4);
        store_group(to + 3, word);
        if ((word & invalid_lanes_flag) != 0) {
          from += 4;
          break;
        }
        from += 8;
        to += 6;
        if (from == last) return {distance(in, line), distance(out, line_out)};  // too long
      }
      std::size_t length = distance(line, from) + first_invalid_lane(word);
      if (!length_allowed(length)) return {distance(in, line), distance(out, line_out)};
      // "\n" first: one test for an LF line.
      std::size_t taken = length + 1;
      if (line[length] != '\n') {
        if (line[length] != '\r' || line[length + 1] != '\n') {
          return {distance(in, line), distance(out, line_out)};
        }
        ++taken;
      }
      line += taken;
      line_out += line_bytes(length);
    }
    // Near an end: only the groups whose reads and stores stay inside.
    std::size_t size_left = size - distance(in, line);
    std::size_t out_left = out_room - distance(out, line_out);
    std::size_t groups = most_groups;
    std::size_t readable_groups = (readable - distance(in, line)) / 4;
    std::size_t room_groups = out_left < 4 ? 0 : (out_left - 4) / 3 + 1;
    if (readable_groups < groups) groups = readable_groups;
    if (room_groups < groups) groups = room_groups;
    std::uint32_t word = 0;
    std::size_t done = 0;  // groups decoded
    while (done < groups) {
      word = lookup_group(line + 4 * done);
      store_group(line_out + 3 * done, word);
      ++done;
      if ((word & invalid_lanes_flag) != 0) break;
    }
    LineTaken taken;
    if ((word & invalid_lanes_flag) == 0) {
      // No line end seen: too long, too little room, or too near the end of readable.
      taken = decode_line_bytewise(line, size_left, line_out, out_left);
    } else {
      taken = checked_line(line, 4 * (done - 1) + first_invalid_lane(word), size_left, out_left);
    }
    if (taken.size == 0) return {distance(in, line), distance(out, line_out)};
    line += taken.size;
    line_out += taken.bytes;
  }
}

// --- The vector form -------------------------------------------------------------

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(B64EXTRACT_FORCE_PLAIN)
#include <immintrin.h>

// Validation by nibble tables and packing by multiply-add, as in Muła and Lemire,
// "Faster Base64 Encoding and Decoding Using AVX2 Instructions" (2018).
//
// Validation: the high nibbles are sorted into classes by which low nibbles make an
// alphabet character with them; each class has a bit. high_nibble_class[h] is h's
// class bit, low_nibble_invalid[l] has the bit of every class in which l is not a
// character. A byte is outside the alphabet exactly when the two entries share a
// bit. Classes are numbered in order of their first high nibble; the alphabet
// gives five:
//   high nibble       characters           class  low nibbles outside the alphabet
//   0, 1, 8..F        none                 0x01   all
//   2                 "+" (2B), "/" (2F)   0x02   all but B and F
//   3                 "0".."9"             0x04   A..F
//   4, 6              "A".."O", "a".."o"   0x08   0
//   5, 7              "P".."Z", "p".."z"   0x10   B..F
// so that, by nibble 0..F:
//   low_nibble_invalid = 0B 03 03 03 03 03 03 03 03 03 07 15 17 17 17 15
//   high_nibble_class  = 01 01 02 04 08 10 08 10 01 01 01 01 01 01 01 01

// For each high nibble, the set of low nibbles that complete an alphabet character.
static constexpr std::array<std::uint16_t, 16> alphabet_low_nibbles = [] {
  std::array<std::uint16_t, 16> sets{};
  for (char c : base64_alphabet) {
    auto byte = static_cast<unsigned char>(c);
    sets[byte >> 4] = static_cast<std::uint16_t>(sets[byte >> 4] | 1u << (byte & 15));
  }
  return sets;
}();

// High nibbles with the same set share a class bit.
static constexpr std::array<unsigned char, 16> high_nibble_class = [] {
  std::array<unsigned char, 16> bits{};
  unsigned classes = 0;
  for (std::size_t high = 0; high < 16; ++high) {
    for (std::size_t earlier = 0; earlier < high && bits[high] == 0; ++earlier) {
      if (alphabet_low_nibbles[earlier] == alphabet_low_nibbles[high]) bits[high] = bits[earlier];
    }
    if (bits[high] == 0) bits[high] = static_cast<unsigned char>(1u << classes++);
  }
  return bits;
}();

static constexpr std::array<unsigned char, 16> low_nibble_invalid = [] {
  std::array<unsigned char, 16> bits{};
  for (std::size_t high = 0; high < 16; ++high) {
    for (std::size_t low = 0; low < 16; ++low) {
      if ((alphabet_low_nibbles[high] >> low & 1) == 0) bits[low] |= high_nibble_class[high];
    }
  }
  return bits;
}();

static constexpr bool vector_invalid(unsigned byte) {
  return (low_nibble_invalid[byte & 15] & high_nibble_class[byte >> 4]) != 0;
}

static constexpr bool validation_matches_alphabet() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (vector_invalid(byte) == alphabet_member[byte]) return false;
  }
  return true;
}
static_assert(validation_matches_alphabet());
static_assert(high_nibble_class == std::array<unsigned char, 16>{0x01, 0x01, 0x02, 0x04, 0x08, 0x10,
                                                                 0x08, 0x10, 0x01, 0x01, 0x01, 0x01,
                                                                 0x01, 0x01, 0x01, 0x01});
static_assert(low_nibble_invalid ==
              std::array<unsigned char, 16>{0x0B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
                                            0x03, 0x07, 0x15, 0x17, 0x17, 0x17, 0x15});

// Values: a character plus an offset chosen by its high nibble, which is the same
// for every character of a nibble but "+" and "/": "/" takes entry 1 (high nibble 2
// minus 1, as no character has high nibble 1). By entry:
//   0: 0   1 ("/"): 16   2 ("+"): 19   3 (digits): 4   4, 5: -65   6, 7: -71   8..F: 0
static constexpr unsigned offset_entry(unsigned byte) { return (byte >> 4) - (byte == '/'); }

static constexpr std::array<unsigned char, 16> value_offset = [] {
  std::array<unsigned char, 16> offsets{};
  for (char c : base64_alphabet) {
    auto byte = static_cast<unsigned char>(c);
    offsets[offset_entry(byte)] = static_cast<unsigned char>(base64_value_table[byte] - byte);
  }
  return offsets;
}();

static constexpr bool offsets_give_values() {
  for (char c : base64_alphabet) {
    auto byte = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(byte + value_offset[offset_entry(byte)]) !=
        base64_value_table[byte])
      return false;
  }
  return true;
}
static_assert(offsets_give_values());
// Lanes outside the alphabet are not cleared. The line end "\n" or "\r" is its
// line's first such lane and takes entry 0, so it carries a value below 16: in a
// last group of 2 characters it is lane c, and c * 64 + d stays below 4096 for any
// d, which leaves the kept byte (bits 16..23 of the group) alone; in a last group of
// 3 it is lane d, a proper value. Later lanes only reach bytes that are dropped.
static_assert(offset_entry('\n') == 0 && offset_entry('\r') == 0 && value_offset[0] == 0);
static_assert('\r' * 64 + 255 < 4096);

// Packing: a * 64 + b and c * 64 + d by one multiply-add of bytes, then
// ab * 4096 + cd by one of 16-bit pairs, leaving each 32-bit lane as
// 00000000 aaaaaabb bbbbcccc ccdddddd; a shuffle keeps bytes 2, 1, 0 of each lane
// (12 per 128-bit half) and a permutation closes the gap between the halves.
// Every table is held 32 bytes wide, the same 16 in both 128-bit halves where a
// shuffle reads it, and read from memory: a vector operand from memory costs no
// extra instruction, a constant built in registers does.
using Lanes = std::array<unsigned char, 32>;

static constexpr Lanes both_halves(const std::array<unsigned char, 16>& table) {
  Lanes lanes{};
  for (std::size_t i = 0; i < 32; ++i) lanes[i] = table[i % 16];
  return lanes;
}

// A 32-bit value in each of the eight 32-bit lanes, in memory order.
static constexpr Lanes each_dword(std::uint32_t value) {
  Lanes lanes{};
  for (std::size_t i = 0; i < 32; ++i)
    lanes[i] = static_cast<unsigned char>(value >> (8 * (i % 4)));
  return lanes;
}

alignas(32) static constexpr Lanes vector_low_nibble_invalid = both_halves(low_nibble_invalid);
alignas(32) static constexpr Lanes vector_high_nibble_class = both_halves(high_nibble_class);
alignas(32) static constexpr Lanes vector_value_offset = both_halves(value_offset);
alignas(32) static constexpr Lanes vector_nibble_mask = each_dword(0x2F2F2F2F);
alignas(32) static constexpr Lanes pair_weights = each_dword(0x01400140);  // a * 64 + b
alignas(32) static constexpr Lanes quad_weights = each_dword(0x00011000);  // ab * 4096 + cd
// Bytes 2, 1, 0 of each 32-bit lane, four lanes per half; 0x80 clears a byte.
alignas(32) static constexpr Lanes byte_order = both_halves({2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                                                             0x80, 0x80, 0x80, 0x80});
// 32-bit lanes 0, 1, 2 (low half), 4, 5, 6 (high half), then the unused 3 and 7.
alignas(32) static constexpr std::array<std::uint32_t, 8> lane_order = {0, 1, 2, 4, 5, 6, 3, 7};

__attribute__((target("avx2"), always_inline)) static inline __m256i load(const void* table) {
  return _mm256_load_si256(static_cast<const __m256i*>(table));
}

// Decodes the 32 characters at in into 24 bytes at out, storing 32 (the last 8 are
// scratch). Returns the valid lanes, bit i for in[i]. A byte shuffle reads only
// bits 0..3 and 7 of an index, so one mask, 0x2F, serves three ends: it keeps a
// nibble, clears bit 7 (bit 5 may stay: the 32-bit shift moves the next byte's bit
// 1 there, and the shuffles ignore it), and it is "/" itself.
__attribute__((target("avx2"), always_inline)) static inline unsigned decode_block(
    const unsigned char* in, unsigned char* out, __m256i nibble_mask, __m256i zero) {
  __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble_mask);
  __m256i low = _mm256_and_si256(text, nibble_mask);
  __m256i invalid = _mm256_and_si256(_mm256_shuffle_epi8(load(&vector_low_nibble_invalid), low),
                                     _mm256_shuffle_epi8(load(&vector_high_nibble_class), high));
  auto valid = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(invalid, zero)));
  // "/" takes entry 1: high nibble 2 minus 1, with no borrow into bit 5.
  __m256i entry = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, nibble_mask));
  __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(load(&vector_value_offset), entry));
  __m256i pairs = _mm256_maddubs_epi16(values, load(&pair_weights));
  __m256i groups = _mm256_madd_epi16(pairs, load(&quad_weights));
  __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, load(&byte_order)),
                                              load(&lane_order));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  return valid;
}

static constexpr std::size_t block_characters = 32;
static constexpr std::size_t block_bytes = 24;
static constexpr std::size_t block_store = 32;
static constexpr unsigned all_lanes_valid = 0xFFFFFFFF;
// Blocks a line may need: its longest form and its line end lie in 32 blocks.
static constexpr std::size_t most_blocks = roomy_input / block_characters;
static_assert(block_bytes * (most_blocks - 1) + block_store <= roomy_output);

// Hot: once per body line; a 76-character line is three blocks, 75 instructions
// with its LF, 77 with CR LF in a run of such lines (callgrind, bench/instructions
// --per-line). The first lane outside the alphabet is the candidate line end; the
// block that holds it is stored whole, its surplus bytes being scratch that the
// next line overwrites.
__attribute__((target("avx2"))) static BodyRun decode_run_vector(const unsigned char* in,
                                                                 std::size_t size,
                                                                 std::size_t readable,
                                                                 unsigned char* out,
                                                                 std::size_t out_room) {
  // The two values that the compiler would otherwise rebuild from immediates for
  // every line (seven instructions) are hidden from it, so they stay in registers.
  __m256i nibble_mask = load(&vector_nibble_mask);
  __m256i zero = _mm256_setzero_si256();
  __asm__("" : "+x"(nibble_mask), "+x"(zero));
  // Lines that start before in_fast and bytes that start before out_fast need no
  // check but the line's own.
  const unsigned char* const in_fast = in + fast_limit(size, roomy_input);
  unsigned char* const out_fast = out + fast_limit(out_room, roomy_output);
  const unsigned char* line = in;  // the next line
  unsigned char* line_out = out;   // where its bytes go
  for (;;) {
    while (line < in_fast && line_out < out_fast) {
      // Most lines end in the first three blocks (a 76-character line in the third):
      // those go without the loop's bookkeeping.
      std::size_t start = 0;  // of the block that holds the line end
      unsigned valid = decode_block(line, line_out, nibble_mask, zero);
      if (valid == all_lanes_valid) {
        start = block_characters;
        valid = decode_block(line + start, line_out + block_bytes, nibble_mask, zero);
        if (valid == all_lanes_valid) {
          start = 2 * block_characters;
          valid = decode_block(line + start, line_out + 2 * block_bytes, nibble_mask, zero);
          while (valid == all_lanes_valid) {
            start += block_characters;
            if (start == roomy_input) return {distance(in, line), distance(out, line_out)};
            valid = decode_block(line + start, line_out + start / block_characters * block_bytes,
                                 nibble_mask, zero);
          }
        }
      }
      std::size_t length = start + static_cast<unsigned>(std::countr_zero(~valid));
      if (!length_allowed(length)) return {distance(in, line), distance(out, line_out)};
      // "\n" first: one test for an LF line.
      std::size_t taken = length + 1;
      if (line[length] != '\n') {
        if (line[length] != '\r' || line[length + 1] != '\n') {
          return {distance(in, line), distance(out, line_out)};
        }
        ++taken;
      }
      line += taken;
      line_out += line_bytes(length);
      // Lines of one width follow at a fixed stride, so the next line's blocks can
      // be loaded before this line's end is known. While lines keep the width and
      // the line end of the one just taken (three blocks, like a 76-character line),
      // they are checked against it instead of searched; the first that differs is
      // left to the search above, and what its blocks stored is scratch.
      if (length > 2 * block_characters && length < 3 * block_characters) {
        // The third block's characters; the line end after them is tested by its
        // bytes, which lie outside the alphabet.
        const unsigned tail_valid = (1u << (length - 2 * block_characters)) - 1;
        const bool crlf = taken == length + 2;
        const std::size_t bytes = line_bytes(length);
        while (line < in_fast && line_out < out_fast) {
          unsigned first = decode_block(line, line_out, nibble_mask, zero);
          unsigned second =
              decode_block(line + block_characters, line_out + block_bytes, nibble_mask, zero);
          unsigned third = decode_block(line + 2 * block_characters, line_out + 2 * block_bytes,
                                        nibble_mask, zero);
          bool same = (first & second) == all_lanes_valid && (third & tail_valid) == tail_valid &&
                      line[taken - 1] == '\n' && (!crlf || line[length] == '\r');
          if (!same) break;
          line += taken;
          line_out += bytes;
        }
      }
    }
    // Near an end: only the blocks whose reads and stores stay inside.
    std::size_t size_left = size - distance(in, line);
    std::size_t out_left = out_room - distance(out, line_out);
    std::size_t blocks = most_blocks;
    std::size_t readable_blocks = (readable - distance(in, line)) / block_characters;
    std::size_t room_blocks =
        out_left < block_store ? 0 : (out_left - block_store) / block_bytes + 1;
    if (readable_blocks < blocks) blocks = readable_blocks;
    if (room_blocks < blocks) blocks = room_blocks;
    unsigned valid = all_lanes_valid;
    std::size_t done = 0;  // blocks decoded
    while (done < blocks) {
      valid = decode_block(line + block_characters * done, line_out + block_bytes * done,
                           nibble_mask, zero);
      ++done;
      if (valid != all_lanes_valid) break;
    }
    LineTaken taken;
    if (valid == all_lanes_valid) {
      // No line end seen: too long, too little room, or too near the end of readable.
      taken = decode_line_bytewise(line, size_left, line_out, out_left);
    } else {
      std::size_t length =
          block_characters * (done - 1) + static_cast<unsigned>(std::countr_zero(~valid));
      taken = checked_line(line, length, size_left, out_left);
    }
    if (taken.size == 0) return {distance(in, line), distance(out, line_out)};
    line += taken.size;
    line_out += taken.bytes;
  }
}

// Whether the processor has the vector instructions: asked once. A plain flag, not
// a guarded local static, keeps the C++ runtime (and the buffer it allocates at
// start-up) out of the program.
static int vector_available = -1;

BodyRun decode_body_run(const unsigned char* in, std::size_t size, std::size_t readable,
                        unsigned char* out, std::size_t out_room) {
  if (vector_available < 0) vector_available = __builtin_cpu_supports("avx2") ? 1 : 0;
  if (vector_available != 0) return decode_run_vector(in, size, readable, out, out_room);
  return decode_run_groups(in, size, readable, out, out_room);
}

#else

BodyRun decode_body_run(const unsigned char* in, std::size_t size, std::size_t readable,
                        unsigned char* out, std::size_t out_room) {
  return decode_run_groups(in, size, readable, out, out_room);
}

#endif

BodyRun decode_body_run_plain(const unsigned char* in, std::size_t size, std::size_t readable,
                              unsigned char* out, std::size_t out_room) {
  return decode_run_groups(in, size, readable, out, out_room);
}

// The AVX2 form of the run decoder: 32 characters a block, validated and decoded
// by byte shuffles and multiply-adds. Built for x86-64 only, run only where the
// processor has AVX2.
#include "base64/body_run_forms.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "base64/alphabet.h"

// The instruction sets the form is compiled for and asks the processor for.
#define AVX2_FEATURES(first, then) first(avx2)
#define AVX2_TARGET B64EXTRACT_TARGET(AVX2_FEATURES)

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

[[gnu::target(AVX2_TARGET), gnu::always_inline]] static inline __m256i load(const void* table) {
  return _mm256_load_si256(static_cast<const __m256i*>(table));
}

// Decodes the 32 characters of text into bytes 0..11 of each 128-bit half (the
// rest is scratch): the 16 characters of a half give its 12 bytes. Returns the
// lanes outside the alphabet, non-zero there and zero elsewhere. A byte shuffle reads only bits
// 0..3 and 7 of an index, so one mask, 0x2F, serves three ends: it keeps a nibble, clears bit 7
// (bit 5 may stay: the 32-bit shift moves the next byte's bit 1 there, and the
// shuffles ignore it), and it is "/" itself.
[[gnu::target(AVX2_TARGET), gnu::always_inline]] static inline __m256i decode_halves(
    __m256i text, __m256i& bytes, __m256i nibble_mask) {
  __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble_mask);
  __m256i low = _mm256_and_si256(text, nibble_mask);
  __m256i invalid = _mm256_and_si256(_mm256_shuffle_epi8(load(&vector_low_nibble_invalid), low),
                                     _mm256_shuffle_epi8(load(&vector_high_nibble_class), high));
  // "/" takes entry 1: high nibble 2 minus 1, with no borrow into bit 5.
  __m256i entry = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, nibble_mask));
  __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(load(&vector_value_offset), entry));
  __m256i pairs = _mm256_maddubs_epi16(values, load(&pair_weights));
  __m256i groups = _mm256_madd_epi16(pairs, load(&quad_weights));
  bytes = _mm256_shuffle_epi8(groups, load(&byte_order));
  __asm__("" : "+x"(invalid));
  return invalid;
}

// The valid lanes of decode_halves's result, bit i for character i.
[[gnu::target(AVX2_TARGET), gnu::always_inline]] static inline unsigned valid_lanes(__m256i invalid,
                                                                                    __m256i zero) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(invalid, zero)));
}

// Whether no lane of any of the four is outside the alphabet.
[[gnu::target(AVX2_TARGET), gnu::always_inline]] static inline bool all_valid(__m256i a, __m256i b,
                                                                              __m256i c,
                                                                              __m256i d) {
  __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
  return _mm256_testz_si256(any, any) != 0;
}

// Decodes the 32 characters at in into 24 bytes at out, storing 32 (the last 8 are
// scratch). Returns its lanes outside the alphabet, as decode_halves does.
[[gnu::target(AVX2_TARGET), gnu::always_inline]] static inline __m256i decode_block(
    const unsigned char* in, unsigned char* out, __m256i nibble_mask) {
  __m256i bytes;
  __m256i invalid =
      decode_halves(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), bytes, nibble_mask);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permutevar8x32_epi32(bytes, load(&lane_order)));
  return invalid;
}

static constexpr std::size_t block_characters = 32;
static constexpr std::size_t block_bytes = 24;
static constexpr std::size_t block_store = 32;
static constexpr unsigned all_lanes_valid = 0xFFFFFFFF;
// 16 lanes set, then 16 clear: read from 16 - n, the first n lanes of a half.
alignas(32) static constexpr std::array<unsigned char, 32> tail_lanes = [] {
  std::array<unsigned char, 32> lanes{};
  for (std::size_t i = 0; i < 16; ++i) lanes[i] = 0xFF;
  return lanes;
}();
// Blocks a line may need: its longest form and its line end lie in 32 blocks.
static constexpr std::size_t most_blocks = roomy_input / block_characters;
static_assert(block_bytes * (most_blocks - 1) + block_store <= roomy_output);

// Hot: once per body line; two 76-character lines are five blocks. In a run of such
// lines the run decoder alone takes 54 instructions a line with LF and 56 with CR
// LF, the whole process 59 and 61 (callgrind, bench/instructions --per-line). The
// first lane outside the alphabet is the candidate line end; the block that holds
// it is stored whole, its surplus bytes being scratch that the next line
// overwrites.
[[gnu::target(AVX2_TARGET)]] static BodyRun decode_body_run_avx2(const unsigned char* in,
                                                                 std::size_t size,
                                                                 std::size_t readable,
                                                                 unsigned char* out,
                                                                 std::size_t out_room) {
  const __m256i nibble_mask = load(&vector_nibble_mask);
  const __m256i zero = _mm256_setzero_si256();
  // Lines that start before in_fast and bytes that start before out_fast need no
  // check but the line's own.
  const unsigned char* const in_fast = in + fast_limit(size, roomy_input);
  unsigned char* const out_fast = out + fast_limit(out_room, roomy_output);
  const unsigned char* line = in;  // the next line
  unsigned char* line_out = out;   // where its bytes go
  for (;;) {
    while (line < in_fast && line_out < out_fast) {
      std::size_t start = 0;  // of the block that holds the line end
      unsigned valid = valid_lanes(decode_block(line, line_out, nibble_mask), zero);
      while (valid == all_lanes_valid) {
        start += block_characters;
        if (start == roomy_input) return {distance(in, line), distance(out, line_out)};
        valid = valid_lanes(
            decode_block(line + start, line_out + start / block_characters * block_bytes,
                         nibble_mask),
            zero);
      }
      std::size_t length = start + static_cast<unsigned>(std::countr_zero(~valid));
      if (!length_allowed(length)) return {distance(in, line), distance(out, line_out)};
      // "\n" first: one test for an LF line. The line end is tested here and again
      // in the stride loop below, spelled out in each: sharing one helper cost 0.3
      // to 1.1% of the whole run.
      std::size_t taken = length + 1;
      if (line[length] != '\n') {
        if (line[length] != '\r' || line[length + 1] != '\n') {
          return {distance(in, line), distance(out, line_out)};
        }
        ++taken;
      }
      line += taken;
      line_out += line_bytes(length);
      // Lines of one width follow at a fixed stride, so the next lines' blocks can
      // be loaded before this line's end is known. While lines keep the width and
      // the line end of the one just taken, they are checked against it instead of
      // searched; the first that differs is left to the search above, and what its
      // blocks stored is scratch. This takes lines of 65 to 79 characters (76 in
      // MIME), two at a time: their third blocks hold up to 15 characters each and
      // are decoded together, one line in each 128-bit half, so two lines take five
      // blocks instead of six. The stores go in order of address, each line's third
      // bytes after its second block. Lines of other widths are searched each.
      const std::size_t tail = length - 2 * block_characters;  // wraps below 64
      if (tail != 0 && tail < block_characters / 2) {
        // The third block's characters; the line end after them is tested by its
        // bytes, which lie outside the alphabet.
        const auto* half_tail = reinterpret_cast<const __m128i*>(&tail_lanes[16 - tail]);
        const __m256i pair_tail = _mm256_loadu2_m128i(half_tail, half_tail);
        const bool crlf = taken == length + 2;
        const std::size_t bytes = line_bytes(length);
        // Pairs whose both lines start before in_fast and whose bytes start before
        // out_fast: counted once, so the loop tests no bounds.
        std::size_t pairs = strides_before(line, in_fast, 2 * taken, taken);
        std::size_t out_pairs = strides_before(line_out, out_fast, 2 * bytes, bytes);
        if (out_pairs < pairs) pairs = out_pairs;
        for (; pairs != 0; --pairs) {
          const unsigned char* next = line + taken;
          unsigned char* next_out = line_out + bytes;
          __m256i first = decode_block(line, line_out, nibble_mask);
          __m256i second =
              decode_block(line + block_characters, line_out + block_bytes, nibble_mask);
          __m256i thirds;
          __m256i third = decode_halves(
              _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(next + 2 * block_characters),
                                  reinterpret_cast<const __m128i*>(line + 2 * block_characters)),
              thirds, nibble_mask);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(line_out + 2 * block_bytes),
                           _mm256_castsi256_si128(thirds));
          __m256i next_first = decode_block(next, next_out, nibble_mask);
          __m256i next_second =
              decode_block(next + block_characters, next_out + block_bytes, nibble_mask);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(next_out + 2 * block_bytes),
                           _mm256_extracti128_si256(thirds, 1));
          bool same = all_valid(_mm256_or_si256(first, second), next_first, next_second,
                                _mm256_and_si256(third, pair_tail)) &&
                      line[taken - 1] == '\n' && next[taken - 1] == '\n' &&
                      (!crlf || (line[length] == '\r' && next[length] == '\r'));
          if (!same) break;
          line = next + taken;
          line_out = next_out + bytes;
        }
      }
    }
    // Near an end: only the blocks whose reads and stores stay inside. When the
    // readable input runs out before a line end, the blocks go on in a copy of the
    // line padded with zeros. The AVX-512 form has the same loop over its own
    // blocks, spelled out in each: as a template shared by the two it cost 5
    // instructions a line (54.4 to 59.4 in the run decoder alone), as g++ does not
    // inline a helper into a function of another target.
    std::size_t size_left = size - distance(in, line);
    std::size_t readable_left = readable - distance(in, line);
    std::size_t out_left = out_room - distance(out, line_out);
    std::size_t blocks =
        near_end_blocks(readable_left, out_left, block_characters, block_bytes, block_store);
    const unsigned char* source = line;
    PaddedLine copy;
    unsigned valid = all_lanes_valid;
    std::size_t done = 0;  // blocks decoded
    for (;;) {
      while (done < blocks) {
        valid = valid_lanes(decode_block(source + block_characters * done,
                                         line_out + block_bytes * done, nibble_mask),
                            zero);
        ++done;
        if (valid != all_lanes_valid) break;
      }
      if (valid != all_lanes_valid || source != line) break;
      std::size_t copied_blocks =
          near_end_blocks(roomy_input, out_left, block_characters, block_bytes, block_store);
      if (copied_blocks == done || readable_left >= roomy_input) break;
      source = padded_line(line, readable_left, copy);
      blocks = copied_blocks;
    }
    LineTaken taken =
        near_end_line(source, size_left, line_out, out_left, block_characters, done, ~valid);
    if (taken.size == 0) return {distance(in, line), distance(out, line_out)};
    line += taken.size;
    line_out += taken.bytes;
  }
}

static bool processor_has_avx2() { return B64EXTRACT_PROCESSOR_HAS(AVX2_FEATURES); }

extern const BodyRunFormDescriptor body_run_avx2_form{"avx2", processor_has_avx2,
                                                      decode_body_run_avx2};

#else

extern const BodyRunFormDescriptor body_run_avx2_form{"avx2", [] { return false; }, nullptr};

#endif

// The AVX-512 form of the run decoder: 64 characters a block, looked up in a
// 128-entry table by one two-register byte permutation (VBMI), packed by
// multiply-adds and one byte permutation. Built for x86-64 only, run only where the
// processor has every instruction set of AVX512_FEATURES.
#include "base64/body_run_forms.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "base64/alphabet.h"

// The instruction sets the form is compiled for and asks the processor for: the
// 512-bit registers and their masks (F), byte lanes (BW), the 128-bit forms of its
// instructions (VL), byte permutations (VBMI), and the tzcnt of BMI1 and the shifts
// of BMI2, which the compiler uses for the lane masks.
#define AVX512_FEATURES(first, then) \
  first(avx512f) then(avx512bw) then(avx512vl) then(avx512vbmi) then(bmi) then(bmi2)
#define AVX512_TARGET B64EXTRACT_TARGET(AVX512_FEATURES)

using Lanes = std::array<unsigned char, 64>;

// A byte permutation of two registers reads the low 7 bits of each index: the table
// holds, for each byte below 128, its value, or 0x80 outside the alphabet. A byte of
// 128 or more reads the entry of its low 7 bits and is caught by its own bit 7.
alignas(64) static constexpr std::array<unsigned char, 128> value_or_invalid = [] {
  std::array<unsigned char, 128> table{};
  for (std::size_t c = 0; c < 128; ++c) {
    table[c] = alphabet_member[c] ? base64_value_table[c] : 0x80;
  }
  return table;
}();

// A 32-bit value in each of the sixteen 32-bit lanes, in memory order.
static constexpr Lanes each_dword(std::uint32_t value) {
  Lanes lanes{};
  for (std::size_t i = 0; i < 64; ++i)
    lanes[i] = static_cast<unsigned char>(value >> (8 * (i % 4)));
  return lanes;
}

alignas(64) static constexpr Lanes value_bits = each_dword(0x3F3F3F3F);
alignas(64) static constexpr Lanes pair_weights = each_dword(0x01400140);  // a * 64 + b
alignas(64) static constexpr Lanes quad_weights = each_dword(0x00011000);  // ab * 4096 + cd
// Bytes 2, 1, 0 of each 32-bit lane, in order: the 48 decoded bytes, then scratch.
alignas(64) static constexpr Lanes byte_order = [] {
  Lanes order{};
  for (std::size_t i = 0; i < 64; ++i) {
    order[i] = static_cast<unsigned char>(i < 48 ? i / 3 * 4 + 2 - i % 3 : i);
  }
  return order;
}();
// The same within each 128-bit quarter: its 12 bytes, then 4 of scratch.
alignas(64) static constexpr Lanes quarter_byte_order = [] {
  Lanes order{};
  for (std::size_t i = 0; i < 64; ++i) {
    std::size_t k = i % 16;
    order[i] = static_cast<unsigned char>(k < 12 ? k / 3 * 4 + 2 - k % 3 : k);
  }
  return order;
}();

[[gnu::target(AVX512_TARGET), gnu::always_inline]] static inline __m512i load(const void* table) {
  return _mm512_load_si512(table);
}

[[gnu::target(AVX512_TARGET), gnu::always_inline]] static inline __m128i load_quarter(
    const unsigned char* in) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}

[[gnu::target(AVX512_TARGET), gnu::always_inline]] static inline void store_quarter(
    unsigned char* out, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// The tables, loaded once per run and kept in registers.
struct Tables {
  __m512i low_values;   // value_or_invalid[0, 64)
  __m512i high_values;  // value_or_invalid[64, 128)
};

// Decodes 64 characters into the groups' bits, one group in each 32-bit lane as
// 00000000 aaaaaabb bbbbcccc ccdddddd. Returns the valid lanes, bit i for character
// i. A lane outside the alphabet has its value bits cleared before packing, so it
// counts as 0: the line end, the first such lane, then changes no byte its line
// keeps (a group of 2 or 3 characters keeps 1 or 2 bytes, above the zero lanes), and
// later lanes reach only dropped bytes.
[[gnu::target(AVX512_TARGET), gnu::always_inline]] static inline std::uint64_t decode_groups(
    __m512i text, __m512i& groups, const Tables& tables) {
  __m512i looked_up = _mm512_permutex2var_epi8(tables.low_values, text, tables.high_values);
  std::uint64_t invalid = _mm512_movepi8_mask(_mm512_or_si512(looked_up, text));
  __m512i values = _mm512_and_si512(looked_up, load(&value_bits));
  __m512i pairs = _mm512_maddubs_epi16(values, load(&pair_weights));
  groups = _mm512_madd_epi16(pairs, load(&quad_weights));
  return ~invalid;
}

// Decodes the 64 characters at in into 48 bytes at out, storing 64 (the last 16 are
// scratch). Returns the valid lanes, bit i for in[i].
[[gnu::target(AVX512_TARGET), gnu::always_inline]] static inline std::uint64_t decode_block(
    const unsigned char* in, unsigned char* out, const Tables& tables) {
  __m512i groups;
  std::uint64_t valid = decode_groups(_mm512_loadu_si512(in), groups, tables);
  _mm512_storeu_si512(out, _mm512_permutexvar_epi8(load(&byte_order), groups));
  return valid;
}

static constexpr std::size_t block_characters = 64;
static constexpr std::size_t block_bytes = 48;
static constexpr std::size_t block_store = 64;
static constexpr std::uint64_t all_lanes_valid = ~std::uint64_t{0};
// Blocks a line may need: its longest form and its line end lie in 16 blocks.
static constexpr std::size_t most_blocks = roomy_input / block_characters;
static_assert(block_bytes * (most_blocks - 1) + block_store <= roomy_output);

// Hot: once per body line; a 76-character line searched alone is two blocks, four
// such lines at the fixed stride are five. valgrind cannot run this form, so time
// is its measure (bench/run). The first lane outside the alphabet is the candidate
// line end; the block that holds it is stored whole, its surplus bytes being
// scratch that the next line overwrites.
[[gnu::target(AVX512_TARGET)]] static BodyRun decode_body_run_avx512(const unsigned char* in,
                                                                     std::size_t size,
                                                                     std::size_t readable,
                                                                     unsigned char* out,
                                                                     std::size_t out_room) {
  const Tables tables{load(&value_or_invalid[0]), load(&value_or_invalid[64])};
  const unsigned char* const in_fast = in + fast_limit(size, roomy_input);
  unsigned char* const out_fast = out + fast_limit(out_room, roomy_output);
  const unsigned char* line = in;  // the next line
  unsigned char* line_out = out;   // where its bytes go
  for (;;) {
    while (line < in_fast && line_out < out_fast) {
      std::size_t start = 0;  // of the block that holds the line end
      std::uint64_t valid = decode_block(line, line_out, tables);
      while (valid == all_lanes_valid) {
        start += block_characters;
        if (start == roomy_input) return {distance(in, line), distance(out, line_out)};
        valid =
            decode_block(line + start, line_out + start / block_characters * block_bytes, tables);
      }
      std::size_t length = start + static_cast<unsigned>(std::countr_zero(~valid));
      if (!length_allowed(length)) return {distance(in, line), distance(out, line_out)};
      // The line end is tested here and again in the stride loop below, spelled out
      // in each: sharing one helper cost 0.3 to 1.1% of the whole run.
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
      // MIME), four at a time: the up to 15 characters of each line's second block
      // are decoded together, one line in each 128-bit quarter, so four lines take
      // five blocks instead of eight. The stores go in order of address, each line's
      // last bytes after its first block. Lines of other widths are searched each.
      const std::size_t tail = length - block_characters;  // wraps below 64
      if (tail != 0 && tail < 16) {
        // The last characters of each quarter's line; the line end after them is
        // tested by its bytes, which lie outside the alphabet.
        const std::uint64_t tail_valid = ((std::uint64_t{1} << tail) - 1) * 0x0001000100010001;
        const bool crlf = taken == length + 2;
        const std::size_t bytes = line_bytes(length);
        std::size_t quads = strides_before(line, in_fast, 4 * taken, 3 * taken);
        std::size_t out_quads = strides_before(line_out, out_fast, 4 * bytes, 3 * bytes);
        if (out_quads < quads) quads = out_quads;
        for (; quads != 0; --quads) {
          const unsigned char* const l1 = line + taken;
          const unsigned char* const l2 = l1 + taken;
          const unsigned char* const l3 = l2 + taken;
          __m512i text = _mm512_castsi128_si512(load_quarter(line + block_characters));
          text = _mm512_inserti32x4(text, load_quarter(l1 + block_characters), 1);
          text = _mm512_inserti32x4(text, load_quarter(l2 + block_characters), 2);
          text = _mm512_inserti32x4(text, load_quarter(l3 + block_characters), 3);
          __m512i groups;
          std::uint64_t last = decode_groups(text, groups, tables);
          __m512i tails = _mm512_shuffle_epi8(groups, load(&quarter_byte_order));
          std::uint64_t first = decode_block(line, line_out, tables);
          store_quarter(line_out + block_bytes, _mm512_castsi512_si128(tails));
          first &= decode_block(l1, line_out + bytes, tables);
          store_quarter(line_out + bytes + block_bytes, _mm512_extracti32x4_epi32(tails, 1));
          first &= decode_block(l2, line_out + 2 * bytes, tables);
          store_quarter(line_out + 2 * bytes + block_bytes, _mm512_extracti32x4_epi32(tails, 2));
          first &= decode_block(l3, line_out + 3 * bytes, tables);
          store_quarter(line_out + 3 * bytes + block_bytes, _mm512_extracti32x4_epi32(tails, 3));
          bool same = first == all_lanes_valid && (last & tail_valid) == tail_valid &&
                      line[taken - 1] == '\n' && l1[taken - 1] == '\n' && l2[taken - 1] == '\n' &&
                      l3[taken - 1] == '\n' &&
                      (!crlf || (line[length] == '\r' && l1[length] == '\r' && l2[length] == '\r' &&
                                 l3[length] == '\r'));
          if (!same) break;
          line += 4 * taken;
          line_out += 4 * bytes;
        }
      }
    }
    // Near an end: only the blocks whose reads and stores stay inside. When the
    // readable input runs out before a line end, the blocks go on in a copy of the
    // line padded with zeros. The AVX2 form has the same loop over its own blocks,
    // spelled out in each: as a template shared by the two it cost 5 instructions a
    // line in the AVX2 form, as g++ does not inline a helper into a function of
    // another target.
    std::size_t size_left = size - distance(in, line);
    std::size_t readable_left = readable - distance(in, line);
    std::size_t out_left = out_room - distance(out, line_out);
    std::size_t blocks =
        near_end_blocks(readable_left, out_left, block_characters, block_bytes, block_store);
    const unsigned char* source = line;
    PaddedLine copy;
    std::uint64_t valid = all_lanes_valid;
    std::size_t done = 0;  // blocks decoded
    for (;;) {
      while (done < blocks) {
        valid =
            decode_block(source + block_characters * done, line_out + block_bytes * done, tables);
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

static bool processor_has_avx512() { return B64EXTRACT_PROCESSOR_HAS(AVX512_FEATURES); }

extern const BodyRunFormDescriptor body_run_avx512_form{"avx512", processor_has_avx512,
                                                        decode_body_run_avx512};

#else

extern const BodyRunFormDescriptor body_run_avx512_form{"avx512", [] { return false; }, nullptr};

#endif

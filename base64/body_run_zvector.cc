// The z/Architecture vector form of the run decoder: 16 characters a block,
// validated by one string range compare, translated by one permute and packed by
// rotates under mask. Built for s390x, run only where the processor has the vector
// facility (z13 and later); s390x is big-endian, and the packing relies on it.
#include "base64/body_run_forms.h"

#if defined(__s390x__) && defined(__GNUC__)

#include <sys/auxv.h>

#include <array>
#include <cstdint>

#include "base64/alphabet.h"

// The instruction set the form is compiled for: z13's, with its vector facility.
// g++ has no __builtin_cpu_supports for s390x, so the processor check asks the
// kernel for the vector facility: a processor that has it is a z13 or later, with
// the rest of z13's instructions too.
// The features are spelled as the target string wants them, with no blank.
// clang-format off
#define ZVECTOR_FEATURES(first, then) first(arch=z13) then(vx)
// clang-format on
#define ZVECTOR_TARGET B64EXTRACT_TARGET(ZVECTOR_FEATURES)

// g++'s generic vectors: the form's helpers, all in line, take and return them, so
// that no vector crosses a call between code built with and without the facility.
using Bytes = unsigned char __attribute__((vector_size(16)));
using Halves = unsigned short __attribute__((vector_size(16)));
using Words = unsigned int __attribute__((vector_size(16)));
using Doublewords = unsigned long long __attribute__((vector_size(16)));

// Validation: VSTRC compares each character with up to eight ranges, here the
// alphabet's five, "A".."Z", "a".."z", "/".."9" ("/" then the digits), "+".."+",
// and, with the invert flag, gives the index of the first character in none of
// them, 16 for none, in byte 7 of its result and zeros in bytes 0 to 6. Read out
// as doubleword 0 and compared, that index costs two instructions: read out as a
// byte, g++ compared it in memory, and the form of VSTRC that sets the condition
// code cost six, as g++ passes the code through memory too. A range is a pair of elements: its low
// bound, compared "equal or greater", then its high bound, compared "equal or
// less"; the pairs with no comparison never match.
static constexpr std::size_t range_count = 4;
static constexpr std::array<unsigned char, 16> alphabet_ranges = {'A', 'Z', 'a', 'z',
                                                                  '/', '9', '+', '+'};
static constexpr std::array<unsigned char, 16> range_comparisons = [] {
  std::array<unsigned char, 16> comparisons{};
  for (std::size_t pair = 0; pair < range_count; ++pair) {
    comparisons[2 * pair] = 0x80 | 0x20;      // equal, greater
    comparisons[2 * pair + 1] = 0x80 | 0x40;  // equal, less
  }
  return comparisons;
}();
static constexpr int first_outside_ranges = 8;  // the invert flag

static constexpr bool ranges_are_the_alphabet() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    bool in_range = false;
    for (std::size_t pair = 0; pair < range_count; ++pair) {
      in_range |= byte >= alphabet_ranges[2 * pair] && byte <= alphabet_ranges[2 * pair + 1];
    }
    if (in_range != alphabet_member[byte]) return false;
  }
  return true;
}
static_assert(ranges_are_the_alphabet());

// Translation: a character's value is the character plus an offset that depends
// only on which of the alphabet's ranges it is in, and character >> 2 tells them
// apart: "+" gives 10, "/" 11, the digits 12 to 14, "A".."Z" 16 to 22, "a".."z" 24
// to 30. VPERM picks, for each byte, the entry of a 32-byte table that the low five
// bits of its index name, so value_offsets[character >> 2] in one instruction. A
// character outside the alphabet gets a wrong value; validation refuses its line,
// or its group's bytes are past the line's.
static constexpr std::array<unsigned char, 32> value_offsets = [] {
  std::array<unsigned char, 32> offsets{};
  for (char c : base64_alphabet) {
    auto byte = static_cast<unsigned char>(c);
    offsets[byte >> 2] = static_cast<unsigned char>(base64_value_table[byte] - byte);
  }
  return offsets;
}();

static constexpr bool offsets_give_values() {
  for (char c : base64_alphabet) {
    auto byte = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(byte + value_offsets[byte >> 2]) != base64_value_table[byte])
      return false;
  }
  return true;
}
static_assert(offsets_give_values());  // no two ranges share an index

// Packing, in big-endian elements. A group's four values a, b, c, d are the bytes
// of a word, 00aaaaaa 00bbbbbb 00cccccc 00dddddd. VERIM (rotate, then insert under
// mask) makes each halfword 0000aaaa aabbbbbb: its value rotated left by 14 (right
// by 2) puts a at bits 6..11, inserted under 0x3FC0 over the value, which keeps b
// in bits 0..5 and overwrites a's old place. Each word is then
// 0000aaaa aabbbbbb 0000cccc ccdddddd; rotated left by 28 (right by 4) and inserted
// under 0x0FFFF000 it becomes 00000000 aaaaaabb bbbbcccc ccdddddd, and VPERM takes
// bytes 1 to 3 of each word: the block's 12 bytes, then 4 of scratch. A value of 64
// or more (a character outside the alphabet) spoils only its own group's bytes.
static constexpr unsigned short pair_mask = 0x3FC0;
static constexpr unsigned pair_rotation = 14;
static constexpr unsigned group_mask = 0x0FFFF000;
static constexpr unsigned group_rotation = 28;
static constexpr std::array<unsigned char, 16> group_bytes = {1,  2,  3,  5,  6, 7, 9, 10,
                                                              11, 13, 14, 15, 0, 0, 0, 0};

// The form's constants, loaded once before a loop over lines or blocks and passed
// down, so that they stay in vector registers through it.
struct Constants {
  Bytes ranges, comparisons, offsets_low, offsets_high, gather;
  Halves pairs;
  Words groups;
};

// The copies below are __builtin_memcpy: a build with _FORTIFY_SOURCE makes
// memcpy an always-inline wrapper for the baseline, which g++ refuses to inline
// into a function built for z13.
[[gnu::target(ZVECTOR_TARGET), gnu::always_inline]] static inline Bytes load_bytes(
    const unsigned char* at) {
  Bytes bytes;
  __builtin_memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

[[gnu::target(ZVECTOR_TARGET), gnu::always_inline]] static inline Constants load_constants() {
  Constants k;
  k.ranges = load_bytes(alphabet_ranges.data());
  k.comparisons = load_bytes(range_comparisons.data());
  k.offsets_low = load_bytes(value_offsets.data());
  k.offsets_high = load_bytes(value_offsets.data() + 16);
  k.gather = load_bytes(group_bytes.data());
  k.pairs = Halves{} + pair_mask;  // in every element
  k.groups = Words{} + group_mask;
  return k;
}

// Decodes the 16 characters at in into 12 bytes at out, with 4 of scratch after
// them; the index of the first character outside the alphabet, 16 for none.
[[gnu::target(ZVECTOR_TARGET), gnu::always_inline]] static inline std::size_t decode_block(
    const unsigned char* in, unsigned char* out, const Constants& k) {
  const Bytes characters = load_bytes(in);
  const Bytes values =
      characters + __builtin_s390_vperm(k.offsets_low, k.offsets_high, characters >> 2);
  const Halves halves = reinterpret_cast<Halves>(values);
  const Words words =
      reinterpret_cast<Words>(__builtin_s390_verimh(halves, halves, k.pairs, pair_rotation));
  const Words groups = __builtin_s390_verimf(words, words, k.groups, group_rotation);
  const Bytes packed = reinterpret_cast<Bytes>(groups);
  const Bytes bytes = __builtin_s390_vperm(packed, packed, k.gather);
  __builtin_memcpy(out, &bytes, sizeof bytes);
  const Bytes outside =
      __builtin_s390_vstrcb(characters, k.ranges, k.comparisons, first_outside_ranges);
  return reinterpret_cast<Doublewords>(outside)[0];
}

// Whether a block's 16 characters are all in the alphabet, decoding them.
[[gnu::target(ZVECTOR_TARGET), gnu::always_inline]] static inline bool whole_block_decodes(
    const unsigned char* in, unsigned char* out, const Constants& k) {
  return decode_block(in, out, k) == 16;
}

static constexpr std::size_t block_characters = 16;
static constexpr std::size_t block_bytes = 12;
static constexpr std::size_t block_store = 16;
static_assert(roomy_input % block_characters == 0);
static_assert((roomy_input / block_characters - 1) * block_bytes + block_store <= roomy_output);

// Lines of one width follow at a fixed stride: while the lines at line keep the
// width (length) and the line end (taken - length bytes) of the one just taken,
// and start before in_fast and out_fast, they are checked against it instead of
// searched. Returns where the first that differs starts; what its blocks stored is
// scratch. Every block but the last must be all alphabet, the last up to the
// line's end; the line end is tested as the two bytes after the characters, masked
// to one for "\n": one test for either line end. Those bytes are readable, as a
// line that starts before in_fast has roomy_input bytes. fixed_blocks is 0, or the
// line's blocks when the caller knows them when compiling.
template <std::size_t fixed_blocks>
[[gnu::target(ZVECTOR_TARGET), gnu::noinline]] static Stride take_stride(
    Stride at, std::size_t length, std::size_t taken, const unsigned char* in_fast,
    const unsigned char* out_fast) {
  const Constants k = load_constants();
  const std::size_t last_start = (length - 1) / block_characters * block_characters;
  const std::size_t blocks = fixed_blocks != 0 ? fixed_blocks : last_start / block_characters + 1;
  const std::size_t last_characters = length - last_start;  // 1 to 16
  const bool crlf = taken == length + 2;
  const std::uint16_t end_mask = crlf ? 0xFFFF : 0xFF00;
  const std::uint16_t line_end = crlf ? '\r' << 8 | '\n' : '\n' << 8;  // big-endian
  const std::size_t bytes = line_bytes(length);
  while (at.line < in_fast && at.line_out < out_fast) {
    std::size_t block = 0;
    for (; block + 1 < blocks; ++block) {
      if (!whole_block_decodes(at.line + block_characters * block,
                               at.line_out + block_bytes * block, k))
        return at;
    }
    if (decode_block(at.line + block_characters * block, at.line_out + block_bytes * block, k) <
        last_characters)
      return at;
    std::uint16_t end;
    __builtin_memcpy(&end, at.line + length, sizeof end);
    if ((end & end_mask) != line_end) return at;
    at.line += taken;
    at.line_out += bytes;
  }
  return at;
}

// Lines of 76 characters, the longest MIME allows and what most encoders write, in
// 5 blocks.
static constexpr std::size_t usual_blocks = (76 + block_characters - 1) / block_characters;

// Hot where the processor has the vector facility: once per body line; 72.6
// instructions for a 76-character line with LF, 72.7 with CR LF, in the whole
// process (bench/qemu-instructions). A line whose width differs from the last one's is searched
// block by block, each decoded as it is validated; the lines of its width after it go through
// take_stride. The block that holds the line end is stored whole: its kept bytes
// are right, the rest scratch. A line whose blocks would read past readable or
// write past out_room decodes only the blocks that fit, then is decoded byte by
// byte when they did not reach its end.
[[gnu::target(ZVECTOR_TARGET)]] static BodyRun decode_body_run_zvector(const unsigned char* in,
                                                                       std::size_t size,
                                                                       std::size_t readable,
                                                                       unsigned char* out,
                                                                       std::size_t out_room) {
  // Lines that start before in_fast and bytes that start before out_fast need no
  // check but the line's own.
  const unsigned char* const in_fast = in + fast_limit(size, roomy_input);
  unsigned char* const out_fast = out + fast_limit(out_room, roomy_output);
  const unsigned char* line = in;  // the next line
  unsigned char* line_out = out;   // where its bytes go
  for (;;) {
    while (line < in_fast && line_out < out_fast) {
      const Constants k = load_constants();
      std::size_t start = 0;  // of the block being decoded
      std::size_t outside;
      while ((outside = decode_block(line + start, line_out + start / 4 * 3, k)) == 16) {
        start += block_characters;
        if (start == roomy_input) return {distance(in, line), distance(out, line_out)};  // too long
      }
      std::size_t length = start + outside;
      if (!length_allowed(length)) return {distance(in, line), distance(out, line_out)};
      // "\n" first: one test for an LF line. Spelled out here as in the other
      // forms rather than shared: g++ does not put the baseline's functions in
      // line in z13's, so a helper in body_run_forms.h would be a call.
      std::size_t taken = length + 1;
      if (line[length] != '\n') {
        if (line[length] != '\r' || line[length + 1] != '\n') {
          return {distance(in, line), distance(out, line_out)};
        }
        ++taken;
      }
      line += taken;
      line_out += line_bytes(length);
      Stride stride =
          (length - 1) / block_characters + 1 == usual_blocks
              ? take_stride<usual_blocks>({line, line_out}, length, taken, in_fast, out_fast)
              : take_stride<0>({line, line_out}, length, taken, in_fast, out_fast);
      line = stride.line;
      line_out = stride.line_out;
    }
    // Near an end: only the blocks whose reads and stores stay inside.
    const Constants k = load_constants();
    std::size_t size_left = size - distance(in, line);
    std::size_t out_left = out_room - distance(out, line_out);
    std::size_t blocks = near_end_blocks(readable - distance(in, line), out_left, block_characters,
                                         block_bytes, block_store);
    std::uint64_t invalid = 0;
    std::size_t done = 0;  // blocks decoded
    while (done < blocks && invalid == 0) {
      std::size_t outside =
          decode_block(line + block_characters * done, line_out + block_bytes * done, k);
      ++done;
      if (outside != 16) invalid = std::uint64_t{1} << outside;
    }
    LineTaken taken =
        near_end_line(line, size_left, line_out, out_left, block_characters, done, invalid);
    if (taken.size == 0) return {distance(in, line), distance(out, line_out)};
    line += taken.size;
    line_out += taken.bytes;
  }
}

static bool processor_has_vector_facility() { return (getauxval(AT_HWCAP) & HWCAP_S390_VX) != 0; }

extern const BodyRunFormDescriptor body_run_zvector_form{"zvector", processor_has_vector_facility,
                                                         decode_body_run_zvector};

#else

extern const BodyRunFormDescriptor body_run_zvector_form{"zvector", [] { return false; }, nullptr};

#endif

// The NEON form of the run decoder: 64 characters a block, split into the four
// lanes of their groups as they are loaded, translated by table lookups and packed
// by shifts. Built for little-endian arm64, whose every processor has Advanced SIMD.
#include "base64/body_run_forms.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && defined(__AARCH64EL__)

#include <arm_neon.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base64/alphabet.h"

// Translation by two lookups in 64-byte tables, as in the published NEON base64
// decoders: vld4q_u8 loads 64 characters as four vectors, lane a, b, c and d of 16
// groups. Each vector goes through vqtbx4q_u8 twice: with the character as index
// into values_below_64, then with the character minus 64 into values_from_64. A
// lookup whose index is 64 or more leaves its lane alone, and the first starts
// from the character minus 64; so a character below 128 takes its entry of one
// table, and a byte of 128 or more is left at 64 or more. An entry is the
// character's value, or 0xFF outside the alphabet; so a lane holds a value below
// 64 exactly when its character is in the alphabet.
static constexpr std::array<unsigned char, 64> value_entries(std::size_t first) {
  std::array<unsigned char, 64> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i] = alphabet_member[first + i] ? base64_value_table[first + i] : 0xFF;
  }
  return entries;
}
alignas(16) static constexpr std::array<unsigned char, 64> values_below_64 = value_entries(0);
alignas(16) static constexpr std::array<unsigned char, 64> values_from_64 = value_entries(64);

static constexpr bool lookups_give_values() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned lane = byte < 64 ? values_below_64[byte] : byte - 64;
    if (byte >= 64 && byte < 128) lane = values_from_64[byte - 64];
    bool in_alphabet = lane < 64;
    if (in_alphabet != alphabet_member[byte]) return false;
    if (in_alphabet && lane != base64_value_table[byte]) return false;
  }
  return true;
}
static_assert(lookups_give_values());

static inline uint8x16x4_t load_below_64() { return vld1q_u8_x4(values_below_64.data()); }
static inline uint8x16x4_t load_from_64() { return vld1q_u8_x4(values_from_64.data()); }

// The value of each character of a lane, 64 or more outside the alphabet. The
// first lookup leaves character - 64 where it finds nothing; for the second,
// character ^ 64 is character - 64 from 64 to 127 and 64 or more elsewhere: two
// ways to one index keep the character free for the first, which needs no copy.
// below_64 and from_64 are those tables, four registers each (load_below_64,
// load_from_64). They are loaded once, before a loop over lines or blocks, and
// passed down as two values, so that they stay in registers through it; held
// together in one struct, they were kept in memory and loaded again every line.
static inline uint8x16_t lane_values(uint8x16_t characters, uint8x16x4_t below_64,
                                     uint8x16x4_t from_64) {
  uint8x16_t values = vqtbx4q_u8(vsubq_u8(characters, vdupq_n_u8(64)), below_64, characters);
  return vqtbx4q_u8(values, from_64, veorq_u8(characters, vdupq_n_u8(64)));
}

// Decodes the 64 characters at in into 48 bytes at out and returns the OR of the
// four lanes' values: 64 or more where a character is outside the alphabet, only
// among the lanes set in keep when masked. Packing: aaaaaabb = a << 2 | b >> 4,
// bbbbcccc = b << 4 | c >> 2, ccdddddd = c << 6 | d; vst3q_u8 interleaves the three
// byte vectors as it stores them. Each byte vector comes last from an OR, which
// writes a register of its own, so g++ computes it straight into the three
// consecutive registers the store takes. Made by shift right and accumulate or by
// shift left and insert, which overwrite an operand, each was computed in another
// register and moved there: the moves cost more than those instructions save.
// Where a lane holds no value, only its group's bytes are wrong.
template <bool masked>
static inline uint8x16_t decode_block(const unsigned char* in, unsigned char* out,
                                      const uint8x16x4_t& keep, uint8x16x4_t below_64,
                                      uint8x16x4_t from_64) {
  const uint8x16x4_t characters = vld4q_u8(in);
  const uint8x16_t a = lane_values(characters.val[0], below_64, from_64);
  const uint8x16_t b = lane_values(characters.val[1], below_64, from_64);
  const uint8x16_t c = lane_values(characters.val[2], below_64, from_64);
  const uint8x16_t d = lane_values(characters.val[3], below_64, from_64);
  uint8x16_t values;
  if constexpr (masked) {
    values = vorrq_u8(vorrq_u8(vandq_u8(a, keep.val[0]), vandq_u8(b, keep.val[1])),
                      vorrq_u8(vandq_u8(c, keep.val[2]), vandq_u8(d, keep.val[3])));
  } else {
    values = vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d));
  }
  const uint8x16x3_t bytes = {vorrq_u8(vshlq_n_u8(a, 2), vshrq_n_u8(b, 4)),
                              vorrq_u8(vshlq_n_u8(b, 4), vshrq_n_u8(c, 2)),
                              vorrq_u8(vshlq_n_u8(c, 6), d)};
  vst3q_u8(out, bytes);
  return values;
}

static constexpr std::size_t block_characters = 64;
static constexpr std::size_t block_bytes = 48;
// Blocks a line may need: the longest line lies in 16 blocks.
static_assert(body_run_max_characters <= 16 * block_characters);
static_assert(16 * block_characters <= roomy_input && 16 * block_bytes <= roomy_output);

// Which lanes of a line's last block hold its characters: lane k of group i is
// character 4i + k of the block.
struct LastBlock {
  std::size_t start;  // of the last block in the line
  uint8x16x4_t lanes;
};

static inline LastBlock last_block(std::size_t length) {
  LastBlock last;
  last.start = (length - 1) / block_characters * block_characters;
  auto characters = static_cast<std::uint8_t>(length - last.start);  // 1 to 64
  static constexpr std::array<std::uint8_t, 16> group_starts = {0,  4,  8,  12, 16, 20, 24, 28,
                                                                32, 36, 40, 44, 48, 52, 56, 60};
  uint8x16_t character = vld1q_u8(group_starts.data());
  for (uint8x16_t& lane : last.lanes.val) {
    lane = vcltq_u8(character, vdupq_n_u8(characters));
    character = vaddq_u8(character, vdupq_n_u8(1));
  }
  return last;
}

// Decodes the line of length characters (1 to body_run_max_characters) at line
// into its bytes at out, with scratch after them; whether every character is in
// the alphabet. The last block's lanes past the line are decoded but not checked.
static inline bool line_decodes(const unsigned char* line, unsigned char* out,
                                const LastBlock& last) {
  const uint8x16x4_t below_64 = load_below_64();
  const uint8x16x4_t from_64 = load_from_64();
  uint8x16_t values = vdupq_n_u8(0);
  std::size_t start = 0;
  for (; start < last.start; start += block_characters) {
    values = vorrq_u8(values, decode_block<false>(line + start, out + start / 4 * 3, last.lanes,
                                                  below_64, from_64));
  }
  values = vorrq_u8(
      values, decode_block<true>(line + start, out + start / 4 * 3, last.lanes, below_64, from_64));
  return vmaxvq_u8(values) < 64;
}

// The same for a line whose length is a multiple of 4 and at least 64, without
// masks: its last block ends with the line, overlapping the one before, whose
// bytes it writes again as they were. two_blocks: the line is at most 128
// characters long, so no block lies between its first and its last.
template <bool two_blocks>
static inline bool whole_line_decodes(const unsigned char* line, unsigned char* out,
                                      std::size_t length, uint8x16x4_t below_64,
                                      uint8x16x4_t from_64) {
  const uint8x16x4_t unused{};
  const std::size_t last_start = length - block_characters;
  uint8x16_t values = decode_block<false>(line, out, unused, below_64, from_64);
  if constexpr (!two_blocks) {
    for (std::size_t start = block_characters; start < last_start; start += block_characters) {
      values = vorrq_u8(values, decode_block<false>(line + start, out + start / 4 * 3, unused,
                                                    below_64, from_64));
    }
  }
  values = vorrq_u8(values, decode_block<false>(line + last_start, out + last_start / 4 * 3, unused,
                                                below_64, from_64));
  return vmaxvq_u8(values) < 64;
}

// Lines of one width follow at a fixed stride: while the lines at line keep the
// width (length) and the line end (taken - length bytes) of the one just taken,
// and start before in_fast and out_fast, they are checked against it instead of
// searched. Returns where the first that differs starts; what its blocks stored is
// scratch. The line end is tested as the two bytes after the characters, masked
// to one for "\n": one test for either line end. Those bytes are readable, as a
// line that starts before in_fast has roomy_input bytes.
template <bool two_blocks>
static Stride take_stride(Stride at, std::size_t length, std::size_t taken,
                          const unsigned char* in_fast, const unsigned char* out_fast) {
  const bool crlf = taken == length + 2;
  const std::uint16_t end_mask = crlf ? 0xFFFF : 0x00FF;
  const std::uint16_t line_end = crlf ? '\r' | '\n' << 8 : '\n';  // little-endian
  const std::size_t bytes = line_bytes(length);
  const uint8x16x4_t below_64 = load_below_64();
  const uint8x16x4_t from_64 = load_from_64();
  while (at.line < in_fast && at.line_out < out_fast &&
         whole_line_decodes<two_blocks>(at.line, at.line_out, length, below_64, from_64)) {
    std::uint16_t end;
    std::memcpy(&end, at.line + length, sizeof end);
    if ((end & end_mask) != line_end) break;
    at.line += taken;
    at.line_out += bytes;
  }
  return at;
}

// Hot: once per body line; 84.2 instructions for a 76-character line with LF, 84.4
// with CR LF, in the whole process (bench/qemu-instructions). A line is found by
// its first "\n" and taken when every character before its line end is in the
// alphabet; the lines of its width and line end after it are checked against it
// instead of searched. A line whose blocks would read past readable or write past
// out_room is decoded byte by byte.
static BodyRun decode_body_run_neon(const unsigned char* in, std::size_t size, std::size_t readable,
                                    unsigned char* out, std::size_t out_room) {
  // Lines that start before in_fast and bytes that start before out_fast need no
  // check but the line's own.
  const unsigned char* const in_fast = in + fast_limit(size, roomy_input);
  unsigned char* const out_fast = out + fast_limit(out_room, roomy_output);
  const unsigned char* line = in;  // the next line
  unsigned char* line_out = out;   // where its bytes go
  for (;;) {
    std::size_t size_left = size - distance(in, line);
    std::size_t out_left = out_room - distance(out, line_out);
    const auto* feed_at = static_cast<const unsigned char*>(
        std::memchr(line, '\n', size_left < roomy_input ? size_left : roomy_input));
    if (feed_at == nullptr) break;  // not ended within size, or too long
    std::size_t feed = distance(line, feed_at);
    std::size_t length = feed != 0 && line[feed - 1] == '\r' ? feed - 1 : feed;
    const std::size_t bytes = line_bytes(length);
    if (!length_allowed(length) || bytes + body_run_out_scratch > out_left) break;
    const LastBlock last = last_block(length);
    std::size_t blocks = last.start / block_characters + 1;
    if (block_characters * blocks <= readable - distance(in, line) &&
        block_bytes * blocks <= out_left) {
      if (!line_decodes(line, line_out, last)) break;
    } else if (decode_line_bytewise(line, size_left, line_out, out_left).size == 0) {
      break;
    }
    const std::size_t taken = feed + 1;
    line += taken;
    line_out += bytes;
    // The lines of its width after it, when the width lets whole blocks cover them;
    // most lines are of at most two blocks (76 characters: the second from
    // character 12), and their loop has no test for the blocks between. The first
    // line that differs is left to the search above.
    if (length % 4 != 0 || length < block_characters) continue;
    Stride stride = length <= 2 * block_characters
                        ? take_stride<true>({line, line_out}, length, taken, in_fast, out_fast)
                        : take_stride<false>({line, line_out}, length, taken, in_fast, out_fast);
    line = stride.line;
    line_out = stride.line_out;
  }
  return {distance(in, line), distance(out, line_out)};
}

// Advanced SIMD is part of every arm64 processor.
extern const BodyRunFormDescriptor body_run_neon_form{"neon", [] { return true; },
                                                      decode_body_run_neon};

#else

extern const BodyRunFormDescriptor body_run_neon_form{"neon", [] { return false; }, nullptr};

#endif

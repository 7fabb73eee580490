// The VSX form of the run decoder: 16 characters a block, translated and checked
// by three 32-entry byte permutes and packed by multiply-sums. Built for
// little-endian 64-bit POWER, whose Debian baseline (POWER8) has VSX.
#include "base64/body_run_forms.h"

#if defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && defined(__VSX__)

#include <altivec.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base64/alphabet.h"

using Vector = __vector unsigned char;
using Words = __vector unsigned int;
using Doublewords = __vector unsigned long long;

// The registers' byte order. lxvd2x and stxvd2x move each doubleword in the
// little-endian byte order of memory, the first doubleword in the register's
// bytes 0 to 7 counted from the most significant end: memory byte k is register
// byte register_byte(k). The compiler's own vector loads and stores follow the
// little-endian element order, adding a doubleword swap to each, and so does its
// vec_perm, complementing a computed index: 111.0 instructions a line in all
// (bench/qemu-instructions --ppc64el), where this form, which uses the raw
// instructions and builds every constant for their order, takes 87.6. A 32-bit
// lane still holds four consecutive characters of memory, the first as its least
// significant byte, so the byte and word arithmetic is the same as in memory
// order; only the permutes' tables and indices are in register order.
static constexpr std::size_t register_byte(std::size_t memory_byte) {
  return memory_byte < 8 ? 7 - memory_byte : 23 - memory_byte;
}
static_assert(register_byte(register_byte(5)) == 5 && register_byte(12) == 11);

using Image = std::array<unsigned char, 16>;

// What memory must hold for load to give register bytes lanes[0..15]: the mapping
// is its own inverse.
static constexpr Image memory_of(const Image& lanes) {
  Image memory{};
  for (std::size_t k = 0; k < 16; ++k) memory[k] = lanes[register_byte(k)];
  return memory;
}

// The 16 bytes at base + offset. The offset is the instruction's index register:
// a constant offset is loaded into a register once, outside the loop, where an
// address of its own would cost an add every time.
[[gnu::always_inline]] static inline Vector load(const unsigned char* base, long offset = 0) {
  return reinterpret_cast<Vector>(
      vec_xl_be(offset, reinterpret_cast<const unsigned long long*>(base)));
}

[[gnu::always_inline]] static inline void store(unsigned char* base, long offset, Vector bytes) {
  vec_xst_be(reinterpret_cast<Doublewords>(bytes), offset,
             reinterpret_cast<unsigned long long*>(base));
}

// Register byte i of the result is byte index[i] % 32 of the 32 bytes low then high,
// in register order: the vperm instruction itself. vec_perm counts in the
// little-endian element order, as vperm with its operands swapped and its index
// complemented; complemented here once more, the index reaches vperm as it is, g++
// folding the two complements away.
[[gnu::always_inline]] static inline Vector permute(Vector low, Vector high, Vector index) {
  return vec_perm(high, low, vec_nor(index, index));
}

// Translation and check by rows of four characters: three lookups in 32-entry
// tables, each one vperm of two registers, which reads bits 0 to 4 of its index:
//   value = character + row_offset[row]       row = bits 2 to 6 of the character
//   flag  = flag_tables.column[bits 0 to 4] & flag_tables.row[row]
// and a character is in the alphabet exactly when value | flag is below 64. The
// alphabet's characters share a value offset in each row: "A".."Z" -65, "a".."z"
// -71, "0".."9" 4, "+" 19, "/" 16; a row without them takes the offset that gives
// its characters the values 64 to 67. So most characters outside the alphabet get
// a value of 64 or more. A byte of 128 or more has the row, and so the offset, of
// the byte 128 below it, and a value 128 above that one's: 128 or more beside an
// alphabet character. Left are the neighbours of the alphabet in its rows, whose
// values are below 64 (or from 128 to 191, which turns below 64 128 bytes up):
//   row 10: "(" ")" "*" beside "+"     row 14: ":" ";" after "9"    row 24: "`" before "a"
//   row 11: "," "-" "." beside "/"     row 22: "[" after "Z"        row 30: "{" after "z"
// Those the flag marks. Each of these rows has a flag bit, and the column table
// has it at the row's columns (bits 0 and 1 of the character) that need it. The
// column table's index also holds bits 0 to 2 of the row, so rows 14, 22 and 30
// share its entries: 14 takes one bit and 22 and 30 the other. The bits are 0x80
// and 0x40, so that one test of value | flag, above 63, finds them. Bit 7 of the
// character reaches no index and is seen in the value alone.
static constexpr std::size_t row_of(unsigned byte) { return byte >> 2 & 31; }

static constexpr std::array<unsigned char, 32> row_offset = [] {
  std::array<unsigned char, 32> offsets{};
  for (std::size_t row = 0; row < 32; ++row)
    offsets[row] = static_cast<unsigned char>(64 - 4 * row);
  for (char c : base64_alphabet) {
    auto byte = static_cast<unsigned char>(c);
    offsets[row_of(byte)] = static_cast<unsigned char>(base64_value_table[byte] - byte);
  }
  return offsets;
}();

static constexpr unsigned char value_of(unsigned byte) {
  return static_cast<unsigned char>(byte + row_offset[row_of(byte)]);
}

// Bytes below 128 outside the alphabet that neither their value nor that of the
// byte 128 above them shows.
static constexpr bool needs_flag(unsigned byte) {
  return byte < 128 && !alphabet_member[byte] &&
         (value_of(byte) < 64 || (value_of(byte) >= 128 && value_of(byte) < 192));
}

struct FlagTables {
  std::array<unsigned char, 32> column;
  std::array<unsigned char, 32> row;
};

// Each row that needs flags takes the first of the two bits that no row before it
// with the same columns (the same bits 0 to 2) took for other columns.
static constexpr FlagTables flag_tables = [] {
  FlagTables flags{};
  for (unsigned row = 0; row < 32; ++row) {
    unsigned need = 0;  // the columns, bit l for column l
    for (unsigned column = 0; column < 4; ++column) {
      if (needs_flag(4 * row + column)) need |= 1u << column;
    }
    if (need == 0) continue;
    for (unsigned bit : {0x80u, 0x40u}) {
      bool fits = true;
      for (unsigned other = 0; other < row; ++other) {
        if (flags.row[other] != bit || (other & 7) != (row & 7)) continue;
        for (unsigned column = 0; column < 4; ++column) {
          bool mine = (need >> column & 1) != 0;
          bool theirs = needs_flag(4 * other + column);
          if (mine != theirs) fits = false;
        }
      }
      if (!fits) continue;
      flags.row[row] = static_cast<unsigned char>(bit);
      for (unsigned column = 0; column < 4; ++column) {
        if ((need >> column & 1) != 0) flags.column[(row & 7) * 4 + column] |= flags.row[row];
      }
      break;
    }
  }
  return flags;
}();

static constexpr unsigned char flag_of(unsigned byte) {
  return flag_tables.column[byte & 31] & flag_tables.row[row_of(byte)];
}

static constexpr bool lookups_give_values() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    bool in_alphabet = (value_of(byte) | flag_of(byte)) < 64;
    if (in_alphabet != alphabet_member[byte]) return false;
    if (in_alphabet && value_of(byte) != base64_value_table[byte]) return false;
  }
  return true;
}
static_assert(lookups_give_values());

// Register images of the tables: a 32-entry table is two registers, entries 0 to
// 15 and 16 to 31, each entry at the register byte of its index.
static constexpr Image half_of(const std::array<unsigned char, 32>& table, std::size_t half) {
  Image lanes{};
  for (std::size_t i = 0; i < 16; ++i) lanes[i] = table[16 * half + i];
  return memory_of(lanes);
}

// Packing: ab = a * 64 + b and then ab * 4096 + c * 64 + d by two multiply-sums of
// each 32-bit lane's bytes and a shift, leaving it 00000000 aaaaaabb bbbbcccc ccdddddd; a
// permute takes bytes 2, 1, 0 of each lane into memory order. The weights are the
// same in every lane; the lane's least significant byte is a.
static constexpr std::uint32_t ab_weights = 0x00000140;  // a * 64 + b
static constexpr std::uint32_t cd_weights = 0x01400000;  // c * 64 + d

// The gather: output byte k is byte k % 3 of group k / 3, whose word, in register
// order, holds the group's character a (memory byte 4g) as its least significant
// byte, register byte 4w + 3. Byte 0 of the group's bytes is then register byte
// 4w + 1. Bytes 12 to 15 are scratch.
static constexpr Image gather_order = [] {
  Image index{};
  for (std::size_t k = 0; k < 12; ++k) {
    std::size_t group_word = register_byte(4 * (k / 3)) / 4;
    index[k] = static_cast<unsigned char>(4 * group_word + 1 + k % 3);
  }
  return index;
}();

alignas(16) static constexpr std::array<Image, 7> register_tables = {half_of(row_offset, 0),
                                                                     half_of(row_offset, 1),
                                                                     half_of(flag_tables.row, 0),
                                                                     half_of(flag_tables.row, 1),
                                                                     half_of(flag_tables.column, 0),
                                                                     half_of(flag_tables.column, 1),
                                                                     gather_order};

// The constants, loaded once before a loop and passed down by value, so that they
// stay in registers through it.
struct Constants {
  Vector offset_low, offset_high, row_low, row_high, column_low, column_high, gather;
  Vector two, last_value;
  Words ab, cd, twelve;
};

[[gnu::always_inline]] static inline Constants load_constants() {
  return {load(register_tables[0].data()),
          load(register_tables[1].data()),
          load(register_tables[2].data()),
          load(register_tables[3].data()),
          load(register_tables[4].data()),
          load(register_tables[5].data()),
          load(register_tables[6].data()),
          vec_splats(static_cast<unsigned char>(2)),
          vec_splats(static_cast<unsigned char>(63)),  // the last value of the alphabet
          vec_splats(ab_weights),
          vec_splats(cd_weights),
          vec_splats(12u)};
}

// Decodes the 16 characters at line + start into 12 bytes at out + start / 4 * 3,
// storing 16 (the last 4 are scratch), and returns value | flag of each lane:
// above 63 where its character is outside the alphabet. Masked, only the lanes in
// keep count and the others decode as 0, so that a lane past the line's end
// cannot carry into the bytes before it. Where a lane outside the alphabet is
// decoded, only its group's bytes are wrong.
template <bool masked>
[[gnu::always_inline]] static inline Vector decode_block(const unsigned char* line,
                                                         unsigned char* out, std::size_t start,
                                                         Vector keep, const Constants& k) {
  const Vector characters = load(line, static_cast<long>(start));
  const Vector row = vec_sr(characters, k.two);
  const Vector flag = vec_and(permute(k.column_low, k.column_high, characters),
                              permute(k.row_low, k.row_high, row));
  Vector values = vec_or(vec_add(characters, permute(k.offset_low, k.offset_high, row)), flag);
  if constexpr (masked) values = vec_and(values, keep);
  const Words ab = vec_msum(values, reinterpret_cast<Vector>(k.ab), Words{0, 0, 0, 0});
  const Words groups = vec_msum(values, reinterpret_cast<Vector>(k.cd), vec_sl(ab, k.twelve));
  const Vector bytes = reinterpret_cast<Vector>(groups);
  store(out, static_cast<long>(start / 4 * 3), permute(bytes, bytes, k.gather));
  return values;
}

[[gnu::always_inline]] static inline bool all_in_alphabet(Vector values, const Constants& k) {
  return !vec_any_gt(values, k.last_value);
}

static constexpr std::size_t block_characters = 16;
static constexpr std::size_t block_bytes = 12;
static constexpr std::size_t block_store = 16;
// Blocks a line may need: the longest line lies in 64 blocks.
static_assert(body_run_max_characters <= 64 * block_characters);
static_assert(64 * block_characters <= roomy_input &&
              63 * block_bytes + block_store <= roomy_output);

// 16 bytes set, then 16 clear: read from 16 - n, the lanes of the first n
// characters, in the order the characters were loaded.
alignas(16) static constexpr std::array<unsigned char, 32> tail_lanes = [] {
  std::array<unsigned char, 32> lanes{};
  for (std::size_t i = 0; i < 16; ++i) lanes[i] = 0xFF;
  return lanes;
}();

// Decodes the line of length characters (1 to body_run_max_characters) at line
// into its bytes at out, with scratch after them; whether every character is in
// the alphabet. The last block's lanes past the line are neither decoded nor
// checked.
static inline bool line_decodes(const unsigned char* line, unsigned char* out, std::size_t length) {
  const Constants k = load_constants();
  const std::size_t last_start = (length - 1) / block_characters * block_characters;
  const Vector keep = load(&tail_lanes[16 - (length - last_start)]);
  Vector values = vec_splats(static_cast<unsigned char>(0));
  std::size_t start = 0;
  for (; start < last_start; start += block_characters) {
    values = vec_or(values, decode_block<false>(line, out, start, keep, k));
  }
  values = vec_or(values, decode_block<true>(line, out, start, keep, k));
  return all_in_alphabet(values, k);
}

// The same for a line whose length is a multiple of 4 and at least 16, without
// masks: its last block ends with the line, overlapping the one before, whose
// bytes it writes again as they were. fixed_blocks is 0, or the line's blocks when
// the caller knows them when compiling, every block in line.
template <std::size_t fixed_blocks>
[[gnu::always_inline]] static inline bool whole_line_decodes(const unsigned char* line,
                                                             unsigned char* out, std::size_t length,
                                                             const Constants& k) {
  const Vector unused{};
  const std::size_t last_start = length - block_characters;
  Vector values = decode_block<false>(line, out, 0, unused, k);
  if constexpr (fixed_blocks != 0) {
    [&]<std::size_t... block>(std::index_sequence<block...>) {
      ((values = vec_or(values,
                        decode_block<false>(line, out, block_characters * (block + 1), unused, k))),
       ...);
    }
    (std::make_index_sequence<fixed_blocks - 2>{});
  } else {
    for (std::size_t start = block_characters; start < last_start; start += block_characters) {
      values = vec_or(values, decode_block<false>(line, out, start, unused, k));
    }
  }
  values = vec_or(values, decode_block<false>(line, out, last_start, unused, k));
  return all_in_alphabet(values, k);
}

// Lines of one width follow at a fixed stride: while the lines at line keep the
// width (length) and the line end of the one just taken, and start before in_fast
// and out_fast, they are checked against it instead of searched. Returns where the
// first that differs starts; what its blocks stored is scratch. The lines that
// start before both limits are counted first, so that the loop tests no bounds,
// and each line end has its own loop, so that either is one test: of the byte
// after the characters, or of the two as one 16-bit number. They are readable, as
// a line that starts before in_fast has roomy_input bytes.
template <std::size_t fixed_blocks, bool crlf>
[[gnu::noinline]] static Stride take_stride(Stride at, std::size_t length,
                                            const unsigned char* in_fast,
                                            const unsigned char* out_fast) {
  const std::size_t taken = length + (crlf ? 2 : 1);
  const std::size_t bytes = line_bytes(length);
  std::size_t lines = strides_before(at.line, in_fast, taken, 0);
  std::size_t out_lines = strides_before(at.line_out, out_fast, bytes, 0);
  if (out_lines < lines) lines = out_lines;
  const Constants k = load_constants();
  for (; lines != 0; --lines) {
    if (!whole_line_decodes<fixed_blocks>(at.line, at.line_out, length, k)) break;
    if constexpr (crlf) {
      std::uint16_t end;
      std::memcpy(&end, at.line + length, sizeof end);
      if (end != ('\r' | '\n' << 8)) break;  // little-endian
    } else if (at.line[length] != '\n') {
      break;
    }
    at.line += taken;
    at.line_out += bytes;
  }
  return at;
}

// Lines of 76 characters, the longest MIME allows and what most encoders write, in
// 5 blocks, the last from character 60.
static constexpr std::size_t usual_length = 76;
static constexpr std::size_t usual_blocks =
    (usual_length + block_characters - 1) / block_characters;
static_assert(usual_length % 4 == 0 && usual_blocks == 5);

// Hot: once per body line; 87.6 instructions for a 76-character line with LF, 87.9
// with CR LF, in the whole process (bench/qemu-instructions --ppc64el). Of them
// the stride loop takes 77: 13 for each of its 5 blocks, 6 to combine their checks
// and test them, 6 for the line end, the pointers and the count. A line is found
// by its first "\n" and taken when every character before its line end is in the
// alphabet; the lines of its width and line end after it are checked against it
// instead of searched. A line whose blocks would read past readable or write past
// out_room is decoded byte by byte. The NEON form has the same loop over its own
// blocks, spelled out in each: as a template in body_run_forms.h shared by the
// two it cost the NEON form 5 instructions a line (84.2 to 89.2) and this one 0.1.
static BodyRun decode_body_run_vsx(const unsigned char* in, std::size_t size, std::size_t readable,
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
    std::size_t blocks = (length - 1) / block_characters + 1;
    // Only the reads need a test: the last block's store ends within the line's
    // bytes and the scratch, which fit.
    if (block_characters * blocks <= readable - distance(in, line)) {
      if (!line_decodes(line, line_out, length)) break;
    } else if (decode_line_bytewise(line, size_left, line_out, out_left).size == 0) {
      break;
    }
    const std::size_t taken = feed + 1;
    line += taken;
    line_out += bytes;
    // The lines of its width after it, when the width lets whole blocks cover them.
    // The first line that differs is left to the search above.
    if (length % 4 != 0 || length < block_characters) continue;
    const Stride next{line, line_out};
    const bool crlf = taken == length + 2;
    Stride stride;
    if (length == usual_length) {
      stride = crlf ? take_stride<usual_blocks, true>(next, length, in_fast, out_fast)
                    : take_stride<usual_blocks, false>(next, length, in_fast, out_fast);
    } else {
      stride = crlf ? take_stride<0, true>(next, length, in_fast, out_fast)
                    : take_stride<0, false>(next, length, in_fast, out_fast);
    }
    line = stride.line;
    line_out = stride.line_out;
  }
  return {distance(in, line), distance(out, line_out)};
}

// VSX is part of every processor of Debian's ppc64el (POWER8 and later).
extern const BodyRunFormDescriptor body_run_vsx_form{"vsx", [] { return true; },
                                                     decode_body_run_vsx};

#else

extern const BodyRunFormDescriptor body_run_vsx_form{"vsx", [] { return false; }, nullptr};

#endif

// The plain form of the run decoder: four table lookups per group of four
// characters, in portable C++. Every machine without a vector form runs it, and
// it is the form the others are checked against.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base64/alphabet.h"
#include "base64/body_run_forms.h"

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

// Hot where the processor lacks vector instructions (every arm64 machine): once per
// body line, 4 lookups and 3 ORs per group, two groups per step; 267 instructions
// for a 76-character line with LF, 272 with CR LF (callgrind on x86-64). The group that
// holds the line end is stored whole: its kept bytes are right, the rest scratch.
BodyRun decode_run_plain(const unsigned char* in, std::size_t size, std::size_t readable,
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

// The plain form of the run decoder in portable C++: two table lookups per group of
// four characters, each of two characters at once. Every machine without a vector
// form runs it, and it is the form the others are checked against.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base64/alphabet.h"
#include "base64/body_run_forms.h"

// A group's word holds its three bytes in memory order, then a marker byte whose
// bit 7, the flag, is set when a lane holds no alphabet character. Stored whole, the word
// writes the three bytes and one byte of scratch.
static constexpr unsigned marker_byte = 3;
static constexpr unsigned shift_of_byte(unsigned byte) {
  return std::endian::native == std::endian::little ? 8 * byte : 24 - 8 * byte;
}
static constexpr std::uint32_t invalid_lanes_flag = std::uint32_t{0x80}
                                                    << shift_of_byte(marker_byte);

// What character c adds to a group's word in lane k: its value's bits at their
// place in aaaaaabb bbbbcccc ccdddddd (lane 0 is a), that is, in bytes 0 to 2 of the
// word; for a byte outside the alphabet the flag alone (it counts as 0, as in the
// value table). ORing a group's four gives its word.
static constexpr std::uint32_t lane_word(unsigned lane, std::size_t c) {
  if (!alphabet_member[c]) return invalid_lanes_flag;
  std::uint32_t bits = std::uint32_t{base64_value_table[c]} << (18 - 6 * lane);
  std::uint32_t word = 0;
  for (unsigned byte = 0; byte < 3; ++byte) {
    word |= (bits >> (16 - 8 * byte) & 0xFF) << shift_of_byte(byte);
  }
  return word;
}

// Two characters a lookup: a group is two pairs, lanes 0 and 1, then 2 and 3, each
// read as one 16-bit number in the machine's byte order, whose high byte picks a
// row of 256 words and whose low byte the word in it. Each pair's table would be
// 256 KiB, but the rows whose high byte is 128 or more can serve both: the pair
// of lanes 2 and 3 is read unsigned, rows 0 to 255, and the pair of lanes 0 and 1
// signed, rows -128 to 127, from row 256, so that rows 128 to 255 are the first
// pair's rows -128 to -1 too. Those hold the second pair's words; for the first
// pair each of them has the flag, as the high byte is outside the alphabet, and
// then its bytes are scratch: a group whose lane 0 or 1 ends the line keeps none.
// 384 KiB of read-only data, built by the compiler; the page cache maps it in
// large pieces, so it counts about whole in the resident memory of a run that
// reads it.
static constexpr std::size_t row_words = 256;
static constexpr std::size_t shared_rows = 128;
struct PairRows {
  std::uint32_t words[(3 * shared_rows) * row_words];
};

// Built from plain arrays, so that it stays within the steps a compiler allows one
// constant evaluation (clang: about a million).
static constexpr PairRows pair_rows = [] {
  PairRows rows{};
  std::uint32_t lane_words[4][256] = {};
  for (unsigned lane = 0; lane < 4; ++lane) {
    for (std::size_t c = 0; c < 256; ++c) lane_words[lane][c] = lane_word(lane, c);
  }
  // The character at the lower address is the low byte on a little-endian machine.
  const bool little = std::endian::native == std::endian::little;
  for (std::size_t row = 0; row < 3 * shared_rows; ++row) {
    // Rows 0 to 255 are lanes 2 and 3 with that high byte, rows 256 to 383 lanes 0
    // and 1 with the high byte row - 256.
    unsigned lane = row < 2 * shared_rows ? 2 : 0;
    const std::uint32_t* first = lane_words[lane];
    const std::uint32_t* second = lane_words[lane + 1];
    std::size_t high = row % 256;
    for (std::size_t low = 0; low < row_words; ++low) {
      rows.words[row * row_words + low] = first[little ? low : high] | second[little ? high : low];
    }
  }
  return rows;
}();
static constexpr const std::uint32_t* first_pair_values =
    pair_rows.words + 2 * shared_rows * row_words;
static constexpr const std::uint32_t* second_pair_values = pair_rows.words;

static constexpr bool shared_rows_flag_the_first_pair() {
  for (std::size_t word = shared_rows * row_words; word < 2 * shared_rows * row_words; ++word) {
    if ((pair_rows.words[word] & invalid_lanes_flag) == 0) return false;
  }
  return true;
}
static_assert(shared_rows_flag_the_first_pair());

// The helpers of a group are always in line: the hardened build's fortified copies
// make them look too large to inline in every place, and out of line they cost
// about 90 instructions a 76-character line.
[[gnu::always_inline]] static inline std::uint32_t unsigned_pair_at(const unsigned char* in) {
  std::uint16_t pair;
  std::memcpy(&pair, in, sizeof pair);
  return pair;
}

[[gnu::always_inline]] static inline std::int32_t signed_pair_at(const unsigned char* in) {
  std::int16_t pair;
  std::memcpy(&pair, in, sizeof pair);
  return pair;
}

[[gnu::always_inline]] static inline std::uint32_t lookup_group(const unsigned char* in) {
  return first_pair_values[signed_pair_at(in)] | second_pair_values[unsigned_pair_at(in + 2)];
}

[[gnu::always_inline]] static inline void store_group(unsigned char* out, std::uint32_t word) {
  std::memcpy(out, &word, sizeof word);
}

// The lane of the first character outside the alphabet among the four at group; 4
// when there is none. The words do not say which lane was flagged.
static inline std::size_t first_invalid_lane(const unsigned char* group) {
  std::size_t lane = 0;
  while (lane < 4 && alphabet_member[group[lane]]) ++lane;
  return lane;
}

static constexpr bool group_words_decode(const char* characters, std::uint32_t bytes) {
  // The 16-bit number of the pair at lane, as unsigned_pair_at reads it.
  auto pair = [characters](unsigned lane) {
    auto first = static_cast<unsigned char>(characters[lane]);
    auto second = static_cast<unsigned char>(characters[lane + 1]);
    return static_cast<std::uint16_t>(
        std::endian::native == std::endian::little ? first | second << 8 : first << 8 | second);
  };
  std::uint32_t word =
      first_pair_values[static_cast<std::int16_t>(pair(0))] | second_pair_values[pair(2)];
  for (unsigned byte = 0; byte < 3; ++byte) {
    if ((word >> shift_of_byte(byte) & 0xFF) != (bytes >> (16 - 8 * byte) & 0xFF)) return false;
  }
  return true;
}
static_assert(group_words_decode("QUJD", 0x414243) && group_words_decode("////", 0xFFFFFF));
static_assert(group_words_decode("+/9A", 0xFBFF40));
// A line end in lane 2 or 3 leaves the bytes before it right.
static_assert(group_words_decode("QU\n=", 0x414000) && group_words_decode("QUJ\n", 0x414240));

// Decodes and stores one group; whether its characters are all in the alphabet.
[[gnu::always_inline]] static inline bool group_valid(const unsigned char* in, unsigned char* out) {
  std::uint32_t word = lookup_group(in);
  store_group(out, word);
  return (word & invalid_lanes_flag) == 0;
}

// Decodes and stores count groups from in, two a step, up to the first that holds
// a byte outside the alphabet; whether there was none. A test per group costs a
// branch, no more than ORing the words for one test at the end would.
static inline bool groups_valid(const unsigned char* in, unsigned char* out, std::size_t count) {
  std::size_t group = 0;
  for (; group + 2 <= count; group += 2) {
    if (!group_valid(in + 4 * group, out + 3 * group) ||
        !group_valid(in + 4 * group + 4, out + 3 * group + 3))
      return false;
  }
  return group == count || group_valid(in + 4 * group, out + 3 * group);
}

// The same for a count known when compiling, every group in line.
template <std::size_t count>
static inline bool groups_valid(const unsigned char* in, unsigned char* out) {
  return [&]<std::size_t... group>(std::index_sequence<group...>) {
    return (group_valid(in + 4 * group, out + 3 * group) && ...);
  }
  (std::make_index_sequence<count>{});
}

// Lines of one width follow at a fixed stride: while the lines at line keep the
// width (length) and the line end (taken - length bytes) of the one just taken,
// and start before in_fast and out_fast, they are checked against it instead of
// searched, with one test per line instead of one per group. Returns where the
// first that differs starts; what its groups stored is scratch. fixed_groups is 0,
// or length / 4 when the caller knows it when compiling.
template <std::size_t fixed_groups>
[[gnu::noinline]] static Stride take_stride(Stride at, std::size_t length, std::size_t taken,
                                            const unsigned char* in_fast,
                                            const unsigned char* out_fast) {
  const std::size_t whole_groups = fixed_groups != 0 ? fixed_groups : length / 4;
  // Characters in the last group, before the line end; the line end itself is
  // tested by its bytes.
  const std::size_t tail_characters = length % 4;
  const bool crlf = taken == length + 2;
  const std::size_t bytes = line_bytes(length);
  while (at.line < in_fast && at.line_out < out_fast) {
    bool valid;
    if constexpr (fixed_groups != 0) {
      valid = groups_valid<fixed_groups>(at.line, at.line_out);
    } else {
      valid = groups_valid(at.line, at.line_out, whole_groups);
    }
    if (!valid) break;
    if (tail_characters != 0) {
      const unsigned char* tail = at.line + 4 * whole_groups;
      store_group(at.line_out + 3 * whole_groups, lookup_group(tail));
      if (first_invalid_lane(tail) < tail_characters) break;
    }
    if (at.line[taken - 1] != '\n' || (crlf && at.line[length] != '\r')) break;
    at.line += taken;
    at.line_out += bytes;
  }
  return at;
}

// Lines of 76 characters, the longest MIME allows and what most encoders write, in
// 19 whole groups.
static constexpr std::size_t usual_groups = 76 / 4;

// Groups a line may need: its longest form and its line end lie in 256 groups.
static constexpr std::size_t most_groups = roomy_input / 4;
static_assert(3 * (most_groups - 1) + 4 <= roomy_output);  // stores of a roomy line

// Hot where the processor lacks vector instructions: once per body line. A line
// whose width differs from the last one's is searched, two groups a step, each 2
// lookups, an OR and a test; the lines of its width after it go through
// take_stride. 137 instructions for a 76-character line with LF, 139 with CR LF,
// in the whole process (callgrind on x86-64). The group that holds the line end is
// stored whole: its kept bytes are right, the rest scratch.
static BodyRun decode_body_run_plain(const unsigned char* in, std::size_t size,
                                     std::size_t readable, unsigned char* out,
                                     std::size_t out_room) {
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
      std::size_t length = distance(line, from) + first_invalid_lane(from);
      if (!length_allowed(length)) return {distance(in, line), distance(out, line_out)};
      // "\n" first: one test for an LF line. The line end is tested here and again
      // in take_stride, spelled out in each, as in the vector forms, where sharing
      // one helper cost 0.3 to 1.1% of the whole run.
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
          length / 4 == usual_groups
              ? take_stride<usual_groups>({line, line_out}, length, taken, in_fast, out_fast)
              : take_stride<0>({line, line_out}, length, taken, in_fast, out_fast);
      line = stride.line;
      line_out = stride.line_out;
    }
    // Near an end: only the groups whose reads and stores stay inside.
    std::size_t size_left = size - distance(in, line);
    std::size_t out_left = out_room - distance(out, line_out);
    std::size_t groups = near_end_blocks(readable - distance(in, line), out_left, 4, 3, 4);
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
      std::size_t last = 4 * (done - 1);
      taken = checked_line(line, last + first_invalid_lane(line + last), size_left, out_left);
    }
    if (taken.size == 0) return {distance(in, line), distance(out, line_out)};
    line += taken.size;
    line_out += taken.bytes;
  }
}

extern const BodyRunFormDescriptor body_run_plain_form{"plain", [] { return true; },
                                                       decode_body_run_plain};

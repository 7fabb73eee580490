// The RVV form of the run decoder, for 64-bit RISC-V with the vector extension
// 1.0: the line loop is base64/body_run_rvv.S (the compiler has no vector
// intrinsics), called once per run; this file holds its table, the lines it
// leaves near the end of the readable input, and the processor check.
#include "base64/body_run_forms.h"

#if defined(__riscv) && __riscv_xlen == 64 && defined(__linux__)

#include <sys/auxv.h>

#include <array>
#include <cstddef>

#include "base64/alphabet.h"

// The value of each alphabet character, 0x80 for every other byte: the line
// loop translates a vector of characters by one indexed load from this table and
// takes the negative bytes of the result for the bytes outside the alphabet.
static constexpr unsigned char outside_alphabet = 0x80;
alignas(64) static constexpr std::array<unsigned char, 256> rvv_values = [] {
  std::array<unsigned char, 256> entries{};
  for (std::size_t c = 0; c < entries.size(); ++c) {
    entries[c] = alphabet_member[c] ? base64_value_table[c] : outside_alphabet;
  }
  return entries;
}();

static constexpr bool entries_mark_alphabet() {
  for (std::size_t c = 0; c < rvv_values.size(); ++c) {
    if ((rvv_values[c] < 64) != alphabet_member[c] || (rvv_values[c] >= 64 && rvv_values[c] < 128))
      return false;
  }
  return true;
}
static_assert(entries_mark_alphabet());

// The limits the assembly spells as numbers: the longest line, the most bytes its
// search reads (that line and its "\r"), the scratch past a line's bytes.
static_assert(body_run_max_characters == 1021 && body_run_out_scratch == 32);

// In base64/body_run_rvv.S: decodes the lines of the run from line, bytes to
// line_out, reading only up to readable_end and writing only up to out_end;
// stops before the first line that is not of the run and before a line whose
// last group of four would read past readable_end. Returns where it stopped.
extern "C" Stride b64extract_rvv_lines(const unsigned char* line, unsigned char* line_out,
                                       const unsigned char* size_end,
                                       const unsigned char* readable_end, unsigned char* out_end,
                                       const unsigned char* values);

// Hot: the whole run but the lines the assembly leaves, which are the line that
// ends the run and, rarely, one whose last group of four would read past
// readable: that one is taken byte by byte here and the assembly goes on after
// it.
static BodyRun decode_body_run_rvv(const unsigned char* in, std::size_t size, std::size_t readable,
                                   unsigned char* out, std::size_t out_room) {
  Stride at{in, out};
  for (;;) {
    at = b64extract_rvv_lines(at.line, at.line_out, in + size, in + readable, out + out_room,
                              rvv_values.data());
    LineTaken taken = decode_line_bytewise(at.line, size - distance(in, at.line), at.line_out,
                                           out_room - distance(out, at.line_out));
    if (taken.size == 0) break;
    at.line += taken.size;
    at.line_out += taken.bytes;
  }
  return {distance(in, at.line), distance(out, at.line_out)};
}

// Linux sets bit 'V' - 'A' of AT_HWCAP when the processor has the vector
// extension and the kernel keeps its registers for the process.
static bool processor_has_rvv() {
  constexpr unsigned long vector_bit = 1UL << ('V' - 'A');
  return (getauxval(AT_HWCAP) & vector_bit) != 0;
}

extern const BodyRunFormDescriptor body_run_rvv_form{"rvv", processor_has_rvv, decode_body_run_rvv};

#else

extern const BodyRunFormDescriptor body_run_rvv_form{"rvv", [] { return false; }, nullptr};

#endif

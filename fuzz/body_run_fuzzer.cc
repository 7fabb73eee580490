// Fuzzes the run decoder, every form the machine runs, against the plain oracle of
// tests/oracle/body_run_oracle.h. Byte 0 picks the output room, byte 1 how many
// stale bytes past size stay readable, byte 2 how many more times the text's first
// line is repeated before the text (a run of one width, of the fuzzer's choosing,
// for the forms' fixed-stride loops); the rest is the text. The input buffer is
// exactly as long as the decoder may read, so that the address sanitizer sees any
// read past it, and a guard after the output must stay untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base64/body_run.h"
#include "tests/oracle/body_run_oracle.h"

static constexpr std::size_t guard_size = 64;
static constexpr unsigned char guard_byte = 0xA5;

static void check(BodyRunForm form, const unsigned char* text, std::size_t size,
                  std::size_t readable, std::size_t out_room, const BodyRun& expected,
                  const unsigned char* bytes) {
  auto* input = static_cast<unsigned char*>(std::malloc(readable));
  auto* output = static_cast<unsigned char*>(std::malloc(out_room + guard_size));
  if ((input == nullptr && readable != 0) || output == nullptr) __builtin_trap();
  if (readable != 0) std::memcpy(input, text, readable);
  std::memset(output, guard_byte, out_room + guard_size);
  BodyRun run = decode_body_run_with(form, input, size, readable, output, out_room);
  if (run.consumed != expected.consumed || run.produced != expected.produced) __builtin_trap();
  if (std::memcmp(output, bytes, run.produced) != 0) __builtin_trap();
  for (std::size_t i = out_room; i < out_room + guard_size; ++i) {
    if (output[i] != guard_byte) __builtin_trap();
  }
  std::free(input);
  std::free(output);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Room from none to about 4 KiB, so that the room runs out in many runs.
  constexpr std::size_t most_room = 255 * 16 + 15;
  std::size_t out_room = std::size_t{data[0]} * 16 + data[0] % 16;
  std::size_t slack = data[1];
  std::vector<unsigned char> text(data + 3, data + size);
  auto first_end = std::find(text.begin(), text.end(), '\n');
  if (first_end != text.end()) {
    const std::vector<unsigned char> line(text.begin(), first_end + 1);
    for (int i = 0; i < data[2]; ++i) text.insert(text.begin(), line.begin(), line.end());
  }
  // The last slack bytes (as many as there are) stay readable past size.
  std::size_t run_size = text.size() > slack ? text.size() - slack : 0;
  static unsigned char bytes[most_room];  // the oracle's; never more than out_room
  BodyRun expected = oracle_run(text.data(), run_size, out_room, bytes);
  for (BodyRunForm form : body_run_forms) {
    if (body_run_form_runs_here(form))
      check(form, text.data(), run_size, text.size(), out_room, expected, bytes);
  }
  return 0;
}

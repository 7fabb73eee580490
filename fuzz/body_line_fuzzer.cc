// Fuzzes the body decoder: each input is one body line, placed in line_buffer the
// way the line loop leaves it, its first token cut with the loop's delimiters, so
// leading blanks put the token at an offset. The decoded bytes must match a plain
// decoder written here, and the DecodingBody handler must write exactly those
// bytes into its destination, made in a scratch folder under TMPDIR.
//
// The loop accepts at most longest_line_text characters before a line's feed. A
// last line without one is held to the same: a read that fills the limit leaves
// the end indicator clear, and the loop rejects the line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64/body_line.h"
#include "driver/body_decoder.h"
#include "driver/line_source.h"
#include "driver/output.h"
#include "driver/shared_state.h"

static constexpr std::size_t last_group_bytes[4] = {0, 0, 1, 2};

// The value of an alphabet character; every other byte counts as 0.
static unsigned reference_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

// Decodes token[0, length) group by group through a 24-bit value. Characters after
// the significant ones (the trailing "=" run) count as 0; the kept bytes never
// depend on them. Returns the byte count.
static std::size_t reference_decode(const unsigned char* token, std::size_t length,
                                    unsigned char* bytes, std::size_t& padding) {
  padding = 0;
  while (padding < length && token[length - 1 - padding] == '=') ++padding;
  std::size_t significant = length - padding;
  std::size_t count = significant / 4 * 3 + last_group_bytes[significant % 4];
  for (std::size_t group = 0; group * 4 < significant; ++group) {
    std::uint32_t value = 0;
    for (std::size_t i = group * 4; i < group * 4 + 4; ++i) {
      value = value << 6 | (i < significant ? reference_value(token[i]) : 0);
    }
    for (std::size_t k = 0; k < 3 && group * 3 + k < count; ++k) {
      bytes[group * 3 + k] = static_cast<unsigned char>(value >> (16 - 8 * k));
    }
  }
  return count;
}

// Lays out the line as the loop leaves it: the text, a line feed unless it is the
// input's last line, a NUL, and after it bytes of an earlier, longer line. Those are
// 0xFF, outside the alphabet and with every bit set, so a decoder that lets them into
// a kept byte is caught. Returns the first token as the loop cuts it.
static char* place_line(const std::uint8_t* data, std::size_t size, bool with_line_feed) {
  std::memset(line_buffer, 0xFF, sizeof line_buffer);
  std::memcpy(line_buffer, data, size);
  std::size_t end = size;
  if (with_line_feed) line_buffer[end++] = '\n';
  line_buffer[end] = '\0';
  std::size_t token_length = 0;
  return cut_first_token(token_length);
}

static char destination_path[4096];  // in a scratch folder of its own

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char scratch[4000];
  const char* temporary = std::getenv("TMPDIR");
  std::snprintf(scratch, sizeof scratch, "%s/b64extract-body-XXXXXX",
                temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
  if (mkdtemp(scratch) == nullptr) __builtin_trap();
  std::snprintf(destination_path, sizeof destination_path, "%s/body.bin", scratch);
  std::atexit([] {
    unlink(destination_path);
    rmdir(scratch);
  });
  return 0;
}

// Decodes the token in place and checks it against the reference.
static void check_decode(const std::uint8_t* data, std::size_t size, bool with_line_feed) {
  char* token = place_line(data, size, with_line_feed);
  std::size_t length = std::strlen(token);
  unsigned char expected[sizeof line_buffer];
  std::size_t expected_padding = 0;
  std::size_t expected_count =
      reference_decode(reinterpret_cast<unsigned char*>(token), length, expected, expected_padding);
  if (length == 0) return;  // the handler skips a line without a token
  DecodedToken decoded = decode_body_token(line_buffer, token, length);
  if (decoded.bytes * 4 > length * 3) __builtin_trap();
  if (static_cast<std::size_t>(decoded.padding_count) != expected_padding) __builtin_trap();
  if (decoded.bytes != expected_count) __builtin_trap();
  if (std::memcmp(line_buffer, expected, decoded.bytes) != 0) __builtin_trap();
}

// Runs the DecodingBody handler on the line and checks what reached the
// destination and the state it leaves.
static void check_handler(const std::uint8_t* data, std::size_t size) {
  char* token = place_line(data, size, true);
  std::size_t length = std::strlen(token);
  unsigned char expected[sizeof line_buffer];
  std::size_t padding = 0;
  std::size_t expected_count =
      reference_decode(reinterpret_cast<unsigned char*>(token), length, expected, padding);
  bool boundary = token[0] == '-' && token[1] == '-';
  if (length == 0 || boundary) expected_count = 0;
  bool completes = boundary || (length != 0 && padding != 0);

  unlink(destination_path);
  open_destination(destination_path);
  scanner_state = DecodingBody;
  handle_decoding_body(token, length);
  if ((scanner_state == SeekingPart) != completes) __builtin_trap();
  close_open_destination();

  unsigned char written[sizeof line_buffer + 1];
  std::FILE* file = std::fopen(destination_path, "rb");
  if (file == nullptr) __builtin_trap();
  std::size_t got = std::fread(written, 1, sizeof written, file);
  std::fclose(file);
  if (got != expected_count) __builtin_trap();
  if (std::memcmp(written, expected, expected_count) != 0) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A longer line, or one with a line feed inside, is more than one line: the loop
  // would stop with an error or hand it over in pieces. A NUL ends the line for
  // everything after the read, so text after it never reaches the decoder.
  if (size > longest_line_text) return 0;
  if (std::memchr(data, '\n', size) != nullptr || std::memchr(data, '\0', size) != nullptr) {
    return 0;
  }
  // A line with a line feed and the input's last line without one leave different
  // bytes after the token, which a short last group reads.
  check_decode(data, size, true);
  check_decode(data, size, false);
  check_handler(data, size);
  return 0;
}

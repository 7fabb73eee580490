// Fuzzes the body decoder: each input is one body line, placed in line_buffer the
// way the line loop leaves it, its first token cut with the loop's delimiters, so
// leading blanks put the token at an offset. The decoded bytes must match a plain
// decoder written here, and the DecodingBody handler must write exactly those
// bytes. Writes only to an anonymous memory file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64/body_line.h"
#include "driver/shared_state.h"

// The loop accepts at most line_read_limit - 2 characters before a line's feed. A
// last line without one is held to the same: a read that fills the limit leaves
// the end indicator clear, and the loop rejects the line.
static constexpr std::size_t longest_line_text = line_read_limit - 2;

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
  char* token = std::strtok(line_buffer, token_delimiters);
  if (token != nullptr) return token;
  line_buffer[0] = '\0';
  return line_buffer;
}

// The destination stands in for the attachment file; reopened for every input.
static int destination_file() {
  static int descriptor = memfd_create("body_line_fuzzer", MFD_CLOEXEC);
  if (descriptor < 0) __builtin_trap();
  return descriptor;
}

// Decodes the token in place and checks it against the reference.
static void check_decode(const std::uint8_t* data, std::size_t size, bool with_line_feed) {
  char* token = place_line(data, size, with_line_feed);
  std::size_t length = std::strlen(token);
  unsigned char expected[sizeof line_buffer];
  std::size_t expected_padding = 0;
  std::size_t expected_count =
      reference_decode(reinterpret_cast<unsigned char*>(token), length, expected, expected_padding);
  padding_count = -1;
  std::size_t count = decode_body_token(token, length);
  if (count * 4 > length * 3) __builtin_trap();
  if (padding_count < 0 || static_cast<std::size_t>(padding_count) > length) __builtin_trap();
  if (static_cast<std::size_t>(padding_count) != expected_padding) __builtin_trap();
  if (count != expected_count) __builtin_trap();
  if (std::memcmp(line_buffer, expected, count) != 0) __builtin_trap();
}

// Runs the DecodingBody handler on the line with a small output buffer, so that a
// line's bytes cross several flushes, and checks what reached the destination and
// the state it leaves.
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

  int file = destination_file();
  // The duplicate shares the file position: rewind it with the size.
  if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0) __builtin_trap();
  static unsigned char small_buffer[7];
  output_stream = BinaryOutput{};
  output_stream.descriptor = dup(file);  // the handler closes it when the body completes
  if (output_stream.descriptor < 0) __builtin_trap();
  if (!binary_output_set_buffer(output_stream, small_buffer, sizeof small_buffer)) {
    __builtin_trap();
  }
  scanner_state = DecodingBody;
  padding_count = 0;
  handle_decoding_body(token, std::strlen(token));
  if ((scanner_state == SeekingPart) != completes) __builtin_trap();
  if (completes == binary_output_is_open(output_stream)) __builtin_trap();
  if (binary_output_is_open(output_stream) && !binary_output_close(output_stream)) {
    __builtin_trap();
  }

  unsigned char written[sizeof line_buffer + 1];
  ssize_t got = pread(file, written, sizeof written, 0);
  if (got < 0 || static_cast<std::size_t>(got) != expected_count) __builtin_trap();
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
  scanner_state = DecodingBody;
  padding_count = 0;
  // A line with a line feed and the input's last line without one leave different
  // bytes after the token, which a short last group reads.
  check_decode(data, size, true);
  check_decode(data, size, false);
  check_handler(data, size);
  return 0;
}

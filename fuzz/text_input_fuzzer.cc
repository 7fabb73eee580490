// Fuzzes text-mode reading: the input is put behind a regular file (an anonymous
// memory file) or a pipe, read back line by line through a tiny buffer so that CR LF
// pairs and bytes 26 fall across refills, and compared with a plain translation of
// the whole input done here. Creates no files.
//
// Input layout: byte 0 picks the buffer size (2..64), byte 1 the line limit
// (2..129, high bits) and the source (low bit: 1 for a pipe); the rest is the data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/message_source.h"
#include "platform/text_input.h"

static constexpr unsigned char carriage_return = '\r';
static constexpr unsigned char line_feed = '\n';
static constexpr unsigned char end_of_file_byte = 26;

// The whole input is written into the pipe before it is read, so it must fit in
// the pipe's capacity, 64 KiB by default on Linux; this stays well below.
static constexpr std::size_t largest_pipe_data = 16384;

static unsigned char stream_buffer[64];
static char line[130];  // the largest limit plus a guard byte

// Translates the whole data at once: on a pipe the first 26 ends it, in a file a 26
// that is the very last byte is dropped; then each CR LF becomes LF.
static std::string reference_text(const std::uint8_t* data, std::size_t size, bool pipe) {
  if (pipe) {
    const void* marker = std::memchr(data, end_of_file_byte, size);
    if (marker != nullptr)
      size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - data);
  } else if (size > 0 && data[size - 1] == end_of_file_byte) {
    --size;
  }
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == carriage_return && i + 1 < size && data[i + 1] == line_feed) continue;
    text.push_back(static_cast<char>(data[i]));
  }
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
  if (input_size < 2) return 0;
  std::size_t buffer_size = 2 + input[0] % 63;
  std::size_t limit = 2 + (input[1] >> 1);
  bool pipe = (input[1] & 1) != 0;
  const std::uint8_t* data = input + 2;
  std::size_t size = input_size - 2;
  if (pipe && size > largest_pipe_data) return 0;

  int source = pipe ? pipe_with(data, size) : memory_file_with(data, size);
  if (source < 0) __builtin_trap();
  // Opened again by path, as the program opens its input, so that the stream
  // examines the descriptor itself and has its own file position.
  std::string path = "/proc/self/fd/" + std::to_string(source);
  TextInput stream;
  if (!text_input_open(stream, path.c_str())) __builtin_trap();
  close(source);
  if (stream.regular_file == pipe) __builtin_trap();
  if (!text_input_set_buffer(stream, stream_buffer, buffer_size)) __builtin_trap();

  const std::string expected = reference_text(data, size, pipe);
  std::size_t position = 0;  // how much of expected the lines so far have matched
  std::size_t room = limit - 1;
  while (!text_input_at_end(stream)) {
    std::memset(line, 0x55, sizeof line);
    LineText text;
    if (text_input_read_line(stream, line, limit, &text) == nullptr) {
      // Nothing read: only at the end of the data, and then with the indicator set.
      if (position != expected.size() || stream.failed || !text_input_at_end(stream)) {
        __builtin_trap();
      }
      break;
    }
    // The line must be what fgets would give from the translated text: up to and
    // including the next line feed, at most room bytes, or what is left. Lines may
    // hold NUL bytes, so its length is taken from the reference, and its own NUL
    // must sit right after it.
    if (position >= expected.size()) __builtin_trap();
    std::size_t left = expected.size() - position;
    std::size_t length = left < room ? left : room;
    const void* feed = std::memchr(expected.data() + position, line_feed, length);
    if (feed != nullptr) {
      length =
          static_cast<std::size_t>(static_cast<const char*>(feed) - expected.data()) - position + 1;
    }
    if (std::memcmp(line, expected.data() + position, length) != 0) __builtin_trap();
    if (line[length] != '\0') __builtin_trap();
    // The text ends at the first NUL, and ends in a line feed only when it is the
    // whole line and the line has one.
    const void* nul = std::memchr(line, '\0', length);
    std::size_t text_length =
        nul == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(nul) - line);
    if (text.length != text_length) __builtin_trap();
    if (text.ends_with_line_feed != (nul == nullptr && feed != nullptr)) __builtin_trap();
    position += length;
    // Only a read that ran out of data sets the indicator: not one stopped by a line
    // feed or by the limit, even when the data end right there.
    bool ran_out = feed == nullptr && length < room;
    if (text_input_at_end(stream) != ran_out) __builtin_trap();
  }
  if (position != expected.size() || stream.failed) __builtin_trap();
  text_input_close(stream);
  return 0;
}

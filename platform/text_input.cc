// Text-mode reading: raw chunks are read into the stream buffer as they are, but
// for the byte-26 rules; a line read is a plain copy up to the next line feed, and
// a CR LF that ends it becomes one LF then. A CR LF can only end a line, so that
// is the whole translation, and the buffer keeps the lines as they were sent.
// The system calls are those of platform/descriptors.h.
#include "platform/text_input.h"

#include <cstring>

#include "platform/descriptors.h"

static constexpr unsigned char line_feed = '\n';
static constexpr unsigned char end_of_file_byte = 26;

// Starts input on descriptor; the byte-26 rules of a regular file differ from a
// device's, and a descriptor that cannot be examined is read as a device.
static void attach_descriptor(TextInput& input, int descriptor) {
  input = TextInput{};
  input.descriptor = descriptor;
  input.regular_file = is_regular_file(descriptor);
}

bool text_input_open(TextInput& input, const char* path) {
  int descriptor = open_descriptor_for_reading(path);
  if (descriptor < 0) return false;
  attach_descriptor(input, descriptor);
  return true;
}

void text_input_use_standard_input(TextInput& input) {
  attach_descriptor(input, standard_input_descriptor());
}

bool text_input_set_buffer(TextInput& input, unsigned char* buffer, std::size_t size) {
  if (input.descriptor < 0 || buffer == nullptr || size < 2) return false;
  input.buffer = buffer;
  input.capacity = size;
  return true;
}

// Applies the byte-26 rules to a raw chunk and returns the number of bytes kept:
// on a device the first 26 ends the input; in a regular file a 26 in the last
// position is held back until the next chunk shows whether it ends the file.
static std::size_t keep_chunk(TextInput& input, unsigned char* raw, std::size_t count) {
  if (!input.regular_file) {
    auto* marker = static_cast<unsigned char*>(std::memchr(raw, end_of_file_byte, count));
    if (marker != nullptr) {
      input.source_exhausted = true;  // nothing after the marker is read
      return static_cast<std::size_t>(marker - raw);
    }
    return count;
  }
  if (count > 0 && raw[count - 1] == end_of_file_byte) {
    input.held_byte = end_of_file_byte;
    return count - 1;
  }
  return count;
}

enum class ReadResult { Data, Nothing, Failed };

// Reads one raw chunk into the buffer, behind a held byte. Data when bytes were
// kept; Nothing when the read found none or all were held back or dropped.
static ReadResult read_chunk(TextInput& input) {
  std::size_t held = 0;
  if (input.held_byte >= 0) input.buffer[held++] = static_cast<unsigned char>(input.held_byte);
  long long got = read_descriptor(input.descriptor, input.buffer + held, input.capacity - held);
  if (got < 0) {
    input.failed = true;
    return ReadResult::Failed;
  }
  input.held_byte = -1;
  input.raw_bytes_read += static_cast<unsigned long long>(got);
  std::size_t kept = 0;  // a held 26 followed by nothing was the file's last byte
  if (got == 0) {
    input.source_exhausted = true;
  } else {
    kept = keep_chunk(input, input.buffer, held + static_cast<std::size_t>(got));
  }
  if (kept == 0) return ReadResult::Nothing;
  input.start = 0;
  input.end = kept;
  return ReadResult::Data;
}

// Refills the buffer. Returns false at the end of the data or on a failed read,
// with at_end_of_file or failed set.
static bool refill(TextInput& input) {
  if (input.failed) return false;
  for (;;) {
    if (input.source_exhausted) {
      input.at_end_of_file = true;
      return false;
    }
    switch (read_chunk(input)) {
      case ReadResult::Data:
        return true;
      case ReadResult::Failed:
        return false;
      case ReadResult::Nothing:
        break;  // read on
    }
  }
}

// True when the next byte is a line feed. Reads on when the buffer is empty, but
// never sets at_end_of_file: the line before is not the input's last for that.
static bool next_is_line_feed(TextInput& input) {
  while (input.start == input.end) {
    if (input.failed || input.source_exhausted || read_chunk(input) == ReadResult::Failed) {
      return false;
    }
  }
  return input.buffer[input.start] == line_feed;
}

char* text_input_read_line(TextInput& input, char* line, std::size_t limit, LineText* text) {
  if (input.descriptor < 0 || input.buffer == nullptr || limit < 2) return nullptr;
  std::size_t room = limit - 1;
  std::size_t copied = 0;
  std::size_t first_nul = room;  // in line; room means none seen yet
  bool line_feed_read = false;
  while (copied < room) {
    if (input.start == input.end && !refill(input)) break;
    std::size_t available = input.end - input.start;
    if (available > room - copied) available = room - copied;
    const unsigned char* from = input.buffer + input.start;
    auto* feed = static_cast<const unsigned char*>(std::memchr(from, line_feed, available));
    std::size_t take = feed == nullptr ? available : static_cast<std::size_t>(feed - from) + 1;
    std::memcpy(line + copied, from, take);
    if (first_nul == room) {
      auto* nul = static_cast<const unsigned char*>(std::memchr(from, '\0', take));
      if (nul != nullptr) first_nul = copied + static_cast<std::size_t>(nul - from);
    }
    input.start += take;
    copied += take;
    if (feed != nullptr) {
      line_feed_read = true;
      break;
    }
  }
  // A CR that fills the limit is read with its LF, when one follows: the pair
  // counts as one line feed. line has room for it, at line[room].
  if (!line_feed_read && copied == room && line[copied - 1] == '\r' && next_is_line_feed(input)) {
    line[copied++] = '\n';
    ++input.start;
    line_feed_read = true;
  }
  if (input.failed || copied == 0) return nullptr;
  if (line_feed_read && copied >= 2 && line[copied - 2] == '\r') {  // CR LF reads as LF
    line[copied - 2] = '\n';
    --copied;
  }
  line[copied] = '\0';
  if (text != nullptr) {
    // The line feed is the last byte read, so a NUL anywhere comes before it.
    bool has_nul = first_nul < copied;
    text->length = has_nul ? first_nul : copied;
    text->ends_with_line_feed = line_feed_read && !has_nul;
  }
  return line;
}

BufferedText text_input_buffered(const TextInput& input) {
  return {input.buffer + input.start, input.end - input.start, input.capacity - input.start};
}

void text_input_skip(TextInput& input, std::size_t count) { input.start += count; }

unsigned long long text_input_offset(const TextInput& input) {
  return input.raw_bytes_read - (input.end - input.start) - (input.held_byte >= 0 ? 1 : 0);
}

bool text_input_at_end(const TextInput& input) { return input.at_end_of_file; }

void text_input_close(TextInput& input) {
  if (input.descriptor >= 0) close_descriptor(input.descriptor);
  input.descriptor = -1;
}

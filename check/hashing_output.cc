// The check's output unit in place of platform/binary_output.cc: the same
// interface, but a destination's bytes are hashed and compared with the reader's
// decoding of its part as they arrive, and never written. The destination itself
// is created, empty, exclusively and in the current folder, as the program creates
// it, so that existing names and names this system refuses behave the same.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check/program_run.h"
#include "driver/line_source.h"
#include "platform/binary_output.h"
#include "platform/descriptors.h"

// The destination open now; at most one is.
static GChecksum* checksum = nullptr;
static PartDecoder* decoder = nullptr;
static const unsigned char* reader_bytes = nullptr;  // what the decoder gave, not yet compared
static std::size_t reader_left = 0;
static std::uint64_t written = 0;
static std::uint64_t first_difference = UINT64_MAX;

// The leaf part whose header block holds the line that ends just before offset.
static int part_at(std::uint64_t offset) {
  if (child_context.parts == nullptr || offset == 0) return -1;
  const auto& parts = *child_context.parts;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (parts[index].headers_begin < offset && offset - 1 < parts[index].content_begin) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

CreateResult binary_output_create_new(BinaryOutput& output, const char* path) {
  int descriptor = create_descriptor_exclusively(path);
  int error = errno;
  EventRecord record{};
  record.kind = EventKind::Create;
  record.offset = input_offset();
  record.reader_part = part_at(record.offset);
  record.create_result = descriptor >= 0 ? 0 : error == EEXIST ? 1 : 2;
  record.error = descriptor >= 0 ? 0 : error;
  record.name_length = static_cast<std::uint32_t>(std::strlen(path));
  write_event(record, path);
  if (descriptor < 0) {
    errno = error;
    return error == EEXIST ? CreateResult::AlreadyExists : CreateResult::Failed;
  }
  output = BinaryOutput{};
  output.descriptor = descriptor;
  checksum = g_checksum_new(G_CHECKSUM_SHA256);
  written = 0;
  first_difference = UINT64_MAX;
  reader_left = 0;
  decoder =
      record.reader_part >= 0
          ? part_decoder_new(child_context.message_descriptor,
                             (*child_context.parts)[static_cast<std::size_t>(record.reader_part)])
          : nullptr;
  return CreateResult::Created;
}

bool binary_output_set_buffer(BinaryOutput& output, unsigned char* buffer, std::size_t size) {
  if (output.descriptor < 0 || buffer == nullptr || size == 0) return false;
  output.buffer = buffer;
  output.capacity = size;
  return true;
}

// Hashes count bytes and compares them with the reader's next bytes.
static void take(const unsigned char* bytes, std::size_t count) {
  g_checksum_update(checksum, bytes, static_cast<gssize>(count));
  std::size_t done = 0;
  while (first_difference == UINT64_MAX && done < count) {
    if (reader_left == 0) {
      reader_left = decoder != nullptr ? part_decoder_read(decoder, &reader_bytes) : 0;
      if (reader_left == 0) {  // the reader's bytes end here
        first_difference = written + done;
        break;
      }
    }
    std::size_t span = count - done < reader_left ? count - done : reader_left;
    if (std::memcmp(bytes + done, reader_bytes, span) != 0) {
      std::size_t at = 0;
      while (bytes[done + at] == reader_bytes[at]) ++at;
      first_difference = written + done + at;
    }
    reader_bytes += span;
    reader_left -= span;
    done += span;
  }
  written += count;
}

static void flush(BinaryOutput& output) {
  if (output.used > 0) take(output.buffer, output.used);
  output.used = 0;
}

std::size_t binary_output_write(BinaryOutput& output, const void* data, std::size_t count) {
  if (output.descriptor < 0) {
    errno = EBADF;
    return 0;
  }
  flush(output);
  take(static_cast<const unsigned char*>(data), count);
  return count;
}

// As the program's: room 0 while the buffer is full, so that the program's code
// takes the same path here as in the program.
FreeSpace binary_output_free_space(BinaryOutput& output) {
  return {output.buffer + output.used, output.capacity - output.used};
}

void binary_output_commit(BinaryOutput& output, std::size_t count) { output.used += count; }

bool binary_output_close(BinaryOutput& output) {
  if (output.descriptor < 0) {
    errno = EBADF;
    return false;
  }
  flush(output);
  close(output.descriptor);
  output.descriptor = -1;
  EventRecord record{};
  record.kind = EventKind::Close;
  record.size = written;
  record.first_difference = first_difference;
  std::snprintf(record.sha256, sizeof record.sha256, "%s", g_checksum_get_string(checksum));
  write_event(record);
  g_checksum_free(checksum);
  checksum = nullptr;
  if (decoder != nullptr) part_decoder_free(decoder);
  decoder = nullptr;
  return true;
}

bool binary_output_is_open(const BinaryOutput& output) { return output.descriptor >= 0; }

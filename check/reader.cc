// The reader's side of the check: GMime parses the message from its file, keeping
// the bodies in the file (a persistent stream), so that memory stays flat however
// large an attachment is; each attachment is then decoded in steps and hashed.
#include "check/reader.h"

#include <gmime/gmime.h>
#include <unistd.h>

#include <array>
#include <cstring>

// Finds the leaf parts of a message and hashes what its attachments decode to. read_message has
// parse_range build GMime's object tree, which walk_object descends, and add_leaf appends one
// ReaderPart per leaf to the message shared through Walk. A plain text leaf may add uuencoded
// parts after it, and a message/partial leaf sends its own body back through parse_range. Only
// offsets into the file are kept, so PartDecoder can read the bodies again after the tree is
// freed. reader_start has to run before any of this and reader_end after it.
void reader_start() { g_mime_init(); }

void reader_end() { g_mime_shutdown(); }

static constexpr std::size_t chunk_size = 65536;

// Only A to Z change, whatever the locale, so other bytes stay as they are; null gives an empty
// string.
static std::string lower_case(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One decoding in progress. The bytes that part_decoder_read hands out lie in raw or out, so they
// last only until the next read or the free. The descriptor is borrowed and is not closed here.
struct PartDecoder {
  int descriptor;
  std::uint64_t at;   // next raw byte to read
  std::uint64_t end;  // one past the last raw byte
  bool decodes;       // false: the body is taken as it is
  GMimeEncoding state;
  std::array<unsigned char, chunk_size> raw;
  std::array<unsigned char, chunk_size * 2 + 64> out;
};

PartDecoder* part_decoder_new(int descriptor, const ReaderPart& part) {
  auto* decoder = new PartDecoder;
  decoder->descriptor = descriptor;
  decoder->at = part.content_begin;
  decoder->end = part.content_end;
  GMimeContentEncoding encoding = g_mime_content_encoding_from_string(part.encoding.c_str());
  // Other encodings, such as 7bit or an unknown name, leave decodes false: the raw bytes are
  // passed on and state is never used.
  decoder->decodes = encoding == GMIME_CONTENT_ENCODING_BASE64 ||
                     encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
                     encoding == GMIME_CONTENT_ENCODING_UUENCODE;
  if (decoder->decodes) g_mime_encoding_init_decode(&decoder->state, encoding);
  // The range of a uuencoded part starts after its "begin" line.
  if (encoding == GMIME_CONTENT_ENCODING_UUENCODE)
    decoder->state.state |= GMIME_UUDECODE_STATE_BEGIN;
  return decoder;
}

// Returns the count of bytes and points bytes at them; 0 means the end. A body of 70000 bytes is
// read as 65536 and then 4464. pread leaves the descriptor's own position alone.
std::size_t part_decoder_read(PartDecoder* decoder, const unsigned char** bytes) {
  while (decoder->at < decoder->end) {
    std::uint64_t left = decoder->end - decoder->at;
    std::size_t want = left < chunk_size ? static_cast<std::size_t>(left) : chunk_size;
    ssize_t got =
        pread(decoder->descriptor, decoder->raw.data(), want, static_cast<off_t>(decoder->at));
    if (got <= 0) {
      // A failed read or an early end of file ends the raw bytes, but what the decoder still holds
      // is flushed below.
      decoder->at = decoder->end;
      break;
    }
    decoder->at += static_cast<std::uint64_t>(got);
    if (!decoder->decodes) {
      *bytes = decoder->raw.data();
      return static_cast<std::size_t>(got);
    }
    std::size_t made = g_mime_encoding_step(
        &decoder->state, reinterpret_cast<const char*>(decoder->raw.data()),
        static_cast<std::size_t>(got), reinterpret_cast<char*>(decoder->out.data()));
    // A chunk may decode to nothing, as one of line breaks alone does; returning 0 for it would
    // end the part early, so the loop reads on.
    if (made > 0) {
      *bytes = decoder->out.data();
      return made;
    }
  }
  if (decoder->decodes) {
    std::size_t made =
        g_mime_encoding_flush(&decoder->state, "", 0, reinterpret_cast<char*>(decoder->out.data()));
    // With at already at end, the next call skips both blocks and returns 0.
    decoder->decodes = false;  // flushed once
    if (made > 0) {
      *bytes = decoder->out.data();
      return made;
    }
  }
  return 0;
}

void part_decoder_free(PartDecoder* decoder) { delete decoder; }

// The size and SHA-256 of the reader's decoding of part.
static void hash_decoding(int descriptor, ReaderPart& part) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  PartDecoder* decoder = part_decoder_new(descriptor, part);
  const unsigned char* bytes = nullptr;
  std::size_t count;
  while ((count = part_decoder_read(decoder, &bytes)) > 0) {
    g_checksum_update(checksum, bytes, static_cast<gssize>(count));
    part.decoded_size += count;
  }
  part_decoder_free(decoder);
  // The string belongs to the checksum, so it is copied before the checksum is freed.
  part.decoded_sha256 = g_checksum_get_string(checksum);
  g_checksum_free(checksum);
}

// What the walk carries down: the message being filled, and the file's size, which stands in for
// the end of a body whose stream has no upper bound.
struct Walk {
  ReaderMessage& message;
  std::uint64_t file_size;
  int descriptor;
};

// Files uuencoded inside a text part: a "begin MODE NAME" line, the encoded lines,
// an "end" line. A reader shows them as attachments; each becomes a part of its
// own, numbered after the text part.
static void add_uuencoded(Walk& walk, const std::string& text_path, std::uint64_t begin,
                          std::uint64_t end) {
  static char chunk[65536];
  std::string line;
  std::uint64_t line_start = begin, at = begin;
  // Points into message.parts, which may move when it grows. It stays valid because a part is
  // pushed only while this is null, and nothing else pushes during the scan.
  ReaderPart* open = nullptr;
  int found = 0;
  auto take_line = [&](std::uint64_t next_start) {
    while (!line.empty() && (line.back() == '\r')) line.pop_back();
    if (open == nullptr && line.compare(0, 6, "begin ") == 0 && line.size() > 10) {
      std::size_t blank = line.find(' ', 6);
      // The mode starts at index 6, so a blank at 9 or 10 means three or four octal digits. In
      // "begin 644 a.bin" the blank is at 9 and the name starts at 10.
      bool mode = blank != std::string::npos && blank >= 9 && blank <= 10;
      for (std::size_t index = 6; mode && index < blank; ++index) {
        mode = line[index] >= '0' && line[index] <= '7';
      }
      if (mode && blank + 1 < line.size()) {
        ReaderPart part;
        part.mime_path = text_path + ".uu" + std::to_string(++found);
        part.content_type = "application/octet-stream";
        part.encoding = "uuencode";
        part.in_text = true;
        part.reader_name = line.substr(blank + 1);
        part.attachment = true;
        // Such a file has no headers of its own, so its "begin" line stands for them.
        part.headers_begin = part.type_offset = line_start;
        // The body starts empty just after the "begin" line and grows by each line taken. The
        // "end" line is left out; without one, the body runs to the last line taken.
        part.content_begin = part.content_end = next_start;
        walk.message.parts.push_back(std::move(part));
        open = &walk.message.parts.back();
      }
    } else if (open != nullptr) {
      if (line == "end") {
        open = nullptr;
      } else {
        open->content_end = next_start;
      }
    }
    line.clear();
    line_start = next_start;
  };
  while (at < end) {
    std::uint64_t left = end - at;
    ssize_t got = pread(walk.descriptor, chunk, left < sizeof chunk ? left : sizeof chunk,
                        static_cast<off_t>(at));
    if (got <= 0) break;
    for (ssize_t index = 0; index < got; ++index) {
      if (chunk[index] == '\n') {
        take_line(at + static_cast<std::uint64_t>(index) + 1);
      } else if (line.size() < 1024) {
        // Only the first 1024 bytes of a line are kept, which bounds memory. Offsets are counted
        // from the file position and not from line, so a longer line does not shift them.
        line.push_back(chunk[index]);
      }
    }
    at += static_cast<std::uint64_t>(got);
  }
}

static void add_leaf(Walk& walk, GMimeObject* object, const std::string& path) {
  ReaderPart part;
  part.mime_path = path;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  gchar* mime_type = type != nullptr ? g_mime_content_type_get_mime_type(type) : nullptr;
  // A part without a type counts as text/plain, which also opens its body to the search for
  // uuencoded files.
  part.content_type = lower_case(mime_type != nullptr ? mime_type : "text/plain");
  g_free(mime_type);
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  int count = headers != nullptr ? g_mime_header_list_get_count(headers) : 0;
  bool first = true;
  int type_index = -1, encoding_index = -1;
  for (int index = 0; index < count; ++index) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, index);
    gint64 offset = g_mime_header_get_offset(header);
    // The lowest offset wins, whatever the order of the list; a header with a negative offset has
    // no place in the file and is passed over.
    if (offset >= 0 && (first || static_cast<std::uint64_t>(offset) < part.headers_begin)) {
      part.headers_begin = static_cast<std::uint64_t>(offset);
      first = false;
    }
    const char* name = g_mime_header_get_raw_name(header);
    if (name == nullptr) continue;
    // With repeated headers the first one counts, here and for the encoding below.
    if (g_ascii_strcasecmp(name, "Content-Type") == 0 && type_index < 0) {
      type_index = index;
      part.type_header_name = name;
      const char* raw = g_mime_header_get_raw_value(header);
      // The raw value keeps its closing line break, so only text after the first break means
      // folding: "text/plain;\n name=a\n" is folded, "text/plain\n" is not.
      part.type_folded =
          raw != nullptr && std::strchr(raw, '\n') != nullptr && std::strchr(raw, '\n')[1] != '\0';
      const char* value = g_mime_header_get_value(header);
      part.type_as_written = value != nullptr ? value : "";
      if (offset >= 0) part.type_offset = static_cast<std::uint64_t>(offset);
    } else if (g_ascii_strcasecmp(name, "Content-Transfer-Encoding") == 0 && encoding_index < 0) {
      encoding_index = index;
    }
  }
  if (type_index < 0) part.type_offset = part.headers_begin;
  // Without a Content-Type, type_index is -1 and the result is false.
  part.encoding_before_type = encoding_index >= 0 && type_index > encoding_index;
  if (GMIME_IS_PART(object)) {
    GMimePart* leaf = GMIME_PART(object);
    GMimeContentEncoding encoding = g_mime_part_get_content_encoding(leaf);
    const char* written = g_mime_object_get_header(object, "Content-Transfer-Encoding");
    // GMime gives the default for a missing or unknown encoding: a missing one becomes "7bit", an
    // unknown one keeps its written name in lower case.
    if (encoding == GMIME_CONTENT_ENCODING_DEFAULT) {
      part.encoding = written != nullptr ? lower_case(written) : "7bit";
    } else {
      part.encoding = g_mime_content_encoding_to_string(encoding);
    }
    part.base64 = encoding == GMIME_CONTENT_ENCODING_BASE64;
    const char* file_name = g_mime_part_get_filename(leaf);
    if (file_name != nullptr) {
      part.reader_name = file_name;
    } else if (type_index >= 0) {
      // A type GMime cannot parse ("application-x-gzip") loses its parameters
      // with it; a reader still shows the name they give.
      std::size_t semicolon = part.type_as_written.find(';');
      if (semicolon != std::string::npos) {
        GMimeParamList* parameters =
            g_mime_param_list_parse(nullptr, part.type_as_written.c_str() + semicolon + 1);
        GMimeParam* name =
            parameters != nullptr ? g_mime_param_list_get_parameter(parameters, "name") : nullptr;
        if (name != nullptr && g_mime_param_get_value(name) != nullptr) {
          // The name belongs to the parameter list, so it is copied before the list is released.
          part.reader_name = g_mime_param_get_value(name);
        }
        if (parameters != nullptr) g_object_unref(parameters);
      }
    }
    // A name alone is enough. Without one, a base64 image/png is an attachment, but a base64
    // text/html is not.
    part.attachment =
        !part.reader_name.empty() || (part.base64 && part.content_type.compare(0, 5, "text/") != 0);
    GMimeDataWrapper* content = g_mime_part_get_content(leaf);
    GMimeStream* stream = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (stream != nullptr) {
      // These bounds are offsets in the file because the parser keeps its stream persistent. A
      // part without content keeps 0 for both, an empty range.
      part.content_begin = static_cast<std::uint64_t>(stream->bound_start);
      part.content_end =
          stream->bound_end < 0 ? walk.file_size : static_cast<std::uint64_t>(stream->bound_end);
    }
  }
  // The search for uuencoded files reads raw bytes of the file, so it suits only bodies stored
  // without a transfer encoding.
  bool plain_text =
      part.content_type.compare(0, 5, "text/") == 0 && !part.attachment &&
      (part.encoding == "7bit" || part.encoding == "8bit" || part.encoding == "binary");
  // Copied out because part is moved from next, and because add_uuencoded may make the vector
  // move.
  std::uint64_t begin = part.content_begin, end = part.content_end;
  std::string path_of_text = part.mime_path;
  walk.message.parts.push_back(std::move(part));
  if (plain_text) add_uuencoded(walk, path_of_text, begin, end);
}

static void parse_range(Walk& walk, int descriptor, std::uint64_t begin, std::uint64_t end,
                        const std::string& path);

// Multiparts and attached messages get no entry of their own, only their leaves do. Children of
// the outermost multipart are "1", "2"; those of a multipart at "2" are "2.1", "2.2".
static void walk_object(Walk& walk, GMimeObject* object, const std::string& path) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(multipart);
    for (int index = 0; index < count; ++index) {
      std::string child = (path.empty() ? "" : path + ".") + std::to_string(index + 1);
      walk_object(walk, g_mime_multipart_get_part(multipart, index), child);
    }
    return;
  }
  std::string here = path.empty() ? "1" : path;
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    GMimeObject* body = inner != nullptr ? g_mime_message_get_mime_part(inner) : nullptr;
    if (body == nullptr) return;
    // A multipart body numbers its children itself, so for a message at "2" both a single body and
    // the first child of a multipart become "2.1".
    walk_object(walk, body, GMIME_IS_MULTIPART(body) ? here : here + ".1");
    return;
  }
  add_leaf(walk, object, here);
  // A fragment of a message (message/partial) begins, in its first fragment, with
  // the headers of the message it is part of: the reader shows what that holds.
  if (GMIME_IS_MESSAGE_PARTIAL(object)) {
    // The leaf just added is still last, since a message/partial is not text and so adds no
    // uuencoded parts. The reference may dangle once parse_range pushes parts, so it serves only
    // to pass the two offsets by value.
    const ReaderPart& fragment = walk.message.parts.back();
    if (fragment.content_end > fragment.content_begin) {
      parse_range(walk, walk.descriptor, fragment.content_begin, fragment.content_end, here + ".1");
    }
  }
}

// Parses the bytes [begin, end) of the file as a message and walks it; offsets stay
// those of the file.
static void parse_range(Walk& walk, int descriptor, std::uint64_t begin, std::uint64_t end,
                        const std::string& path) {
  // The stream closes its descriptor when it is freed; the duplicate keeps the caller's open for
  // the decoding that follows. If dup fails, no parts are added.
  int own = dup(descriptor);
  if (own < 0) return;
  GMimeStream* stream =
      g_mime_stream_fs_new_with_bounds(own, static_cast<gint64>(begin), static_cast<gint64>(end));
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  // Without this the bodies would be copied into memory, and the stream bounds that add_leaf reads
  // would no longer be offsets in the file.
  g_mime_parser_set_persist_stream(parser, TRUE);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
  if (parsed != nullptr) {
    // Only the outermost message has an empty path, so the headers inside a fragment do not supply
    // the id.
    if (walk.message.message_id.empty() && path.empty()) {
      const char* id = g_mime_message_get_message_id(parsed);
      walk.message.message_id = id != nullptr ? id : "";
    }
    GMimeObject* body = g_mime_message_get_mime_part(parsed);
    // The walk has to end before parsed is released, which frees the objects it visits.
    if (body != nullptr) walk_object(walk, body, path);
    g_object_unref(parsed);
  }
  g_object_unref(parser);
  g_object_unref(stream);
}

// Lines of blanks alone before the first header, which a reader passes over: the
// offset of the first other line.
static std::uint64_t leading_blank_lines(int descriptor) {
  // For " \n\t\nFrom: a" skip becomes 2, then 4, and the F stops the scan: 4 is returned. Only the
  // first 4096 bytes are looked at, and a failed read gives 0.
  char start[4096];
  ssize_t got = pread(descriptor, start, sizeof start, 0);
  std::uint64_t skip = 0;
  for (ssize_t at = 0; at < got; ++at) {
    if (start[at] == '\n') {
      skip = static_cast<std::uint64_t>(at) + 1;
    } else if (start[at] != ' ' && start[at] != '\t' && start[at] != '\r') {
      break;
    }
  }
  // Only a line that holds blanks: an empty first line ends an empty header.
  return skip > 0 && start[0] != '\n' && start[0] != '\r' ? skip : 0;
}

bool read_message(int descriptor, ReaderMessage& message) {
  off_t size = lseek(descriptor, 0, SEEK_END);
  Walk walk{message, size > 0 ? static_cast<std::uint64_t>(size) : 0, descriptor};
  parse_range(walk, descriptor, leading_blank_lines(descriptor), walk.file_size, "");
  // Hashing waits until the list is complete. Parts that are not attachments keep size 0 and an
  // empty hash.
  for (ReaderPart& part : message.parts) {
    if (part.attachment) hash_decoding(descriptor, part);
  }
  return !message.parts.empty();
}

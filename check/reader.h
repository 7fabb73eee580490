// The reader's view of a message: every leaf part that GMime finds, with where its
// headers and its body lie in the file, and the attachments among them with the
// name a mail reader shows and the size and SHA-256 of its decoding.
// Tested by tests/check_cases.py.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReaderPart {
  std::string mime_path;         // "1.2.1"; "1" for a message of one part
  std::string content_type;      // "application/pdf", lower case
  std::string type_as_written;   // the Content-Type header's value, unfolded
  std::string type_header_name;  // the Content-Type header's name as written, or ""
  bool type_folded = false;      // its value goes on over more than one line
  bool encoding_before_type = false;
  std::string encoding;  // "base64", "quoted-printable", "7bit", ...
  bool base64 = false;
  std::string reader_name;          // UTF-8, as the reader shows it; "" without one
  bool attachment = false;          // a part a mail reader shows as an attachment
  bool in_text = false;             // a file uuencoded inside a text part
  std::uint64_t headers_begin = 0;  // offset of its first header line
  std::uint64_t type_offset = 0;    // offset of its Content-Type line (headers_begin without)
  std::uint64_t content_begin = 0;  // offset of the first byte of its body
  std::uint64_t content_end = 0;    // one past its last
  // The reader's decoding, for attachments.
  std::uint64_t decoded_size = 0;
  std::string decoded_sha256;
};

struct ReaderMessage {
  std::string message_id;
  std::vector<ReaderPart> parts;  // leaf parts, in the order of the file
};

// Starts and ends GMime, once per process.
void reader_start();
void reader_end();

// Parses the message in the regular file open on descriptor (which stays open)
// and decodes its attachments. False when GMime finds no message.
bool read_message(int descriptor, ReaderMessage& message);

// Decodes raw, in the transfer encoding of part, in steps: the reader's bytes of
// the part. Used to compare with the program's bytes as they arrive.
struct PartDecoder;
PartDecoder* part_decoder_new(int descriptor, const ReaderPart& part);
// Up to the next chunk of the decoding; empty at the end.
std::size_t part_decoder_read(PartDecoder* decoder, const unsigned char** bytes);
void part_decoder_free(PartDecoder* decoder);

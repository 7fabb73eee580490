// Text-mode input stream over a file descriptor (POSIX's, or the Windows C
// runtime's, read in binary mode) and a caller-supplied buffer.
// Reads as text: CR LF arrives as LF (also across refills), a lone CR is ordinary,
// byte 26 is dropped as the last byte of a regular file and ends the input on a
// pipe, terminal or other device. Tested by text_input_test.cc.
#pragma once

#include <cstddef>

struct TextInput {
  int descriptor = -1;
  bool regular_file = false;  // byte 26 rules differ for files and devices
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t start = 0;                  // next byte to hand out
  std::size_t end = 0;                    // one past the last translated byte
  int held_byte = -1;                     // a 26 that ended the last chunk of a file, or -1
  bool source_exhausted = false;          // no more raw reads: the data ended, or a device sent 26
  bool at_end_of_file = false;            // set when a read finds no more data to hand out
  bool failed = false;                    // a read failed; errno tells why
  unsigned long long raw_bytes_read = 0;  // every byte the reads returned
};

// Opens path for reading as text. Returns false, with errno set, when it cannot.
bool text_input_open(TextInput& input, const char* path);

// Makes input read standard input as text.
void text_input_use_standard_input(TextInput& input);

// Attaches a caller-owned buffer, before the first read; reading needs one.
// Refuses (false) on a closed stream or a buffer of fewer than 2 bytes.
bool text_input_set_buffer(TextInput& input, unsigned char* buffer, std::size_t size);

// A line read as a text: up to its first NUL (all of it when it holds none).
struct LineText {
  std::size_t length = 0;
  bool ends_with_line_feed = false;
};

// Reads at most limit - 1 bytes into line, stopping after a line feed, and ends
// them with a NUL. Returns line, or nullptr when nothing was read (end of input)
// or a read failed. When text is given, it receives what the line holds as a text.
// Bytes of line after the NUL, up to limit, may be overwritten.
char* text_input_read_line(TextInput& input, char* line, std::size_t limit,
                           LineText* text = nullptr);

// The bytes buffered and not yet read, as they were sent: lines may end in CR LF,
// the last may be cut off by the end of the buffer, and a NUL is data. readable
// bytes from bytes may be read, stale ones past size included.
struct BufferedText {
  const unsigned char* bytes;
  std::size_t size;
  std::size_t readable;
};
BufferedText text_input_buffered(const TextInput& input);

// Marks the first count buffered bytes as read: whole lines.
void text_input_skip(TextInput& input, std::size_t count);

// The offset in a regular file of the next byte a read hands out: the bytes read
// less those still buffered or held back.
unsigned long long text_input_offset(const TextInput& input);

// True once a read has found no more data.
bool text_input_at_end(const TextInput& input);

// Closes the descriptor (also standard input's). Safe to call on a closed stream.
void text_input_close(TextInput& input);

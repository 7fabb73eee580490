// Everything the program writes: the destination file of the current attachment
// and every console line. Each message is printed here, and only here; a fatal one
// flushes and closes the open destination and ends the process with status 3.
// Tested end to end and by body_decoder_test.cc.
#pragma once

#include <cstddef>

// Creates the destination name, exclusively, with its output buffer, and starts
// its console line with "Writing file NAME -- ". An existing entry of that name, or
// a file that cannot be created, is fatal; so is a name that holds a direction
// override (holds_direction_override), refused before anything is created.
void open_destination(const char* name);

// Appends count bytes to the destination; a short write is fatal.
void write_destination(const unsigned char* bytes, std::size_t count);

// The free room of the destination's buffer, for a decoder that writes there
// directly; commit_destination(count) then appends the count bytes written. The
// file itself is written only when write_destination finds the buffer full and
// when the destination is closed.
struct DestinationSpace {
  unsigned char* bytes;
  std::size_t room;
};
DestinationSpace destination_space();
void commit_destination(std::size_t count);

// Closes the destination and finishes its console line with "File complete".
void complete_destination();

// Closes and deletes the destination and finishes its console line with
// "Abandoning file NAME -- not BASE64/MIME".
void abandon_destination();

// Closes the destination if it is still open (at the end of the input: its
// console line stays unfinished). A failure to write its last bytes is fatal.
void close_open_destination();

// Fatal at start: /dev/null (NUL on Windows), which fills a closed standard
// descriptor, cannot be opened; errno says why. Nothing has been read or created.
[[noreturn]] void fatal_null_device_unopenable();

// Fatal conditions of the input side, each with its message.
[[noreturn]] void fatal_source_unopenable(const char* path);
[[noreturn]] void fatal_input_buffer_refused();
[[noreturn]] void fatal_read_failed();
[[noreturn]] void fatal_line_too_long();
[[noreturn]] void fatal_internal_logic_error(int state);

// Checks, at the end of the input, that every console line reached standard
// output; a failure is fatal.
void finish_console();

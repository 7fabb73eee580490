#include "driver/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/shared_state.h"
#include "driver/terminal_text.h"
#include "platform/binary_output.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal_locale.h"

// The destination; at most one is open at a time.
static BinaryOutput output_stream;
static unsigned char output_buffer[stream_buffer_size];

// The destination's name; set when it is created, kept until the next one. It is
// cut from one line, so it always fits.
static char file_name[line_buffer_size];

// Set once a failure to write standard output has been reported, so that the
// process end does not report it again.
static bool standard_output_failed = false;

// --- Console ---------------------------------------------------------------

// Says on standard error why standard output refused what was printed; call it
// straight after the call that failed.
static void report_standard_output_failure() {
  explain_standard_output_failure();
  std::perror("Error writing standard output");
}

// Ends the process with status 3 after a fatal message: the open destination keeps
// what was decoded into it (a failure to write its last bytes can no longer be
// reported), and the console lines are flushed.
[[noreturn]] static void end_fatally() {
  if (binary_output_is_open(output_stream)) binary_output_close(output_stream);
  if (!standard_output_failed && std::fflush(stdout) != 0) report_standard_output_failure();
  exit_process(3);
}

// Standard output refused a console line: report it on standard error and stop.
[[noreturn]] static void fatal_standard_output() {
  report_standard_output_failure();
  standard_output_failed = true;
  end_fatally();
}

// Checks the console after each print. errno still tells the write's failure: the
// print that set the error indicator is the last call made.
static void check_console() {
  if (std::ferror(stdout) && !standard_output_failed) fatal_standard_output();
}

// Prints name: on a terminal the name as the file system holds it, where only
// printable ASCII and valid UTF-8 of printable code points go out as they are,
// every other byte (C0 and C1 controls, DEL, bytes of no valid sequence) shows as
// "?", and a character that reorders or breaks the text (a bidirectional control,
// a line or paragraph separator) as one "?", so that a hostile name cannot move
// the cursor, retitle the window, fake a line or pass for another name. A
// terminal that does not show UTF-8 gets the printable ASCII alone and "?" for
// every other byte, as ls shows names there: it would take the bytes of UTF-8
// for characters of their own, 0x9B as CSI. Elsewhere the bytes go out as they
// are, for scripts that read the list.
static void print_name(const char* name) {
  if (!standard_output_is_terminal()) {
    std::fputs(name, stdout);
    return;
  }
  const bool utf8 = terminal_takes_utf8();
  // What the terminal is sent, in one write for any name that fits; a character
  // is at most 4 bytes.
  static char shown[4 * line_buffer_size];
  std::size_t used = 0;
  const char* at = name_as_stored(name);
  while (*at != '\0') {
    if (used > sizeof shown - 4) {
      write_terminal_text(shown, used);
      used = 0;
    }
    std::size_t length = printable_character_length(at);
    if (!utf8 && length > 1) length = 0;
    if (length == 0) {
      shown[used++] = '?';
      at += utf8 ? hidden_character_length(at) : 1;
    } else {
      std::memcpy(shown + used, at, length);
      used += length;
      at += length;
    }
  }
  if (used > 0) write_terminal_text(shown, used);
}

// Prints format, whose one conversion is "%s", with name in its place.
static void print_with_name(const char* format, const char* name) {
  const char* conversion = std::strstr(format, "%s");
  std::fwrite(format, 1, static_cast<std::size_t>(conversion - format), stdout);
  print_name(name);
  std::fputs(conversion + 2, stdout);
  check_console();
}

// Prints message to standard output and ends the process with status 3.
[[noreturn]] static void fatal_error(const char* message) {
  std::fputs(message, stdout);
  end_fatally();
}

// The same for a message whose one conversion, "%s", stands for name.
[[noreturn]] static void fatal_with_name(const char* format, const char* name) {
  print_with_name(format, name);
  end_fatally();
}

// Prints text, a colon, a blank and the description of errno to standard error and
// ends the process with status 3.
[[noreturn]] static void fatal_system_error(const char* text) {
  std::perror(text);
  end_fatally();
}

// The same for a text whose one conversion, "%s", stands for name.
[[noreturn]] static void fatal_system_error_with_name(const char* format, const char* name) {
  static char text[line_buffer_size];
  const char* conversion = std::strstr(format, "%s");
  std::snprintf(text, sizeof text, "%.*s%s%s", static_cast<int>(conversion - format), format, name,
                conversion + 2);
  fatal_system_error(text);
}

void fatal_null_device_unopenable() {
  fatal_system_error_with_name("Error opening %s", null_device_name());
}

void fatal_source_unopenable(const char* path) {
  fatal_with_name("Can't open source file %s\n", path);
}

void fatal_input_buffer_refused() { fatal_error("Unable to set input buffer\n"); }

void fatal_read_failed() { fatal_system_error("Error reading from input file"); }

void fatal_line_too_long() { fatal_error("Too many characters per line in input\n"); }

void fatal_internal_logic_error(int state) {
  std::printf("Please report internal logic error # %d\n", state);
  end_fatally();
}

void finish_console() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal_standard_output();
}

// --- Destination -----------------------------------------------------------

[[noreturn]] static void fatal_write_failed() { fatal_system_error("Error in write!"); }

[[noreturn]] static void fatal_already_exists() {
  fatal_with_name("File %s already exists\n", file_name);
}

void open_destination(const char* name) {
  std::snprintf(file_name, sizeof file_name, "%s", name);
  // Refused before the create, as a name the system cannot hold is: nothing is
  // made, whatever entry of the name there is.
  if (holds_direction_override(file_name)) {
    fatal_with_name("Can't open destination %s\n", file_name);
  }
  // The exclusive create is the existence test too: it fails with EEXIST on any
  // entry of the name, a dangling link included, and the system reports that ahead
  // of any other reason the create would fail for (a read-only folder or file
  // system), so an existing entry is always reported as such.
  switch (binary_output_create_new(output_stream, file_name)) {
    case CreateResult::Created:
      break;
    case CreateResult::AlreadyExists:
      fatal_already_exists();
    case CreateResult::Failed:
      fatal_with_name("Can't open destination %s\n", file_name);
  }
  if (!binary_output_set_buffer(output_stream, output_buffer, sizeof output_buffer)) {
    fatal_error("Unable to set output buffer\n");
  }
  print_with_name("Writing file %s -- ", file_name);
  // Shown now, not when the line is finished: a long body takes a while, and a
  // report on standard error should follow the name it concerns.
  if (std::fflush(stdout) != 0) fatal_standard_output();
}

void write_destination(const unsigned char* bytes, std::size_t count) {
  if (binary_output_write(output_stream, bytes, count) < count) fatal_write_failed();
}

DestinationSpace destination_space() {
  FreeSpace space = binary_output_free_space(output_stream);
  return {space.bytes, space.room};
}

void commit_destination(std::size_t count) { binary_output_commit(output_stream, count); }

void close_open_destination() {
  if (binary_output_is_open(output_stream) && !binary_output_close(output_stream)) {
    fatal_write_failed();
  }
}

void complete_destination() {
  close_open_destination();
  std::fputs("File complete\n", stdout);
  check_console();
}

void abandon_destination() {
  close_open_destination();
  delete_file(file_name);
  print_with_name("Abandoning file %s -- not BASE64/MIME\n", file_name);
}

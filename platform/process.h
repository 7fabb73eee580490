// The process's standard descriptors, standard output and its end.
#pragma once

#include <cstddef>

#ifdef B64EXTRACT_EXIT_RETURNS
#include <csetjmp>
#endif

// Makes sure descriptors 0, 1 and 2 are in use, so that no file opened later can
// take one of their numbers and receive what is printed to it. A closed one gets
// /dev/null opened in the other direction (standard input for writing, standard
// output and error for reading), so that it stays as unusable as it was: each use
// fails with EBADF. The file put in each slot is remembered for
// is_filled_standard_descriptor_file. Returns false, with errno set, when
// /dev/null cannot be opened. Call it first, before anything else is opened. On
// Windows a standard handle missing at start gets NUL the same way, and no path
// leads to a slot.
bool fill_closed_standard_descriptors();

// The name of the device that fill_closed_standard_descriptors opens, for its
// message: /dev/null, NUL on Windows.
const char* null_device_name();

// Makes argv[1] onwards the arguments as they were given, for run_extraction: on
// POSIX they are; on Windows the C runtime has made them narrow in the ANSI code
// page, a character outside it replaced by a look-alike or "?", so that a name
// may name no file or another one, and each becomes the UTF-8 form of its wide
// original (left as it is when that cannot be had). Call it once, at start.
void read_program_arguments(int argc, char** argv);

// True when descriptor is open on the very file (same device and inode) that
// fill_closed_standard_descriptors put in a closed slot: a path such as
// /dev/stdin then reached that slot, which was closed at start.
bool is_filled_standard_descriptor_file(int descriptor);

// Ignores SIGXFSZ, so that a write beyond the file size limit (ulimit -f) fails
// with EFBIG and is reported like any failed write, instead of ending the process
// with no message. Call it at start.
void ignore_file_size_signal();

// Gives standard output a static buffer, line-buffered on a terminal (unbuffered on
// a Windows console: that C library buffers lines fully) and fully buffered
// otherwise, so that the library does not allocate one. Call it before anything is
// printed.
void buffer_standard_output();

// True when standard output is a terminal (a console on Windows); asked once.
bool standard_output_is_terminal();

// Writes length bytes of valid UTF-8 text, which the console filter
// (driver/terminal_text.h) has let through, to standard output while it is a
// terminal: as they are on POSIX; on Windows as UTF-16 to the console in one
// write, after what standard output holds, so that it shows whatever the
// console's code page.
void write_terminal_text(const char* text, std::size_t length);

// Sets errno to say why the last write to standard output failed, where the C
// library's own errno does not: on Windows the C runtime gives EINVAL for every
// system error it has no value for, a pipe closed by its reader among them, and
// the system's error is translated instead. Nothing on POSIX. Call it straight
// after the call that failed.
void explain_standard_output_failure();

// Ends the process with status; the library's exit flushes and closes the
// standard streams.
[[noreturn]] void exit_process(int status);

#ifdef B64EXTRACT_EXIT_RETURNS
// Fuzz builds only, so that a harness can run the whole program many times in one
// process. While exit_return_point is set, exit_process flushes standard output as
// the exit would, stores status in exit_return_status and jumps to
// exit_return_point (with the value 1) instead of ending the process. The
// program's own code holds no objects with destructors, so nothing is skipped by
// the jump.
extern std::jmp_buf* exit_return_point;
extern int exit_return_status;
#endif

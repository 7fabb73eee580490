// The Windows side of process.h: the C runtime's standard descriptors, the
// program's arguments as given, and the console.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/windows/file_names.h"
#include "platform/windows/system_error.h"

static char standard_output_buffer[4096];
static constexpr const char* null_device = "NUL";

bool fill_closed_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    // -1: no handle; -2: the runtime found none at start (no console, say).
    if (_get_osfhandle(descriptor) >= 0) continue;
    // As on POSIX: NUL in the other direction, so that each use fails as it did.
    // The lower ones are in use by now, so _open takes this number, the lowest free.
    int direction = descriptor == 0 ? _O_WRONLY : _O_RDONLY;
    int opened = _open(null_device, direction | _O_BINARY);
    if (opened < 0) return false;
    if (opened != descriptor) {
      // The runtime marked the slot as taken: put NUL there by duplicating it.
      int placed = _dup2(opened, descriptor);
      _close(opened);
      if (placed != 0) return false;
    }
  }
  return true;
}

const char* null_device_name() { return null_device; }

// The arguments in UTF-8, one after another, each ended by its NUL: the whole
// command line holds fewer than wide_path_size UTF-16 units, of at most three
// bytes each.
static char argument_text[wide_path_size * 3];
static char narrow_argument[wide_path_size * 3];

void read_program_arguments(int argc, char** argv) {
  int count = 0;
  // The system's list, freed at once.
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return;
  std::size_t used = 0;
  for (int index = 1; index < argc && index < count; ++index) {
    // Only an argument that the runtime made of this wide one is replaced, in
    // case the two parsers of the command line disagree.
    int narrow = WideCharToMultiByte(CP_ACP, 0, arguments[index], -1, narrow_argument,
                                     sizeof narrow_argument, nullptr, nullptr);
    if (narrow <= 0 || std::strcmp(narrow_argument, argv[index]) != 0) continue;
    int made = WideCharToMultiByte(CP_UTF8, 0, arguments[index], -1, argument_text + used,
                                   static_cast<int>(sizeof argument_text - used), nullptr, nullptr);
    if (made <= 0) break;
    argv[index] = argument_text + used;
    used += static_cast<std::size_t>(made);
  }
  LocalFree(arguments);
}

bool is_filled_standard_descriptor_file(int) { return false; }  // no path leads to a slot

// Windows has no file size limit signal.
void ignore_file_size_signal() {}

static HANDLE console() { return reinterpret_cast<HANDLE>(_get_osfhandle(1)); }

bool standard_output_is_terminal() {
  // Asked once; -1 until then, as in the POSIX side.
  static int terminal = -1;
  if (terminal < 0) {
    DWORD mode;
    terminal = GetConsoleMode(console(), &mode) ? 1 : 0;
  }
  return terminal == 1;
}

void buffer_standard_output() {
  // This C library has no line buffering: _IOLBF buffers fully. A console gets
  // each print at once instead, as a terminal gets each line on POSIX.
  if (standard_output_is_terminal()) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdout, standard_output_buffer, _IOFBF, sizeof standard_output_buffer);
  }
}

// A name's text in UTF-16: a UTF-8 byte gives at most one unit.
static wchar_t console_text[4096];

void write_terminal_text(const char* text, std::size_t length) {
  if (std::fflush(stdout) != 0) return;  // the caller finds the error indicator set
  while (length > 0) {
    // A longer text goes in pieces that end between two characters.
    std::size_t piece = length;
    if (piece > sizeof console_text / sizeof console_text[0]) {
      piece = sizeof console_text / sizeof console_text[0];
      while (piece > 0 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80) --piece;
    }
    int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), console_text,
                                    sizeof console_text / sizeof console_text[0]);
    DWORD written = 0;
    if (units <= 0 ||
        !WriteConsoleW(console(), console_text, static_cast<DWORD>(units), &written, nullptr) ||
        written != static_cast<DWORD>(units)) {
      // A console that refuses: the bytes through the runtime, whose error shows there.
      std::fwrite(text, 1, length, stdout);
      return;
    }
    text += piece;
    length -= piece;
  }
}

void explain_standard_output_failure() {
  // The runtime's errno for a system error it has no value of its own for.
  if (errno == EINVAL) set_errno_from_last_error();
}

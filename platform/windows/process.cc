// The Windows side of process.h: the C runtime's standard descriptors and the
// console.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

static char standard_output_buffer[4096];

bool fill_closed_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    // -1: no handle; -2: the runtime found none at start (no console, say).
    if (_get_osfhandle(descriptor) >= 0) continue;
    // As on POSIX: NUL in the other direction, so that each use fails as it did.
    // The lower ones are in use by now, so _open takes this number, the lowest free.
    int direction = descriptor == 0 ? _O_WRONLY : _O_RDONLY;
    int opened = _open("NUL", direction | _O_BINARY);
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

// No path leads to a standard slot as /dev/stdin does on Linux.
bool is_filled_standard_descriptor_file(int) { return false; }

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

void write_terminal_text(const char* text, std::size_t length) {
  // One character: at most two UTF-16 units.
  wchar_t wide[2];
  int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, 2);
  DWORD written = 0;
  if (units > 0 && std::fflush(stdout) == 0 &&
      WriteConsoleW(console(), wide, static_cast<DWORD>(units), &written, nullptr) &&
      written == static_cast<DWORD>(units)) {
    return;
  }
  std::fwrite(text, 1, length, stdout);  // a console that refuses: its error shows there
}

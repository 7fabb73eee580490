// The Windows side of text_input.h: a named file opened by CreateFileW, or
// standard input, both read in binary mode; the text rules are the shared ones.
#include "platform/text_input.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/windows/file_names.h"

static wchar_t wide_path[wide_path_size];
static char narrow_argument[wide_path_size * 3];

static void attach_descriptor(TextInput& input, int descriptor) {
  input = TextInput{};
  input.descriptor = descriptor;
  // A disk file; a pipe, a console or a handle that cannot be asked is a device.
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  input.regular_file = GetFileType(handle) == FILE_TYPE_DISK;
}

// Copies into wide_path the program's first argument as it was given, in UTF-16,
// when path is that argument as the C runtime made it. The runtime's narrow form
// has the characters outside the ANSI code page replaced, so it may name no file
// or another one. CommandLineToArgvW's list is the system's, freed at once.
static bool first_argument_wide(const char* path) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return false;
  bool found = false;
  if (count >= 2 && std::wcslen(arguments[1]) < wide_path_size) {
    // The runtime's conversion: the ANSI code page, with its best-fit characters.
    int made = WideCharToMultiByte(CP_ACP, 0, arguments[1], -1, narrow_argument,
                                   sizeof narrow_argument, nullptr, nullptr);
    if (made > 0 && std::strcmp(narrow_argument, path) == 0) {
      std::wcscpy(wide_path, arguments[1]);
      found = true;
    }
  }
  LocalFree(arguments);
  return found;
}

bool text_input_open(TextInput& input, const char* path) {
  if (!first_argument_wide(path) && !wide_name(path, wide_path, wide_path_size)) {
    errno = ENOENT;
    return false;
  }
  HANDLE handle =
      CreateFileW(wide_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return false;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return false;
  }
  attach_descriptor(input, descriptor);
  return true;
}

void text_input_use_standard_input(TextInput& input) {
  // A failure leaves text mode, which only a handle that is not open has.
  _setmode(0, _O_BINARY);
  attach_descriptor(input, 0);
}

void text_input_close(TextInput& input) {
  if (input.descriptor >= 0) _close(input.descriptor);
  input.descriptor = -1;
}

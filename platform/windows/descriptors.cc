// The Windows side of descriptors.h: the C runtime's descriptors, every one in
// binary mode, read and written by the system's calls on their handles, so that
// nothing stops at a byte 26 or turns LF into CR LF, and each failure is
// described through system_error.h.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/windows/file_names.h"
#include "platform/windows/system_error.h"

static wchar_t wide_path[wide_path_size];

// Sets errno for a failed ReadFile or WriteFile. A handle not open in that
// direction (NUL opened for writing in a closed standard input's place) is
// refused as access denied, which POSIX and the C runtime call EBADF.
static void set_errno_from_transfer_error() {
  if (GetLastError() == ERROR_ACCESS_DENIED) {
    errno = EBADF;
  } else {
    set_errno_from_last_error();
  }
}

// A read or write takes a 32-bit count: a larger one is done a gigabyte at a time.
static DWORD chunk(std::size_t count) {
  constexpr std::size_t largest = std::size_t{1} << 30;
  return static_cast<DWORD>(count > largest ? largest : count);
}

static HANDLE handle_of(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

int open_descriptor_for_reading(const char* path) {
  if (!wide_name(path, wide_path, wide_path_size)) {
    errno = ENOENT;  // no UTF-16 name: no file can bear it
    return -1;
  }
  HANDLE handle =
      CreateFileW(wide_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return -1;
  }
  // Sets errno itself when the runtime has no descriptor left.
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) CloseHandle(handle);
  return descriptor;
}

int standard_input_descriptor() {
  // A failure leaves text mode, which only a handle that is not open has.
  _setmode(0, _O_BINARY);
  return 0;
}

bool is_regular_file(int descriptor) {
  // A handle that cannot be asked gives FILE_TYPE_UNKNOWN.
  return GetFileType(handle_of(descriptor)) == FILE_TYPE_DISK;
}

long long read_descriptor(int descriptor, unsigned char* bytes, std::size_t count) {
  DWORD got = 0;
  if (ReadFile(handle_of(descriptor), bytes, chunk(count), &got, nullptr)) return got;
  // The writer of a pipe closed its end: the end of the data, as on POSIX.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  set_errno_from_transfer_error();
  return -1;
}

long long write_descriptor(int descriptor, const unsigned char* bytes, std::size_t count) {
  DWORD wrote = 0;
  if (WriteFile(handle_of(descriptor), bytes, chunk(count), &wrote, nullptr)) return wrote;
  set_errno_from_transfer_error();
  return -1;
}

// The runtime's close sets errno from the system's error itself.
bool close_descriptor(int descriptor) { return _close(descriptor) == 0; }

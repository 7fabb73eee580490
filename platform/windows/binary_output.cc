// The Windows side of binary_output.h: the exclusive create, which refuses the
// names Windows would not create as given before it asks for anything, and marks
// each file it makes as come from the Internet.
#include "platform/binary_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>

#include "platform/windows/file_names.h"
#include "platform/windows/system_error.h"

static wchar_t wide[wide_path_size];
static wchar_t stream_name[wide_path_size];

// Gives the new file at wide, open as file, the Mark of the Web, as a mail client
// or a browser gives what it saves, so that Windows asks before it runs the file
// or opens it with its macros. A file system without streams (FAT, some shares)
// would refuse the stream, and Wine would make a file of its name instead: there
// the file is kept without it, and nothing is said.
static void mark_as_downloaded(HANDLE file) {
  // Every file is made in the current folder, so the volume is asked once, at
  // the first file: 1 when it has streams, 0 when not, -1 until then.
  static int named_streams = -1;
  if (named_streams < 0) {
    DWORD flags = 0;
    named_streams =
        GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_NAMED_STREAMS) != 0;
  }
  if (named_streams == 0 || !zone_identifier_stream_name(wide, stream_name, wide_path_size)) {
    return;
  }
  HANDLE stream = CreateFileW(stream_name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  bool whole =
      WriteFile(stream, zone_identifier_text, sizeof zone_identifier_text - 1, &wrote, nullptr) &&
      wrote == sizeof zone_identifier_text - 1;
  CloseHandle(stream);
  if (!whole) DeleteFileW(stream_name);  // half a mark would mark nothing
}

CreateResult binary_output_create_new(BinaryOutput& output, const char* path) {
  if (!wide_name(path, wide, sizeof wide / sizeof wide[0])) {
    errno = ENAMETOOLONG;
    return CreateResult::Failed;
  }
  // A device is never opened: nul.txt would swallow the attachment and CON write
  // it to the console. Windows itself says such an entry exists.
  if (is_device_name(wide)) return CreateResult::AlreadyExists;
  // The folder itself and the one above always exist.
  if (std::wcscmp(wide, L".") == 0 || std::wcscmp(wide, L"..") == 0) {
    return CreateResult::AlreadyExists;
  }
  // Windows drops a last dot or blank, so the file would not bear the name printed;
  // the system is not asked, and no errno of its describes the refusal.
  if (ends_in_dot_or_blank(wide)) {
    errno = EINVAL;
    return CreateResult::Failed;
  }
  // CREATE_NEW fails on any existing entry; FILE_FLAG_OPEN_REPARSE_POINT keeps it
  // from following a link or junction of that name.
  HANDLE handle =
      CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A folder of the name is refused with another code (access denied): any entry
    // that is there is reported as existing, as on POSIX.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES) {
      return CreateResult::AlreadyExists;
    }
    errno = errno_from_windows_error(error);
    return CreateResult::Failed;
  }
  mark_as_downloaded(handle);
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileW(wide);
    return CreateResult::Failed;
  }
  output = BinaryOutput{};
  output.descriptor = descriptor;
  return CreateResult::Created;
}

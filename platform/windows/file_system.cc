// The Windows side of file_system.h.
#include "platform/file_system.h"

#include <windows.h>

#include "platform/windows/file_names.h"

static wchar_t wide[wide_path_size];
// Each UTF-16 unit gives at most three bytes of UTF-8.
static char stored[wide_path_size * 3];

void delete_file(const char* name) {
  if (wide_name(name, wide, sizeof wide / sizeof wide[0])) DeleteFileW(wide);
}

const char* name_as_stored(const char* name) {
  if (!wide_name(name, wide, sizeof wide / sizeof wide[0])) return name;
  int made = WideCharToMultiByte(CP_UTF8, 0, wide, -1, stored, sizeof stored, nullptr, nullptr);
  return made > 0 ? stored : name;
}

// The Windows side of file_system.h.
#include "platform/file_system.h"

#include <windows.h>

#include "platform/windows/file_names.h"

static wchar_t wide[wide_path_size];

void delete_file(const char* name) {
  if (wide_name(name, wide, sizeof wide / sizeof wide[0])) DeleteFileW(wide);
}

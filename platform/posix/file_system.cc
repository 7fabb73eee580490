// The POSIX side of file_system.h.
#include "platform/file_system.h"

#include <unistd.h>

void delete_file(const char* name) { unlink(name); }

// A name is its bytes.
const char* name_as_stored(const char* name) { return name; }

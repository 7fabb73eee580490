#include "platform/file_system.h"

#include <unistd.h>

void delete_file(const char* name) { unlink(name); }

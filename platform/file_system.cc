/*
 * Looks up and unlinks directory entries, acting on a symbolic link itself.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_offsets.h"

bool entry_exists(const char* name) {
  struct stat status {};
  return lstat(name, &status) == 0;
}

void delete_file(const char* name) { unlink(name); }

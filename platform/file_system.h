// Directory-entry queries and deletion by name.
#pragma once

// True if any entry of that name exists: a file, a directory, or a symbolic link,
// which is not followed, so a dangling link counts too.
bool entry_exists(const char* name);

// Deletes the file of that name; a failure is not reported.
void delete_file(const char* name);

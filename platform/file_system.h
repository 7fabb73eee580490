// Deletion of a file by name, and a name as the file system holds it.
#pragma once

// Deletes the file of that name; a failure is not reported.
void delete_file(const char* name);

// Returns, in UTF-8, the name that a file created or opened under name bears, for
// the console: name itself on POSIX; on Windows the UTF-8 form of its UTF-16 name,
// so that a name read in the ANSI code page shows its letters (name itself when
// it has no UTF-16 form). Valid until the next call.
const char* name_as_stored(const char* name);

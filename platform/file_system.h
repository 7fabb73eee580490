// Deletion of a file by name.
#pragma once

// Deletes the file of that name; a failure is not reported.
void delete_file(const char* name);

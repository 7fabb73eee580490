// The accounting of one message: for each attachment a reader sees, and each file
// the program writes, its status (whole, differs, not written, extra) and why,
// printed on standard output. Tested by tests/check_cases.py.
#pragma once

// Chooses the output: all prints whole attachments too; as_json prints JSON Lines.
void set_output(bool all, bool as_json);

// Checks the message open on descriptor, a regular file, which the program's code
// opens by path; shown names it in the output. Returns true when anything but
// whole attachments is named. program_run_start() and reader_start() come first.
bool check_message(const char* shown, const char* path, int descriptor);

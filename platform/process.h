// The process's standard output and its end.
#pragma once

// Gives standard output a static buffer, line-buffered on a terminal and fully
// buffered otherwise, so that the library does not allocate one.
void buffer_standard_output();

// Flushes and closes every open output file (newest first), then standard output
// and standard error, and ends the process with status.
[[noreturn]] void exit_process(int status);

// Ending the process.
#pragma once

// Flushes and closes every open output file (newest first), then standard output
// and standard error, and ends the process with status.
[[noreturn]] void exit_process(int status);

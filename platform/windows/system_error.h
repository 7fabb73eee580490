// The one translation of a Windows error (GetLastError) into errno, so that a
// failure is described by the C library's messages as on POSIX. Every unit of
// platform/windows/ that reports a system failure goes through it.
// Tested by system_error_test.cc.
#pragma once

// Returns the errno value that describes the Windows error code: a missing file
// or folder ENOENT, a refusal EACCES, a full disk ENOSPC, a pipe that its reader
// closed EPIPE, and so on; EIO for a code that has no closer value.
int errno_from_windows_error(unsigned long error);

// Sets errno from GetLastError(), for the call that has just failed.
void set_errno_from_last_error();

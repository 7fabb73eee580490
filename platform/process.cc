// The process's end, the same on every system; what depends on the system is in
// platform/posix/process.cc and platform/windows/process.cc.
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#ifdef B64EXTRACT_EXIT_RETURNS
std::jmp_buf* exit_return_point = nullptr;
int exit_return_status = 0;
#endif

void exit_process(int status) {
#ifdef B64EXTRACT_EXIT_RETURNS
  if (exit_return_point != nullptr) {
    std::fflush(stdout);
    exit_return_status = status;
    std::longjmp(*exit_return_point, 1);
  }
#endif
  std::exit(status);  // flushes and closes the standard streams
}

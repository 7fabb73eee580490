#include "platform/process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/binary_output.h"

static char standard_output_buffer[4096];

void buffer_standard_output() {
  int mode = isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF;
  std::setvbuf(stdout, standard_output_buffer, mode, sizeof standard_output_buffer);
}

#ifdef B64EXTRACT_EXIT_RETURNS
std::jmp_buf* exit_return_point = nullptr;
int exit_return_status = 0;
#endif

void exit_process(int status) {
  binary_output_close_all();
#ifdef B64EXTRACT_EXIT_RETURNS
  if (exit_return_point != nullptr) {
    std::fflush(stdout);
    exit_return_status = status;
    std::longjmp(*exit_return_point, 1);
  }
#endif
  std::exit(status);  // flushes and closes the standard streams
}

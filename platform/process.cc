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

void exit_process(int status) {
  binary_output_close_all();
  std::exit(status);  // flushes and closes the standard streams
}

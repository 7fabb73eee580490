#include "platform/process.h"

#include <cstdlib>

#include "platform/binary_output.h"

void exit_process(int status) {
  binary_output_close_all();
  std::exit(status);  // flushes and closes the standard streams
}

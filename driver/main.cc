// The program: main() only, so that tests and fuzzers can link everything else.
#include "driver/line_source.h"
#include "driver/output.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // First of all: a closed standard descriptor would be taken by the next file
  // opened, and console text would go into it.
  if (!fill_closed_standard_descriptors()) fatal_null_device_unopenable();
  // A file size limit then fails a write with EFBIG, which is reported, instead of
  // ending the process silently in the middle of a file.
  ignore_file_size_signal();
  buffer_standard_output();
  // The name of the message as it was typed, for its open and its messages.
  read_program_arguments(argc, argv);
  return run_extraction(argc, argv);
}

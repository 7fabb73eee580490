// The program: main() only, so that tests and fuzzers can link everything else.
#include "driver/line_source.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  buffer_standard_output();
  return run_extraction(argc, argv);
}

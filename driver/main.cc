// The program: main() only, so that tests and fuzzers can link everything else.
#include "driver/line_source.h"

int main(int argc, char** argv) { return run_extraction(argc, argv); }

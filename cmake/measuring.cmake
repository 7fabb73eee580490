# What measures and fuzzes the program: the floors and the run decoder alone for
# bench/, Google Benchmark's program where it is installed, the libFuzzer targets
# with clang. On Windows: no floors.

# Measuring helpers, no dependency: the floors that bench/run times beside the
# program, the peak-memory recorder of bench/mailbox, and the run decoder alone
# for callgrind (bench/instructions).
# The floors are POSIX programs; bench/run measures on Linux alone.
if(NOT WIN32)
  add_executable(write_floor bench/write_floor.cc)
  add_executable(create_floor bench/create_floor.cc)
  add_executable(peak_rss bench/peak_rss.cc)
endif()
add_executable(body_run_instructions bench/body_run_instructions.cc)
target_link_libraries(body_run_instructions PRIVATE core)

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(decoding_benchmark bench/decoding_benchmark.cc)
  target_link_libraries(decoding_benchmark PRIVATE core benchmark::benchmark)
else()
  message(STATUS "decoding_benchmark not built: Google Benchmark (libbenchmark-dev) not found")
endif()

option(B64EXTRACT_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(B64EXTRACT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzzers need clang")
  endif()
  # The whole-program fuzzer runs the program many times in one process: a fatal
  # exit returns to it instead of ending the process.
  target_compile_definitions(core PUBLIC B64EXTRACT_EXIT_RETURNS)
  foreach(fuzzer body_line_fuzzer body_run_fuzzer text_input_fuzzer body_path_fuzzer
                 extraction_fuzzer)
    add_executable(${fuzzer} fuzz/${fuzzer}.cc)
    target_link_libraries(${fuzzer} PRIVATE core)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

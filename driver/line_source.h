// The program's one pass: picks the input, reads it line by line, cuts each line's
// first token and hands the line to the handler of the current scanner state.
// Tested end to end (tests/e2e_cases.py) and by fuzz/extraction_fuzzer.cc.
#pragma once

#include <cstddef>

// How body lines are decoded: Fast takes the lines of alphabet characters straight
// from the input's buffer; LineByLine reads every line into line_buffer first. The
// results are the same, byte for byte; tests compare the two.
enum class BodyPath { Fast, LineByLine };

// Runs the extraction over the file named by argv[1], or standard input when there
// is no argument, from the start state, and returns the exit status (0). Fatal
// conditions end the process from where they arise, with status 3.
int run_extraction(int argc, char** argv, BodyPath body_path = BodyPath::Fast);

// Starts the tokenizer on line_buffer and returns the line's first token, or an
// empty text at the start of line_buffer when the line holds only delimiters; sets
// token_length. The pass cuts every line with it, and so do the tests and fuzzers
// that hand lines to a state handler.
char* cut_first_token(std::size_t& token_length);

// The offset in the message, read from a regular file, of the next byte the pass
// reads: just after the line last read. b64extract-check asks it to tell which
// line a destination comes from.
unsigned long long input_offset();

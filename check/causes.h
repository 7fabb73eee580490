// Why a file the program writes can differ from the reader's decoding of its
// part: the body's lines as a standard decoder and the program read them apart.
// Tested by tests/check_cases.py.
#pragma once

#include <cstdint>
#include <string>

// The causes found in the part whose Content-Type line ends just before offset
// (the first line after it is line), joined by "; "; empty when none is found.
// The reader's body begins at content_begin.
std::string differing_causes(int descriptor, std::uint64_t offset, std::uint64_t line,
                             std::uint64_t content_begin, std::uint64_t size);

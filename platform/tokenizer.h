// A single-position tokenizer with the C library's strtok results: leading
// delimiters are skipped, the first delimiter after a token becomes a NUL, and the
// next call goes on after it. A start that is told the text's length cuts a line's
// first token in one vector pass. Tested by tokenizer_test.cc.
#pragma once

#include <cstddef>

// Starts on text (NUL-terminated) when it is not null, else goes on where the last
// call stopped. Returns the next token, or nullptr when only delimiters are left.
char* next_token(char* text, const char* delimiters);

// next_token(text, delimiters) for a text of length bytes before its NUL; also
// stores the token's length in token_length (0 when there is no token).
char* first_token(char* text, std::size_t length, const char* delimiters,
                  std::size_t& token_length);

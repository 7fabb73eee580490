// Letter-case routine for header text.
#pragma once

// Lower-cases the letters A to Z of a NUL-terminated text in place; every other
// byte, those above 127 included, is left alone.
void lowercase_ascii_in_place(char* text);

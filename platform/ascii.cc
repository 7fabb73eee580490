/*
 * Lowercases ASCII letters by a range test, independent of the locale.
 */
#include "platform/ascii.h"

void lowercase_ascii_in_place(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

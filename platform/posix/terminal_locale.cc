// The POSIX side of terminal_locale.h.
#include "platform/terminal_locale.h"

#include <cstdlib>

// The value that names the locale: the first of the three that is set and not empty.
static const char* chosen_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  if (lc_all != nullptr && *lc_all != '\0') return lc_all;
  if (lc_ctype != nullptr && *lc_ctype != '\0') return lc_ctype;
  if (lang != nullptr && *lang != '\0') return lang;
  return nullptr;
}

// Compares text up to its end, or to an "@" that starts a modifier, with the
// lower-case ASCII word, letters in any case.
static bool codeset_is(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    char letter = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (letter != *word) return false;
  }
  return *text == '\0' || *text == '@';
}

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = chosen_locale(lc_all, lc_ctype, lang);
  if (name == nullptr) return false;
  // The codeset comes before any modifier: a dot after the "@" is the modifier's.
  while (*name != '\0' && *name != '.' && *name != '@') ++name;
  if (*name != '.') return false;  // no codeset: taken as 8-bit, as en_US is (ISO-8859-1)
  const char* codeset = name + 1;
  return codeset_is(codeset, "utf-8") || codeset_is(codeset, "utf8");
}

bool terminal_takes_utf8() {
  // Asked once; -1 until then. A constant initializer needs no initialization
  // guard, as in standard_output_is_terminal.
  static int utf8 = -1;
  if (utf8 < 0) {
    utf8 =
        locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")) ? 1 : 0;
  }
  return utf8 == 1;
}

/*
 * Checks locale_is_utf8 against a table of values for LC_ALL, LC_CTYPE and LANG. They are passed
 * as arguments, so the result does not depend on the environment the test runs in.
 */
#include "platform/terminal_locale.h"

#include <gtest/gtest.h>

namespace {

// A null pointer is a variable that is not set, "" one that is set but empty; the lookup passes
// over both.
struct LocaleCase {
  const char* what;
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  bool utf8;
};

const LocaleCase locale_cases[] = {
    {"nothing set: the C locale", nullptr, nullptr, nullptr, false},
    {"all empty: the C locale", "", "", "", false},
    {"LANG alone", nullptr, nullptr, "en_US.UTF-8", true},
    {"C.UTF-8", nullptr, nullptr, "C.UTF-8", true},
    {"utf8, the spelling of locale -a", nullptr, nullptr, "en_US.utf8", true},
    {"codeset in mixed case", nullptr, nullptr, "en_US.Utf-8", true},
    {"modifier after the codeset", nullptr, nullptr, "de_DE.UTF-8@euro", true},
    {"modifier after an 8-bit codeset", nullptr, nullptr, "de_DE.ISO-8859-15@euro", false},
    {"C", nullptr, nullptr, "C", false},
    {"POSIX", nullptr, nullptr, "POSIX", false},
    {"no codeset", nullptr, nullptr, "en_US", false},
    {"an 8-bit codeset", nullptr, nullptr, "en_US.ISO-8859-1", false},
    {"a codeset that only begins with UTF-8", nullptr, nullptr, "en_US.UTF-80", false},
    {"a codeset cut short", nullptr, nullptr, "en_US.UTF-", false},
    {"UTF-8 without a dot", nullptr, nullptr, "UTF-8", false},
    {"UTF-8 as the modifier", nullptr, nullptr, "en_US@UTF-8", false},
    {"a dot inside the modifier", nullptr, nullptr, "en_US@x.UTF-8", false},
    {"LC_CTYPE before LANG", nullptr, "C", "en_US.UTF-8", false},
    {"LC_CTYPE before LANG, UTF-8", nullptr, "C.UTF-8", "C", true},
    {"LC_ALL before the others", "C", "en_US.UTF-8", "en_US.UTF-8", false},
    {"LC_ALL before the others, UTF-8", "en_US.UTF-8", "C", "C", true},
    {"an empty LC_ALL passes to LC_CTYPE", "", "C.UTF-8", "C", true},
    {"an empty LC_CTYPE passes to LANG", nullptr, "", "C.UTF-8", true},
};

TEST(LocaleIsUtf8, TakesTheFirstVariableSetAndItsCodeset) {
  for (const LocaleCase& c : locale_cases) {
    // Names the row in a failure message; EXPECT_EQ lets the rows after it run.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.utf8, locale_is_utf8(c.lc_all, c.lc_ctype, c.lang));
  }
}

}  // namespace

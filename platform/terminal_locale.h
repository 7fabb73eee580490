// Whether a terminal on standard output shows UTF-8 as characters.
#pragma once

// True when a terminal on standard output shows text as UTF-8, so that a valid
// sequence of a printable character may be sent to it as it is; false when it is
// taken to show each byte as a character of its own, where the bytes of UTF-8
// from 128 up would be letters of an 8-bit character set or controls (0x9B is
// CSI on an 8-bit terminal). On POSIX the locale of the environment tells, as
// locale_is_utf8 reads it; the environment is read once, at the first call. On
// Windows the console is written in UTF-16 whatever the locale: always true.
bool terminal_takes_utf8();

// POSIX only, for terminal_takes_utf8 and its unit test: true when the locale
// that the values of LC_ALL, LC_CTYPE and LANG (null when unset) give a program's
// character classes is UTF-8. The first of them that is set and not empty names
// the locale; none names the C locale. A name is UTF-8 when its codeset, after
// its first dot and before any "@" modifier (a dot inside the modifier starts no
// codeset), is "UTF-8" or "UTF8" in any case (en_US.UTF-8, C.UTF-8,
// de_DE.utf8@euro); the C and POSIX locales and every other name are not.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

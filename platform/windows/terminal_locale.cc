// The Windows side of terminal_locale.h.
#include "platform/terminal_locale.h"

// write_terminal_text sends the console UTF-16, which it shows whatever the
// locale variables or the console's code page say.
bool terminal_takes_utf8() { return true; }

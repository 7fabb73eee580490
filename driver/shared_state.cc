/*
 * Holds the scanner state, initially SeekingPart, and the zero-filled line buffer.
 */
#include "driver/shared_state.h"

ScannerState scanner_state = SeekingPart;
char line_buffer[line_buffer_size];

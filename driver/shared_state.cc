#include "driver/shared_state.h"

ScannerState scanner_state = SeekingPart;
char line_buffer[1024];
char file_name[1024];
int padding_count = 0;
TextInput input_stream;
unsigned char input_buffer[65536];
BinaryOutput output_stream;
unsigned char output_buffer[65536];

#include "base64/group_decoder.h"

// Once per group of a line read into line_buffer (the last line of a body, and
// lines the run decoder leaves), and of a run line at the end of the input buffer.
void decode_group(const unsigned char* in, unsigned char* out) {
  // aaaaaabb bbbbcccc ccdddddd
  unsigned a = in[0], b = in[1], c = in[2], d = in[3];
  out[0] = static_cast<unsigned char>(a << 2 | b >> 4);
  out[1] = static_cast<unsigned char>((b & 15) << 4 | c >> 2);
  out[2] = static_cast<unsigned char>((c & 3) << 6 | d);
}

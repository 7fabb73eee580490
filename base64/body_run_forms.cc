// The helpers of the run decoder's forms that are not in line in body_run_forms.h:
// the plain decoding of one line near an end of the buffers. Tested through every
// form by body_run_test.cc.
#include "base64/body_run_forms.h"

#include <array>
#include <cstring>

#include "base64/alphabet.h"
#include "base64/group_decoder.h"

LineTaken decode_line_bytewise(const unsigned char* line, std::size_t size_left, unsigned char* out,
                               std::size_t out_left) {
  std::size_t length = 0;
  while (length < size_left && length <= body_run_max_characters && alphabet_member[line[length]])
    ++length;
  if (length == size_left || !length_allowed(length)) return {0, 0};
  std::size_t size = line_size(line, length, size_left);
  std::size_t bytes = line_bytes(length);
  if (size == 0 || bytes + body_run_out_scratch > out_left) return {0, 0};
  for (std::size_t group = 0; group * 4 < length; ++group) {
    std::array<unsigned char, 4> values{};  // a short last group is completed by zeros
    std::size_t count = length - group * 4 < 4 ? length - group * 4 : 4;
    std::memcpy(values.data(), line + group * 4, count);
    translate_in_place(values.data(), base64_value_table, count);
    std::array<unsigned char, 3> decoded;
    decode_group(values.data(), decoded.data());
    std::size_t keep = bytes - group * 3 < 3 ? bytes - group * 3 : 3;
    std::memcpy(out + group * 3, decoded.data(), keep);
  }
  return {size, bytes};
}

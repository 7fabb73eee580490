#include "base64/vector_groups.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// One block: character values by nibble tables, characters outside the alphabet
// forced to 0, then four 6-bit values packed into each 3 bytes.
__attribute__((target("avx2"))) static std::size_t decode_blocks_avx2(const unsigned char* in,
                                                                      unsigned char* out,
                                                                      std::size_t blocks) {
  // A character is in the alphabet when its low-nibble bits and high-nibble bit do
  // not meet. High nibbles: 2 is "+" and "/", 3 digits, 4 and 6 letters from 1, 5
  // and 7 letters up to 10; bit 0x10 marks every other high nibble.
  const __m256i low_nibble_invalid =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_nibble_class =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // Added to a character to give its value, by high nibble; "/" uses entry 1.
  const __m256i value_offset =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble_mask = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pair_weights = _mm256_set1_epi32(0x01400140);  // a * 64 + b
  const __m256i quad_weights = _mm256_set1_epi32(0x00011000);  // ab * 4096 + cd
  // Each 32-bit lane holds 00000000 aaaaaabb bbbbcccc ccdddddd; keep bytes 2, 1, 0.
  const __m256i byte_order =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                       9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lane_order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  for (std::size_t block = 0; block < blocks; ++block) {
    // Two 16-byte loads: each finds its bytes in one store of the line copy.
    __m256i text = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), 1);
    __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble_mask);
    __m256i low = _mm256_and_si256(text, nibble_mask);
    __m256i invalid = _mm256_and_si256(_mm256_shuffle_epi8(low_nibble_invalid, low),
                                       _mm256_shuffle_epi8(high_nibble_class, high));
    __m256i valid = _mm256_cmpeq_epi8(invalid, _mm256_setzero_si256());
    __m256i offset_index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, slash));
    __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(value_offset, offset_index));
    values = _mm256_and_si256(values, valid);
    __m256i pairs = _mm256_maddubs_epi16(values, pair_weights);
    __m256i groups = _mm256_madd_epi16(pairs, quad_weights);
    __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, byte_order), lane_order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    in += 32;
    out += 24;
  }
  return blocks;
}

std::size_t decode_blocks_vector(const unsigned char* in, unsigned char* out, std::size_t blocks) {
  // Asked once; a plain flag, not a guarded local static, keeps the C++ runtime
  // (and the buffer it allocates at start-up) out of the program.
  static int available = -1;
  if (available < 0) available = __builtin_cpu_supports("avx2") ? 1 : 0;
  if (available == 0 || blocks == 0) return 0;
  return decode_blocks_avx2(in, out, blocks);
}

#else

std::size_t decode_blocks_vector(const unsigned char*, unsigned char*, std::size_t) { return 0; }

#endif

#include "platform/tokenizer.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static char* resume_at = nullptr;  // where the next call without a text goes on

// Ends the token at end (a delimiter or the text's NUL) and remembers where to go on.
static char* finish_token(char* token, char* end) {
  if (*end == '\0') {
    resume_at = end;
  } else {
    *end = '\0';
    resume_at = end + 1;
  }
  return token;
}

char* next_token(char* text, const char* delimiters) {
  char* at = text != nullptr ? text : resume_at;
  if (at == nullptr) return nullptr;
  at += std::strspn(at, delimiters);
  if (*at == '\0') {
    resume_at = at;
    return nullptr;
  }
  return finish_token(at, at + std::strcspn(at, delimiters));
}

static bool in_set(SmallDelimiters set, unsigned char byte) {
  return byte < 64 && ((set.bits >> byte) & 1) != 0;
}

// The first delimiter or NUL at or after at; the text's NUL comes before
// readable_end. Bytes up to the largest delimiter are candidates; no other byte
// ends a token.
static char* find_token_end(char* at, char* readable_end, SmallDelimiters set) {
#if defined(__SSE2__)
  // Hot: once per line. Sixteen bytes at a time; a load that would pass
  // readable_end is moved back to end there, and the bytes it repeats are masked
  // off. The NUL is itself a candidate, so the loop always returns.
  constexpr std::ptrdiff_t width = 16;
  if (readable_end - at >= width) {
    const __m128i ceiling = _mm_set1_epi8(static_cast<char>(set.largest));
    for (char* block = at;; block += width) {
      unsigned skip = 0;
      if (readable_end - block < width) {
        skip = static_cast<unsigned>(block - (readable_end - width));
        block = readable_end - width;
      }
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      // byte <= largest, unsigned: min(byte, largest) == byte
      auto candidates = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, ceiling), bytes)));
      for (candidates &= ~0u << skip; candidates != 0; candidates &= candidates - 1) {
        char* found = block + __builtin_ctz(candidates);
        if (in_set(set, static_cast<unsigned char>(*found))) return found;
      }
    }
  }
#endif
  while (!in_set(set, static_cast<unsigned char>(*at))) ++at;
  return at;
}

char* first_token(char* text, std::size_t length, std::size_t readable, SmallDelimiters set,
                  std::size_t& token_length) {
  char* text_end = text + length;
  char* at = text;
  while (at < text_end && in_set(set, static_cast<unsigned char>(*at))) ++at;
  token_length = 0;
  if (at == text_end) {
    resume_at = at;
    return nullptr;
  }
  char* end = find_token_end(at, text + (readable > length ? readable : length + 1), set);
  token_length = static_cast<std::size_t>(end - at);
  return finish_token(at, end);
}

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

// The delimiters as a bit set over byte values 0 to 63, with the NUL that ends the
// text; 0 when a delimiter is larger than 63 and the bit set cannot hold it.
static std::uint64_t small_delimiter_set(const char* delimiters) {
  std::uint64_t set = 1;  // the NUL
  for (const char* d = delimiters; *d != '\0'; ++d) {
    auto byte = static_cast<unsigned char>(*d);
    if (byte > 63) return 0;
    set |= std::uint64_t{1} << byte;
  }
  return set;
}

static bool in_set(std::uint64_t set, unsigned char byte) {
  return byte < 64 && ((set >> byte) & 1) != 0;
}

// The first delimiter or NUL in [at, text_end], text_end being the text's NUL.
// Bytes up to the largest member of set are candidates; no other byte ends a token.
static char* find_token_end(char* at, char* text_end, std::uint64_t set) {
#if defined(__SSE2__)
  // Hot: once per line. Sixteen bytes at a time; the last load is moved back so that
  // it ends at the NUL, and the bytes it repeats are masked off. The NUL is itself a
  // candidate, so the loop always returns.
  constexpr std::ptrdiff_t width = 16;
  if (text_end + 1 - at >= width) {
    auto largest = static_cast<char>(63 - __builtin_clzll(set));
    const __m128i ceiling = _mm_set1_epi8(largest);
    for (char* block = at;; block += width) {
      unsigned skip = 0;
      if (text_end + 1 - block < width) {
        skip = static_cast<unsigned>(block - (text_end + 1 - width));
        block = text_end + 1 - width;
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

char* first_token(char* text, std::size_t length, const char* delimiters,
                  std::size_t& token_length) {
  std::uint64_t set = small_delimiter_set(delimiters);
  if (set == 0) {  // not the delimiters of a line; no fast path needed
    char* token = next_token(text, delimiters);
    token_length = token != nullptr ? std::strlen(token) : 0;
    return token;
  }
  char* text_end = text + length;
  char* at = text;
  while (at < text_end && in_set(set, static_cast<unsigned char>(*at))) ++at;
  token_length = 0;
  if (at == text_end) {
    resume_at = at;
    return nullptr;
  }
  char* end = find_token_end(at, text_end, set);
  token_length = static_cast<std::size_t>(end - at);
  return finish_token(at, end);
}

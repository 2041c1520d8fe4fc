// Finding the end of a plain run of string bytes, shared by the reader and
// the writer of JSON strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace parvel::json {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Advances `i` to the next quote, backslash or control byte (or the end) and
// returns the OR of the bytes passed, so callers can tell whether any of them
// was beyond ASCII. Sixteen (or eight) bytes at a time; the block that holds
// the special byte tells its place directly.
inline uint64_t scan_plain(const char* p, size_t n, size_t& i) {
  uint64_t high = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Control bytes are those the unsigned minimum with 0x1F leaves unchanged.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(x, control), x));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(special));
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (stops != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
      if (highs & ((1u << at) - 1)) high = kHighBits;
      i += at;
      return high;
    }
    if (highs != 0) high = kHighBits;
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    uint64_t q = w ^ (kOnes * '"');
    uint64_t b = w ^ (kOnes * '\\');
    // The lowest flagged byte is exact (a false flag only follows a true one).
    uint64_t special = (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w)) & kHighBits;
    if (special != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(special)) / 8;
      if (at != 0) high |= w & (~uint64_t{0} >> (64 - 8 * at));
      i += at;
      return high;
    }
    high |= w;
    i += 8;
  }
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    high |= c;
    ++i;
  }
  return high;
}

}  // namespace parvel::json

#include "platform/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace parvel::platform {

namespace {

// UTF-8 to UTF-16 with U+FFFD for ill-formed sequences.
std::u16string utf8_to_utf16(std::string_view in) {
  std::u16string out;
  if (in.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len, in.data(), static_cast<int32_t>(in.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return out;
  out.resize(static_cast<size_t>(len));
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), len, &len, in.data(), static_cast<int32_t>(in.size()), 0xFFFD,
                       nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

std::string utf16_to_utf8(const std::u16string& in) {
  std::string out;
  if (in.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strToUTF8WithSub(nullptr, 0, &len, in.data(), static_cast<int32_t>(in.size()), 0xFFFD,
                     nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return out;
  out.resize(static_cast<size_t>(len));
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), len, &len, in.data(), static_cast<int32_t>(in.size()), 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

}  // namespace

namespace {

// The end of the stretch from `i` of whole 16-byte blocks that hold only
// ASCII and well-formed two-byte sequences (Latin, Greek, Cyrillic, Hebrew,
// Arabic text), at a character boundary; `i` when the first block is not
// such a block.
size_t skip_ascii_and_two_byte_blocks(const uint8_t* p, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i below_c2 = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i from_e0 = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i from_c0 = _mm_set1_epi8(static_cast<char>(0xC0));
  uint32_t carry = 0;  // the block before ended in a lead byte
  size_t boundary = i;
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compares: 0x80..0xBF are -128..-65, 0xC2..0xDF are -62..-33.
    const auto high = static_cast<uint32_t>(_mm_movemask_epi8(v));
    const auto follow = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, from_c0)));
    const auto lead = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below_c2), _mm_cmplt_epi8(v, from_e0))));
    // Every byte above ASCII leads a pair or follows a lead, and each lead
    // is followed by exactly one continuation byte.
    if ((follow | lead) != high || follow != (((lead << 1) | carry) & 0xFFFFu)) break;
    carry = lead >> 15;
    i += 16;
    if (!carry) boundary = i;
  }
  return boundary;
#else
  (void)p;
  (void)n;
  return i;
#endif
}

}  // namespace

std::optional<size_t> invalid_utf8_offset(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    i = skip_ascii_and_two_byte_blocks(p, i, n);
    if (i >= n) break;
    // One character, then blocks again.
    const uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    // A sequence is at most four bytes: ICU reads it from a window of them.
    const int32_t window = static_cast<int32_t>(std::min<size_t>(n - i, 4));
    int32_t j = 0;
    UChar32 c;
    U8_NEXT(p + i, j, window, c);
    if (c < 0) return i;
    i += static_cast<size_t>(j);
  }
  return std::nullopt;
}


std::string invalid_utf8_message(size_t offset) {
  return "invalid utf-8 sequence from index " + std::to_string(offset);
}

bool is_valid_utf8(std::string_view s) { return !invalid_utf8_offset(s).has_value(); }

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return utf16_to_utf8(utf8_to_utf16(bytes));
}

std::string to_lower_full(std::string_view utf8) {
  std::u16string src = utf8_to_utf16(utf8);
  if (src.empty()) return std::string();
  std::u16string dst(src.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                             static_cast<int32_t>(src.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<size_t>(len), u'\0');
    status = U_ZERO_ERROR;
    len = u_strToLower(dst.data(), len, src.data(), static_cast<int32_t>(src.size()), "", &status);
  }
  if (U_FAILURE(status)) return to_valid_utf8(utf8);
  dst.resize(static_cast<size_t>(len));
  return utf16_to_utf8(dst);
}

}  // namespace parvel::platform

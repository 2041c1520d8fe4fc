#include "platform/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

std::optional<size_t> invalid_utf8_offset(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  // ICU's macros count in 32-bit indices: walk long texts in windows that end
  // on a sequence boundary.
  size_t base = 0;
  while (base < s.size()) {
    size_t len = std::min<size_t>(s.size() - base, size_t{1} << 30);
    const auto n = static_cast<int32_t>(len);
    int32_t i = 0;
    while (i < n) {
      // A sequence that starts within the last three bytes of a window is
      // read in the next window.
      if (len < s.size() - base && i >= n - 3) break;
      // Plain ASCII, eight bytes at a time.
      if (n - i >= 8) {
        uint64_t word;
        std::memcpy(&word, p + base + i, 8);
        if ((word & 0x8080808080808080ull) == 0) {
          i += 8;
          continue;
        }
      }
      // ASCII and the two-byte forms (Greek, Cyrillic, Hebrew, Arabic) in place.
      const uint8_t b = p[base + i];
      if (b < 0x80) {
        ++i;
        continue;
      }
      if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (p[base + i + 1] & 0xC0) == 0x80) {
        i += 2;
        continue;
      }
      int32_t start = i;
      UChar32 c;
      U8_NEXT(p + base, i, n, c);
      if (c < 0) return base + static_cast<size_t>(start);
    }
    base += static_cast<size_t>(i);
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

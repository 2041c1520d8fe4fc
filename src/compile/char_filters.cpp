/*
 * Reduces UTF-8 text to the characters of one class, either over the whole text or up to the first
 * character outside it. The Unicode filters share one decoding loop that hands each character to a
 * callback, whose result says whether to go on. The ASCII filters test single bytes instead, which
 * works because no byte of a multi-byte UTF-8 character lies in the ASCII range.
 */
#include "compile/char_filters.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "platform/utf8.hpp"

namespace parvel::compile {
namespace {

bool is_letter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

bool is_number(UChar32 c) {
  const int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Calls f(code point, its bytes) for each character; ill-formed bytes come as
// U+FFFD.
template <typename F>
void each_char(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    // U8_NEXT gives a negative value for ill-formed bytes. U+FFFD is neither alphabetic nor a
    // number, so the filters drop such bytes or stop at them.
    if (c < 0) c = 0xFFFD;
    if (!f(c, text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)))) return;
  }
}

void append_lower(std::string& out, UChar32 c) {
  UChar src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, c);
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(dest, 8, src, len, "", &status);
  if (U_FAILURE(status)) {
    platform::append_utf8(out, static_cast<char32_t>(c));
    return;
  }
  // The lower-case form can be longer than its source: U+0130 becomes i and U+0307, so the result
  // is re-encoded code point by code point.
  for (int32_t i = 0; i < n;) {
    UChar32 d = 0;
    U16_NEXT(dest, i, n, d);
    platform::append_utf8(out, static_cast<char32_t>(d));
  }
}

}  // namespace

std::string ascii_alphanumerics_only(std::string_view text) {
  std::string out;
  for (char ch : text)
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out.push_back(ch);
  return out;
}

std::string isbn_chars_only(std::string_view text) {
  std::string out;
  for (char ch : text)
    if ((ch >= '0' && ch <= '9') || ch == 'X' || ch == 'x') out.push_back(ch);
  return out;
}

std::string keep_alphanumerics(std::string_view text) {
  std::string out;
  each_char(text, [&](UChar32 c, std::string_view bytes) {
    if (is_letter(c) || is_number(c)) out.append(bytes);
    return true;
  });
  return out;
}

std::string lowercase_alnum_key(std::string_view text) {
  std::string out;
  each_char(text, [&](UChar32 c, std::string_view) {
    // Lowered without its neighbours, a capital sigma at the end of a word becomes the ordinary
    // small sigma, not the final form.
    if (is_letter(c) || is_number(c)) append_lower(out, c);
    return true;
  });
  return out;
}

std::string leading_alphanumerics(std::string_view text) {
  std::string out;
  each_char(text, [&](UChar32 c, std::string_view bytes) {
    if (!(is_letter(c) || is_number(c))) return false;
    out.append(bytes);
    return true;
  });
  return out;
}

std::string leading_letters(std::string_view text) {
  std::string out;
  each_char(text, [&](UChar32 c, std::string_view bytes) {
    if (!is_letter(c)) return false;
    out.append(bytes);
    return true;
  });
  return out;
}

}  // namespace parvel::compile

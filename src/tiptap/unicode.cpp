/*
 * Walks UTF-8 text one code point at a time and builds trimming, counting, case mapping and word
 * joining on that walk. Forward scans go through next_cp and backward ones through prev_cp. ASCII
 * is mostly settled by plain comparisons, and ICU handles the rest. No state is kept between
 * calls, and the trim functions return views into the caller's bytes, so those bytes must outlive
 * the result.
 */
#include "tiptap/unicode.hpp"
#include "tiptap/unicode_case.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

namespace parvel::tiptap::uni {

// Reads s[i] unchecked, so i must be below s.size(); callers test this first.
char32_t next_cp(std::string_view s, size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  if (c < 0) {
    // U8_NEXT already stepped over the malformed sequence.
    if (static_cast<size_t>(pos) <= i) pos = static_cast<int32_t>(i + 1);
    i = static_cast<size_t>(pos);
    return 0xFFFD;
  }
  i = static_cast<size_t>(pos);
  return static_cast<char32_t>(c);
}

char32_t prev_cp(std::string_view s, size_t end, size_t& start) {
  unsigned char b = static_cast<unsigned char>(s[end - 1]);
  if (b < 0x80) {
    start = end - 1;
    return b;
  }
  int32_t pos = static_cast<int32_t>(end);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, pos, c);
  // U8_PREV steps back at least one byte even on malformed input, so start is below end and
  // backward loops finish.
  start = static_cast<size_t>(pos);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61, while '@' gives
  // 0x60 and '[' gives 0x7B, both just outside a to z.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_alphabetic(c) || (c >= '0' && c <= '9');
  if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
  int8_t t = u_charType(static_cast<UChar32>(c));
  // Lets through numbers that are not alphabetic, such as U+00BD (one half).
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Decoding advances a copy, so i still points at the first character to keep when the loop
    // breaks.
    size_t j = i;
    if (!is_white_space(next_cp(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start;
    if (!is_white_space(prev_cp(s, end, start))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool trim_end_in_place(std::string& s) {
  // Only the tail is cut, so the trimmed length is all that resize needs.
  size_t n = trim_end(s).size();
  if (n == s.size()) return false;
  s.resize(n);
  return true;
}

bool ends_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  size_t start;
  return is_white_space(prev_cp(s, s.size(), start));
}

bool starts_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  return is_white_space(next_cp(s, i));
}

size_t count_code_points(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80)
      ++i;
    else
      next_cp(s, i);
    ++n;
  }
  return n;
}

// For "aßb" and cp 2 the walk passes 1 byte, then 2, and returns 3.
size_t byte_offset_of_cp(std::string_view s, size_t cp) {
  size_t i = 0;
  while (cp > 0 && i < s.size()) {
    next_cp(s, i);
    --cp;
  }
  return i;
}

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (unsigned char b : s)
    if (b >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
  }
  // The string is lowered whole because some mappings depend on neighbours: a capital sigma ending
  // a word becomes the final form.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string upper_case_of(char32_t c) {
  icu::UnicodeString u(static_cast<UChar32>(c));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Maps each character alone; the result may outgrow the reserved size, since U+0149 turns from 2
// bytes into 3.
std::string to_upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = next_cp(s, i);
    if (c < 0x80) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    } else {
      out += upper_case_of(c);
    }
  }
  return out;
}

std::string join_words(std::string_view s) {
  std::string out;
  size_t i = 0;
  bool pending_space = false;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = next_cp(s, i);
    if (is_white_space(c)) {
      // A space is owed only once a word is written and is paid before the next one, so " a  b "
      // gives "a b" with neither end padded.
      if (!out.empty()) pending_space = true;
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    // Copies the source bytes rather than re-encoding c, so malformed bytes pass through
    // unchanged.
    out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace parvel::tiptap::uni

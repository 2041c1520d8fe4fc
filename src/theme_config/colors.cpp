#include "theme_config/colors.hpp"

#include <cmath>
#include <cstdio>

#include "platform/ascii.hpp"

namespace parvel::theme_config {

namespace {

bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

using platform::hex_value;

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the UTF-8 character starting at i (length in len); false when the
// bytes there are not a well-formed character.
bool decode_at(std::string_view s, size_t i, uint32_t& cp, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    len = 1;
    return true;
  }
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
  else return false;
  if (i + len > s.size()) return false;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  return true;
}

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    uint32_t cp;
    size_t len;
    if (!decode_at(s, start, cp, len) || !is_white_space(cp)) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    uint32_t cp;
    size_t len;
    if (!decode_at(s, k, cp, len) || k + len != end || !is_white_space(cp)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

std::string_view strip_hashes(std::string_view s) {
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  return s;
}

// A channel from two bytes: two hex digits, or "+" and one hex digit.
bool read_pair(std::string_view s, size_t at, int& out) {
  if (at + 2 > s.size()) return false;
  unsigned char a = static_cast<unsigned char>(s[at]);
  unsigned char b = static_cast<unsigned char>(s[at + 1]);
  if (a == '+' && is_hex(b)) {
    out = hex_value(b);
    return true;
  }
  if (is_hex(a) && is_hex(b)) {
    out = hex_value(a) * 16 + hex_value(b);
    return true;
  }
  return false;
}

}  // namespace

std::string normalize_hex_color(std::string_view color) {
  std::string_view s = strip_hashes(trim(color));
  std::string digits;
  bool all_hex = true;
  for (unsigned char c : s) all_hex = all_hex && is_hex(c);
  if (all_hex && s.size() == 3) {
    for (char c : s) digits.append(2, c);
  } else if (all_hex && s.size() == 6) {
    digits.assign(s);
  } else {
    return "#FFFFFF";
  }
  std::string out = "#";
  for (char c : digits) out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

std::string hex_color_to_rgba_css(std::string_view color, float opacity) {
  std::string_view s = strip_hashes(color);
  int r = 120, g = 60, b = 0;
  if (s.size() >= 6) {
    int v;
    if (read_pair(s, 0, v)) r = v;
    if (read_pair(s, 2, v)) g = v;
    if (read_pair(s, 4, v)) b = v;
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.2f)", r, g, b, static_cast<double>(opacity));
  return buf;
}

std::string hex_color_to_grey(std::string_view color) {
  std::string_view s = strip_hashes(trim(color));
  std::string digits;
  if (s.size() == 3) {
    for (char c : s) digits.append(2, c);
  } else if (s.size() == 6) {
    digits.assign(s);
  } else {
    return std::string(color);
  }
  int r, g, b;
  if (!read_pair(digits, 0, r) || !read_pair(digits, 2, g) || !read_pair(digits, 4, b))
    return std::string(color);
  float y = 0.114f * static_cast<float>(b) + (0.587f * static_cast<float>(g) + 0.299f * static_cast<float>(r));
  float rounded = std::round(y);
  int v = rounded < 0 ? 0 : rounded > 255 ? 255 : static_cast<int>(rounded);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v, v, v);
  return buf;
}

}  // namespace parvel::theme_config

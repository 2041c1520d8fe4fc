#include "json/text_cursor.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "json/number_text.hpp"
#include "json/plain_scan.hpp"
#include "platform/ascii.hpp"
#include "platform/utf8.hpp"

namespace parvel::json {

namespace {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

using platform::hex_value;

}  // namespace

bool valid_utf8(const char* s, size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    // ASCII fast path, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, b + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = b[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += len;
  }
  return true;
}

bool TextCursor::fail_at(size_t idx, std::string_view msg) {
  if (idx > n_) idx = n_;
  size_t start_of_line = 0;
  size_t line = 1;
  for (size_t k = 0; k < idx; ++k) {
    if (p_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  err_.assign(msg);
  err_ += " at line ";
  err_ += std::to_string(line);
  err_ += " column ";
  err_ += std::to_string(idx - start_of_line);
  return false;
}

bool TextCursor::ident(const char* rest) {
  for (; *rest; ++rest) {
    if (i_ >= n_) return fail_here("EOF while parsing a value");
    char c = p_[i_++];
    if (c != *rest) return fail_here("expected ident");
  }
  return true;
}

bool TextCursor::hex4(uint16_t& out) {
  if (n_ - i_ < 4) {
    i_ = n_;
    return fail_here("EOF while parsing a string");
  }
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(static_cast<unsigned char>(p_[i_ + k]));
    if (h < 0) ok = false;
    v = (v << 4) | (h & 0xF);
  }
  i_ += 4;
  if (!ok) return fail_here("invalid escape");
  out = static_cast<uint16_t>(v);
  return true;
}

bool TextCursor::unicode_escape(std::string& out) {
  uint16_t n;
  if (!hex4(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    platform::append_utf8(out, n);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (i_ >= n_) return fail_here("EOF while parsing a string");
  if (p_[i_] != '\\') {
    ++i_;
    return fail_here("unexpected end of hex escape");
  }
  ++i_;
  if (i_ >= n_) return fail_here("EOF while parsing a string");
  if (p_[i_] != 'u') {
    ++i_;
    return fail_here("unexpected end of hex escape");
  }
  ++i_;
  uint16_t n2;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  uint32_t cp = ((static_cast<uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  platform::append_utf8(out, cp);
  return true;
}

bool TextCursor::escape(std::string& out) {
  if (i_ >= n_) return fail_here("EOF while parsing a string");
  char c = p_[i_++];
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': return unicode_escape(out);
    default: return fail_here("invalid escape");
  }
}

bool TextCursor::string(std::string_view& out) {
  size_t start = i_;
  bool escaped = false;
  uint64_t high = 0;
  for (;;) {
    high |= scan_plain(p_, n_, i_);
    if (i_ >= n_) return fail_here("EOF while parsing a string");
    char c = p_[i_];
    if (c == '"') {
      if (escaped) {
        scratch_.append(p_ + start, i_ - start);
        out = scratch_;
      } else {
        out = std::string_view(p_ + start, i_ - start);
      }
      ++i_;
      if (check_utf8_ && (high & kHighBits) && !valid_utf8(out.data(), out.size()))
        return fail_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      if (!escaped) {
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(p_ + start, i_ - start);
      ++i_;
      if (!escape(scratch_)) return false;
      start = i_;
      continue;
    }
    ++i_;
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool TextCursor::skip_string() {
  uint64_t high = 0;
  for (;;) {
    high |= scan_plain(p_, n_, i_);
    if (i_ >= n_) return fail_here("EOF while parsing a string");
    char c = p_[i_];
    if (c == '"') {
      ++i_;
      (void)high;
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (i_ >= n_) return fail_here("EOF while parsing a string");
      char e = p_[i_++];
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u': {
          uint16_t ignored;
          if (!hex4(ignored)) return false;
          break;
        }
        default: return fail_here("invalid escape");
      }
      continue;
    }
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

double TextCursor::to_double(size_t start, size_t end, bool& out_of_range) {
  out_of_range = false;
  double d = 0;
  auto r = std::from_chars(p_ + start, p_ + end, d, std::chars_format::general);
  if (r.ec == std::errc()) return d;
  bool negative = p_[start] == '-';
  // Out of range: tell overflow from underflow by the decimal exponent of the
  // first significant digit.
  size_t k = start + (negative ? 1 : 0);
  int64_t sci = 0;
  bool found = false;
  int64_t int_digits = 0;
  while (k < end && is_digit(p_[k])) {
    if (found || p_[k] != '0') {
      found = true;
      ++int_digits;
    }
    ++k;
  }
  if (found) {
    sci = int_digits - 1;
  } else if (k < end && p_[k] == '.') {
    ++k;
    int64_t zeros = 0;
    while (k < end && p_[k] == '0') {
      ++zeros;
      ++k;
    }
    if (k < end && is_digit(p_[k])) {
      found = true;
      sci = -(zeros + 1);
    }
  }
  while (k < end && p_[k] != 'e' && p_[k] != 'E') ++k;
  if (k < end) {
    ++k;
    bool neg_exp = false;
    if (k < end && (p_[k] == '+' || p_[k] == '-')) neg_exp = p_[k++] == '-';
    int64_t e = 0;
    while (k < end && is_digit(p_[k])) {
      if (e < 1000000000) e = e * 10 + (p_[k] - '0');
      ++k;
    }
    sci += neg_exp ? -e : e;
  }
  if (found && sci > 0) {
    out_of_range = true;
    return 0;
  }
  return negative ? -0.0 : 0.0;
}

bool TextCursor::number(bool positive, ParsedNumber& out) {
  size_t start = positive ? i_ : i_ - 1;
  if (i_ >= n_) return fail_here("EOF while parsing a value");
  char c = p_[i_++];
  uint64_t sig = 0;
  bool fits = true;
  if (c == '0') {
    if (is_digit(peek_or_null())) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<uint64_t>(c - '0');
    while (is_digit(peek_or_null())) {
      uint64_t d = static_cast<uint64_t>(p_[i_] - '0');
      if (fits && sig > (std::numeric_limits<uint64_t>::max() - d) / 10) fits = false;
      if (fits) sig = sig * 10 + d;
      ++i_;
    }
  } else {
    return fail_here("invalid number");
  }
  bool is_float = !fits;
  int nc = peek_or_null();
  if (nc == '.') {
    ++i_;
    bool digit = false;
    while (is_digit(peek_or_null())) {
      ++i_;
      digit = true;
    }
    if (!digit) {
      if (i_ < n_) return fail_peek("invalid number");
      return fail_peek("EOF while parsing a value");
    }
    is_float = true;
    nc = peek_or_null();
  }
  if (nc == 'e' || nc == 'E') {
    ++i_;
    int s = peek_or_null();
    if (s == '+' || s == '-') ++i_;
    if (i_ >= n_) return fail_here("EOF while parsing a value");
    char d = p_[i_++];
    if (!is_digit(d)) return fail_here("invalid number");
    while (is_digit(peek_or_null())) ++i_;
    is_float = true;
  }
  if (!is_float) {
    if (positive) {
      out.kind = ParsedNumber::U64;
      out.u = sig;
    } else if (sig == 0 || sig > (uint64_t{1} << 63)) {
      out.kind = ParsedNumber::F64;
      out.f = -static_cast<double>(sig);
    } else {
      out.kind = ParsedNumber::I64;
      out.i = static_cast<int64_t>(0 - sig);
    }
    return true;
  }
  bool range = false;
  double d = to_double(start, i_, range);
  if (range) return fail_here("number out of range");
  out.kind = ParsedNumber::F64;
  out.f = d;
  return true;
}

bool TextCursor::skip_number() {
  int c = peek_or_null();
  if (c == '0') {
    ++i_;
    if (is_digit(peek_or_null())) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    ++i_;
    while (is_digit(peek_or_null())) ++i_;
  } else {
    if (i_ < n_) ++i_;
    return fail_here("invalid number");
  }
  int nc = peek_or_null();
  if (nc == '.') {
    ++i_;
    bool digit = false;
    while (is_digit(peek_or_null())) {
      ++i_;
      digit = true;
    }
    if (!digit) return fail_peek("invalid number");
    nc = peek_or_null();
  }
  if (nc == 'e' || nc == 'E') {
    ++i_;
    int s = peek_or_null();
    if (s == '+' || s == '-') ++i_;
    int d = peek_or_null();
    if (i_ < n_) ++i_;
    if (!is_digit(d)) return fail_here("invalid number");
    while (is_digit(peek_or_null())) ++i_;
  }
  return true;
}

bool TextCursor::skip_value() {
  stack_.clear();
  char enclosing = 0;
  for (;;) {
    int peek = peek_ws();
    if (peek < 0) return fail_peek("EOF while parsing a value");
    char frame = 0;
    switch (peek) {
      case 'n': ++i_; if (!ident("ull")) return false; break;
      case 't': ++i_; if (!ident("rue")) return false; break;
      case 'f': ++i_; if (!ident("alse")) return false; break;
      case '-': ++i_; if (!skip_number()) return false; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!skip_number()) return false;
        break;
      case '"': ++i_; if (!skip_string()) return false; break;
      case '[':
      case '{':
        if (enclosing) stack_.push_back(enclosing);
        enclosing = 0;
        ++i_;
        frame = static_cast<char>(peek);
        break;
      default: return fail_peek("expected value");
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else if (!stack_.empty()) {
      accept_comma = true;
      frame = stack_.back();
      stack_.pop_back();
    } else {
      return true;
    }
    for (;;) {
      int c = peek_ws();
      if (c == ',' && accept_comma) {
        ++i_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++i_;
        if (stack_.empty()) return true;
        frame = stack_.back();
        stack_.pop_back();
        accept_comma = true;
        continue;
      }
      if (c >= 0) {
        if (accept_comma)
          return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        break;
      }
      return fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
    }
    if (frame == '{') {
      int c = peek_ws();
      if (c == '"')
        ++i_;
      else if (c >= 0)
        return fail_peek("key must be a string");
      else
        return fail_peek("EOF while parsing an object");
      if (!skip_string()) return false;
      c = peek_ws();
      if (c == ':')
        ++i_;
      else if (c >= 0)
        return fail_peek("expected `:`");
      else
        return fail_peek("EOF while parsing an object");
    }
    enclosing = frame;
  }
}

bool TextCursor::fail_invalid_type(std::string_view expected) {
  std::string found;
  int c = peek_or_null();
  switch (c) {
    case 'n':
      ++i_;
      if (!ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++i_;
      if (!ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++i_;
      if (!ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      bool positive = c != '-';
      if (!positive) ++i_;
      ParsedNumber num;
      if (!number(positive, num)) return false;
      found = describe_number(num);
      break;
    }
    case '"': {
      ++i_;
      std::string_view s;
      if (!string(s)) return false;
      found = describe_string(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return fail_peek("expected value");
  }
  std::string msg = "invalid type: ";
  msg += found;
  msg += ", expected ";
  msg += expected;
  return fail_peek(msg);
}

}  // namespace parvel::json

#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace parvel::json {

namespace {

// Shortest round-trip digits (no leading or trailing zeros) and the decimal
// exponent of the first digit, for a finite non-zero magnitude.
template <typename F>
void shortest(F v, std::string& digits, int& exp10) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = s.find('e');
  digits.clear();
  for (size_t k = 0; k < e; ++k)
    if (s[k] >= '0' && s[k] <= '9') digits.push_back(s[k]);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int x = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
  exp10 = x;
}

void append_fixed(std::string& out, const std::string& d, int e) {
  int n = static_cast<int>(d.size());
  if (e < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += d;
  } else if (e >= n - 1) {
    out += d;
    out.append(static_cast<size_t>(e - n + 1), '0');
    out += ".0";
  } else {
    out.append(d, 0, static_cast<size_t>(e + 1));
    out += '.';
    out.append(d, static_cast<size_t>(e + 1), std::string::npos);
  }
}

template <typename F>
void append_float(std::string& out, F v, int lo, int hi) {
  if (std::isnan(v) || std::isinf(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  if (v == 0) {
    out += "0.0";
    return;
  }
  std::string d;
  int e;
  shortest(v, d, e);
  if (e >= lo && e <= hi) {
    append_fixed(out, d, e);
    return;
  }
  out += d[0];
  if (d.size() > 1) {
    out += '.';
    out.append(d, 1, std::string::npos);
  }
  out += 'e';
  out += e >= 0 ? '+' : '-';
  out += std::to_string(e >= 0 ? e : -e);
}

}  // namespace

void append_f64(std::string& out, double d) { append_float(out, d, -5, 15); }
void append_f32(std::string& out, float f) { append_float(out, f, -6, 12); }

std::string float_display(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  if (v == 0) {
    out += "0.0";
    return out;
  }
  std::string d;
  int e;
  shortest(v, d, e);
  append_fixed(out, d, e);
  return out;
}

std::string describe_number(const ParsedNumber& n) {
  switch (n.kind) {
    case ParsedNumber::U64: return "integer `" + std::to_string(n.u) + "`";
    case ParsedNumber::I64: return "integer `" + std::to_string(n.i) + "`";
    case ParsedNumber::F64: break;
  }
  return "floating point `" + float_display(n.f) + "`";
}

void append_debug_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string describe_string(std::string_view s) {
  std::string out = "string ";
  append_debug_quoted(out, s);
  return out;
}

}  // namespace parvel::json

#include "json/record.hpp"

namespace parvel::json {

std::string name_list(const std::vector<std::string_view>& names) {
  std::string out;
  if (names.size() == 1) {
    out = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    out = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    out = "one of ";
    for (size_t k = 0; k < names.size(); ++k) {
      if (k) out += ", ";
      out += '`';
      out += names[k];
      out += '`';
    }
  }
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string msg = "invalid type: ";
  msg += found;
  msg += ", expected ";
  msg += expected;
  return msg;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string msg = "invalid value: ";
  msg += found;
  msg += ", expected ";
  msg += expected;
  return msg;
}

float narrow_to_f32(double d) {
  // Halfway between the largest float and the next power of two: from here
  // on, rounding to nearest gives an infinity.
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

bool read_number(TextSource& s, ParsedNumber& n, std::string_view expected) {
  TextCursor& c = s.c;
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch == '-') {
    c.eat();
    return c.number(false, n);
  }
  if (ch >= '0' && ch <= '9') return c.number(true, n);
  return c.fail_invalid_type(expected);
}

bool read_number(ValueSource& s, ParsedNumber& n, std::string_view expected) {
  const Value& v = *s.cur;
  switch (v.kind()) {
    case Kind::U64:
      n.kind = ParsedNumber::U64;
      n.u = v.as_u64();
      return true;
    case Kind::I64:
      n.kind = ParsedNumber::I64;
      n.i = v.as_i64();
      return true;
    case Kind::F64:
      n.kind = ParsedNumber::F64;
      n.f = v.as_f64();
      return true;
    default: return s.fail(invalid_type(unexpected_text(v), expected));
  }
}

void TextWriter::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: null(); break;
    case Kind::Bool: boolean(v.as_bool()); break;
    case Kind::U64: u64(v.as_u64()); break;
    case Kind::I64: i64(v.as_i64()); break;
    case Kind::F64: f64(v.as_f64()); break;
    case Kind::String: string(v.as_string()); break;
    case Kind::Array:
      begin_array();
      for (const auto& e : v.as_array()) {
        element();
        value(e);
      }
      end_array();
      break;
    case Kind::Object:
      begin_object();
      for (const auto& m : v.as_object()) {
        key(m.first);
        value(m.second);
      }
      end_object();
      break;
  }
}

}  // namespace parvel::json

#include "main/commands/arg_types.hpp"

namespace parvel::commands {

std::string invalid_type(const json::Value& found, std::string_view expected) {
  std::string s = "invalid type: ";
  s += json::unexpected_text(found);
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_value(const json::Value& found, std::string_view expected) {
  std::string s = "invalid value: ";
  s += json::unexpected_text(found);
  s += ", expected ";
  s += expected;
  return s;
}

// Only integers are accepted: a number written with a fraction or an exponent
// is a float even when its value is whole, and is refused by kind.
Result<int64_t> read_signed(const json::Value& v, int64_t min, int64_t max, std::string_view expected) {
  if (v.is_i64()) {
    int64_t i = v.as_i64();
    if (i < min || i > max) return Err(invalid_value(v, expected));
    return i;
  }
  if (v.is_u64()) {
    uint64_t u = v.as_u64();
    if (u > static_cast<uint64_t>(max)) return Err(invalid_value(v, expected));
    return static_cast<int64_t>(u);
  }
  return Err(invalid_type(v, expected));
}

Result<uint64_t> read_unsigned(const json::Value& v, uint64_t max, std::string_view expected) {
  if (v.is_u64()) {
    uint64_t u = v.as_u64();
    if (u > max) return Err(invalid_value(v, expected));
    return u;
  }
  if (v.is_i64()) return Err(invalid_value(v, expected));
  return Err(invalid_type(v, expected));
}

Result<Bytes> ArgType<Bytes>::read(const json::Value& v) {
  const json::Array* a = v.if_array();
  if (!a) return Err(invalid_type(v, "a sequence"));
  Bytes out;
  out.data.reserve(a->size());
  for (const json::Value& e : *a) {
    auto r = read_unsigned(e, 255, "u8");
    if (!r.ok()) return std::move(r).take_error();
    out.data.push_back(static_cast<uint8_t>(*r));
  }
  return out;
}

}  // namespace parvel::commands

// The JSON value tree shared by the whole program.
//
// Numbers keep their kind apart, as the readers need it: a non-negative
// integer is U64, a negative integer I64, anything with a fraction or an
// exponent F64 (so `1` and `1.0` differ). Objects keep their members in
// insertion order and hold each key once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace parvel::json {

enum class Kind { Null, Bool, U64, I64, F64, String, Array, Object };

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

// Ordered map with unique keys. Lookup is linear, which is the fastest choice
// for the small objects JSON documents are made of.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> init);

  size_t size() const;
  bool empty() const;
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Sets the key (replacing its value in place when present, else appending).
  Value& set(std::string key, Value v);
  // Appends without looking for an existing key; the caller guarantees uniqueness.
  Value& push_unique(std::string key, Value v);
  bool erase(std::string_view key);
  Value& operator[](std::string_view key);  // inserts null when absent

  std::vector<Member>::iterator begin();
  std::vector<Member>::iterator end();
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;
  std::vector<Member>& members() { return members_; }
  const std::vector<Member>& members() const { return members_; }
  void reserve(size_t n);

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  Value() : v_(std::monostate{}) {}
  Value(std::nullptr_t) : v_(std::monostate{}) {}
  Value(bool b) : v_(b) {}
  Value(int i) { set_int(i); }
  Value(long i) { set_int(i); }
  Value(long long i) { set_int(i); }
  Value(unsigned u) : v_(static_cast<uint64_t>(u)) {}
  Value(unsigned long u) : v_(static_cast<uint64_t>(u)) {}
  Value(unsigned long long u) : v_(static_cast<uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  // A float is widened to double as is (1.2f becomes 1.2000000476837158).
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::in_place_index<6>, std::move(a)) {}
  Value(Object o) : v_(std::in_place_index<7>, std::move(o)) {}

  // Copies are deep; arrays and objects are held in place (a reference to the
  // Array or Object of a value follows the value, not its moves). Assigning a
  // value's own member to it (v = std::move(v["x"])) is safe.
  Value(const Value& o) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value tmp(o);
      v_ = std::move(tmp.v_);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Value tmp(std::move(o));
      v_ = std::move(tmp.v_);
    }
    return *this;
  }

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const;
  bool is_null() const { return v_.index() == 0; }
  bool is_bool() const { return v_.index() == 1; }
  bool is_u64() const { return v_.index() == 2; }
  bool is_i64() const { return v_.index() == 3; }
  bool is_f64() const { return v_.index() == 4; }
  bool is_integer() const { return is_u64() || is_i64(); }
  bool is_number() const { return is_u64() || is_i64() || is_f64(); }
  bool is_string() const { return v_.index() == 5; }
  bool is_array() const { return v_.index() == 6; }
  bool is_object() const { return v_.index() == 7; }

  bool as_bool() const { return std::get<1>(v_); }
  uint64_t as_u64() const { return std::get<2>(v_); }
  int64_t as_i64() const { return std::get<3>(v_); }
  double as_f64() const { return std::get<4>(v_); }
  // Any number as double.
  double number() const;
  const std::string& as_string() const { return std::get<5>(v_); }
  std::string& as_string() { return std::get<5>(v_); }
  const Array& as_array() const { return std::get<6>(v_); }
  Array& as_array() { return std::get<6>(v_); }
  const Object& as_object() const { return std::get<7>(v_); }
  Object& as_object() { return std::get<7>(v_); }

  // Checked access: nullptr when the kind differs.
  const std::string* if_string() const { return is_string() ? &as_string() : nullptr; }
  const Array* if_array() const { return is_array() ? &as_array() : nullptr; }
  const Object* if_object() const { return is_object() ? &as_object() : nullptr; }
  // Integer of either sign fitting int64, else nullopt-like false.
  bool get_i64(int64_t& out) const;
  bool get_u64(uint64_t& out) const;

  // Member of an object; nullptr when not an object or absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Object member access that turns null into an empty object first.
  Value& operator[](std::string_view key);

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  template <typename I>
  void set_int(I i) {
    if (i < 0)
      v_ = static_cast<int64_t>(i);
    else
      v_ = static_cast<uint64_t>(i);
  }
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
};

// Object members that need the complete Value type.
inline size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Member>::iterator Object::begin() { return members_.begin(); }
inline std::vector<Member>::iterator Object::end() { return members_.end(); }
inline std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
inline std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
inline void Object::reserve(size_t n) { members_.reserve(n); }

// ---- Reading and writing text (json.cpp) ----

// Parses one whole JSON document. Error texts follow the program's reader
// conventions, e.g. "trailing comma at line 1 column 4". A repeated key keeps
// the later value.
Result<Value> parse(std::string_view text);

// Compact text, no final newline.
std::string to_string(const Value& v);
// Two-space indented text, no final newline.
std::string to_string_pretty(const Value& v);
// Appends the JSON string literal (with quotes) for s.
void write_escaped(std::string& out, std::string_view s);
// Number texts as the writers print them ("20.0", "1e+16", null for NaN/inf).
std::string f64_text(double d);
std::string f32_text(float f);

// How a value is named in "invalid type: X, expected Y" texts:
// "null", "boolean `true`", "integer `5`", "floating point `5.0`",
// "string \"x\"", "sequence", "map".
std::string unexpected_text(const Value& v);

}  // namespace parvel::json

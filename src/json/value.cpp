#include "json/value.hpp"

#include <cmath>

namespace parvel::json {

Object::Object(std::initializer_list<Member> init) {
  for (const auto& m : init) set(m.first, m.second);
}

const Value* Object::find(std::string_view key) const {
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value& Object::set(std::string key, Value v) {
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

Value& Object::push_unique(std::string key, Value v) {
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  members_.emplace_back(std::string(key), Value());
  return members_.back().second;
}

bool Object::operator==(const Object& other) const {
  if (members_.size() != other.members_.size()) return false;
  for (const auto& m : members_) {
    const Value* o = other.find(m.first);
    if (!o || !(*o == m.second)) return false;
  }
  return true;
}

Kind Value::kind() const { return static_cast<Kind>(v_.index()); }

double Value::number() const {
  switch (v_.index()) {
    case 2: return static_cast<double>(as_u64());
    case 3: return static_cast<double>(as_i64());
    case 4: return as_f64();
    default: return 0.0;
  }
}

bool Value::get_i64(int64_t& out) const {
  if (is_i64()) {
    out = as_i64();
    return true;
  }
  if (is_u64() && as_u64() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(as_u64());
    return true;
  }
  return false;
}

bool Value::get_u64(uint64_t& out) const {
  if (is_u64()) {
    out = as_u64();
    return true;
  }
  return false;
}

const Value* Value::find(std::string_view key) const {
  return is_object() ? as_object().find(key) : nullptr;
}

Value* Value::find(std::string_view key) { return is_object() ? as_object().find(key) : nullptr; }

Value& Value::operator[](std::string_view key) {
  if (!is_object()) v_.emplace<7>();
  return as_object()[key];
}

bool Value::operator==(const Value& other) const {
  if (v_.index() != other.v_.index()) return false;
  switch (v_.index()) {
    case 0: return true;
    case 1: return as_bool() == other.as_bool();
    case 2: return as_u64() == other.as_u64();
    case 3: return as_i64() == other.as_i64();
    case 4: return as_f64() == other.as_f64();
    case 5: return as_string() == other.as_string();
    case 6: return as_array() == other.as_array();
    case 7: return as_object() == other.as_object();
  }
  return false;
}

}  // namespace parvel::json

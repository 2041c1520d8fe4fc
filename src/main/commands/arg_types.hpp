// Reading command arguments from JSON and writing command results as JSON.
//
// Each C++ type that a command takes or returns has one `ArgType<T>` (reading)
// and one `ReplyType<T>` (writing). The type words of the command tables map to
// C++ types as follows:
//
//   text              std::string          float32      float
//   int64 / int32     int64_t / int32_t    float64      double
//   uint32 / uint64   uint32_t / uint64_t  bool         bool
//   bytes             commands::Bytes      JSON value   json::Value
//   list of X         std::vector<X>       map of text to X   std::map<std::string, X>
//   X, optional       std::optional<X>     none (result)      void / Status
//
// Reading errors are the texts the interface sees after "invalid args `key` for
// command `name`: ", e.g. "invalid type: floating point `5.0`, expected i64".
//
// A record (`Document`, `CompileRequest`, ...) or enumeration declared with the
// record engine (PARVEL_JSON_RECORD / PARVEL_JSON_ENUM, json/record.hpp) is read
// by the engine's reader of parsed values (its own messages: "missing field
// `doc_name`", ...) and written by its compact writer.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::commands {

// A byte buffer argument: a JSON array of integers from 0 to 255.
struct Bytes {
  std::vector<uint8_t> data;
  bool operator==(const Bytes&) const = default;
};

// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json::Value& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value(const json::Value& found, std::string_view expected);

// Integer readers shared by the integer type words.
Result<int64_t> read_signed(const json::Value& v, int64_t min, int64_t max, std::string_view expected);
Result<uint64_t> read_unsigned(const json::Value& v, uint64_t max, std::string_view expected);

// The type word of a declared record ("`Document`") or enumeration.
template <class T>
std::string declared_word() {
  if constexpr (json::DeclaredRecord<T>)
    return "`" + std::string(json_record(json::Tag<T>{}).name) + "`";
  else
    return "enumeration";
}

template <class T, class = void>
struct ArgType;  // no reader for this type: declare the record with the record engine

template <>
struct ArgType<std::string> {
  static std::string word() { return "text"; }
  static Result<std::string> read(const json::Value& v) {
    if (!v.is_string()) return Err(invalid_type(v, "a string"));
    return v.as_string();
  }
};

template <>
struct ArgType<bool> {
  static std::string word() { return "bool"; }
  static Result<bool> read(const json::Value& v) {
    if (!v.is_bool()) return Err(invalid_type(v, "a boolean"));
    return v.as_bool();
  }
};

#define PARVEL_SIGNED_ARG(T, WORD, EXPECTED)                                            \
  template <>                                                                           \
  struct ArgType<T> {                                                                   \
    static std::string word() { return WORD; }                                          \
    static Result<T> read(const json::Value& v) {                                       \
      auto r = read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), \
                           EXPECTED);                                                   \
      if (!r.ok()) return std::move(r).take_error();                                    \
      return static_cast<T>(*r);                                                        \
    }                                                                                   \
  };
#define PARVEL_UNSIGNED_ARG(T, WORD, EXPECTED)                                          \
  template <>                                                                           \
  struct ArgType<T> {                                                                   \
    static std::string word() { return WORD; }                                          \
    static Result<T> read(const json::Value& v) {                                       \
      auto r = read_unsigned(v, std::numeric_limits<T>::max(), EXPECTED);               \
      if (!r.ok()) return std::move(r).take_error();                                    \
      return static_cast<T>(*r);                                                        \
    }                                                                                   \
  };
PARVEL_SIGNED_ARG(int64_t, "int64", "i64")
PARVEL_SIGNED_ARG(int32_t, "int32", "i32")
PARVEL_UNSIGNED_ARG(uint64_t, "uint64", "u64")
PARVEL_UNSIGNED_ARG(uint32_t, "uint32", "u32")
PARVEL_UNSIGNED_ARG(uint8_t, "uint8", "u8")
#undef PARVEL_SIGNED_ARG
#undef PARVEL_UNSIGNED_ARG

template <>
struct ArgType<float> {
  static std::string word() { return "float32"; }
  // Any number; integers and doubles are rounded to the nearest float.
  static Result<float> read(const json::Value& v) {
    if (v.is_u64()) return static_cast<float>(v.as_u64());
    if (v.is_i64()) return static_cast<float>(v.as_i64());
    if (v.is_f64()) return static_cast<float>(v.as_f64());
    return Err(invalid_type(v, "f32"));
  }
};

template <>
struct ArgType<double> {
  static std::string word() { return "float64"; }
  static Result<double> read(const json::Value& v) {
    if (v.is_number()) return v.number();
    return Err(invalid_type(v, "f64"));
  }
};

template <>
struct ArgType<json::Value> {
  static std::string word() { return "JSON value"; }
  static Result<json::Value> read(const json::Value& v) { return v; }
};

template <>
struct ArgType<Bytes> {
  static std::string word() { return "bytes"; }
  static Result<Bytes> read(const json::Value& v);
};

template <class T>
struct ArgType<std::vector<T>> {
  static std::string word() { return "list of " + ArgType<T>::word(); }
  static Result<std::vector<T>> read(const json::Value& v) {
    const json::Array* a = v.if_array();
    if (!a) return Err(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(a->size());
    for (const json::Value& e : *a) {
      auto r = ArgType<T>::read(e);
      if (!r.ok()) return std::move(r).take_error();
      out.push_back(std::move(r).value());
    }
    return out;
  }
};

template <class T>
struct ArgType<std::map<std::string, T>> {
  static std::string word() { return "map of text to " + ArgType<T>::word(); }
  static Result<std::map<std::string, T>> read(const json::Value& v) {
    const json::Object* o = v.if_object();
    if (!o) return Err(invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (const auto& [k, e] : *o) {
      auto r = ArgType<T>::read(e);
      if (!r.ok()) return std::move(r).take_error();
      out.insert_or_assign(k, std::move(r).value());
    }
    return out;
  }
};

// Inside a list or a map, an optional element reads null as none.
template <class T>
struct ArgType<std::optional<T>> {
  static std::string word() { return ArgType<T>::word() + ", optional"; }
  static Result<std::optional<T>> read(const json::Value& v) {
    if (v.is_null()) return std::optional<T>();
    auto r = ArgType<T>::read(v);
    if (!r.ok()) return std::move(r).take_error();
    return std::optional<T>(std::move(r).value());
  }
};

// Records and enumerations declared with the record engine (json/record.hpp).
template <class T>
  requires(json::DeclaredRecord<T> || json::DeclaredEnum<T>)
struct ArgType<T, void> {
  static std::string word() { return declared_word<T>(); }
  static Result<T> read(const json::Value& v) { return json::from_value<T>(v); }
};

// ---- Writing results ----

template <class T, class = void>
struct ReplyType;  // no writer for this type: declare the record with the record engine

template <>
struct ReplyType<std::string> {
  static std::string word() { return "text"; }
  static void write(std::string& out, const std::string& s) { json::write_escaped(out, s); }
};
template <>
struct ReplyType<bool> {
  static std::string word() { return "bool"; }
  static void write(std::string& out, bool b) { out += b ? "true" : "false"; }
};

#define PARVEL_INT_REPLY(T, WORD)                                                        \
  template <>                                                                            \
  struct ReplyType<T> {                                                                  \
    static std::string word() { return WORD; }                                           \
    static void write(std::string& out, T i) { out += std::to_string(i); }               \
  };
PARVEL_INT_REPLY(int64_t, "int64")
PARVEL_INT_REPLY(int32_t, "int32")
PARVEL_INT_REPLY(uint64_t, "uint64")
PARVEL_INT_REPLY(uint32_t, "uint32")
#undef PARVEL_INT_REPLY

template <>
struct ReplyType<uint8_t> {
  static std::string word() { return "uint8"; }
  static void write(std::string& out, uint8_t i) { out += std::to_string(static_cast<unsigned>(i)); }
};

// Shortest text that reads back as the same float; null when not finite.
template <>
struct ReplyType<float> {
  static std::string word() { return "float32"; }
  static void write(std::string& out, float f) { out += json::f32_text(f); }
};
template <>
struct ReplyType<double> {
  static std::string word() { return "float64"; }
  static void write(std::string& out, double d) { out += json::f64_text(d); }
};
template <>
struct ReplyType<json::Value> {
  static std::string word() { return "JSON value"; }
  static void write(std::string& out, const json::Value& v) { out += json::to_string(v); }
};
template <>
struct ReplyType<Bytes> {
  static std::string word() { return "bytes"; }
  static void write(std::string& out, const Bytes& b) {
    out += '[';
    for (size_t i = 0; i < b.data.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(static_cast<unsigned>(b.data[i]));
    }
    out += ']';
  }
};

// About the length of a record's compact text: its keys and its texts with a
// quarter more for escapes, other values at a guess. A list of records is
// written into a buffer of about its whole length, not regrown and copied
// while the list of long texts is written.
template <class M>
size_t text_length_guess(const M& m) {
  if constexpr (std::is_same_v<M, std::string>) {
    return m.size() + m.size() / 4 + 2;
  } else if constexpr (json::decl::is_optional<M>::value) {
    return m ? text_length_guess(*m) : 4;
  } else {
    return 8;
  }
}

template <json::DeclaredRecord R>
size_t record_length_guess(const R& r) {
  size_t n = 2;
  std::apply([&](const auto&... f) { ((n += f.key.size() + 4 + text_length_guess(r.*f.member)), ...); },
             json_record(json::Tag<R>{}).fields);
  return n;
}

template <class T>
struct ReplyType<std::vector<T>> {
  static std::string word() { return "list of " + ReplyType<T>::word(); }
  static void write(std::string& out, const std::vector<T>& v) {
    if constexpr (std::is_same_v<T, std::string>) {
      // Lists of long texts (preview pages) are written into one allocation.
      size_t n = 2;
      for (const auto& e : v) n += e.size() + e.size() / 8 + 3;
      out.reserve(out.size() + n);
    } else if constexpr (json::DeclaredRecord<T>) {
      size_t n = out.size() + 2;
      for (const auto& e : v) n += record_length_guess(e) + 1;
      out.reserve(n);
    }
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      ReplyType<T>::write(out, e);
    }
    out += ']';
  }
};

template <class T>
struct ReplyType<std::map<std::string, T>> {
  static std::string word() { return "map of text to " + ReplyType<T>::word(); }
  static void write(std::string& out, const std::map<std::string, T>& m) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : m) {
      if (!first) out += ',';
      first = false;
      json::write_escaped(out, k);
      out += ':';
      ReplyType<T>::write(out, e);
    }
    out += '}';
  }
};

template <class T>
struct ReplyType<std::optional<T>> {
  static std::string word() { return ReplyType<T>::word() + ", optional"; }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v)
      ReplyType<T>::write(out, *v);
    else
      out += "null";
  }
};

template <class T>
  requires(json::DeclaredRecord<T> || json::DeclaredEnum<T>)
struct ReplyType<T, void> {
  static std::string word() { return declared_word<T>(); }
  static void write(std::string& out, const T& v) {
    json::TextWriter w(out, false);
    json::write_text(w, v);
  }
};

// Compact JSON text of a result.
template <class T>
std::string reply_text(const T& v) {
  std::string out;
  ReplyType<T>::write(out, v);
  return out;
}

}  // namespace parvel::commands

// Declarative JSON records: declare a record or an enumeration once, read it
// from JSON text or from a parsed value, and write it as a value, as compact
// text or as indented text.
//
// Declaring a record (next to the struct, in the struct's own namespace):
//
//   struct SheetField {
//     std::string label;
//     std::string value;
//     bool long_ = false;
//   };
//   PARVEL_JSON_RECORD(SheetField, "SheetField",
//       field("label", &SheetField::label),                  // required
//       field("value", &SheetField::value),                  // required
//       field("long", &SheetField::long_, Default(false)))   // absent: false
//
// What an absent key means (the third argument of `field`):
//   Required            absent from an object: "missing field `k`"; absent from
//                       the array form: "invalid length P, expected struct ..."
//                       (the default for non-optional members).
//   Default(v)          v in both forms; Default() gives a value-initialised
//                       member (empty text, 0, false, none, empty list).
//   DefaultFn(f)        f() in both forms, called only for the absent key.
//   Optional            only for std::optional members, and their default:
//                       none when absent from an object, but the array form
//                       must still reach it (null for none).
// A JSON null is a value, not an absence: it fails on every key whose member is
// not std::optional, defaulted keys included.
// The fourth argument says how the key is written: Write::Always (default),
// Write::OmitIfNone (std::optional member holding none), Write::OmitIfEmpty
// (empty text, list, map or none).
// Undeclared keys are skipped; PARVEL_JSON_RECORD_STRICT declares a record that
// refuses them ("unknown field `k`, expected ...").
// A member with a reading rule of its own: field_via<Codec>(key, member,
// absent) where Codec has the static read/to_value/write/empty functions of
// the Codec<M> specialisations below (see theme_config::LabelRepr). A failure
// of the record's own kind goes through src.fail_record(msg).
//
// Declaring an enumeration (variants in declaration order; the name is the
// written one, the braced names are accepted aliases). The unknown-variant
// message lists every accepted name: each variant's name then its aliases,
// or the order given by listed_as({...}):
//
//   enum class NoteStyle { Footnote, Endnote };
//   PARVEL_JSON_ENUM(NoteStyle,
//       variant(NoteStyle::Footnote, "footnote"),
//       variant(NoteStyle::Endnote, "endnote", {"end"}))
//   json::enum_name(NoteStyle::Endnote) == "endnote";
//   json::enum_from_name<NoteStyle>("end") == NoteStyle::Endnote;
//
// Reading and writing:
//   Result<T> json::from_value<T>(const Value&)      parsed value (no positions)
//   Result<T> json::from_text_a<T>(std::string_view) whole JSON text
//   Result<T> json::from_text_b<T>(std::string_view) whole JSON text, decoded
//                                                    strings checked as UTF-8
//   Result<std::vector<T>> works the same (lists of records).
//   Value json::to_value(const T&)                   value form (f32 widened)
//   std::string json::to_compact(const T&)           compact text
//   std::string json::to_pretty(const T&)            two-space indented text
//   Nested use inside hand-written readers: read_at(TextCursor&, T&) and
//   read_value(const Value&, T&, std::string& err); writers: write_text(TextWriter&, const T&).
//
// Member kinds: std::string, bool, all fixed-width integers, float ("f32"),
// double ("f64"), declared enumerations and records, std::optional<X>,
// std::vector<X>, std::map<std::string, X>, json::Value (any JSON).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/number_text.hpp"
#include "json/text_cursor.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::json {

template <class T>
struct Tag {};

// Parses one value of any kind at the reading point (json.cpp).
bool parse_value(TextCursor& c, Value& out);
// Reads one value of any kind at the reading point exactly as parse_value
// does, with the same failures, and keeps nothing.
bool skim_value(TextCursor& c);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(const std::vector<std::string_view>& names);
// "invalid length N, expected ..." and friends.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

// ---------------------------------------------------------------------------
// Declarations
// ---------------------------------------------------------------------------

enum class Write { Always, OmitIfNone, OmitIfEmpty };

namespace decl {

struct RequiredT {};
struct OptionalT {};
struct DefaultInitT {};
template <class V>
struct DefaultValueT {
  V value;
};
template <class F>
struct DefaultFnT {
  F fn;
};

inline constexpr RequiredT Required{};
inline constexpr OptionalT Optional{};
inline DefaultInitT Default() { return {}; }
template <class V>
DefaultValueT<std::decay_t<V>> Default(V&& v) {
  return {std::forward<V>(v)};
}
template <class F>
DefaultFnT<F> DefaultFn(F f) {
  return {f};
}
using ::parvel::json::Write;

// C, when not void, reads and writes the member in place of Codec<M> (for
// members with a reading rule of their own).
template <class R, class M, class P, class C = void>
struct Field {
  using codec = C;
  std::string_view key;
  M R::*member;
  P absent;
  Write write;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
auto field(std::string_view key, M R::*member) {
  if constexpr (is_optional<M>::value)
    return Field<R, M, OptionalT>{key, member, {}, Write::Always};
  else
    return Field<R, M, RequiredT>{key, member, {}, Write::Always};
}
template <class R, class M, class P>
Field<R, M, P> field(std::string_view key, M R::*member, P absent, Write w = Write::Always) {
  static_assert(!std::is_same_v<P, OptionalT> || is_optional<M>::value,
                "Optional is only for std::optional members");
  return {key, member, std::move(absent), w};
}
template <class R, class M>
auto field(std::string_view key, M R::*member, Write w) {
  auto f = field(key, member);
  f.write = w;
  return f;
}
// A member read and written by the codec C (static read(TextSource&, M&),
// read(ValueSource&, M&), to_value, write and empty, as Codec<M> has them).
template <class C, class R, class M, class P>
Field<R, M, P, C> field_via(std::string_view key, M R::*member, P absent, Write w = Write::Always) {
  return {key, member, std::move(absent), w};
}

template <class R, class... Fs>
struct RecordDesc {
  std::string_view name;
  std::tuple<Fs...> fields;
  bool deny_unknown = false;
  std::string expecting;      // "struct Name"
  std::string expecting_len;  // "struct Name with N elements"
  std::string key_list;       // for "unknown field" texts
  static constexpr size_t size = sizeof...(Fs);
  std::array<std::string_view, sizeof...(Fs)> keys{};
};

template <class R, class... Fs>
RecordDesc<R, Fs...> record(std::string_view name, Fs... fs) {
  RecordDesc<R, Fs...> d{name, std::tuple<Fs...>(std::move(fs)...), false, {}, {}, {}, {}};
  d.expecting = "struct " + std::string(name);
  constexpr size_t n = sizeof...(Fs);
  d.expecting_len = d.expecting + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  size_t k = 0;
  std::apply([&](const auto&... f) { ((d.keys[k++] = f.key), ...); }, d.fields);
  std::vector<std::string_view> names(d.keys.begin(), d.keys.end());
  d.key_list = names.empty() ? std::string() : name_list(names);
  return d;
}
template <class R, class... Fs>
RecordDesc<R, Fs...> strict_record(std::string_view name, Fs... fs) {
  auto d = record<R>(name, std::move(fs)...);
  d.deny_unknown = true;
  return d;
}

template <class E>
struct Variant {
  E value;
  std::string_view name;
  std::vector<std::string_view> aliases;
};
template <class E>
Variant<E> variant(E value, std::string_view name, std::initializer_list<std::string_view> aliases = {}) {
  return {value, name, std::vector<std::string_view>(aliases)};
}

// The order in which an unknown-variant message lists the accepted names,
// when it is not each variant's name followed by its aliases.
struct ListedAs {
  std::vector<std::string_view> names;
};
inline ListedAs listed_as(std::initializer_list<std::string_view> names) { return {names}; }

template <class E>
struct EnumDesc {
  std::vector<Variant<E>> variants;
  std::string expected;  // "`a` or `b`", or "" when there are none
};
template <class E>
void add_enum_part(EnumDesc<E>& d, std::vector<std::string_view>& names, Variant<E> v) {
  names.push_back(v.name);
  for (auto a : v.aliases) names.push_back(a);
  d.variants.push_back(std::move(v));
}
template <class E, class... Vs>
EnumDesc<E> enumeration(Vs... vs) {
  EnumDesc<E> d;
  std::vector<std::string_view> names;
  std::vector<std::string_view> given;
  bool has_given = false;
  auto add = [&](auto&& part) {
    if constexpr (std::is_same_v<std::decay_t<decltype(part)>, ListedAs>) {
      given = part.names;
      has_given = true;
    } else {
      add_enum_part(d, names, std::move(part));
    }
  };
  (add(std::move(vs)), ...);
  if (has_given) names = given;
  if (!names.empty()) d.expected = name_list(names);
  return d;
}

}  // namespace decl

#define PARVEL_JSON_RECORD(Type, Name, ...)                                  \
  inline const auto& json_record(::parvel::json::Tag<Type>) {                \
    using namespace ::parvel::json::decl;                                    \
    static const auto d = ::parvel::json::decl::record<Type>(Name, __VA_ARGS__); \
    return d;                                                                \
  }
#define PARVEL_JSON_RECORD_STRICT(Type, Name, ...)                           \
  inline const auto& json_record(::parvel::json::Tag<Type>) {                \
    using namespace ::parvel::json::decl;                                    \
    static const auto d = ::parvel::json::decl::strict_record<Type>(Name, __VA_ARGS__); \
    return d;                                                                \
  }
#define PARVEL_JSON_ENUM(Type, ...)                                          \
  inline const auto& json_enum(::parvel::json::Tag<Type>) {                  \
    using namespace ::parvel::json::decl;                                    \
    static const auto d = ::parvel::json::decl::enumeration<Type>(__VA_ARGS__); \
    return d;                                                                \
  }

template <class T>
concept DeclaredRecord = requires { json_record(Tag<T>{}); };
template <class T>
concept DeclaredEnum = requires { json_enum(Tag<T>{}); };

// Written name of an enumeration value ("" when undeclared).
template <DeclaredEnum E>
std::string_view enum_name(E value) {
  for (const auto& v : json_enum(Tag<E>{}).variants)
    if (v.value == value) return v.name;
  return {};
}
// Looks a name (or alias) up.
template <DeclaredEnum E>
std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& v : json_enum(Tag<E>{}).variants) {
    if (v.name == name) return v.value;
    for (auto a : v.aliases)
      if (a == name) return v.value;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

enum class Form { Object, Array };

// JSON text. Reader A takes the text as it is; reader B (check_utf8) also
// checks that every string it decodes is UTF-8.
class TextSource {
 public:
  explicit TextSource(TextCursor& c) : c(c) {}
  TextCursor& c;

  struct Frame {
    bool first = true;
  };

  bool begin_record(Frame&, Form& form, const std::string& expecting) {
    int ch = c.peek_ws();
    if (ch < 0) return c.fail_peek("EOF while parsing a value");
    if (ch == '[' || ch == '{') {
      if (!c.enter()) return false;
      c.eat();
      form = ch == '[' ? Form::Array : Form::Object;
      return true;
    }
    return c.fail_invalid_type(expecting);
  }

  bool next_key(Frame& f, std::string_view& key, bool& more) {
    int ch = c.peek_ws();
    if (ch < 0) return c.fail_peek("EOF while parsing an object");
    if (ch == '}') {
      more = false;
      return true;
    }
    if (f.first) {
      f.first = false;
      if (ch != '"') return c.fail_peek("key must be a string");
    } else if (ch == ',') {
      c.eat();
      int next = c.peek_ws();
      if (next == '}') return c.fail_peek("trailing comma");
      if (next < 0) return c.fail_peek("EOF while parsing a value");
      if (next != '"') return c.fail_peek("key must be a string");
    } else {
      return c.fail_peek("expected `,` or `}`");
    }
    c.eat();
    more = true;
    return c.string(key);
  }

  bool colon() {
    int ch = c.peek_ws();
    if (ch == ':') {
      c.eat();
      return true;
    }
    if (ch < 0) return c.fail_peek("EOF while parsing an object");
    return c.fail_peek("expected `:`");
  }

  // Before a declared key's value.
  bool key_value(Frame&) { return colon(); }
  // Skips an undeclared key's value, which must still be well-formed.
  bool skip(Frame&) { return colon() && c.skip_value(); }

  bool next_element(Frame& f, bool& more) {
    int ch = c.peek_ws();
    if (ch < 0) return c.fail_peek("EOF while parsing a list");
    if (ch == ']') {
      more = false;
      return true;
    }
    if (f.first) {
      f.first = false;
    } else if (ch == ',') {
      c.eat();
      int next = c.peek_ws();
      if (next == ']') return c.fail_peek("trailing comma");
      if (next < 0) return c.fail_peek("EOF while parsing a value");
    } else {
      return c.fail_peek("expected `,` or `]`");
    }
    more = true;
    return true;
  }

  // A failure of the record itself (missing, repeated or unknown key, short
  // array): it takes its position once the record's end has been looked at.
  bool fail_record(std::string msg) {
    pending_ = std::move(msg);
    return false;
  }

  bool end_record(Frame&, Form form, bool ok) {
    c.leave();
    char close = form == Form::Array ? ']' : '}';
    if (!ok) {
      if (!pending_.empty()) {
        // The closing test still runs before the failure takes its position:
        // it steps over the closing bracket, or over a comma in an array.
        int ch = c.peek_ws();
        if (ch == close) {
          c.eat();
        } else if (ch == ',' && close == ']') {
          c.eat();
          c.peek_ws();
        }
        std::string msg = std::move(pending_);
        pending_.clear();
        return c.fail_peek(msg);
      }
      return false;
    }
    return end_container(close);
  }

  // The closing bracket or brace of an array or object whose elements have
  // all been read.
  bool end_container(char close) {
    int ch = c.peek_ws();
    if (ch == close) {
      c.eat();
      return true;
    }
    if (ch == ',') {
      if (close == '}') return c.fail_peek("trailing comma");
      c.eat();
      if (c.peek_ws() == ']') return c.fail_peek("trailing comma");
      return c.fail_peek("trailing characters");
    }
    if (ch < 0) return c.fail_peek(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
    return c.fail_peek("trailing characters");
  }

  bool fail(std::string_view msg) { return c.fail_peek(msg); }

 private:
  std::string pending_;
};

// A parsed value, borrowed. Failures carry no position.
class ValueSource {
 public:
  const Value* cur = nullptr;
  std::string err;

  struct Frame {
    const Value* container = nullptr;
    size_t index = 0;
  };

  bool begin_record(Frame& f, Form& form, const std::string& expecting) {
    if (cur->is_object()) {
      form = Form::Object;
    } else if (cur->is_array()) {
      form = Form::Array;
    } else {
      return fail(invalid_type(unexpected_text(*cur), expecting));
    }
    f.container = cur;
    return true;
  }

  bool next_key(Frame& f, std::string_view& key, bool& more) {
    const auto& members = f.container->as_object().members();
    if (f.index >= members.size()) {
      more = false;
      return true;
    }
    const auto& m = members[f.index++];
    key = m.first;
    cur = &m.second;
    more = true;
    return true;
  }
  bool key_value(Frame&) { return true; }
  bool skip(Frame&) { return true; }

  bool next_element(Frame& f, bool& more) {
    const Array& a = f.container->as_array();
    if (f.index >= a.size()) {
      more = false;
      return true;
    }
    cur = &a[f.index++];
    more = true;
    return true;
  }

  bool fail_record(std::string msg) { return fail(std::move(msg)); }

  bool end_record(Frame& f, Form form, bool ok) {
    if (!ok) return false;
    if (form == Form::Array) {
      size_t n = f.container->as_array().size();
      if (f.index < n)
        return fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    }
    return true;
  }

  bool fail(std::string msg) {
    err = std::move(msg);
    return false;
  }
};

// ---------------------------------------------------------------------------
// Member kinds
// ---------------------------------------------------------------------------

template <class T, class = void>
struct Codec;

// Writer of text forms: compact, or pretty with two-space indentation.
class TextWriter {
 public:
  TextWriter(std::string& out, bool pretty, size_t depth = 0)
      : out_(out), pretty_(pretty), depth_(depth) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Starts a member of the open object.
  void key(std::string_view k) {
    separator();
    write_escaped(out_, k);
    out_ += pretty_ ? ": " : ":";
  }
  // Starts an element of the open array.
  void element() { separator(); }

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void u64(uint64_t v) { out_ += std::to_string(v); }
  void i64(int64_t v) { out_ += std::to_string(v); }
  void f32(float v) { append_f32(out_, v); }
  void f64(double v) { append_f64(out_, v); }
  void string(std::string_view s) { write_escaped(out_, s); }
  void value(const Value& v);

  std::string& out() { return out_; }

 private:
  void open(char c) {
    out_ += c;
    firsts_.push_back(true);
    ++depth_;
  }
  void close(char c) {
    --depth_;
    bool empty = firsts_.back();
    firsts_.pop_back();
    if (pretty_ && !empty) newline();
    out_ += c;
  }
  void separator() {
    if (!firsts_.empty()) {
      if (!firsts_.back()) out_ += ',';
      firsts_.back() = false;
    }
    if (pretty_) newline();
  }
  void newline() {
    out_ += '\n';
    out_.append(depth_ * 2, ' ');
  }

  std::string& out_;
  bool pretty_;
  size_t depth_;
  std::vector<bool> firsts_;
};

// The reading steps of the text members, for readers that keep less than a
// member would (see tiptap's node counter):
// A string at the reading point, as a view valid until the next string is read.
inline bool read_string_view(TextSource& s, std::string_view& out) {
  TextCursor& c = s.c;
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch != '"') return c.fail_invalid_type("a string");
  c.eat();
  return c.string(out);
}

// The elements of an array at the reading point, each read by `element()`.
template <class F>
bool read_sequence(TextSource& s, F&& element) {
  TextCursor& c = s.c;
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch != '[') return c.fail_invalid_type("a sequence");
  if (!c.enter()) return false;
  c.eat();
  TextSource::Frame f;
  bool ok = true;
  for (;;) {
    bool more = false;
    if (!s.next_element(f, more)) {
      ok = false;
      break;
    }
    if (!more) break;
    if (!element()) {
      ok = false;
      break;
    }
  }
  c.leave();
  return ok && s.end_container(']');
}

// The members of an object at the reading point as a map: `entry(key)` reads
// the value after the key's colon (the key's view is valid until the next
// string is read).
template <class F>
bool read_map_entries(TextSource& s, F&& entry) {
  TextCursor& c = s.c;
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch != '{') return c.fail_invalid_type("a map");
  if (!c.enter()) return false;
  c.eat();
  TextSource::Frame f;
  bool ok = true;
  for (;;) {
    bool more = false;
    std::string_view key;
    if (!s.next_key(f, key, more)) {
      ok = false;
      break;
    }
    if (!more) break;
    if (!s.colon() || !entry(key)) {
      ok = false;
      break;
    }
  }
  c.leave();
  return ok && s.end_container('}');
}

template <>
struct Codec<std::string> {
  static bool read(TextSource& s, std::string& out) {
    std::string_view v;
    if (!read_string_view(s, v)) return false;
    out.assign(v);
    return true;
  }
  static bool read(ValueSource& s, std::string& out) {
    if (!s.cur->is_string()) return s.fail(invalid_type(unexpected_text(*s.cur), "a string"));
    out = s.cur->as_string();
    return true;
  }
  static Value to_value(const std::string& v) { return Value(v); }
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static bool empty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<bool> {
  static bool read(TextSource& s, bool& out) {
    TextCursor& c = s.c;
    int ch = c.peek_ws();
    if (ch < 0) return c.fail_peek("EOF while parsing a value");
    if (ch == 't') {
      c.eat();
      if (!c.ident("rue")) return false;
      out = true;
      return true;
    }
    if (ch == 'f') {
      c.eat();
      if (!c.ident("alse")) return false;
      out = false;
      return true;
    }
    return c.fail_invalid_type("a boolean");
  }
  static bool read(ValueSource& s, bool& out) {
    if (!s.cur->is_bool()) return s.fail(invalid_type(unexpected_text(*s.cur), "a boolean"));
    out = s.cur->as_bool();
    return true;
  }
  static Value to_value(bool v) { return Value(v); }
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static bool empty(bool) { return false; }
};

// Reads a JSON number at the reading point for a numeric member.
bool read_number(TextSource& s, ParsedNumber& n, std::string_view expected);
bool read_number(ValueSource& s, ParsedNumber& n, std::string_view expected);

template <class I>
constexpr std::string_view int_name() {
  constexpr bool u = std::is_unsigned_v<I>;
  if constexpr (sizeof(I) == 1) return u ? "u8" : "i8";
  else if constexpr (sizeof(I) == 2) return u ? "u16" : "i16";
  else if constexpr (sizeof(I) == 4) return u ? "u32" : "i32";
  else return u ? "u64" : "i64";
}

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static constexpr std::string_view name = int_name<I>();
  // Range check of a parsed number; the failure text is the caller's.
  static bool convert(const ParsedNumber& n, I& out, std::string& msg) {
    switch (n.kind) {
      case ParsedNumber::U64:
        if (n.u > static_cast<uint64_t>(std::numeric_limits<I>::max())) {
          msg = invalid_value(describe_number(n), name);
          return false;
        }
        out = static_cast<I>(n.u);
        return true;
      case ParsedNumber::I64:
        if constexpr (std::is_unsigned_v<I>) {
          msg = invalid_value(describe_number(n), name);
          return false;
        } else {
          if (n.i < static_cast<int64_t>(std::numeric_limits<I>::min())) {
            msg = invalid_value(describe_number(n), name);
            return false;
          }
          out = static_cast<I>(n.i);
          return true;
        }
      case ParsedNumber::F64: break;
    }
    msg = invalid_type(describe_number(n), name);
    return false;
  }
  template <class Src>
  static bool read(Src& s, I& out) {
    ParsedNumber n;
    if (!read_number(s, n, name)) return false;
    std::string msg;
    if (!convert(n, out, msg)) return s.fail(msg);
    return true;
  }
  static Value to_value(I v) {
    if constexpr (std::is_unsigned_v<I>)
      return Value(static_cast<unsigned long long>(v));
    else
      return Value(static_cast<long long>(v));
  }
  static void write(TextWriter& w, I v) {
    if constexpr (std::is_unsigned_v<I>)
      w.u64(v);
    else
      w.i64(v);
  }
  static bool empty(I) { return false; }
};

// Nearest float to a double, keeping the sign; beyond the float range, an
// infinity of that sign.
float narrow_to_f32(double d);

template <>
struct Codec<float> {
  template <class Src>
  static bool read(Src& s, float& out) {
    ParsedNumber n;
    if (!read_number(s, n, "f32")) return false;
    switch (n.kind) {
      case ParsedNumber::U64: out = static_cast<float>(n.u); break;
      case ParsedNumber::I64: out = static_cast<float>(n.i); break;
      case ParsedNumber::F64: out = narrow_to_f32(n.f); break;
    }
    return true;
  }
  static Value to_value(float v) { return std::isfinite(v) ? Value(static_cast<double>(v)) : Value(); }
  static void write(TextWriter& w, float v) { w.f32(v); }
  static bool empty(float) { return false; }
};

template <>
struct Codec<double> {
  template <class Src>
  static bool read(Src& s, double& out) {
    ParsedNumber n;
    if (!read_number(s, n, "f64")) return false;
    switch (n.kind) {
      case ParsedNumber::U64: out = static_cast<double>(n.u); break;
      case ParsedNumber::I64: out = static_cast<double>(n.i); break;
      case ParsedNumber::F64: out = n.f; break;
    }
    return true;
  }
  static Value to_value(double v) { return std::isfinite(v) ? Value(v) : Value(); }
  static void write(TextWriter& w, double v) { w.f64(v); }
  static bool empty(double) { return false; }
};

template <>
struct Codec<Value> {
  static bool read(TextSource& s, Value& out) { return parse_value(s.c, out); }
  static bool read(ValueSource& s, Value& out) {
    out = *s.cur;
    return true;
  }
  static Value to_value(const Value& v) { return v; }
  static void write(TextWriter& w, const Value& v) { w.value(v); }
  static bool empty(const Value& v) { return v.is_null(); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(TextSource& s, std::optional<T>& out) {
    if (s.c.peek_ws() == 'n') {
      s.c.eat();
      if (!s.c.ident("ull")) return false;
      out.reset();
      return true;
    }
    T v{};
    if (!Codec<T>::read(s, v)) return false;
    out = std::move(v);
    return true;
  }
  static bool read(ValueSource& s, std::optional<T>& out) {
    if (s.cur->is_null()) {
      out.reset();
      return true;
    }
    T v{};
    if (!Codec<T>::read(s, v)) return false;
    out = std::move(v);
    return true;
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(); }
  static void write(TextWriter& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.null();
  }
  static bool empty(const std::optional<T>& v) { return !v.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(TextSource& s, std::vector<T>& out) {
    out.clear();
    return read_sequence(s, [&] {
      out.emplace_back();
      return Codec<T>::read(s, out.back());
    });
  }
  static bool read(ValueSource& s, std::vector<T>& out) {
    if (!s.cur->is_array()) return s.fail(invalid_type(unexpected_text(*s.cur), "a sequence"));
    const Array& a = s.cur->as_array();
    out.clear();
    out.reserve(a.size());
    for (const auto& e : a) {
      s.cur = &e;
      out.emplace_back();
      if (!Codec<T>::read(s, out.back())) return false;
    }
    return true;
  }
  static Value to_value(const std::vector<T>& v) {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(Codec<T>::to_value(e));
    return Value(std::move(a));
  }
  static void write(TextWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) {
      w.element();
      Codec<T>::write(w, e);
    }
    w.end_array();
  }
  static bool empty(const std::vector<T>& v) { return v.empty(); }
};

// A map from text to values; a repeated key keeps the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(TextSource& s, std::map<std::string, T>& out) {
    out.clear();
    return read_map_entries(s, [&](std::string_view key) {
      std::string k(key);
      T v{};
      if (!Codec<T>::read(s, v)) return false;
      out[std::move(k)] = std::move(v);
      return true;
    });
  }
  static bool read(ValueSource& s, std::map<std::string, T>& out) {
    if (!s.cur->is_object()) return s.fail(invalid_type(unexpected_text(*s.cur), "a map"));
    out.clear();
    for (const auto& m : s.cur->as_object()) {
      s.cur = &m.second;
      T v{};
      if (!Codec<T>::read(s, v)) return false;
      out[m.first] = std::move(v);
    }
    return true;
  }
  static Value to_value(const std::map<std::string, T>& v) {
    Object o;
    o.reserve(v.size());
    for (const auto& [k, e] : v) o.push_unique(k, Codec<T>::to_value(e));
    return Value(std::move(o));
  }
  static void write(TextWriter& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static bool empty(const std::map<std::string, T>& v) { return v.empty(); }
};

// ---- enumerations ----

template <class E>
std::string unknown_variant(std::string_view name) {
  const auto& d = json_enum(Tag<E>{});
  std::string msg = "unknown variant `";
  msg += name;
  msg += '`';
  if (d.expected.empty())
    msg += ", there are no variants";
  else
    msg += ", expected " + d.expected;
  return msg;
}

template <DeclaredEnum E>
struct Codec<E> {
  static bool match(std::string_view name, E& out) {
    auto v = enum_from_name<E>(name);
    if (!v) return false;
    out = *v;
    return true;
  }

  static bool read(TextSource& s, E& out) {
    TextCursor& c = s.c;
    int ch = c.peek_ws();
    if (ch == '"') {
      c.eat();
      std::string_view name;
      if (!c.string(name)) return false;
      if (!match(name, out)) return c.fail_peek(unknown_variant<E>(name));
      return true;
    }
    if (ch == '{') {
      // The one-entry object form: {"name": null}.
      if (!c.enter()) return false;
      c.eat();
      bool ok = read_tagged(s, out);
      c.leave();
      if (!ok) return false;
      int close = c.peek_ws();
      if (close == '}') {
        c.eat();
        return true;
      }
      if (close < 0) return c.fail_here("EOF while parsing an object");
      return c.fail_here("expected value");
    }
    if (ch < 0) return c.fail_peek("EOF while parsing a value");
    return c.fail_peek("expected value");
  }

  static bool read_tagged(TextSource& s, E& out) {
    TextCursor& c = s.c;
    int ch = c.peek_ws();
    if (ch < 0) return c.fail_peek("EOF while parsing a value");
    if (ch != '"') return c.fail_invalid_type("variant identifier");
    c.eat();
    std::string_view name;
    if (!c.string(name)) return false;
    if (!match(name, out)) return c.fail_peek(unknown_variant<E>(name));
    if (!s.colon()) return false;
    int u = c.peek_ws();
    if (u < 0) return c.fail_peek("EOF while parsing a value");
    if (u != 'n') return c.fail_invalid_type("unit");
    c.eat();
    return c.ident("ull");
  }

  static bool read(ValueSource& s, E& out) {
    const Value& v = *s.cur;
    if (v.is_string()) {
      if (!match(v.as_string(), out)) return s.fail(unknown_variant<E>(v.as_string()));
      return true;
    }
    if (v.is_object()) {
      const Object& o = v.as_object();
      if (o.size() != 1) return s.fail(invalid_value("map", "map with a single key"));
      const auto& m = o.members()[0];
      if (!match(m.first, out)) return s.fail(unknown_variant<E>(m.first));
      if (!m.second.is_null()) return s.fail(invalid_type(unexpected_text(m.second), "unit"));
      return true;
    }
    return s.fail(invalid_type(unexpected_text(v), "string or map"));
  }

  static Value to_value(E v) { return Value(std::string(enum_name(v))); }
  static void write(TextWriter& w, E v) { w.string(enum_name(v)); }
  static bool empty(E) { return false; }
};

// ---- records ----

namespace detail {

template <class F, class M>
using field_codec = std::conditional_t<std::is_void_v<typename F::codec>, Codec<M>, typename F::codec>;

template <class P>
struct is_required : std::false_type {};
template <>
struct is_required<decl::RequiredT> : std::true_type {};

// Gives an absent key its default; false when the key has none in this form.
template <class R, class M, class P, class C>
bool apply_default(const decl::Field<R, M, P, C>& f, R& out, Form form) {
  if constexpr (std::is_same_v<P, decl::RequiredT>) {
    return false;
  } else if constexpr (std::is_same_v<P, decl::OptionalT>) {
    if (form == Form::Array) return false;
    out.*f.member = M{};
    return true;
  } else if constexpr (std::is_same_v<P, decl::DefaultInitT>) {
    out.*f.member = M{};
    return true;
  } else if constexpr (requires { f.absent.fn; }) {
    out.*f.member = static_cast<M>(f.absent.fn());
    return true;
  } else {
    out.*f.member = static_cast<M>(f.absent.value);
    return true;
  }
}

template <size_t I = 0, class Desc, class Fn>
bool visit_field(const Desc& d, size_t index, Fn&& fn) {
  if constexpr (I < Desc::size) {
    if (index == I) return fn(std::get<I>(d.fields));
    return visit_field<I + 1>(d, index, std::forward<Fn>(fn));
  } else {
    return false;
  }
}

template <class Desc>
size_t field_index(const Desc& d, std::string_view key) {
  for (size_t k = 0; k < Desc::size; ++k)
    if (d.keys[k] == key) return k;
  return Desc::size;
}

template <class R, class Src, class Desc>
bool read_object_form(Src& src, typename Src::Frame& frame, const Desc& d, R& out) {
  std::array<bool, Desc::size> seen{};
  for (;;) {
    std::string_view key;
    bool more = false;
    if (!src.next_key(frame, key, more)) return false;
    if (!more) break;
    size_t k = field_index(d, key);
    if (k == Desc::size) {
      if (d.deny_unknown) {
        std::string msg = "unknown field `" + std::string(key) + "`, ";
        msg += d.key_list.empty() ? "there are no fields" : "expected " + d.key_list;
        return src.fail_record(std::move(msg));
      }
      if (!src.skip(frame)) return false;
      continue;
    }
    if (seen[k]) return src.fail_record("duplicate field `" + std::string(key) + "`");
    if (!src.key_value(frame)) return false;
    bool ok = visit_field(d, k, [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      using M = std::remove_reference_t<decltype(out.*f.member)>;
      return field_codec<F, M>::read(src, out.*f.member);
    });
    if (!ok) return false;
    seen[k] = true;
  }
  // Absent keys in declaration order: defaults, or the first required one fails.
  bool ok = true;
  size_t k = 0;
  std::apply(
      [&](const auto&... f) {
        ((ok = ok && (seen[k] || apply_default(f, out, Form::Object) ||
                      src.fail_record("missing field `" + std::string(f.key) + "`")),
          ++k),
         ...);
      },
      d.fields);
  return ok;
}

template <class R, class Src, class Desc>
bool read_array_form(Src& src, typename Src::Frame& frame, const Desc& d, R& out) {
  bool ok = true;
  size_t k = 0;
  auto one = [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = std::remove_reference_t<decltype(out.*f.member)>;
    bool more = false;
    if (!src.next_element(frame, more)) return false;
    if (more) return field_codec<F, M>::read(src, out.*f.member);
    if (apply_default(f, out, Form::Array)) return true;
    return src.fail_record("invalid length " + std::to_string(k) + ", expected " + d.expecting_len);
  };
  std::apply([&](const auto&... f) { ((ok = ok && one(f), ++k), ...); }, d.fields);
  return ok;
}

}  // namespace detail

template <DeclaredRecord R>
struct Codec<R> {
  template <class Src>
  static bool read(Src& src, R& out) {
    const auto& d = json_record(Tag<R>{});
    typename Src::Frame frame;
    Form form = Form::Object;
    if (!src.begin_record(frame, form, d.expecting)) return false;
    bool ok = form == Form::Object ? detail::read_object_form(src, frame, d, out)
                                   : detail::read_array_form(src, frame, d, out);
    return src.end_record(frame, form, ok);
  }

  static Value to_value(const R& r) {
    [[maybe_unused]] const auto& d = json_record(Tag<R>{});
    Object o;
    o.reserve(std::remove_cvref_t<decltype(d)>::size);
    std::apply(
        [&](const auto&... f) {
          (([&] {
             using M = std::remove_cvref_t<decltype(r.*f.member)>;
             if (omitted(f, r.*f.member)) return;
             using C = detail::field_codec<std::remove_cvref_t<decltype(f)>, M>;
             o.push_unique(std::string(f.key), C::to_value(r.*f.member));
           }()),
           ...);
        },
        d.fields);
    return Value(std::move(o));
  }

  static void write(TextWriter& w, const R& r) {
    const auto& d = json_record(Tag<R>{});
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
          (([&] {
             using M = std::remove_cvref_t<decltype(r.*f.member)>;
             if (omitted(f, r.*f.member)) return;
             w.key(f.key);
             using C = detail::field_codec<std::remove_cvref_t<decltype(f)>, M>;
             C::write(w, r.*f.member);
           }()),
           ...);
        },
        d.fields);
    w.end_object();
  }
  static bool empty(const R&) { return false; }

 private:
  template <class F, class M>
  static bool omitted(const F& f, const M& m) {
    if (f.write == Write::OmitIfEmpty) return detail::field_codec<F, M>::empty(m);
    if (f.write == Write::OmitIfNone) {
      if constexpr (decl::is_optional<M>::value) return !m.has_value();
    }
    return false;
  }
};

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

// Reads a T at the cursor's reading point (for hand-written readers that
// embed declared records).
template <class T>
bool read_at(TextCursor& c, T& out) {
  TextSource s(c);
  return Codec<T>::read(s, out);
}

// Reads a T from a parsed value; on failure `err` holds the message.
template <class T>
bool read_value(const Value& v, T& out, std::string& err) {
  ValueSource s;
  s.cur = &v;
  if (Codec<T>::read(s, out)) return true;
  err = std::move(s.err);
  return false;
}

template <class T>
Result<T> from_value(const Value& v) {
  T out{};
  std::string err;
  if (!read_value(v, out, err)) return Err(std::move(err));
  return out;
}

// Whole documents: after the value only white space may follow.
template <class T>
Result<T> from_text(std::string_view text, bool check_utf8) {
  TextCursor c(text, check_utf8);
  T out{};
  if (!read_at(c, out) || !c.finish()) return Err(c.take_error());
  return out;
}
template <class T>
Result<T> from_text_a(std::string_view text) {
  return from_text<T>(text, false);
}
template <class T>
Result<T> from_text_b(std::string_view text) {
  return from_text<T>(text, true);
}

template <class T>
Value to_value(const T& v) {
  return Codec<T>::to_value(v);
}
template <class T>
void write_text(TextWriter& w, const T& v) {
  Codec<T>::write(w, v);
}
template <class T>
std::string to_compact(const T& v) {
  std::string out;
  TextWriter w(out, false);
  Codec<T>::write(w, v);
  return out;
}
template <class T>
std::string to_pretty(const T& v) {
  std::string out;
  TextWriter w(out, true);
  Codec<T>::write(w, v);
  return out;
}

}  // namespace parvel::json

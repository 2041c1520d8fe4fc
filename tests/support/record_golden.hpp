// Golden key tables for declared JSON records.
//
// A `.keys` file lists, for each record, its keys in declaration order and what
// an absent key takes, written by hand from the record's documented key table.
// `check_file` runs every record of the file through the three readers (parsed
// value, text, text with the UTF-8 check) and checks key order, the expecting
// texts, required keys, per-key defaults, null handling, repeated and
// undeclared keys, and the array form at every length. `enum` lines check the
// accepted names of an enumeration and its unknown-variant message.
//
//   # comment
//   record CopyrightConfig
//   position        required          absent: "missing field `position`"
//   body_style      ElementStyle {"alignment":"center"}
//   end
//   enum NoteStyle footnote endnote
//
// Absent column: `required`; `optional` (none from an object, but the array
// form must reach it); `none` (optional with none as its declared default);
// a JSON value (the default as the writers write it); or `Record {object}`
// (what that record reads from the object, its own defaults filling the rest).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"

namespace parvel::golden {

// The three readers: 0 parsed value, 1 text, 2 text with the UTF-8 check.
inline constexpr int kPaths = 3;
inline const char* path_name(int p) { return p == 0 ? "value" : p == 1 ? "text A" : "text B"; }

struct RecordOps {
  std::vector<std::string> keys;
  json::Value sample;  // every key written from a default-constructed record
  // Reads `text` on path p; gives the record written back as a value.
  std::function<Result<json::Value>(std::string_view text, int p)> read;
};

struct EnumOps {
  std::vector<std::string> names;  // every accepted name, aliases included
  std::function<Status(std::string_view text, int p)> read;
};

template <class T>
Result<json::Value> read_as(std::string_view text, int p) {
  Result<T> r = [&]() -> Result<T> {
    if (p == 0) {
      auto v = json::parse(text);
      if (!v.ok()) return Err("unparsable test input: " + v.error());
      return json::from_value<T>(*v);
    }
    return p == 1 ? json::from_text_a<T>(text) : json::from_text_b<T>(text);
  }();
  if (!r.ok()) return Err(r.error());
  return json::to_value(*r);
}

struct Registry {
  std::map<std::string, RecordOps> records;
  std::map<std::string, EnumOps> enums;

  template <class T>
  void add() {
    const auto& d = json_record(json::Tag<T>{});
    RecordOps ops;
    for (auto k : d.keys) ops.keys.emplace_back(k);
    ops.sample = json::to_value(T{});
    ops.read = &read_as<T>;
    records[std::string(d.name)] = std::move(ops);
  }
  template <class E>
  void add_enum(std::string name) {
    EnumOps ops;
    for (const auto& v : json_enum(json::Tag<E>{}).variants) {
      ops.names.emplace_back(v.name);
      for (auto a : v.aliases) ops.names.emplace_back(a);
    }
    ops.read = [](std::string_view text, int p) -> Status {
      auto r = read_as<E>(text, p);
      if (!r.ok()) return Err(r.error());
      return {};
    };
    enums[std::move(name)] = std::move(ops);
  }
};

struct KeyRow {
  std::string key;
  std::string absent;
};
struct RecordTable {
  std::string name;
  int line = 0;
  std::vector<KeyRow> keys;
};
struct EnumTable {
  std::string name;
  int line = 0;
  std::vector<std::string> names;
};
struct File {
  std::vector<RecordTable> records;
  std::vector<EnumTable> enums;
};

inline std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

inline File load(const std::string& path) {
  File f;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return f;
  }
  std::string line;
  int n = 0;
  RecordTable* open = nullptr;
  while (std::getline(in, line)) {
    ++n;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string first;
    ls >> first;
    if (open == nullptr) {
      if (first == "record") {
        f.records.push_back({});
        open = &f.records.back();
        ls >> open->name;
        open->line = n;
      } else if (first == "enum") {
        EnumTable e;
        e.line = n;
        ls >> e.name;
        std::string name;
        while (ls >> name) e.names.push_back(name);
        f.enums.push_back(std::move(e));
      } else {
        ADD_FAILURE() << path << ":" << n << ": expected `record` or `enum`";
      }
      continue;
    }
    if (first == "end") {
      open = nullptr;
      continue;
    }
    std::string rest;
    std::getline(ls, rest);
    rest = trim(rest);
    if (rest.empty()) ADD_FAILURE() << path << ":" << n << ": key `" << first << "` has no absent value";
    open->keys.push_back({first, rest});
  }
  if (open != nullptr) ADD_FAILURE() << path << ": record " << open->name << " has no `end`";
  return f;
}

// Numbers compare as 32-bit floats when either side has a fraction, since
// single-precision members widen to nearby doubles when written.
inline bool same(const json::Value& a, const json::Value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_f64() || b.is_f64()) return static_cast<float>(a.number()) == static_cast<float>(b.number());
    return a == b;
  }
  if (a.is_array() && b.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (!same(x[i], y[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    const auto& x = a.as_object().members();
    const auto& y = b.as_object().members();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].first != y[i].first || !same(x[i].second, y[i].second)) return false;
    return true;
  }
  return a == b;
}

inline bool is_empty_value(const json::Value& v) {
  return v.is_null() || (v.is_string() && v.as_string().empty()) || (v.is_array() && v.as_array().empty()) ||
         (v.is_object() && v.as_object().empty());
}

// The message without the " at line L column C" that text readers add.
inline std::string strip_position(const std::string& e) {
  auto at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
inline std::string listed(const std::vector<std::string>& names) {
  if (names.size() == 1) return "`" + names[0] + "`";
  if (names.size() == 2) return "`" + names[0] + "` or `" + names[1] + "`";
  std::string s = "one of ";
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", `" : "`") + names[i] + "`";
  return s;
}

class Checker {
 public:
  explicit Checker(const Registry& reg) : reg_(reg) {}

  void run(const File& f) {
    for (const auto& r : f.records) check_record(r);
    for (const auto& e : f.enums) check_enum(e);
  }

 private:
  enum class Kind { Required, Optional, None, Value };
  struct Absent {
    Kind kind = Kind::Required;
    json::Value value;
  };

  // Resolves the absent column; false (with a failure) when it cannot.
  bool resolve(const std::string& text, Absent& out) {
    if (text == "required") return out.kind = Kind::Required, true;
    if (text == "optional") return out.kind = Kind::Optional, true;
    if (text == "none") return out.kind = Kind::None, true;
    out.kind = Kind::Value;
    if (std::isupper(static_cast<unsigned char>(text[0]))) {
      auto sp = text.find(' ');
      std::string rec = text.substr(0, sp);
      auto it = reg_.records.find(rec);
      if (it == reg_.records.end()) {
        ADD_FAILURE() << "unknown record " << rec << " in default `" << text << "`";
        return false;
      }
      std::string obj = sp == std::string::npos ? "{}" : trim(text.substr(sp));
      auto v = it->second.read(obj, 0);
      if (!v.ok()) {
        ADD_FAILURE() << "default `" << text << "` does not read: " << v.error();
        return false;
      }
      out.value = std::move(*v);
      return true;
    }
    auto v = json::parse(text);
    if (!v.ok()) {
      ADD_FAILURE() << "default `" << text << "` is not JSON: " << v.error();
      return false;
    }
    out.value = std::move(*v);
    return true;
  }

  // The written value of `key` in `rec` matches the absent default.
  void expect_default(const json::Value& rec, const std::string& key, const Absent& a, const std::string& where) {
    const json::Value* got = rec.find(key);
    switch (a.kind) {
      case Kind::Required:
        return;
      case Kind::Optional:
      case Kind::None:
        EXPECT_TRUE(got == nullptr || got->is_null())
            << where << ": `" << key << "` should be none, is " << json::to_string(*got);
        return;
      case Kind::Value:
        if (got == nullptr) {
          // Left out by the writer only when empty.
          EXPECT_TRUE(is_empty_value(a.value)) << where << ": `" << key << "` not written, default is "
                                               << json::to_string(a.value);
        } else {
          EXPECT_TRUE(same(*got, a.value)) << where << ": `" << key << "` is " << json::to_string(*got)
                                           << ", table says " << json::to_string(a.value);
        }
        return;
    }
  }

  static std::string text_of(const json::Value& v) { return json::to_string(v); }

  // Error text of reading `text` on path p, "" when it reads. Text readers
  // must give a position.
  std::string error_of(const RecordOps& ops, const std::string& text, int p, json::Value* out = nullptr) {
    auto r = ops.read(text, p);
    if (r.ok()) {
      if (out) *out = std::move(*r);
      return "";
    }
    std::string e = r.error();
    if (p != 0) {
      EXPECT_NE(e.find(" at line "), std::string::npos) << "no position in text error: " << e;
    }
    return strip_position(e);
  }

  template <class Ops>
  static const Ops* registered(const std::map<std::string, Ops>& m, const std::string& name) {
    auto it = m.find(name);
    if (it != m.end()) return &it->second;
    ADD_FAILURE() << name << " is not registered";
    return nullptr;
  }

  void check_record(const RecordTable& t) {
    SCOPED_TRACE("record " + t.name + " (table line " + std::to_string(t.line) + ")");
    const RecordOps* found = registered(reg_.records, t.name);
    if (!found) return;
    const RecordOps& ops = *found;
    const size_t n = t.keys.size();

    std::vector<std::string> table_keys;
    for (const auto& k : t.keys) table_keys.push_back(k.key);
    if (table_keys != ops.keys) {
      std::string a, b;
      for (auto& k : table_keys) a += k + " ";
      for (auto& k : ops.keys) b += k + " ";
      ADD_FAILURE() << "keys differ\n  table:    " << a << "\n  declared: " << b;
      return;
    }
    std::vector<Absent> absent(n);
    for (size_t i = 0; i < n; ++i)
      if (!resolve(t.keys[i].absent, absent[i])) return;

    const std::string expecting = "struct " + t.name;
    const std::string expecting_len = expecting + " with " + std::to_string(n) + " elements";

    auto sample_of = [&](const std::string& key) {
      const json::Value* v = ops.sample.find(key);
      return v ? *v : json::Value();
    };
    json::Value minimal = json::Value::object();
    for (size_t i = 0; i < n; ++i)
      if (absent[i].kind == Kind::Required) minimal.as_object().set(t.keys[i].key, sample_of(t.keys[i].key));

    for (int p = 0; p < kPaths; ++p) {
      SCOPED_TRACE(std::string("reader: ") + path_name(p));

      for (const char* wrong : {"5", "null", "\"x\"", "true", "-2.5"}) {
        auto v = json::parse(wrong);
        EXPECT_EQ(error_of(ops, wrong, p), "invalid type: " + json::unexpected_text(*v) + ", expected " + expecting);
      }

      // Only the required keys: every other key takes its default.
      json::Value got;
      std::string e = error_of(ops, text_of(minimal), p, &got);
      EXPECT_EQ(e, "") << "required keys only: " << text_of(minimal);
      if (e.empty())
        for (size_t i = 0; i < n; ++i) expect_default(got, t.keys[i].key, absent[i], "required keys only");

      // Each required key missing in turn; all missing names the first.
      bool first_required = true;
      for (size_t i = 0; i < n; ++i) {
        if (absent[i].kind != Kind::Required) continue;
        json::Value o = minimal;
        o.as_object().erase(t.keys[i].key);
        EXPECT_EQ(error_of(ops, text_of(o), p), "missing field `" + t.keys[i].key + "`");
        if (first_required) {
          EXPECT_EQ(error_of(ops, "{}", p), "missing field `" + t.keys[i].key + "`");
          first_required = false;
        }
      }
      if (first_required) {
        EXPECT_EQ(error_of(ops, "{}", p, &got), "");
      }

      // Null is a value: it fails everywhere but on optional keys.
      for (size_t i = 0; i < n; ++i) {
        json::Value o = minimal;
        o.as_object().set(t.keys[i].key, json::Value());
        std::string err = error_of(ops, text_of(o), p, &got);
        if (absent[i].kind == Kind::Optional || absent[i].kind == Kind::None) {
          EXPECT_EQ(err, "") << "`" << t.keys[i].key << "`: null should read as none";
        } else {
          EXPECT_NE(err, "") << "`" << t.keys[i].key << "`: null should fail";
        }
      }

      // A repeated key fails only in text; an undeclared key is skipped.
      if (n > 0) {
        const std::string& k = t.keys[0].key;
        std::string v = text_of(sample_of(k));
        // The repeated key first, then the other required keys.
        json::Value without = minimal;
        without.as_object().erase(k);
        std::string wbody = text_of(without);
        std::string twice =
            "{\"" + k + "\":" + v + ",\"" + k + "\":" + v + (wbody.size() > 2 ? "," + wbody.substr(1) : "}");
        EXPECT_EQ(error_of(ops, twice, p), p == 0 ? "" : "duplicate field `" + k + "`") << twice;
      }
      {
        json::Value o = minimal;
        o.as_object().set("zz_undeclared", *json::parse(R"({"a":[1,{"b":null},[[]]],"c":"x"})"));
        EXPECT_EQ(error_of(ops, text_of(o), p), "");
      }

      // Array form at every length.
      for (size_t len = 0; len <= n; ++len) {
        json::Value a = json::Value::array();
        for (size_t i = 0; i < len; ++i) a.as_array().push_back(sample_of(t.keys[i].key));
        size_t fail_at = n;
        for (size_t i = len; i < n; ++i)
          if (absent[i].kind == Kind::Required || absent[i].kind == Kind::Optional) {
            fail_at = i;
            break;
          }
        std::string err = error_of(ops, text_of(a), p, &got);
        if (fail_at < n) {
          EXPECT_EQ(err, "invalid length " + std::to_string(fail_at) + ", expected " + expecting_len)
              << "array of " << len;
        } else {
          EXPECT_EQ(err, "") << "array of " << len;
          if (err.empty())
            for (size_t i = len; i < n; ++i)
              expect_default(got, t.keys[i].key, absent[i], "array of " + std::to_string(len));
        }
      }
      {
        json::Value a = json::Value::array();
        for (size_t i = 0; i < n; ++i) a.as_array().push_back(sample_of(t.keys[i].key));
        a.as_array().push_back(json::Value());
        std::string err = error_of(ops, text_of(a), p);
        if (p == 0)
          EXPECT_EQ(err, "invalid length " + std::to_string(n + 1) + ", expected fewer elements in array");
        else
          EXPECT_EQ(err.substr(0, 19), "trailing characters") << err;
      }
    }
  }

  void check_enum(const EnumTable& t) {
    SCOPED_TRACE("enum " + t.name + " (table line " + std::to_string(t.line) + ")");
    const EnumOps* found = registered(reg_.enums, t.name);
    if (!found) return;
    const EnumOps& ops = *found;
    EXPECT_EQ(std::set<std::string>(t.names.begin(), t.names.end()),
              std::set<std::string>(ops.names.begin(), ops.names.end()))
        << "accepted names differ";
    for (int p = 0; p < kPaths; ++p) {
      SCOPED_TRACE(std::string("reader: ") + path_name(p));
      for (const auto& name : t.names) {
        std::string quoted;
        json::write_escaped(quoted, name);
        Status s = ops.read(quoted, p);
        EXPECT_TRUE(s.ok()) << name << ": " << s.error();
        Status obj = ops.read("{" + quoted + ":null}", p);
        EXPECT_TRUE(obj.ok()) << "{" << name << ": null}: " << obj.error();
      }
      Status s = ops.read("\"zz_unknown\"", p);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(strip_position(s.error()), "unknown variant `zz_unknown`, expected " + listed(t.names));
    }
  }

  const Registry& reg_;
};

inline void check_file(const std::string& path, const Registry& reg) {
  SCOPED_TRACE(path);
  File f = load(path);
  Checker(reg).run(f);
}

}  // namespace parvel::golden

// Parsing JSON text into the value tree and printing values.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "json/number_text.hpp"
#include "json/plain_scan.hpp"
#include "json/text_cursor.hpp"
#include "json/value.hpp"

namespace parvel::json {

namespace {

// Large objects find repeated keys through a hash index instead of scanning.
constexpr size_t kIndexFrom = 16;
constexpr size_t kNone = static_cast<size_t>(-1);

// Builds values while parsing. Elements and members of the open arrays and
// objects wait on two stacks and move into containers of exactly their size
// once complete, which saves the regrowth of every container.
// Without `Build` it only reads: the same steps, the same failures, and no
// value made (`out` stays null).
template <bool Build>
class Builder {
 public:
  explicit Builder(TextCursor& c) : c(c) {}

  // Parses one value into `out`, which must be null (and stays null when the
  // text is not a value).
  bool value(Value& out) {
    int ch = c.peek_ws();
    switch (ch) {
      case -1: return c.fail_peek("EOF while parsing a value");
      case 'n':
        c.eat();
        return c.ident("ull");
      case 't':
        c.eat();
        if (!c.ident("rue")) return false;
        put(out, true);
        return true;
      case 'f':
        c.eat();
        if (!c.ident("alse")) return false;
        put(out, false);
        return true;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        bool positive = ch != '-';
        if (!positive) c.eat();
        ParsedNumber n;
        if (!c.number(positive, n)) return false;
        switch (n.kind) {
          case ParsedNumber::U64: put(out, static_cast<unsigned long long>(n.u)); break;
          case ParsedNumber::I64: put(out, static_cast<long long>(n.i)); break;
          case ParsedNumber::F64: put(out, n.f); break;
        }
        return true;
      }
      case '"': {
        c.eat();
        std::string_view s;
        if (!c.string(s)) return false;
        put(out, s);
        return true;
      }
      case '[': {
        if (!c.enter()) return false;
        c.eat();
        bool ok = array(out);
        c.leave();
        return ok;
      }
      case '{': {
        if (!c.enter()) return false;
        c.eat();
        bool ok = object(out);
        c.leave();
        return ok;
      }
      default: return c.fail_peek("expected value");
    }
  }

 private:
  // Makes the null `out` the value built from x, in place.
  template <class T>
  static void put(Value& out, T&& x) {
    if constexpr (Build) {
      // Made in place; a failure to allocate leaves it null again.
      std::destroy_at(&out);
      try {
        std::construct_at(&out, std::forward<T>(x));
      } catch (...) {
        std::construct_at(&out);
        throw;
      }
    }
  }

  // Whether the value ahead opens an array or object (which would grow the
  // stacks while it is parsed).
  bool nested_next() {
    int ch = c.peek_ws();
    return ch == '[' || ch == '{';
  }

  bool array(Value& out) {
    const size_t base = elements_.size();
    bool first = true;
    for (;;) {
      int ch = c.peek_ws();
      if (ch < 0) return c.fail_peek("EOF while parsing a list");
      if (ch == ']') break;
      if (first) {
        first = false;
      } else if (ch == ',') {
        c.eat();
        int next = c.peek_ws();
        if (next == ']') return c.fail_peek("trailing comma");
        if (next < 0) return c.fail_peek("EOF while parsing a value");
      } else {
        return c.fail_peek("expected `,` or `]`");
      }
      if constexpr (!Build) {
        Value none;
        if (!value(none)) return false;
      } else if (nested_next()) {
        // Parsed aside: the nested container grows the stack meanwhile.
        Value v;
        if (!value(v)) return false;
        elements_.push_back(std::move(v));
      } else {
        elements_.emplace_back();
        if (!value(elements_.back())) return false;
      }
    }
    c.eat();  // ']'
    if constexpr (Build) {
      Array items(std::make_move_iterator(elements_.begin() + static_cast<std::ptrdiff_t>(base)),
                  std::make_move_iterator(elements_.end()));
      elements_.resize(base);
      put(out, std::move(items));
    }
    return true;
  }

  bool object(Value& out) {
    const size_t base = members_.size();
    std::unordered_map<std::string, size_t> index;
    bool first = true;
    for (;;) {
      int ch = c.peek_ws();
      if (ch < 0) return c.fail_peek("EOF while parsing an object");
      if (ch == '}') break;
      if (first) {
        first = false;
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
      c.eat();  // '"'
      std::string_view key_view;
      if (!c.string(key_view)) return false;
      // A repeated key keeps its first place and takes the later value.
      size_t slot = kNone;
      bool repeated = false;
      if constexpr (Build) {
        const size_t count = members_.size() - base;
        if (count < kIndexFrom) {
          for (size_t k = base; k < members_.size(); ++k)
            if (members_[k].first == key_view) {
              slot = k;
              break;
            }
        } else {
          if (index.empty())
            for (size_t k = base; k < members_.size(); ++k) index.emplace(members_[k].first, k);
          auto it = index.find(std::string(key_view));
          if (it != index.end()) slot = it->second;
        }
        repeated = slot != kNone;
        if (!repeated) {
          slot = members_.size();
          members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key_view), std::forward_as_tuple());
          if (!index.empty()) index.emplace(members_[slot].first, slot);
        }
      }
      int colon = c.peek_ws();
      if (colon != ':') {
        if (colon < 0) return c.fail_peek("EOF while parsing an object");
        return c.fail_peek("expected `:`");
      }
      c.eat();
      if constexpr (!Build) {
        Value none;
        if (!value(none)) return false;
      } else if (repeated || nested_next()) {
        Value v;
        if (!value(v)) return false;
        members_[slot].second = std::move(v);
      } else if (!value(members_[slot].second)) {
        return false;
      }
    }
    c.eat();  // '}'
    if constexpr (Build) {
      Object obj;
      obj.members().assign(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
                           std::make_move_iterator(members_.end()));
      members_.resize(base);
      put(out, std::move(obj));
    }
    return true;
  }

  TextCursor& c;
  std::vector<Value> elements_;
  std::vector<Member> members_;
};

}  // namespace

bool skim_value(TextCursor& c) {
  Builder<false> b(c);
  Value none;
  return b.value(none);
}

bool parse_value(TextCursor& c, Value& out) {
  Builder<true> b(c);
  if (out.is_null()) return b.value(out);
  Value v;
  if (!b.value(v)) return false;
  out = std::move(v);
  return true;
}

namespace {

void write_compact(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::U64: out += std::to_string(v.as_u64()); break;
    case Kind::I64: out += std::to_string(v.as_i64()); break;
    case Kind::F64: append_f64(out, v.as_f64()); break;
    case Kind::String: write_escaped(out, v.as_string()); break;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_compact(out, e);
      }
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& m : v.as_object()) {
        if (!first) out += ',';
        first = false;
        write_escaped(out, m.first);
        out += ':';
        write_compact(out, m.second);
      }
      out += '}';
      break;
    }
  }
}

void indent(std::string& out, size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

void write_pretty(std::string& out, const Value& v, size_t depth) {
  switch (v.kind()) {
    case Kind::Array: {
      const Array& a = v.as_array();
      if (a.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : a) {
        if (!first) out += ',';
        first = false;
        indent(out, depth + 1);
        write_pretty(out, e, depth + 1);
      }
      indent(out, depth);
      out += ']';
      return;
    }
    case Kind::Object: {
      const Object& o = v.as_object();
      if (o.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& m : o) {
        if (!first) out += ',';
        first = false;
        indent(out, depth + 1);
        write_escaped(out, m.first);
        out += ": ";
        write_pretty(out, m.second, depth + 1);
      }
      indent(out, depth);
      out += '}';
      return;
    }
    default: write_compact(out, v);
  }
}

}  // namespace

Result<Value> parse(std::string_view text) {
  TextCursor c(text, /*check_utf8=*/true);
  Value v;
  if (!parse_value(c, v) || !c.finish()) return Err(c.take_error());
  return v;
}

std::string to_string(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

std::string to_string_pretty(const Value& v) {
  std::string out;
  write_pretty(out, v, 0);
  return out;
}

namespace {

// Writes the escape of a byte that cannot stand in a JSON text as it is;
// returns its length (2 or 6).
inline size_t write_escape(char* d, unsigned char c) {
  static const char* hex = "0123456789abcdef";
  char e = 0;
  switch (c) {
    case '"': e = '"'; break;
    case '\\': e = '\\'; break;
    case '\b': e = 'b'; break;
    case '\t': e = 't'; break;
    case '\n': e = 'n'; break;
    case '\f': e = 'f'; break;
    case '\r': e = 'r'; break;
    default: break;
  }
  d[0] = '\\';
  if (e) {
    d[1] = e;
    return 2;
  }
  std::memcpy(d + 1, "u00", 3);
  d[4] = hex[c >> 4];
  d[5] = hex[c & 0xF];
  return 6;
}

// Short texts (most keys and values): appended piece by piece.
void write_escaped_short(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const char* p = s.data();
  const size_t n = s.size();
  size_t k = 0;
  for (;;) {
    const size_t start = k;
    scan_plain(p, n, k);
    out.append(p + start, k - start);
    if (k >= n) break;
    char escape[6];
    out.append(escape, write_escape(escape, static_cast<unsigned char>(p[k++])));
  }
  out += '"';
}

}  // namespace

void write_escaped(std::string& out, std::string_view s) {
  if (s.size() < 256) {
    write_escaped_short(out, s);
    return;
  }
  const char* p = s.data();
  const size_t n = s.size();
  // Long texts (preview pages run to hundreds of kilobytes, a tenth of them
  // quotes) are written in place: room for the text and an eighth more for
  // escapes is made first (more when that runs out), and cut to what was
  // written last.
  size_t used = out.size();
  out.resize(used + n + n / 8 + 16);
  char* d = out.data() + used;
  *d++ = '"';
  size_t k = 0;
  for (;;) {
    const size_t start = k;
    scan_plain(p, n, k);
    const size_t run = k - start;
    // The run, an escape of at most six bytes and the closing quote.
    if (static_cast<size_t>(out.data() + out.size() - d) < run + 7) {
      used = static_cast<size_t>(d - out.data());
      out.resize(std::max(out.size() * 2, used + run + 7 + (n - k) + (n - k) / 8));
      d = out.data() + used;
    }
    std::memcpy(d, p + start, run);
    d += run;
    if (k >= n) break;
    d += write_escape(d, static_cast<unsigned char>(p[k++]));
  }
  *d++ = '"';
  out.resize(static_cast<size_t>(d - out.data()));
}

std::string f64_text(double d) {
  std::string out;
  append_f64(out, d);
  return out;
}

std::string f32_text(float f) {
  std::string out;
  append_f32(out, f);
  return out;
}

std::string unexpected_text(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::U64: return "integer `" + std::to_string(v.as_u64()) + "`";
    case Kind::I64: return "integer `" + std::to_string(v.as_i64()) + "`";
    case Kind::F64: return "floating point `" + float_display(v.as_f64()) + "`";
    case Kind::String: return describe_string(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

}  // namespace parvel::json

// Strict reader of the document JSON, straight from text, and the tolerant
// entry point for stored content.
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "tiptap/model.hpp"
#include "tiptap/smart_quotes.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::tiptap {

namespace {

constexpr int kMaxDepth = 127;

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Result<TiptapDoc> read_document() {
    skip_ws();
    TiptapDoc doc;
    if (!read_doc(doc)) return Err(error_);
    skip_ws();
    if (pos_ < s_.size()) {
      fail("trailing characters");
      return Err(error_);
    }
    return doc;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;

  // Records the first failure with its position ("... at line L column C").
  bool fail(std::string_view msg) {
    if (!error_.empty()) return false;
    size_t line = 1, col = 0;
    size_t end = pos_ < s_.size() ? pos_ + 1 : s_.size();
    for (size_t i = 0; i < end; ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    error_ = std::string(msg) + " at line " + std::to_string(line) + " column " + std::to_string(col);
    return false;
  }

  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        ++pos_;
      else
        break;
    }
  }

  bool peek(char& c) {
    skip_ws();
    if (pos_ >= s_.size()) return false;
    c = s_[pos_];
    return true;
  }

  bool enter() {
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    return true;
  }
  void leave() { --depth_; }

  bool expect_eof_error() { return fail("EOF while parsing a value"); }

  // Describes the value at the cursor for "invalid type" messages.
  std::string describe_here() {
    char c;
    if (!peek(c)) return "EOF";
    size_t save = pos_;
    int save_depth = depth_;
    std::string saved_err = error_;
    json::Value v;
    std::string desc;
    if (c == '{') {
      desc = "map";
    } else if (c == '[') {
      desc = "sequence";
    } else if (parse_value(v)) {
      desc = json::unexpected_text(v);
    } else {
      desc = "value";
    }
    pos_ = save;
    depth_ = save_depth;
    error_ = saved_err;
    return desc;
  }

  bool invalid_type(std::string_view expected) {
    std::string d = describe_here();
    return fail("invalid type: " + d + ", expected " + std::string(expected));
  }

  // ---- Generic JSON values ----

  bool parse_literal(const char* word) {
    size_t n = std::strlen(word);
    if (s_.substr(pos_, n) != std::string_view(word, n)) {
      if (pos_ + n > s_.size() && s_.substr(pos_) == std::string_view(word, s_.size() - pos_))
        return fail("EOF while parsing a value");
      return fail("expected ident");
    }
    pos_ += n;
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(uint32_t& out) {
    if (pos_ + 4 > s_.size()) {
      pos_ = s_.size();
      return fail("EOF while parsing a string");
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(s_[pos_]);
      if (d < 0) return fail("invalid escape");
      out = (out << 4) | static_cast<uint32_t>(d);
      ++pos_;
    }
    return true;
  }

  bool parse_string(std::string& out) {
    // Cursor on the opening quote.
    ++pos_;
    size_t run = pos_;
    for (;;) {
      if (pos_ >= s_.size()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        out.append(s_.substr(run, pos_ - run));
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        ++pos_;
        continue;
      }
      out.append(s_.substr(run, pos_ - run));
      ++pos_;
      if (pos_ >= s_.size()) return fail("EOF while parsing a string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 2 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
              return fail("unexpected end of hex escape");
            pos_ += 2;
            uint32_t lo = 0;
            if (!read_hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone leading surrogate in hex escape");
          }
          uni::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          --pos_;
          return fail("invalid escape");
      }
      run = pos_;
    }
  }

  bool parse_number(json::Value& out) {
    size_t start = pos_;
    bool neg = false;
    if (s_[pos_] == '-') {
      neg = true;
      ++pos_;
    }
    auto digit = [&](size_t i) { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; };
    if (!digit(pos_)) {
      if (pos_ >= s_.size()) return fail("EOF while parsing a value");
      return fail("invalid number");
    }
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit(pos_)) ++pos_;
    }
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (!digit(pos_)) return fail(pos_ >= s_.size() ? "EOF while parsing a value" : "invalid number");
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return fail(pos_ >= s_.size() ? "EOF while parsing a value" : "invalid number");
      while (digit(pos_)) ++pos_;
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + pos_;
    if (!is_float) {
      if (neg) {
        int64_t v;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) {
          out = json::Value(static_cast<long long>(v));
          if (v == 0) out = json::Value(0.0 * -1.0);  // "-0" has a sign: keep it a float
          return true;
        }
      } else {
        uint64_t v;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) {
          out = json::Value(static_cast<unsigned long long>(v));
          return true;
        }
      }
    }
    double d;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Tiny values round to zero; huge ones are refused.
      bool tiny = false;
      for (const char* p = b; p < e; ++p)
        if (*p == '-' && p > b) tiny = true;
      if (!tiny) return fail("number out of range");
      d = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      return fail("invalid number");
    }
    out = json::Value(d);
    return true;
  }

  bool parse_value(json::Value& out) {
    char c;
    if (!peek(c)) return expect_eof_error();
    switch (c) {
      case 'n':
        if (!parse_literal("null")) return false;
        out = json::Value();
        return true;
      case 't':
        if (!parse_literal("true")) return false;
        out = json::Value(true);
        return true;
      case 'f':
        if (!parse_literal("false")) return false;
        out = json::Value(false);
        return true;
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = json::Value(std::move(s));
        return true;
      }
      case '[': {
        if (!enter()) return false;
        ++pos_;
        json::Array a;
        bool first = true;
        for (;;) {
          char d;
          if (!peek(d)) return fail("EOF while parsing a list");
          if (d == ']') {
            ++pos_;
            break;
          }
          if (!first) {
            if (d != ',') return fail("expected `,` or `]`");
            ++pos_;
            if (!peek(d)) return fail("EOF while parsing a value");
            if (d == ']') return fail("trailing comma");
          }
          first = false;
          json::Value v;
          if (!parse_value(v)) return false;
          a.push_back(std::move(v));
        }
        leave();
        out = json::Value(std::move(a));
        return true;
      }
      case '{': {
        json::Object o;
        if (!parse_object_members([&](std::string key) {
              json::Value v;
              if (!parse_value(v)) return false;
              o.set(std::move(key), std::move(v));
              return true;
            }))
          return false;
        out = json::Value(std::move(o));
        return true;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        return fail("expected value");
    }
  }

  bool skip_value() {
    json::Value ignored;
    return parse_value(ignored);
  }

  // Walks "{ key: value, ... }", calling member(key) with the cursor on the
  // value; member must consume it.
  template <typename F>
  bool parse_object_members(F&& member) {
    if (!enter()) return false;
    ++pos_;
    bool first = true;
    for (;;) {
      char d;
      if (!peek(d)) return fail("EOF while parsing an object");
      if (d == '}') {
        ++pos_;
        break;
      }
      if (!first) {
        if (d != ',') return fail("expected `,` or `}`");
        ++pos_;
        if (!peek(d)) return fail("EOF while parsing a value");
        if (d == '}') return fail("trailing comma");
      }
      first = false;
      if (d != '"') return fail("key must be a string");
      std::string key;
      if (!parse_string(key)) return false;
      if (!peek(d)) return fail("EOF while parsing an object");
      if (d != ':') return fail("expected `:`");
      ++pos_;
      if (!member(std::move(key))) return false;
    }
    leave();
    return true;
  }

  // Walks "[ v, v, ... ]", calling element(index) with the cursor on each value.
  template <typename F>
  bool parse_array_elements(F&& element, size_t& count) {
    if (!enter()) return false;
    ++pos_;
    count = 0;
    for (;;) {
      char d;
      if (!peek(d)) return fail("EOF while parsing a list");
      if (d == ']') {
        ++pos_;
        break;
      }
      if (count > 0) {
        if (d != ',') return fail("expected `,` or `]`");
        ++pos_;
        if (!peek(d)) return fail("EOF while parsing a value");
        if (d == ']') return fail("trailing comma");
      }
      if (!element(count)) return false;
      ++count;
    }
    leave();
    return true;
  }

  // ---- Typed fields ----

  bool read_type(std::string& out) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c != '"') return invalid_type("a string");
    out.clear();
    return parse_string(out);
  }

  bool read_opt_text(std::optional<std::string>& out) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c == 'n') {
      if (!parse_literal("null")) return false;
      out.reset();
      return true;
    }
    if (c != '"') return invalid_type("a string");
    std::string s;
    if (!parse_string(s)) return false;
    out = std::move(s);
    return true;
  }

  bool read_attrs(AttrMap& out) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c != '{') return invalid_type("a map");
    out = AttrMap();
    return parse_object_members([&](std::string key) {
      json::Value v;
      if (!parse_value(v)) return false;
      out.set(std::move(key), std::move(v));  // a repeated key keeps its last value
      return true;
    });
  }

  bool read_nodes(std::vector<TiptapNode>& out) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c != '[') return invalid_type("a sequence");
    out.clear();
    size_t n;
    return parse_array_elements(
        [&](size_t) {
          out.emplace_back();
          return read_node(out.back());
        },
        n);
  }

  bool read_marks(std::vector<TiptapMark>& out) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c != '[') return invalid_type("a sequence");
    out.clear();
    size_t n;
    return parse_array_elements(
        [&](size_t) {
          out.emplace_back();
          return read_mark(out.back());
        },
        n);
  }

  bool duplicate(const char* name) { return fail(std::string("duplicate field `") + name + "`"); }
  bool missing(const char* name) { return fail(std::string("missing field `") + name + "`"); }

  bool read_doc(TiptapDoc& doc) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c == '{') {
      bool has_type = false, has_content = false;
      if (!parse_object_members([&](std::string key) {
            if (key == "type") {
              if (has_type) return duplicate("type");
              has_type = true;
              return read_type(doc.type);
            }
            if (key == "content") {
              if (has_content) return duplicate("content");
              has_content = true;
              return read_nodes(doc.content);
            }
            return skip_value();
          }))
        return false;
      if (!has_type) return missing("type");
      return true;
    }
    if (c == '[') {
      size_t n;
      if (!parse_array_elements(
              [&](size_t i) {
                if (i == 0) return read_type(doc.type);
                if (i == 1) return read_nodes(doc.content);
                return fail("invalid length 3, expected fewer elements in array");
              },
              n))
        return false;
      if (n < 1) return fail("invalid length 0, expected struct TiptapDoc with 2 elements");
      return true;
    }
    return invalid_type("struct TiptapDoc");
  }

  bool read_node(TiptapNode& node) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c == '{') {
      bool seen[5] = {false, false, false, false, false};
      if (!parse_object_members([&](std::string key) {
            static const char* const names[5] = {"type", "text", "attrs", "content", "marks"};
            for (int f = 0; f < 5; ++f) {
              if (key != names[f]) continue;
              if (seen[f]) return duplicate(names[f]);
              seen[f] = true;
              switch (f) {
                case 0: return read_type(node.type);
                case 1: return read_opt_text(node.text);
                case 2: return read_attrs(node.attrs);
                case 3: return read_nodes(node.content);
                default: return read_marks(node.marks);
              }
            }
            return skip_value();
          }))
        return false;
      if (!seen[0]) return missing("type");
      return true;
    }
    if (c == '[') {
      size_t n;
      if (!parse_array_elements(
              [&](size_t i) {
                switch (i) {
                  case 0: return read_type(node.type);
                  case 1: return read_opt_text(node.text);
                  case 2: return read_attrs(node.attrs);
                  case 3: return read_nodes(node.content);
                  case 4: return read_marks(node.marks);
                  default: return fail("invalid length 6, expected fewer elements in array");
                }
              },
              n))
        return false;
      if (n < 2)
        return fail("invalid length " + std::to_string(n) + ", expected struct TiptapNode with 5 elements");
      return true;
    }
    return invalid_type("struct TiptapNode");
  }

  bool read_mark(TiptapMark& mark) {
    char c;
    if (!peek(c)) return expect_eof_error();
    if (c == '{') {
      bool has_type = false, has_attrs = false;
      if (!parse_object_members([&](std::string key) {
            if (key == "type") {
              if (has_type) return duplicate("type");
              has_type = true;
              return read_type(mark.type);
            }
            if (key == "attrs") {
              if (has_attrs) return duplicate("attrs");
              has_attrs = true;
              return read_attrs(mark.attrs);
            }
            return skip_value();
          }))
        return false;
      if (!has_type) return missing("type");
      return true;
    }
    if (c == '[') {
      size_t n;
      if (!parse_array_elements(
              [&](size_t i) {
                if (i == 0) return read_type(mark.type);
                if (i == 1) return read_attrs(mark.attrs);
                return fail("invalid length 3, expected fewer elements in array");
              },
              n))
        return false;
      if (n < 1) return fail("invalid length 0, expected struct TiptapMark with 2 elements");
      return true;
    }
    return invalid_type("struct TiptapMark");
  }
};

std::atomic<LogWriter> g_log_writer{nullptr};

}  // namespace

void set_log_writer(LogWriter writer) { g_log_writer.store(writer); }

Result<TiptapDoc> read_doc_json(std::string_view text) { return Reader(text).read_document(); }

TiptapDoc parse_doc_json(std::string_view text) {
  if (text.empty()) return TiptapDoc::empty();
  Result<TiptapDoc> r = read_doc_json(text);
  if (!r.ok()) {
    std::string line = "[tiptap] Failed to parse doc JSON: " + r.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (LogWriter w = g_log_writer.load())
      w("tiptap",
        "Failed to parse doc JSON (falling back to empty doc \xE2\x80\x94 content may appear lost): " + r.error());
    return TiptapDoc::empty();
  }
  TiptapDoc doc = std::move(r).value();
  for (auto& node : doc.content) {
    apply_smart_quotes(node);
    fold_speaker_names(node);
  }
  return doc;
}

}  // namespace parvel::tiptap

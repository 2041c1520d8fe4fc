#include "db/counting.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/content_storage.hpp"
#include "db/project_db.hpp"
#include "db/record_rows.hpp"
#include "platform/utf8.hpp"
#include "tiptap/counting.hpp"
#include "tiptap/html_doc.hpp"

namespace parvel::db {

namespace {

bool is_unicode_space(uint32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Decodes the code point at p (valid UTF-8 assumed, checked for bounds).
uint32_t decode(const unsigned char*& p, const unsigned char* end) {
  unsigned char c = *p++;
  if (c < 0x80) return c;
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  uint32_t cp = c & (0x3F >> n);
  while (n-- > 0 && p < end) cp = (cp << 6) | (*p++ & 0x3F);
  return cp;
}

// What a piece of text does to a word count, whatever came before it.
struct Segment {
  bool has_space = false;      // holds a U+0020
  bool first_content = false;  // something besides white space before the first space
  bool last_content = false;   // ... after the last space (the whole text without spaces)
  int64_t inner_words = 0;     // words ended by a space, the first piece not included
  int64_t code_points = 0;
};

// Byte classes: 0 other content, 1 the space, 2 other ASCII white space,
// 3 a UTF-8 lead byte, 4 a continuation byte.
struct ByteClasses {
  uint8_t cls[256];
  constexpr ByteClasses() : cls{} {
    for (int c = 0; c < 256; ++c) {
      uint8_t k = 0;
      if (c == ' ') k = 1;
      else if (c >= 0x09 && c <= 0x0D) k = 2;
      else if (c >= 0xC0) k = 3;
      else if (c >= 0x80) k = 4;
      cls[c] = k;
    }
  }
};
constexpr ByteClasses kClasses;

Segment summarize(std::string_view s) {
  Segment seg;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  int64_t cps = 0;
  // The first piece, up to the first space.
  bool content = false;
  while (p < end) {
    unsigned char c = *p;
    uint8_t k = kClasses.cls[c];
    if (k == 1) break;
    if (k == 0) {
      content = true;
      ++cps;
      ++p;
    } else if (k == 2) {
      ++cps;
      ++p;
    } else if (k == 3) {
      uint32_t cp = decode(p, end);
      ++cps;
      if (!is_unicode_space(cp)) content = true;
    } else {
      ++p;  // stray continuation byte (not in valid text)
    }
  }
  seg.first_content = content;
  if (p == end) {
    seg.last_content = content;
    seg.code_points = cps;
    return seg;
  }
  seg.has_space = true;
  // The rest: a space ends a piece; count the ended pieces that held content.
  int64_t words = 0;
  unsigned in_word = 0;
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull,
                     lows = 0x7F7F7F7F7F7F7F7Full;
  while (p < end) {
    // Eight printable ASCII bytes at a time: a word ends at each space that
    // follows a content byte.
    while (end - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      if (((x - ones * 0x20) & ~x & highs) != 0 || (x & highs) != 0) break;
      const uint64_t y = x ^ (ones * ' ');
      const uint64_t spaces = ~(((y & lows) + lows) | y | lows);  // exact: 0x80 per space
      const uint64_t content = highs & ~spaces;
      const uint64_t before = (content << 8) | (in_word ? 0x80u : 0u);
      // At most one bit per byte, at its top: sum the bytes by multiplying.
      words += static_cast<int64_t>((((spaces & before) >> 7) * ones) >> 56);
      in_word = static_cast<unsigned>(content >> 63);
      cps += 8;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    uint8_t k = kClasses.cls[c];
    if (k < 3) {
      const unsigned sp = k == 1, ct = k == 0;
      words += in_word & sp;
      in_word = (in_word & ~sp & 1u) | ct;
      ++cps;
      ++p;
    } else if (k == 3) {
      uint32_t cp = decode(p, end);
      ++cps;
      if (!is_unicode_space(cp)) in_word = 1;
    } else {
      ++p;
    }
  }
  // The first space ended the first piece, which is not part of inner_words;
  // the loop above started right at that space with in_word 0.
  seg.inner_words = words;
  seg.last_content = in_word != 0;
  seg.code_points = cps;
  return seg;
}

// Counts words of a text fed in pieces, split at U+0020.
struct WordCounter {
  int64_t words = 0;
  bool in_word = false;

  void apply(const Segment& s) {
    if (!s.has_space) {
      in_word = in_word || s.first_content;
      return;
    }
    words += ((in_word || s.first_content) ? 1 : 0) + s.inner_words;
    in_word = s.last_content;
  }
  void feed(std::string_view s) { apply(summarize(s)); }
  void space() {
    if (in_word) ++words;
    in_word = false;
  }
  int64_t total() const { return words + (in_word ? 1 : 0); }
};

struct Walk {
  WordCounter word;  // the word text
  WordCounter own;   // the own-word text (pasted runs replaced by one space)
  int64_t chars = 0;
  bool count_footnotes = true;
};

// A text node's text: into the word and character texts, and into the
// own-word text unless it was pasted.
void feed_text(Walk& w, std::string_view text, bool pasted) {
  const Segment seg = summarize(text);
  w.word.apply(seg);
  w.chars += seg.code_points;
  if (!pasted) w.own.apply(seg);
}

void walk(const json::Value& node, Walk& w, bool& block_start, int depth);

void walk_note(const json::Value& node, Walk& w, bool& block_start, int depth) {
  const json::Value* attrs = node.find("attrs");
  const json::Value* note = attrs ? attrs->find("noteContent") : nullptr;
  if (!note || !note->is_string()) return;
  auto parsed = json::parse(note->as_string());
  if (!parsed.ok()) return;
  bool note_flag = true;
  walk(*parsed, w, note_flag, depth + 1);
  w.word.space();
  w.own.space();
  block_start = true;
}

void walk(const json::Value& node, Walk& w, bool& block_start, int depth) {
  // Documents are shallow; a pathological nesting is cut off rather than
  // overflowing the stack.
  if (depth > 512) return;
  const json::Value* type = node.is_object() ? node.find("type") : nullptr;
  std::string_view kind =
      type && type->is_string() ? std::string_view(type->as_string()) : std::string_view();
  if (kind == "text") {
    const json::Value* text = node.find("text");
    const bool pasted = tiptap::has_pasted_mark(node);
    if (text && text->is_string()) {
      const std::string& t = text->as_string();
      feed_text(w, t, pasted);
    }
    if (pasted) w.own.space();
    block_start = false;
    return;
  }
  if (kind == "indexMark" || kind == "indexEnd") return;
  const json::Value* content = node.is_object() ? node.find("content") : nullptr;
  if (content) {
    if (!block_start) {
      w.word.space();
      w.own.space();
      block_start = true;
    }
    if (content->is_array())
      for (const auto& child : content->as_array()) walk(child, w, block_start, depth + 1);
    return;
  }
  w.word.space();
  w.own.space();
  w.chars += 1;
  block_start = false;
  if (kind == "footnoteRef" && w.count_footnotes) walk_note(node, w, block_start, depth);
}

// ---- Fast path ----
//
// Counting at every open reads every document, so the common shape of stored
// content is counted straight from its text, without building a value tree:
// strict JSON whose node objects name their "type" first, without repeated
// keys that matter, escapes in keys, large or exponent numbers, or deep
// nesting. Anything else makes the scan give up, and the content is counted
// through the parsed tree instead; both give the same counts.
class FastScan {
 public:
  FastScan(std::string_view text, Walk& w)
      : p_(text.data()), end_(text.data() + text.size()), w_(w) {}

  // True when the whole text was counted.
  bool run() {
    ws();
    bool flag = true;
    if (!node(0, flag)) return false;
    ws();
    return p_ == end_;
  }

 private:
  static constexpr int kMaxDepth = 100;

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool eat(char c) {
    ws();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // A string at p_ (after white space). Without escapes `out` views the text;
  // with them it views `buf`. Escapes are refused unless `allow_escapes`.
  bool str(std::string_view& out, std::string* buf) {
    ws();
    if (p_ >= end_ || *p_ != '"') return false;
    ++p_;
    const char* start = p_;
    bool high = false;
    // Eight bytes at a time while none is a quote, a backslash, a control
    // character or a non-ASCII byte.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end_ - p_ >= 8) {
      uint64_t x;
      std::memcpy(&x, p_, 8);
      const uint64_t q = x ^ (ones * '"'), b = x ^ (ones * '\\');
      const uint64_t special = ((q - ones) & ~q) | ((b - ones) & ~b) | ((x - ones * 0x20) & ~x) | x;
      if (special & highs) break;
      p_ += 8;
    }
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') break;
      if (c < 0x20) return false;
      high |= c >= 0x80;
      ++p_;
    }
    if (p_ >= end_) return false;
    if (*p_ == '"') {
      out = std::string_view(start, static_cast<size_t>(p_ - start));
      ++p_;
      return !high || is_valid_utf8(out);
    }
    if (!buf) return false;
    // Escapes: decode into buf.
    buf->assign(start, p_);
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        out = *buf;
        return !high || is_valid_utf8(out);
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        high |= c >= 0x80;
        buf->push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      if (++p_ >= end_) return false;
      char e = *p_++;
      switch (e) {
        case '"': buf->push_back('"'); break;
        case '\\': buf->push_back('\\'); break;
        case '/': buf->push_back('/'); break;
        case 'b': buf->push_back('\b'); break;
        case 'f': buf->push_back('\f'); break;
        case 'n': buf->push_back('\n'); break;
        case 'r': buf->push_back('\r'); break;
        case 't': buf->push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (cp >= 0xDC00) return false;
            uint32_t lo;
            if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          platform::append_utf8(*buf, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // An object key. A stored pasted-text attribute needs the conversion of the
  // parsed tree, so its key ends the scan.
  bool key_text(std::string_view& k) { return str(k, nullptr) && k != "pastedText"; }

  bool hex4(uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Small plain numbers only: -?(0|[1-9][0-9]*)(.[0-9]+)?, at most 15 digits.
  bool number() {
    int digits = 0;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_) return false;
    if (*p_ == '0') {
      ++p_;
      ++digits;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_, ++digits;
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      int frac = 0;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_, ++frac;
      if (frac == 0) return false;
      digits += frac;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) return false;
    return digits <= 15;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  // Checks and skips any value.
  bool skip(int depth) {
    if (depth > kMaxDepth) return false;
    ws();
    if (p_ >= end_) return false;
    switch (*p_) {
      case '"': {
        std::string_view v;
        return str(v, &scratch_);
      }
      case '{': {
        ++p_;
        if (eat('}')) return true;
        do {
          std::string_view k;
          if (!key_text(k) || !eat(':') || !skip(depth + 1)) return false;
        } while (eat(','));
        return eat('}');
      }
      case '[': {
        ++p_;
        if (eat(']')) return true;
        do {
          if (!skip(depth + 1)) return false;
        } while (eat(','));
        return eat(']');
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // A "marks" array: whether one of its marks has the type "pasted".
  bool marks(int depth, bool& pasted) {
    if (depth > kMaxDepth) return false;
    ws();
    if (p_ >= end_ || *p_ != '[') return skip(depth);
    ++p_;
    if (eat(']')) return true;
    do {
      ws();
      if (p_ < end_ && *p_ == '{') {
        ++p_;
        if (!eat('}')) {
          bool seen_type = false;
          do {
            std::string_view k;
            if (!key_text(k) || !eat(':')) return false;
            if (k == "type") {
              if (seen_type) return false;
              seen_type = true;
              ws();
              if (p_ < end_ && *p_ == '"') {
                std::string_view v;
                if (!str(v, nullptr)) return false;
                if (v == "pasted") pasted = true;
              } else if (!skip(depth + 2)) {
                return false;
              }
            } else if (!skip(depth + 2)) {
              return false;
            }
          } while (eat(','));
          if (!eat('}')) return false;
        }
      } else if (!skip(depth + 1)) {
        return false;
      }
    } while (eat(','));
    return eat(']');
  }

  // The "attrs" of a footnote reference: its "noteContent" when a string.
  bool note_attrs(int depth, std::optional<std::string>& note) {
    if (depth > kMaxDepth) return false;
    ws();
    if (p_ >= end_ || *p_ != '{') return skip(depth);
    ++p_;
    if (eat('}')) return true;
    bool seen = false;
    do {
      std::string_view k;
      if (!key_text(k) || !eat(':')) return false;
      if (k == "noteContent") {
        if (seen) return false;
        seen = true;
        ws();
        if (p_ < end_ && *p_ == '"') {
          std::string buf;
          std::string_view v;
          if (!str(v, &buf)) return false;
          note = std::string(v);
        } else if (!skip(depth + 1)) {
          return false;
        }
      } else if (!skip(depth + 1)) {
        return false;
      }
    } while (eat(','));
    return eat('}');
  }

  void contentless(bool& flag) {
    w_.word.space();
    w_.own.space();
    w_.chars += 1;
    flag = false;
  }

  bool node(int depth, bool& flag) {
    if (depth > kMaxDepth) return false;
    ws();
    if (p_ >= end_) return false;
    if (*p_ != '{') {
      // Not an object: a node without content.
      if (!skip(depth)) return false;
      contentless(flag);
      return true;
    }
    ++p_;
    if (eat('}')) {
      contentless(flag);
      return true;
    }
    std::string_view key;
    if (!key_text(key) || key != "type" || !eat(':')) return false;
    ws();
    std::string_view kind;
    if (p_ < end_ && *p_ == '"') {
      if (!str(kind, nullptr)) return false;
    } else if (!skip(depth + 1)) {
      return false;
    }
    if (kind == "text") return text_node(depth, flag);
    const bool index = kind == "indexMark" || kind == "indexEnd";
    const bool footnote = kind == "footnoteRef";
    bool seen_content = false, seen_attrs = false;
    std::optional<std::string> note;
    while (eat(',')) {
      if (!key_text(key) || !eat(':')) return false;
      if (key == "type") return false;
      if (key == "content") {
        if (seen_content) return false;
        seen_content = true;
        if (index) {
          if (!skip(depth + 1)) return false;
          continue;
        }
        if (!flag) {
          w_.word.space();
          w_.own.space();
          flag = true;
        }
        ws();
        if (p_ < end_ && *p_ == '[') {
          ++p_;
          if (!eat(']')) {
            do {
              if (!node(depth + 2, flag)) return false;
            } while (eat(','));
            if (!eat(']')) return false;
          }
        } else if (!skip(depth + 1)) {
          return false;
        }
      } else if (footnote && key == "attrs") {
        if (seen_attrs) return false;
        seen_attrs = true;
        if (!note_attrs(depth + 1, note)) return false;
      } else if (!skip(depth + 1)) {
        return false;
      }
    }
    if (!eat('}')) return false;
    if (index || seen_content) return true;
    contentless(flag);
    if (footnote && w_.count_footnotes && note) {
      auto parsed = json::parse(*note);
      if (parsed.ok()) {
        bool note_flag = true;
        walk(*parsed, w_, note_flag, depth + 1);
        w_.word.space();
        w_.own.space();
        flag = true;
      }
    }
    return true;
  }

  bool text_node(int depth, bool& flag) {
    bool seen_text = false, seen_marks = false, pasted = false, has_text = false;
    std::string_view text;
    while (eat(',')) {
      std::string_view key;
      if (!key_text(key) || !eat(':')) return false;
      if (key == "type") return false;
      if (key == "text") {
        if (seen_text) return false;
        seen_text = true;
        ws();
        if (p_ < end_ && *p_ == '"') {
          if (!str(text, &text_buf_)) return false;
          has_text = true;
        } else if (!skip(depth + 1)) {
          return false;
        }
      } else if (key == "marks") {
        if (seen_marks) return false;
        seen_marks = true;
        if (!marks(depth + 1, pasted)) return false;
      } else if (!skip(depth + 1)) {
        return false;
      }
    }
    if (!eat('}')) return false;
    if (has_text) {
      feed_text(w_, text, pasted);
    }
    if (pasted) w_.own.space();
    flag = false;
    return true;
  }

  const char* p_;
  const char* end_;
  Walk& w_;
  std::string scratch_;
  std::string text_buf_;
};

// Whether the text holds "pastedText" in quotes (memmem: quotes are too
// common in JSON for a search that starts from them).
bool contains_stored_pasted_marker(std::string_view s) {
  static constexpr char kMarker[] = "\"pastedText\"";
  return memmem(s.data(), s.size(), kMarker, sizeof kMarker - 1) != nullptr;
}

ContentCounts totals(const Walk& w) {
  ContentCounts c;
  c.words = w.word.total();
  c.chars = w.chars;
  c.pasted_words = std::max<int64_t>(0, c.words - w.own.total());
  return c;
}

}  // namespace

ContentCounts count_document_value(const json::Value& doc, bool count_footnotes) {
  Walk w;
  w.count_footnotes = count_footnotes;
  bool flag = true;
  walk(doc, w, flag, 0);
  return totals(w);
}

ContentCounts count_document_content(std::string_view stored_content, bool count_footnotes) {
  if (tiptap::is_html_content(stored_content)) {
    auto parsed = json::parse(tiptap::stored_content_as_doc_json(stored_content));
    return parsed.ok() ? count_document_value(*parsed, count_footnotes) : ContentCounts{};
  }
  {
    Walk w;
    w.count_footnotes = count_footnotes;
    if (FastScan(stored_content, w).run()) return totals(w);
  }
  auto parsed = json::parse(stored_content);
  if (!parsed.ok()) return {};
  // Stored pasted ranges count as pasted marks, as the interface shows them.
  if (contains_stored_pasted_marker(stored_content)) stored_to_interface_form(*parsed);
  return count_document_value(*parsed, count_footnotes);
}

int64_t count_space_separated_words(std::string_view text) {
  WordCounter c;
  c.feed(text);
  return c.total();
}

TextCounts count_words_in_text(std::string_view text) {
  std::string spaced(text);
  for (char& ch : spaced)
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  TextCounts out;
  out.words = count_space_separated_words(spaced);
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80 && c != '\n' && c != '\r') ++out.chars;
  return out;
}

namespace {

// The text of a content cell as the mend of damaged rows stores it: the cell
// itself when it is UTF-8 text, else its bytes made valid in `mended`.
std::string_view readable_content(const Row& r, int i, std::string& mended) {
  if (r.column_type(i) == SQLITE_TEXT) {
    auto text = r.text_view(i);
    if (text.ok()) return *text;
  }
  mended.clear();
  (void)read_lenient(r, i, mended);
  return mended;
}

}  // namespace

bool is_uncounted_doc_type(std::string_view t) {
  return t == "folder" || t == "system_folder" || t == "imported" || t == "note" || t == "part";
}

Status ensure_document_stats(Connection& conn) {
  struct Missing {
    std::string id;
    ContentCounts counts;
  };
  // The ids and types come from the tree index, so documents that have their
  // row cost no walk through their content.
  using IdType = std::pair<std::string, std::string>;
  // A row whose identifier cannot be read is left out: no count could be
  // found for it again.
  PARVEL_TRY(std::vector<IdType> candidates,
             conn.lossy_map<IdType>("SELECT d.id, d.doc_type FROM documents d "
                                    "WHERE NOT EXISTS (SELECT 1 FROM document_stats s "
                                    "WHERE s.doc_id = d.id)",
                                    [](const Row& r) -> Result<IdType> {
                                      IdType p;
                                      PARVEL_CHECK(r.text_view(0));
                                      p.first = std::string(*r.text_view(0));
                                      (void)read_lenient(r, 1, p.second);
                                      return p;
                                    }));
  std::vector<Missing> missing;
  for (auto& [id, type] : candidates) {
    if (is_uncounted_doc_type(type)) continue;
    PARVEL_TRY(Statement st, conn.prepare("SELECT content FROM documents WHERE id = ?1"));
    PARVEL_CHECK(st.bind(id));
    PARVEL_TRY(bool has, st.step());
    if (!has) continue;
    std::string mended;
    const std::string_view content = readable_content(st.row(), 0, mended);
    missing.push_back({std::move(id), count_document_content(content, conn.count_footnotes())});
  }
  if (missing.empty()) return {};
  PARVEL_TRY(Transaction tx, conn.transaction());
  for (const auto& m : missing) {
    PARVEL_CHECK(tx->execute(
        "INSERT OR IGNORE INTO document_stats (doc_id, word_count, char_count) VALUES (?1, ?2, ?3)",
        m.id, m.counts.words, m.counts.chars));
  }
  return commit_transaction(tx);
}

Status recount_document_stats(Connection& conn, const std::optional<std::string>& date) {
  struct Changed {
    std::string id;
    int64_t words;
    int64_t chars;
    int64_t old_words;
  };
  std::vector<Changed> changed;
  {
    PARVEL_TRY(Statement st, conn.prepare(
                                 "SELECT d.id, d.content, s.word_count, s.char_count "
                                 "FROM documents d JOIN document_stats s ON s.doc_id = d.id"));
    PARVEL_CHECK(st.bind());
    for (;;) {
      PARVEL_TRY(bool has, st.step());
      if (!has) break;
      Row r = st.row();
      // A row whose identifier cannot be read is given a fresh one when the
      // damaged rows are mended; its count follows then.
      if (!r.text_view(0).ok()) continue;
      // A content that the text scan counts is valid UTF-8 (the scan checks
      // every string); the others are read as the mend of damaged rows will
      // store them (a BLOB or bytes that are not UTF-8 as text with U+FFFD,
      // a NULL as nothing), so that one damaged cell never stops the open.
      std::string mended;
      std::string_view content;
      if (r.column_type(1) == SQLITE_TEXT) {
        PARVEL_TRY(content, r.text_view_unchecked(1));
      } else {
        content = readable_content(r, 1, mended);
      }
      // Figures that cannot be read as numbers are written again.
      int64_t old_words = -1, old_chars = -1;
      (void)read_lenient(r, 2, old_words);
      (void)read_lenient(r, 3, old_chars);
      ContentCounts c;
      Walk w;
      w.count_footnotes = conn.count_footnotes();
      if (FastScan(content, w).run()) {
        c = totals(w);
      } else {
        content = readable_content(r, 1, mended);
        c = count_document_content(content, conn.count_footnotes());
      }
      if (c.words != old_words || c.chars != old_chars)
        changed.push_back({std::string(*r.text_view(0)), c.words, c.chars, std::max<int64_t>(old_words, 0)});
    }
  }
  if (changed.empty()) return {};
  PARVEL_TRY(Transaction tx, conn.transaction());
  for (const auto& c : changed) {
    PARVEL_CHECK(tx->execute(
        "UPDATE document_stats SET word_count = ?1, char_count = ?2 WHERE doc_id = ?3", c.words,
        c.chars, c.id));
    if (date) {
      PARVEL_CHECK(tx->execute(
          "UPDATE doc_day_baseline SET words = words + ?1 WHERE date = ?2 AND doc_id = ?3",
          c.words - c.old_words, *date, c.id));
    }
  }
  return commit_transaction(tx);
}

}  // namespace parvel::db

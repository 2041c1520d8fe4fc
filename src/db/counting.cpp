#include "db/counting.hpp"

#include <vector>

#include "db/content_storage.hpp"
#include "db/project_db.hpp"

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

// Counts words of a text fed in pieces, split at U+0020.
struct WordCounter {
  int64_t words = 0;
  bool in_word = false;

  void feed(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
      unsigned char c = *p;
      if (c < 0x80) {
        ++p;
        if (c == ' ') {
          if (in_word) ++words;
          in_word = false;
        } else if (c < 0x09 || c > 0x0D) {
          in_word = true;
        }
        continue;
      }
      uint32_t cp = decode(p, end);
      if (!is_unicode_space(cp)) in_word = true;
    }
  }
  void space() {
    if (in_word) ++words;
    in_word = false;
  }
  int64_t total() const { return words + (in_word ? 1 : 0); }
};

int64_t code_points(std::string_view s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

struct Walk {
  WordCounter word;  // the word text
  WordCounter own;   // the own-word text (pasted runs replaced by one space)
  int64_t chars = 0;
  bool count_footnotes = true;
};

bool has_pasted_mark(const json::Value& node) {
  const json::Value* marks = node.find("marks");
  if (!marks || !marks->is_array()) return false;
  for (const auto& m : marks->as_array()) {
    const json::Value* t = m.find("type");
    if (t && t->is_string() && t->as_string() == "pasted") return true;
  }
  return false;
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
    const bool pasted = has_pasted_mark(node);
    if (text && text->is_string()) {
      const std::string& t = text->as_string();
      w.word.feed(t);
      w.chars += code_points(t);
      if (!pasted) w.own.feed(t);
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

}  // namespace

ContentCounts count_document_value(const json::Value& doc, bool count_footnotes) {
  Walk w;
  w.count_footnotes = count_footnotes;
  bool flag = true;
  walk(doc, w, flag, 0);
  ContentCounts c;
  c.words = w.word.total();
  c.chars = w.chars;
  c.pasted_words = std::max<int64_t>(0, c.words - w.own.total());
  return c;
}

ContentCounts count_document_content(std::string_view stored_content, bool count_footnotes) {
  auto parsed = json::parse(stored_content);
  if (!parsed.ok()) return {};
  // Stored pasted ranges count as pasted marks, as the interface shows them.
  if (stored_content.find("\"pastedText\"") != std::string_view::npos)
    stored_to_interface_form(*parsed);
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

bool is_uncounted_doc_type(std::string_view t) {
  return t == "folder" || t == "system_folder" || t == "imported" || t == "note" || t == "part";
}

Status ensure_document_stats(Connection& conn) {
  struct Missing {
    std::string id;
    ContentCounts counts;
  };
  std::vector<Missing> missing;
  {
    PARVEL_TRY(Statement st, conn.prepare(
                                 "SELECT d.id, d.content FROM documents d "
                                 "WHERE NOT EXISTS (SELECT 1 FROM document_stats s "
                                 "WHERE s.doc_id = d.id) "
                                 "AND d.doc_type NOT IN "
                                 "('folder','system_folder','imported','note','part')"));
    PARVEL_CHECK(st.bind());
    for (;;) {
      PARVEL_TRY(bool has, st.step());
      if (!has) break;
      Row r = st.row();
      PARVEL_TRY(std::string id, r.text(0));
      PARVEL_TRY(std::string_view content, r.text_view(1));
      missing.push_back({std::move(id), count_document_content(content, conn.count_footnotes())});
    }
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
      PARVEL_TRY(std::string_view content, r.text_view(1));
      PARVEL_TRY(int64_t old_words, r.i64(2));
      PARVEL_TRY(int64_t old_chars, r.i64(3));
      ContentCounts c = count_document_content(content, conn.count_footnotes());
      if (c.words != old_words || c.chars != old_chars) {
        PARVEL_TRY(std::string id, r.text(0));
        changed.push_back({std::move(id), c.words, c.chars, old_words});
      } else {
        PARVEL_CHECK(r.text_view(0));
      }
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

#include "tiptap/counting.hpp"

#include <atomic>

#include "tiptap/unicode.hpp"

namespace parvel::tiptap {

namespace {

std::atomic<bool> g_count_footnotes{true};

// Deeper values are not walked: stored documents never come near this, and
// it keeps the walk's stack bounded for any input.
constexpr int kMaxWalkDepth = 400;

const std::string& node_type(const json::Value& node) {
  static const std::string empty;
  const json::Value* t = node.find("type");
  return t && t->is_string() ? t->as_string() : empty;
}

void walk(const json::Value& node, DocTextParts& parts, bool& sep, int depth) {
  if (depth > kMaxWalkDepth) return;
  // A value that is not an object has no type and no content: it counts as a
  // leaf like any other.
  const std::string& type = node_type(node);
  if (type == "text") {
    if (const json::Value* t = node.find("text"); t && t->is_string()) {
      const std::string& s = t->as_string();
      parts.word_text += s;
      parts.char_text += s;
      if (has_pasted_mark(node))
        parts.own_text += ' ';
      else
        parts.own_text += s;
    } else if (has_pasted_mark(node)) {
      parts.own_text += ' ';
    }
    sep = false;
    return;
  }
  if (type == "indexEnd" || type == "indexMark") return;
  // A document without content is empty, not a one-character leaf.
  if (type == "doc" && !node.find("content")) return;
  if (const json::Value* content = node.find("content")) {
    if (!sep) {
      parts.word_text += ' ';
      parts.own_text += ' ';
      sep = true;
    }
    if (content->is_array())
      for (const auto& child : content->as_array()) walk(child, parts, sep, depth + 1);
    return;
  }
  parts.word_text += ' ';
  parts.char_text += ' ';
  parts.own_text += ' ';
  sep = false;
  if (type == "footnoteRef" && g_count_footnotes.load(std::memory_order_relaxed)) {
    const json::Value* attrs = node.find("attrs");
    const json::Value* note = attrs ? attrs->find("noteContent") : nullptr;
    if (note && note->is_string()) {
      Result<json::Value> body = json::parse(note->as_string());
      if (body.ok()) {
        bool note_sep = true;
        walk(*body, parts, note_sep, depth + 1);
        parts.word_text += ' ';
        parts.own_text += ' ';
        sep = true;
      }
    }
  }
}

}  // namespace

bool has_pasted_mark(const json::Value& node) {
  const json::Value* marks = node.find("marks");
  if (!marks || !marks->is_array()) return false;
  for (const auto& m : marks->as_array()) {
    const json::Value* t = m.find("type");
    if (t && t->is_string() && t->as_string() == "pasted") return true;
  }
  return false;
}

void collect_doc_text_json(const json::Value& node, DocTextParts& parts, bool& separator) {
  walk(node, parts, separator, 0);
}

uint64_t count_words(std::string_view s) {
  uint64_t n = 0;
  size_t start = 0;
  while (start <= s.size()) {
    size_t sp = s.find(' ', start);
    size_t end = sp == std::string_view::npos ? s.size() : sp;
    if (end > start) {
      std::string_view piece = s.substr(start, end - start);
      // Fast path: an ASCII byte that is not white space makes a word; only a
      // piece that reaches a non-ASCII byte first needs the Unicode check.
      bool word = false;
      for (unsigned char b : piece) {
        if (b >= 0x80) {
          word = !uni::trim(piece).empty();
          break;
        }
        if (!(b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r')) {
          word = true;
          break;
        }
      }
      if (word) ++n;
    }
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return n;
}

uint64_t count_chars(std::string_view s) { return uni::count_code_points(s); }

DocTextCounts count_doc_text(const DocTextParts& parts) {
  DocTextCounts c;
  c.words = count_words(parts.word_text);
  c.chars = count_chars(parts.char_text);
  uint64_t own = count_words(parts.own_text);
  c.pasted_words = c.words > own ? c.words - own : 0;
  return c;
}

DocTextCounts count_doc_value(const json::Value& root) {
  // Counting runs on every save: reuse this thread's buffers so a long chapter
  // does not map and fault in fresh memory each time.
  thread_local DocTextParts parts;
  parts.word_text.clear();
  parts.char_text.clear();
  parts.own_text.clear();
  bool sep = true;
  collect_doc_text_json(root, parts, sep);
  DocTextCounts counts = count_doc_text(parts);
  if (parts.word_text.capacity() > (8u << 20)) parts = DocTextParts();  // do not hoard after a huge text
  return counts;
}

void set_count_footnotes(bool enabled) { g_count_footnotes.store(enabled, std::memory_order_relaxed); }
bool count_footnotes() { return g_count_footnotes.load(std::memory_order_relaxed); }

}  // namespace parvel::tiptap

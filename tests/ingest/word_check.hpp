// Words of a text, for checking that an import keeps what another program
// reads from the same file: words are runs of letters and digits (ASCII
// compared without case, other characters as they are), everything else
// separates them. Words of digits alone are not counted: they are mostly the
// numbers of notes and list items, which the editor draws itself.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "json/value.hpp"
#include "../support/shell_output.hpp"

namespace parvel::test_support {

using WordCounts = std::map<std::string, int>;

inline bool word_code_point(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c == 0xA0 || c == 0xAB || c == 0xBB || c == 0xB7 || c == 0xA7 || c == 0xB6) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, arrows, symbols
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xFE00 && c <= 0xFE0F) return false;
  return true;
}

inline WordCounts words_of(std::string_view text) {
  WordCounts out;
  std::string word;
  auto end_word = [&] {
    if (!word.empty() && word.find_first_not_of("0123456789") != std::string::npos) ++out[word];
    word.clear();
  };
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    n = std::min(n, text.size() - i);
    char32_t c = b < 0x80 ? b : b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (word_code_point(c)) {
      if (n == 1) word += static_cast<char>(std::tolower(b));
      else word.append(text.substr(i, n));
    } else {
      end_word();
    }
    i += n;
  }
  end_word();
  return out;
}

inline int total(const WordCounts& w) {
  int n = 0;
  for (const auto& [_, c] : w) n += c;
  return n;
}

// The share of the source's words (counted with their repeats) found in the
// import.
inline double retained(const WordCounts& source, const WordCounts& imported) {
  int kept = 0;
  for (const auto& [w, c] : source) {
    auto it = imported.find(w);
    kept += std::min(c, it == imported.end() ? 0 : it->second);
  }
  const int all = total(source);
  return all == 0 ? 1.0 : static_cast<double>(kept) / all;
}

// The source's words the import lacks, with how many are missing.
inline std::string missing_words(const WordCounts& source, const WordCounts& imported, size_t limit = 40) {
  std::string out;
  size_t shown = 0;
  for (const auto& [w, c] : source) {
    auto it = imported.find(w);
    const int have = it == imported.end() ? 0 : it->second;
    if (have >= c) continue;
    if (shown++ == limit) return out + " ...";
    out += " " + w + "(" + std::to_string(c - have) + ")";
  }
  return out;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// What pandoc reads from a file, as plain text without the note marks ("[1]")
// it sets at references and in front of notes.
inline std::string pandoc_plain(const std::filesystem::path& file) {
  std::string text = shell_output("pandoc -t plain --wrap=none " + quoted(file) + " 2>/dev/null");
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j > i + 1 && j < text.size() && text[j] == ']') {
        i = j;
        out += ' ';
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The text of a document's JSON: its text nodes, picture captions and alt
// texts, and the notes inside its note references, in order.
inline void append_doc_text(const json::Value& v, std::string& out, int depth = 0) {
  if (depth > 64) return;
  if (const json::Array* a = v.if_array()) {
    for (const auto& x : *a) append_doc_text(x, out, depth + 1);
    return;
  }
  const json::Object* o = v.if_object();
  if (o == nullptr) return;
  if (const json::Value* t = o->find("text"); t && t->is_string()) out += t->as_string() + " ";
  if (const json::Value* attrs = o->find("attrs"); attrs && attrs->is_object()) {
    for (const char* key : {"caption", "alt"})
      if (const json::Value* c = attrs->as_object().find(key); c && c->is_string()) out += c->as_string() + " ";
    if (const json::Value* note = attrs->as_object().find("noteContent"); note && note->is_string())
      if (auto parsed = json::parse(note->as_string()); parsed.ok()) append_doc_text(*parsed, out, depth + 1);
  }
  if (const json::Value* c = o->find("content")) append_doc_text(*c, out, depth + 1);
}

// Names and text of every document under a folder, depth first.
inline std::string imported_text(db::Connection& conn, const std::string& folder) {
  std::string out;
  auto kids = db::load_child_documents(conn, folder);
  if (!kids.ok()) return out;
  for (const auto& d : *kids) {
    out += d.name + "\n";
    if (auto v = json::parse(d.content); v.ok()) append_doc_text(*v, out);
    out += "\n" + imported_text(conn, d.id);
  }
  return out;
}

}  // namespace parvel::test_support

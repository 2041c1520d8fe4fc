/*
 * Finds the characters of a book that its fonts cannot print and turns them into warnings. A
 * Finder reads the title and the stored JSON of each document, then the book's own details, and
 * notes for every uncovered character where it occurs. missing_character_warnings then writes one
 * message per character, in the order of first use.
 */
#include "typst_engine/book/missing_characters.hpp"

#include <unicode/uchar.h>

#include <cstdio>
#include <map>

#include "json/value.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::typst_book {

namespace {

// Characters the engine draws without a glyph of their own (spaces, joiners,
// marks that combine with the letter before them) are not asked of a font.
bool needs_glyph(char32_t c) {
  if (c < 0x20 || c == 0xFFFD) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_SURROGATE:
    // A character newer than the Unicode tables of the ICU library in use counts as unassigned and
    // goes unreported. Private-use characters fall to the default and do need a glyph.
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

// Keeps only a reference to the covered set, so the set must outlive it.
struct Finder {
  const std::unordered_set<char32_t>& covered;
  std::vector<char32_t> order;
  std::map<char32_t, std::vector<size_t>> where;  // character -> document positions

  void scan(std::string_view text, size_t doc) {
    size_t i = 0;
    while (i < text.size()) {
      // next_cp moves `i` past the character, so the `continue` below cannot stall the loop.
      const char32_t c = tiptap::uni::next_cp(text, i);
      if (covered.count(c) || !needs_glyph(c)) continue;
      auto& docs = where[c];
      // An empty list means the character is new, so it enters `order` just once and always has at
      // least one position in `where`.
      if (docs.empty()) order.push_back(c);
      if (docs.empty() || docs.back() != doc) docs.push_back(doc);
    }
  }

  // Every text of a stored document, footnote bodies included.
  void walk(const json::Value& v, size_t doc, int depth) {
    // Bounds the recursion on deeply nested input. Arrays and objects each add a level, and a
    // note's content goes on from the depth of its parent.
    if (depth > 512) return;
    if (const json::Array* a = v.if_array()) {
      for (const auto& e : *a) walk(e, doc, depth + 1);
      return;
    }
    const json::Object* o = v.if_object();
    if (!o) return;
    for (const auto& [key, child] : *o) {
      // Strings under other keys, such as a node's type, are not printed text and are passed over.
      // A note body is itself JSON inside a string, so it is parsed first; one that does not parse
      // is skipped.
      if (child.is_string()) {
        if (key == "text") {
          scan(child.as_string(), doc);
        } else if (key == "noteContent") {
          if (auto note = json::parse(child.as_string()); note.ok()) walk(*note, doc, depth + 1);
        }
      } else {
        walk(child, doc, depth + 1);
      }
    }
  }
};

std::string quoted(std::string_view s) { return "\u201c" + std::string(s) + "\u201d"; }

}  // namespace

std::string character_label(char32_t c) {
  std::string text;
  tiptap::uni::append_utf8(text, c);
  char code[16];
  // At least four hex digits: 0xE9 gives U+00E9. The longest code, U+10FFFF, fits the buffer
  // easily.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return quoted(text) + " (" + code + ")";
}

std::vector<ExportWarning> missing_character_warnings(const std::vector<compile::CompileDocument>& documents,
                                                      const CompileMeta& metadata,
                                                      const std::unordered_set<char32_t>& covered) {
  Finder finder{covered, {}, {}};
  size_t title_page = documents.size();
  for (size_t i = 0; i < documents.size(); ++i) {
    // The first title page wins. Among three documents with it second, the value is 1; with none
    // it stays 3, one past the last position.
    if (documents[i].doc_type == "title_page" && title_page == documents.size()) title_page = i;
    finder.scan(documents[i].title, i);
    if (auto v = json::parse(documents[i].content); v.ok()) finder.walk(*v, i, 0);
  }
  // Position `documents.size()` stands for the book's details when the book
  // has no title page to hold them.
  for (const std::string* s : {&metadata.title, &metadata.subtitle, &metadata.author})
    finder.scan(*s, title_page);

  std::vector<ExportWarning> out;
  for (char32_t c : finder.order) {
    const auto& docs = finder.where[c];
    std::string names;
    for (size_t d : docs) {
      if (!names.empty()) names += ", ";
      names += d < documents.size() ? quoted(documents[d].title) : std::string("the book's details");
    }
    ExportWarning w;
    w.kind = "character";
    w.message = "No font of this book has " + character_label(c) + ", so it prints as an empty box. It appears in " +
                names + ".";
    // The first position is past the end only when the character occurs in the book's details
    // alone and there is no title page; the warning then names no document.
    if (docs.front() < documents.size()) w.doc_id = documents[docs.front()].id;
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace parvel::typst_book

// The contents page of the typeset book. Page numbers do not exist when the
// markup is written, so every entry is a context block that looks up its
// target's label at layout time ("sec-" + document id for a document,
// "head-" + document id + "-" + heading id for a heading) and prints the
// folio of its page; a page that opens a chapter is read at its chapter-start
// marker, so a chapter that restarts the numbering shows its new number. A
// target that is never found shows "--" in grey.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "theme_config/style.hpp"
#include "typst_engine/markup/language.hpp"
#include "typst_engine/pages/document.hpp"

namespace parvel::typst_markup {

// One line of the contents: a document, or one of its headings, with the
// entries under it in order.
struct ContentsEntry {
  const CompileDocument* document = nullptr;
  std::optional<HeadingEntry> heading;  // none for a document entry
  std::vector<ContentsEntry> children;
};

// Whether a document appears in navigation: preface and foreword by the flag;
// otherwise front matter, back matter, chapter openers and the "part",
// "scene" and "chapter" types.
bool listed_in_nav(const CompileDocument& document, bool include_preface_foreword);
// listed_in_nav, but never "toc" or "copyright", and a "title_page" only when
// its book title is its title.
bool listed_on_contents_page(const CompileDocument& document, bool include_preface_foreword);

// The listed documents as a tree: children grouped by parent id; with
// headings, each document's level-2 headings (and level-3 ones under them
// when max_level is 3) come before its child documents. A document whose
// parent is not listed is left out.
std::vector<ContentsEntry> contents_entry_tree(const std::vector<CompileDocument>& documents,
                                               const theme_config::ProjectStyleConfig& style, bool with_headings,
                                               unsigned max_level);

// The entry lines (code inside the page's context block), appended to `out`.
void typst_contents_entries(const std::vector<ContentsEntry>& entries, const theme_config::ProjectStyleConfig& style,
                            unsigned level, std::string& out);

// The whole contents page.
std::string typst_contents_page(const std::vector<CompileDocument>& documents,
                                const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup

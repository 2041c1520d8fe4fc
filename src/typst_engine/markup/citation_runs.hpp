// The citations of one build, as the citation style rendered them, and their
// Typst markup. Every writer of a build (typeset book, EPUB, HTML proof, DOCX)
// numbers its citationRef nodes the same way: a node takes the next citation
// exactly when `tiptap::takes_citation_index` accepts it (the test the
// citation walk collects by).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "theme_config/style.hpp"

namespace parvel::typst_markup {

// One piece of formatted citation text.
struct CitationRun {
  std::string text;
  std::optional<std::string> link;
  bool italic = false;
  bool bold = false;
  bool small_caps = false;
  bool underline = false;
  bool superscript = false;
  bool subscript = false;
  bool operator==(const CitationRun&) const = default;
};

using CitationRuns = std::vector<CitationRun>;

// One compile's citations.
struct RenderedCitations {
  std::vector<CitationRuns> citations;            // in-text, one per citationRef node met
  std::vector<CitationRuns> entries;              // bibliography, in bibliography order
  std::vector<std::optional<CitationRuns>> labels;  // per entry: its number label, if any
  std::string title;                              // bibliography heading
  bool note_style = false;                        // citations go into notes
  bool hanging_indent = false;
  // Per compiled document, in the order they were rendered: the index of its
  // first citation (how many the documents before it hold). A writer starts
  // each document there, so a document it leaves out, whole or in part,
  // cannot shift the numbers of the ones after it.
  std::vector<uint64_t> document_starts;
  bool operator==(const RenderedCitations&) const = default;
};

// "#text(\"...\")" wrapped for each set flag (small capitals innermost, then
// italic, bold, underline, superscript, subscript) and for the link.
std::string citation_run_markup(const CitationRun& run);
void citation_runs_markup(const CitationRuns& runs, std::string& out);

// The bibliography page of a book (a page without running head, the title in
// the heading family, then the entries).
std::string bibliography_markup(const RenderedCitations& rendered, const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup

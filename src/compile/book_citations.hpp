// The citations of one build: every writer renders them for its own build
// and places the i-th citation at the i-th citationRef node that
// `tiptap::takes_citation_index` accepts, counting from the start of the
// document the node stands in (`RenderedCitations::document_starts`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::typst_engine {
class TypstEngine;
}

namespace parvel::compile {

// None when citations are off, there are no sources, or nothing is cited and
// nothing is listed uncited; also none when the style cannot be read (logged
// under "citations"; the book is then built without citations). `engine`
// defaults to the export engine.
std::optional<typst_markup::RenderedCitations> render_book_citations(
    const std::vector<CompileDocument>& docs, const theme_config::ProjectStyleConfig& style,
    const std::vector<shared::CitationSource>& sources, typst_engine::TypstEngine* engine = nullptr);

// How many citation numbers the documents before the one with `id` take (by
// the writers' one test), so that a build of that document alone continues
// the book's numbering; all of the list's when no document has the id.
uint64_t citations_before(const std::vector<CompileDocument>& docs, std::string_view id);

// The bibliography heading of the book: present only when citations were
// rendered and the bibliography has entries.
std::optional<std::string> book_references_heading(const std::vector<CompileDocument>& docs,
                                                   const theme_config::ProjectStyleConfig& style,
                                                   const std::vector<shared::CitationSource>& sources);

}  // namespace parvel::compile

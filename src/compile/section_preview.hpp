// The pieces of a nested section proof: the section's documents (numbered as
// in the whole book, cut at a word budget), one HTML page per document, and
// the pages after the first joined into one run of body content.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::compile {

struct SectionPreviewDocuments {
  std::vector<CompileDocument> section_documents;
  // Documents were left out because the word budget was reached.
  bool truncated = false;
};

// The word budget both section previews use.
inline constexpr uint64_t kSectionPreviewWordLimit = 30000;

// The item and everything under it (notes and what lies under them left
// out) in export order, chapter numbers taken from the whole book; none when
// the item is not a nested section.
Result<std::optional<SectionPreviewDocuments>> collect_section_documents(db::Connection& conn,
                                                                         std::string_view item_id,
                                                                         uint64_t word_limit);

// Takes the first document, then each next one while the words taken so far
// stay below the limit.
SectionPreviewDocuments take_section_word_budget(std::vector<CompileDocument> docs, uint64_t word_limit);

// Builds one page (a whole HTML document) of one document; the caller binds
// the values shared by all pages (book style, proof kind, fonts...).
using PreviewPageBuilder = std::function<std::string(const CompileDocument&)>;

// One page per document, in order.
std::vector<std::string> render_preview_pages_html(const std::vector<CompileDocument>& docs,
                                                   const PreviewPageBuilder& build_page);

// Introduces every page after the first in a joined proof (106 characters).
inline constexpr std::string_view kPreviewPageMarker =
    "<div class=\"parvel-preview-next\" style=\"break-before: column; -webkit-column-break-before: always;\"></div>";

// Appends, for each page in order, the marker and the page's body content
// (the whole page when it has no body to cut out). The pages are released as
// they are used.
void append_preview_page_bodies(std::vector<std::string>&& pages, std::string& out);

// The marker and body content of every page, in order; "" for no page.
std::string join_preview_pages_html(std::vector<std::string> pages);

}  // namespace parvel::compile

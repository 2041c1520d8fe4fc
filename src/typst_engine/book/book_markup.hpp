// The whole Typst source of a book: the per-build state of the thread, the
// page geometry, the preamble blocks in their fixed order, and the document
// loop that places the automatic contents page and the endnotes pages and
// hands every document to the page writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "compile/compile_request.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/pages/document.hpp"

namespace parvel::typst_book {

using compile::CompileDocument;
using compile::CompileRequest;

// The markup of the whole book. `has_page_count` (with the page count of a
// first layout) places the fore-edge artwork. Leaves the thread's direction
// cells set for the typesetting that follows; resets the other build cells.
std::string build_book_markup(const CompileRequest& request, const std::vector<CompileDocument>& documents,
                              const theme_config::ProjectStyleConfig& style, bool has_page_count,
                              uint32_t page_count);

// The document's markup with the anchor that internal links and the contents
// page point at.
std::string typst_document_with_anchor(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                       bool first, const typst_markup::BookPagesContext& book);

// Replaces the engine's smallcaps with one that keeps true small capitals
// where the font has them and otherwise sets lower-case letters as capitals
// at 0.8em (273 bytes).
extern const std::string_view kSmallcapsFallback;

// Where the content of the leading page block of the markup begins: after
// the ")[" of the first "#page(" when only blank and comment lines stand
// before it; none otherwise.
std::optional<size_t> page_block_content_start(std::string_view markup);

// The document's markup with its link anchor placed on the first page of its
// own content: after a leading page break, inside a leading page block.
std::string place_document_anchor(std::string markup, std::string_view label);

// Whether the book title or any document (its title or its content) holds
// right-to-left text.
bool book_has_rtl_text(const std::vector<CompileDocument>& documents, std::string_view book_title);

// The direction and digit settings of the thread's build, as Typst set rules.
std::string typst_rtl_settings();

}  // namespace parvel::typst_book

// The print-side decisions of a PDF export that need no typesetting: whether
// the pages carry bleed, and the warnings about the book's order and its
// fore-edge artwork.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"
#include "theme_config/style.hpp"

namespace parvel::compile {

using shared::ExportWarning;

// None: print with the style as it is (the user asked for bleed). Otherwise
// the style to print with: bleed switched on when artwork, a coloured page or
// an edge-to-edge image reaches the trimmed edge, else a bleed of 0 so that
// nothing adds or trims any.
std::optional<theme_config::ProjectStyleConfig> resolve_print_bleed(const theme_config::ProjectStyleConfig& style,
                                                                    const std::vector<CompileDocument>& documents);

inline constexpr std::string_view kForcedEdgeProofText =
    "Forced edges: how this prints cannot be checked from the PDF. Ink coverage at the trimmed edge varies by "
    "printer, paper and where the blade lands, so order a printed proof before publishing \u2014 and order another "
    "if your page count changes, because the artwork is sliced against it.";

// Whether the style prints artwork on the fore edge.
bool has_forced_edge_image(const theme_config::ProjectStyleConfig& style);

// The "proof_required" warning of a book with fore-edge artwork, or none.
std::optional<ExportWarning> forced_edge_warning(const theme_config::ProjectStyleConfig& style);

// With page numbering restarting at chapter one: one "document_order" warning
// for every chapter that stands above the last front-matter document (it would
// be numbered as front matter).
std::vector<ExportWarning> document_order_warnings(const theme_config::ProjectStyleConfig& style,
                                                   const std::vector<CompileDocument>& documents);

}  // namespace parvel::compile

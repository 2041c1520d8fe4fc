// The pages that open a book: title page, copyright page, dedication,
// epigraph, preface and foreword, and Part pages. Every special page is one
// Typst page block with its own header and footer, closed by the
// section-end marker; preface and foreword stand in the flow of the body
// with a page break and a chapter-header call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"
#include "typst_engine/pages/document.hpp"

namespace parvel::typst_markup {

std::string typst_title_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                             const BookPagesContext& book);
std::string typst_copyright_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                 const BookPagesContext& book);
// The dedication or epigraph page of a document's content (JSON text).
std::string typst_epigraph_or_dedication_page(std::string_view content, bool is_epigraph,
                                              const theme_config::ProjectStyleConfig& style, ImageBase image_base);
// Preface and foreword (both in the foreword's settings).
std::string typst_foreword_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                bool first, const BookPagesContext& book);
std::string typst_part_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style, bool first,
                            const BookPagesContext& book);
// The chapter-header call of a Part page in its position; `fill` a colour
// ("#RRGGBB") for the title.
std::string typst_part_title_header(std::string_view title, const theme_config::ProjectStyleConfig& style,
                                    const std::optional<std::string>& fill);

// The copyright preset's text before the user's own ("" for none).
std::string copyright_preset_text(const theme_config::ProjectStyleConfig& style, std::string_view year,
                                  std::string_view author);

}  // namespace parvel::typst_markup

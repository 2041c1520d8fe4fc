// The back-matter pages ("index", "teaser", "also_by", "glossary",
// "book_club", "about_author", "acknowledgments"): each a titled section in
// the flow like a chapter without a number. The also-by list, the glossary
// and the about-the-author page have layouts of their own; the index page is
// the back-of-book index collected for this build.
#pragma once

#include <string>
#include <string_view>

#include "theme_config/style.hpp"
#include "typst_engine/pages/document.hpp"

namespace parvel::typst_markup {

// folio_off marks the section so its pages carry no folio.
std::string typst_back_matter_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                   bool first, std::string_view author_photo_path, ImageBase image_base,
                                   bool folio_off);

}  // namespace parvel::typst_markup

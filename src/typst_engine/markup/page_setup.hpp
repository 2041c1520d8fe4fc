// The preamble of every typeset source (whole book and section preview): the
// document metadata, the states that running heads and folios consult, the
// page rule with its running head and folio, the body text, paragraph and
// heading rules, the chapter opener and the element functions; and the drop
// and raised cap functions placed beside it.
//
// Running heads and folios only look pages up in the states' final values,
// which the engine folds once per document; they never search the document
// per page. The writers read the calling thread's direction and digit cells,
// which the build sets first.
#pragma once

#include <string>
#include <string_view>

#include "theme_config/style.hpp"

namespace parvel::typst_markup {

// The whole preamble. The six measurements are in inches.
std::string typst_page_setup(const theme_config::ProjectStyleConfig& style, std::string_view author,
                             std::string_view title, float page_width, float page_height, float top, float bottom,
                             float inside, float outside);

// The header and footer values of the page rule ("none" when switched off).
std::string running_head_value(const theme_config::ProjectStyleConfig& style, std::string_view author);
std::string folio_value(const theme_config::ProjectStyleConfig& style);

// The definitions of drop-cap and raise-cap.
std::string drop_cap_function(const theme_config::ProjectStyleConfig& style);
std::string raise_cap_function(const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup

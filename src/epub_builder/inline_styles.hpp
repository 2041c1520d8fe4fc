// Style attributes of the special pages' texts and titles. These differ from
// page to page, so they go on the elements rather than into the sheet (and
// outrank it there).
#pragma once

#include <string>

#include "theme_config/style.hpp"

namespace parvel::epub_builder {

// ` style="..."` with what a body style asks beyond the defaults (family,
// size, italic, bold, small capitals, line height, alignment); empty when
// it asks for nothing.
std::string element_inline_style(const theme_config::ElementStyle& element,
                                 const theme_config::ProjectStyleConfig& style);

// ` style="..."` for a page title: always size (1.8 times the multiplier),
// weight, style and alignment, so a title never falls back on the sheet's
// heading rules.
std::string title_inline_style(const theme_config::ElementStyle& element,
                               const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::epub_builder

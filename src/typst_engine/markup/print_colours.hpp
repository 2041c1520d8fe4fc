// The colours a typeset book is printed in: a book not printed in colour is
// set in black on white with its element boxes in greys, and a page
// background picture may impose its own text colour.
#pragma once

#include <optional>

#include "theme_config/style.hpp"

namespace parvel::typst_markup {

// An adjusted copy of the style, or none when the style is printed as it stands.
std::optional<theme_config::ProjectStyleConfig> print_colour_style(const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup

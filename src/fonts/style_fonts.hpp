// The fonts a book style names, as the exporters need them: stems, family
// names and CSS stacks (a custom font always wins over the built-in choice
// beside it), the custom fonts the element styles use, and the drop-cap block.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/builtin.hpp"
#include "theme_config/style.hpp"

namespace parvel::fonts {

std::string_view body_font_stem(theme_config::BodyFont f);
// The built-in font whose stem is exactly `stem` (case-sensitive, untrimmed).
std::optional<theme_config::BodyFont> body_font_from_stem(std::string_view stem);
// Family name and CSS stack of a built-in font, from the font table.
std::string_view body_font_display(theme_config::BodyFont f);
std::string_view body_font_stack(theme_config::BodyFont f);
std::string body_font_css_stack(const theme_config::ProjectStyleConfig& s);
std::string_view style_body_font_stem(const theme_config::ProjectStyleConfig& s);
std::string header_font_css_stack(const theme_config::ProjectStyleConfig& s);
std::string_view header_font_family_name(const theme_config::ProjectStyleConfig& s);
// {stem, display name} of the heading font, or none.
std::optional<std::pair<std::string, std::string>> header_font_display_and_stem(const theme_config::ProjectStyleConfig& s);

std::string epub_drop_cap_css(const theme_config::ProjectStyleConfig& s);
std::vector<std::string> missing_font_variant_warnings(theme_config::BodyFont f);

// Distinct custom fonts of the element styles (not the body or heading font).
std::vector<const theme_config::CustomFontSpec*> collect_element_custom_fonts(const theme_config::ProjectStyleConfig& s);
// Those and the running-header custom font.
std::vector<const theme_config::CustomFontSpec*> collect_custom_fonts_in_use(const theme_config::ProjectStyleConfig& s);

}  // namespace parvel::fonts

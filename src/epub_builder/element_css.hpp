// The element styles of the book (subheadings and the six block styles) as
// rules of the EPUB style sheet, with the companion rules each block needs:
// paragraphs inside blocks, verse line breaks and Kindle media rules, chat
// bubbles, and upright emphasis inside italic blocks.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"

namespace parvel::epub_builder {

// Appends the rule of a subheading style to `out`, and the border lines of
// its rules above and below.
void subheading_rule_css(std::string_view selector, const theme_config::SubheadingConfig& sub,
                         const theme_config::ProjectStyleConfig& style, std::string_view body_stack,
                         std::string_view heading_stack, std::string& out);

// One rule for an element style (`family` already resolved), its `extra`
// declarations last; for an italic style followed by the rules that set
// emphasis upright and emphasis within emphasis italic again. `accent` fills
// an empty background or border colour.
std::string element_style_css_rule(std::string_view selector, const theme_config::ElementStyle& element,
                                   std::string_view family, std::string_view body_stack,
                                   std::string_view heading_stack, std::string_view accent,
                                   std::initializer_list<std::string_view> extra = {});

// The element section of the sheet: both subheading styles, blockquote,
// attribution, verse, written note, conversation and inset, in that order.
std::string element_section_css(const theme_config::ProjectStyleConfig& style, std::string_view body_stack,
                                std::string_view heading_stack);

}  // namespace parvel::epub_builder

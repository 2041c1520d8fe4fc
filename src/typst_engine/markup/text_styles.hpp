// Fonts and the element styles of set-off blocks (verse, attribution, inset
// blocks, written notes, conversations, blockquotes, subheadings and styled
// special-page text), as Typst.
//
// The writers read the calling thread's direction cells, which the build
// sets first. Family names go into Typst strings escaped; colours that do not
// read as three or six hex digits fall back to white for fills and black for
// lines and text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"

namespace parvel::typst_markup {

// The family setting of an element: a "custom:" stem is "body" or "display"
// when it is the book's custom body or heading font, else the element's own
// custom font's display name, else "body"; any other value as it stands.
std::string element_font_family(std::string_view font_family,
                                const std::optional<theme_config::CustomFontSpec>& custom_font,
                                const theme_config::ProjectStyleConfig& style);
// "display" the heading family, "body" the body family, "sans" "Arial", a
// built-in font id its family name; any other text is itself the name.
std::string resolve_font_family(std::string_view setting, std::string_view body_family,
                                std::string_view heading_family);
// The body family: the custom body font's display name, else the built-in's.
std::string body_family_name(const theme_config::ProjectStyleConfig& style);
// The heading family (falls back to the body family).
std::string heading_family_name(const theme_config::ProjectStyleConfig& style);
// element_font_family and resolve_font_family in one.
std::string element_family_name(std::string_view font_family,
                                const std::optional<theme_config::CustomFontSpec>& custom_font,
                                const theme_config::ProjectStyleConfig& style);

// The six element functions: verse-block, attribution-block, inset-block,
// written-note, conv-block with conv-received and conv-sent, blockquote-block.
std::string typst_text_styles(const theme_config::ProjectStyleConfig& style);

// Content (already markup) in an element's look. fixed_gap sets paragraphs a
// fixed 0.4em apart (dedication and epigraph pages).
std::string element_styled_text(const theme_config::ElementStyle& element,
                                const theme_config::ProjectStyleConfig& style, std::string_view content,
                                bool fixed_gap);
// Named arguments of a chapter-header call for a title style (size on a 20pt base).
std::string title_style_overrides(const theme_config::ElementStyle& element,
                                  const theme_config::ProjectStyleConfig& style);

// One subheading function; both ("subheading-block" and "heading3-block").
std::string subheading_block_function(std::string_view name, const theme_config::SubheadingConfig& sub,
                                      const theme_config::ProjectStyleConfig& style);
std::string subheading_block_functions(const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup

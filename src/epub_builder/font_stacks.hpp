// Font families of the book style as CSS: the body and heading stacks of the
// EPUB style sheet, an element style's family resolved to one of them or to
// a font of its own, and the four-face @font-face group of a family.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"

namespace parvel::epub_builder {

// The family an element style uses: a "custom:" reference to the book's own
// custom body or heading font becomes "body" or "display"; another "custom:"
// reference becomes the display name of the style's own custom font, or
// "body" when it has none. Any other text comes back unchanged.
std::string resolve_style_family(std::string_view family, const std::optional<theme_config::CustomFontSpec>& own,
                                 const std::optional<theme_config::CustomFontSpec>& custom_body,
                                 const std::optional<theme_config::CustomFontSpec>& custom_heading);
// The same with the book's custom fonts taken from the style.
std::string resolve_style_family(std::string_view family, const std::optional<theme_config::CustomFontSpec>& own,
                                 const theme_config::ProjectStyleConfig& style);

// The CSS font-family value of a resolved family: "display" the heading
// stack, "body" the body stack, "sans" a system sans-serif, a built-in stem
// its table stack, any other text that name quoted (escaped) before ", serif".
std::string family_css_stack(std::string_view family, std::string_view body_stack, std::string_view heading_stack);

// "'" + name + "', serif" with the name escaped for a CSS string.
std::string quoted_family_stack(std::string_view name);

// The body and heading stacks of the style sheet: a custom font's display
// name (escaped) before ", serif", else the built-in font's stack; without a
// heading font of its own the heading stack is the body stack.
std::string sheet_body_stack(const theme_config::ProjectStyleConfig& style);
std::string sheet_heading_stack(const theme_config::ProjectStyleConfig& style);

// A line break and the four @font-face rules (regular, italic, bold, bold
// italic) of a family with display name `display` and file stem `stem`,
// laid out as prune_font_faces expects: rules and declarations indented by
// eight spaces, the fallback src line of the bold rules by thirteen.
std::string font_face_group(std::string_view display, std::string_view stem);

}  // namespace parvel::epub_builder

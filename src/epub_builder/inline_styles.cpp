/*
 * Turns an element style into a style attribute for one tag, or into an empty string. Declarations
 * are collected in one string, each ending in a semicolon and a space, and wrap closes them into
 * the attribute. The body form writes what departs from the defaults, while the title form also
 * spells defaults out.
 */
#include "epub_builder/inline_styles.hpp"

#include <cmath>

#include "epub_builder/css_values.hpp"
#include "epub_builder/font_stacks.hpp"

namespace parvel::epub_builder {

using theme_config::ElemAlignment;
using theme_config::ElementStyle;
using theme_config::ProjectStyleConfig;

namespace {

// "font-family: ...; " unless the style keeps the body font. A "custom:"
// reference to the body font is written out as the full body stack.
std::string family_declaration(const ElementStyle& el, const ProjectStyleConfig& style) {
  if (el.font_family == "body") return {};
  const std::string family = resolve_style_family(el.font_family, el.custom_font, style);
  return "font-family: " + family_css_stack(family, sheet_body_stack(style), sheet_heading_stack(style)) + "; ";
}

std::string_view align_word(ElemAlignment a) {
  switch (a) {
    case ElemAlignment::Left: return "left";
    case ElemAlignment::Center:
    case ElemAlignment::CenterBlock: return "center";
    case ElemAlignment::Right: return "right";
    case ElemAlignment::Justified: return "justify";
  }
  // Reached when the value matches no enumerator, for instance after a cast from a number.
  return "left";
}

// Nothing is escaped here, so the declarations must not contain a double quote.
std::string wrap(std::string declarations) {
  if (declarations.empty()) return {};
  while (!declarations.empty() && declarations.back() == ' ') declarations.pop_back();
  return " style=\"" + declarations + "\"";
}

}  // namespace

std::string element_inline_style(const ElementStyle& el, const ProjectStyleConfig& style) {
  std::string d = family_declaration(el, style);
  // The tolerance absorbs float noise: 1.0005 writes no size, 1.25 does.
  if (std::fabs(el.font_size_multiplier - 1.0f) > 0.001f) d += "font-size: " + css_number(el.font_size_multiplier, 2) + "em; ";
  if (el.italic) d += "font-style: italic; ";
  if (el.bold) d += "font-weight: 700; ";
  if (el.small_caps) d += "font-variant: small-caps; ";
  if (el.line_height > 0) d += "line-height: " + css_number(el.line_height, 2) + "; ";
  // Left writes nothing, so such text takes the alignment that the sheet or its parent gives.
  if (el.alignment != ElemAlignment::Left) d += "text-align: " + std::string(align_word(el.alignment)) + "; ";
  return wrap(std::move(d));
}

std::string title_inline_style(const ElementStyle& el, const ProjectStyleConfig& style) {
  std::string d = family_declaration(el, style);
  // A multiplier of 1 gives 1.8em and 1.25 gives 2.25em.
  d += "font-size: " + css_number(el.font_size_multiplier * 1.8f, 2) + "em; ";
  d += el.bold ? "font-weight: 700; " : "font-weight: 400; ";
  d += el.italic ? "font-style: italic; " : "font-style: normal; ";
  if (el.small_caps) d += "font-variant: small-caps; ";
  if (el.line_height > 0) d += "line-height: " + css_number(el.line_height, 2) + "; ";
  d += "text-align: " + std::string(align_word(el.alignment)) + "; ";
  return wrap(std::move(d));
}

}  // namespace parvel::epub_builder

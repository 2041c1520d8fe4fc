/*
 * Turns the style's font choices into CSS text. An element family first goes through
 * resolve_style_family, which reduces "custom:" references to a keyword or a display name, and
 * then through family_css_stack, which expands the result using the two sheet stacks. Names that
 * come from the book pass through css_string_text before they are put between quotes.
 */
#include "epub_builder/font_stacks.hpp"

#include "epub_builder/css_values.hpp"
#include "fonts/style_fonts.hpp"

namespace parvel::epub_builder {

using theme_config::CustomFontSpec;
using theme_config::ProjectStyleConfig;

std::string resolve_style_family(std::string_view family, const std::optional<CustomFontSpec>& own,
                                 const std::optional<CustomFontSpec>& custom_body,
                                 const std::optional<CustomFontSpec>& custom_heading) {
  constexpr std::string_view kCustom = "custom:";
  if (!family.starts_with(kCustom)) return std::string(family);
  const std::string_view stem = family.substr(kCustom.size());
  // The body font is tested first, so when body and heading share a stem the answer is "body". For
  // example, "custom:abc" gives the stem "abc" to compare.
  if (custom_body && custom_body->stem == stem) return "body";
  if (custom_heading && custom_heading->stem == stem) return "display";
  if (own) return own->display;
  return "body";
}

std::string resolve_style_family(std::string_view family, const std::optional<CustomFontSpec>& own,
                                 const ProjectStyleConfig& style) {
  return resolve_style_family(family, own, style.custom_body_font, style.custom_header_font);
}

std::string quoted_family_stack(std::string_view name) { return "'" + css_string_text(name) + "', serif"; }

// Expects a resolved family: a "custom:" reference passed in directly would match no keyword and
// be treated as a font name. Keywords are tested before the built-in stems.
std::string family_css_stack(std::string_view family, std::string_view body_stack, std::string_view heading_stack) {
  if (family == "display") return std::string(heading_stack);
  if (family == "body") return std::string(body_stack);
  if (family == "sans") return "Arial, Helvetica, sans-serif";
  if (auto font = fonts::body_font_from_stem(family)) return std::string(fonts::body_font_stack(*font));
  return quoted_family_stack(family);
}

std::string sheet_body_stack(const ProjectStyleConfig& style) {
  if (style.custom_body_font) return quoted_family_stack(style.custom_body_font->display);
  return std::string(fonts::body_font_stack(style.body_font));
}

// Falls back in steps: custom heading font, built-in heading font, then the whole body stack,
// which may itself be a custom font.
std::string sheet_heading_stack(const ProjectStyleConfig& style) {
  if (style.custom_header_font) return quoted_family_stack(style.custom_header_font->display);
  if (auto font = theme_config::header_font_body(style.header_font)) return std::string(fonts::body_font_stack(*font));
  return sheet_body_stack(style);
}

std::string font_face_group(std::string_view display, std::string_view stem) {
  const std::string d = css_string_text(display);
  // Left open on purpose: each src below adds the variant, the closing quote and the bracket.
  const std::string url = "url('../fonts/" + css_string_text(stem);
  constexpr std::string_view kIndent = "        ";
  auto rule = [&](std::string_view style, std::string_view weight, const std::string& src) {
    std::string r;
    r.append(kIndent).append("@font-face {\n");
    r.append(kIndent).append("font-family: '").append(d).append("';\n");
    r.append(kIndent).append("font-style: ").append(style).append(";\n");
    r.append(kIndent).append("font-weight: ").append(weight).append(";\n");
    r.append(kIndent).append("src: ").append(src).append("\n");
    r.append(kIndent).append("}\n");
    return r;
  };
  // Eight spaces of indent plus the five characters of "src: " make thirteen, which lines up the
  // second url with the first.
  const std::string cont = "\n             ";  // under the first url of the src line
  std::string out = "\n";
  out += rule("normal", "400", url + "-regular.ttf') format('truetype');");
  out += rule("italic", "400", url + "-italic.ttf') format('truetype');");
  // The bold faces name the file of the same slant without bold as a second source, so a family
  // with no bold file still shows its own letters.
  out += rule("normal", "700", url + "-bold.ttf') format('truetype')," + cont + url + "-regular.ttf') format('truetype');");
  out += rule("italic", "700",
              url + "-bold-italic.ttf') format('truetype')," + cont + url + "-italic.ttf') format('truetype');");
  return out;
}

}  // namespace parvel::epub_builder

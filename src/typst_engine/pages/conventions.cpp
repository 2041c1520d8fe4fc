/*
 * Formats the small Typst fragments that page writers share; the results depend on the arguments
 * alone, except that title alignment also reads the current layout direction.
 */
#include "typst_engine/pages/conventions.hpp"

#include <algorithm>

#include "rtl/direction.hpp"
#include "typst_engine/markup/escape.hpp"

namespace parvel::typst_markup {

namespace {
constexpr std::string_view kBoxDrawing = "\u2500";
}  // namespace

std::string section_comment(std::string_view name, unsigned run) {
  std::string out = "\n// \u2500\u2500 ";
  out += typst_comment_text(name);
  out += ' ';
  for (unsigned i = 0; i < run; ++i) out += kBoxDrawing;
  out += '\n';
  return out;
}

std::string titled_section_comment(std::string_view title) {
  // The title is escaped as a string first, then made comment text by section_comment.
  return section_comment(typst_string_escape(title), 63);
}

std::string veil_alpha(uint8_t percent) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The clamp keeps the unsigned subtraction from wrapping above 100. For 30 percent, 70 * 255 /
  // 100 gives 178, written "B2"; 0 gives "FF" and 100 gives "00".
  const unsigned value = (100u - std::min<unsigned>(percent, 100u)) * 255u / 100u;
  return {kHex[value >> 4], kHex[value & 15]};
}

std::string veil_colour(const theme_config::ProjectStyleConfig& style, uint8_t opacity_pct) {
  return "rgb(\"#" + typst_colour_hex_alpha(style.colors.bg, veil_alpha(opacity_pct), kWhiteHex) + "\")";
}

std::string title_alignment(theme_config::ElemAlignment alignment) {
  using theme_config::ElemAlignment;
  const bool rtl_layout = rtl::rtl_layout_cell();
  switch (alignment) {
    case ElemAlignment::Left:
      return rtl_layout ? "start" : "left";
    case ElemAlignment::Right:
      return rtl_layout ? "end" : "right";
    default:
      return "center";
  }
}

std::string sink_text(const theme_config::ProjectStyleConfig& style) {
  // The float division keeps the fraction: 25 becomes 0.25, where integer division would give 0.
  return typst_number(static_cast<float>(style.chapter_header.sink_pct) / 100.0f, 3);
}

}  // namespace parvel::typst_markup

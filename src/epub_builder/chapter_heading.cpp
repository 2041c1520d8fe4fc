/*
 * Builds the pieces of chapter and part headings as XHTML strings, with sizes and offsets taken
 * from the book style. A chapter number becomes text in format_chapter_number first, and that text
 * is then handed to the functions that write a heading; empty text means no number, and the label
 * goes with it. Titles and ornaments are escaped here, while the number text is inserted as it
 * comes. The part title functions share one h1 writer and differ in how they place it. The last
 * function finds a heading's picture on disk.
 */
#include "epub_builder/chapter_heading.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "epub_builder/css_values.hpp"
#include "epub_builder/text_helpers.hpp"
#include "fonts/image_dirs.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/markup/numbers.hpp"
#include "typst_engine/markup/text_helpers.hpp"

namespace parvel::epub_builder {

using theme_config::ChapterNumberFormat;
using theme_config::ProjectStyleConfig;

namespace {

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Rounds half away from zero on the float value, clamped to the unsigned range.
uint32_t round_to_u32(float value) {
  // Written as a negated comparison so that NaN, which fails every comparison, gives 0 along with
  // zero and negative values.
  if (!(value > 0)) return 0;
  // As a float this literal is rounded up to 4294967296, so the largest value that passes is the
  // next float below it, 4294967040.
  if (value >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(std::lround(static_cast<double>(value)));
}

}  // namespace

std::string format_chapter_number(uint32_t number, ChapterNumberFormat format) {
  switch (format) {
    case ChapterNumberFormat::Hidden:
      return {};
    case ChapterNumberFormat::Arabic: {
      const std::string digits = std::to_string(number);
      // The digit style is not a parameter but is read from the rtl module, so the same number can
      // give different text under another setting. Only styles 2 and 3 replace the digits: 12
      // becomes U+0661 U+0662 under style 2 and U+06F1 U+06F2 under style 3.
      const uint8_t digit_style = rtl::digit_style_cell();
      if (digit_style != 2 && digit_style != 3) return digits;
      std::string out;
      typst_markup::push_localized_digits(digits, digit_style == 2 ? U'\u0660' : U'\u06F0', out);
      return out;
    }
    case ChapterNumberFormat::SpelledOut:
      return number_in_english_words(number);
    case ChapterNumberFormat::Roman:
      return typst_markup::roman_numeral(number);
    case ChapterNumberFormat::Uppercase:
      return ascii_upper(number_in_english_words(number));
  }
  return {};
}

uint32_t chapter_sink_em(const ProjectStyleConfig& style) {
  // With a sink_pct of 25 this is 6 em, and with 50 it is 12 em before the cap below.
  const uint32_t s = round_to_u32(static_cast<float>(style.chapter_header.sink_pct) / 100.0f * 24.0f);
  const uint32_t m = style.image.chapter_sink_min_em;
  // The upper bound is itself raised to the minimum, so the minimum wins over the cap of 8. For a
  // share of 12 em, a minimum of 2 gives 8 and a minimum of 10 gives 10.
  return std::min(std::max(s, m), std::max<uint32_t>(m, 8));
}

std::string sink_space_div(const ProjectStyleConfig& style) {
  return "\n  <div style=\"height: " + std::to_string(chapter_sink_em(style)) + "em;\" aria-hidden=\"true\"></div>";
}

std::string chapter_label_and_number_html(const ProjectStyleConfig& style, std::string_view number,
                                          std::string_view colour) {
  if (number.empty()) return {};
  const std::string& label = style.chapter_header.chapter_label;
  // On one line the label goes inside the number's div as a span; otherwise it gets a div of its
  // own before it. Exactly one of the two is written when a label is set.
  const bool one_line = !label.empty() && style.chapter_header.label_number_one_line;
  std::string out;
  if (!label.empty() && !one_line)
    out += "<div class=\"chapter-label\" style=\"color:" + std::string(colour) + ";\">" + xml_escape(label) + "</div>";
  out += "<div class=\"chapter-number\" style=\"color:" + std::string(colour) + ";\">";
  if (one_line) out += chapter_label_inline_span(label);
  out += number;
  out += "</div>";
  return out;
}

std::pair<std::string, std::string> chapter_heading_parts(std::string_view number, std::string_view title,
                                                          const ProjectStyleConfig& style) {
  const theme_config::ChapterHeaderConfig& h = style.chapter_header;
  const std::string& label = h.chapter_label;
  // Sharing a line also needs the number to stand above the title. With the label "Chapter", the
  // number "3" and the number beside the title, the label keeps its own div and the h1 begins with
  // "3 — ".
  const bool one_line = !label.empty() && h.label_number_one_line && h.number_above_title && !number.empty();
  std::string lead;
  if (!label.empty() && !number.empty() && !one_line)
    lead += "\n  <div class=\"chapter-label\">" + xml_escape(label) + "</div>";
  // The ornament comes after a separate label but before the number, so a label that shares the
  // number's line moves below the ornament. An image is preferred to ornament text, and a plain
  // rule is drawn when neither is set.
  if (h.above == theme_config::ChapterAbove::OrnamentalRule) {
    if (!h.ornament_image.empty()) {
      lead += "\n  <div class=\"chapter-ornament\"><img src=\"" + xml_escape(h.ornament_image) +
              "\" alt=\"\" class=\"chapter-ornament-img\"/></div>";
    } else if (!h.ornament.empty()) {
      lead += "\n  <div class=\"chapter-ornament\">" + xml_escape(h.ornament) + "</div>";
    } else {
      lead += "\n  <hr class=\"chapter-rule\"/>";
    }
  }
  if (h.number_above_title && !number.empty()) {
    lead += "\n  <div class=\"chapter-number\">";
    if (one_line) lead += chapter_label_inline_span(label);
    lead += number;
    lead += "</div>";
  }
  std::string line = "\n  <h1>";
  if (!h.number_above_title && !number.empty()) {
    line += number;
    line += " \u2014 ";
  }
  line += xml_escape(title);
  line += "</h1>";
  return {std::move(lead), std::move(line)};
}

std::string part_title_heading(std::string_view title, float scale, float base_size_pt,
                               const std::optional<std::string>& colour) {
  std::string style_text;
  if (colour) style_text += "color:" + *colour + ";margin:0;";
  // A scale that is NaN or infinite writes no font size, and the stylesheet's own size stays in
  // force. A scale of 5 on a base of 12 is held to 3 and gives 36 points; one within 0.001 of 1 is
  // left out as having no effect.
  if (std::isfinite(scale)) {
    const float clamped = std::clamp(scale, 0.5f, 3.0f);
    if (std::fabs(clamped - 1.0f) > 0.001f) style_text += "font-size:" + css_number(clamped * base_size_pt, 1) + "pt;";
  }
  if (style_text.empty()) return "<h1>" + xml_escape(title) + "</h1>";
  return "<h1 style=\"" + style_text + "\">" + xml_escape(title) + "</h1>";
}

std::pair<std::string, uint32_t> part_title_position(const ProjectStyleConfig& style) {
  switch (style.special_pages.part.title_position) {
    case theme_config::PartTitlePosition::Top:
      // The sink exceeds 8 em only when the style's minimum does, so the limit of 12 matters just
      // for minimums above 12. The CSS position uses the percentage itself, without that limit.
      return {"top:" + std::to_string(style.chapter_header.sink_pct) + "%;", std::min<uint32_t>(chapter_sink_em(style), 12)};
    case theme_config::PartTitlePosition::Center:
      return {"top:50%;transform:translateY(-50%);", 14};
    case theme_config::PartTitlePosition::Bottom:
      return {"bottom:10%;", 26};
  }
  return {"bottom:10%;", 26};
}

std::string part_title_overlay(std::string_view title, const ProjectStyleConfig& style) {
  return "\n  <div style=\"position:absolute;" + part_title_position(style).first + "left:0;right:0;padding:0 8%;\">" +
         part_title_heading(title, style.special_pages.part.title_scale, style.header_font_size, std::nullopt) +
         "</div>";
}

std::string part_page_top_block(std::string_view title, const ProjectStyleConfig& style) {
  return sink_space_div(style) + "\n  " +
         part_title_heading(title, style.special_pages.part.title_scale, style.header_font_size, std::nullopt);
}

std::optional<std::filesystem::path> resolve_chapter_image_path(const std::filesystem::path& base,
                                                                std::string_view name) {
  // The image folders are looked for from the parent of the base folder. A relative base of a
  // single component has no parent path and is used itself.
  const std::filesystem::path parent = base.has_parent_path() ? base.parent_path() : base;
  if (auto found = fonts::resolve_project_image_path(parent, name)) return found;
  // Only a plain file name is looked up beside the base folder: a name with
  // folders in it could reach any file on the machine.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::filesystem::path candidate = base / std::filesystem::path(std::string(name));
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined counts as not found
  // instead of ending the build with an exception.
  if (!std::filesystem::exists(candidate, ec) || ec) return std::nullopt;
  return candidate;
}

}  // namespace parvel::epub_builder

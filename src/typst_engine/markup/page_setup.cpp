/*
 * Builds the Typst source of the preamble by filling templates with style values and joining the
 * pieces as text. typst_page_setup writes the head template, the running head, the folio and then
 * the base rules, and each piece continues the syntax the one before left open. The running head
 * and folio are Typst context expressions evaluated per page, wrapped in a gate that decides
 * whether the page shows them. The cap functions come from a separate pair of templates sharing
 * one value table. Direction and digit style come from the rtl functions, not from the style.
 */
#include "typst_engine/markup/page_setup.hpp"

#include <algorithm>

#include "fonts/font_table.hpp"
#include "rtl/direction.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/fill_template.hpp"
#include "typst_engine/markup/language.hpp"
#include "typst_engine/markup/preamble_templates.hpp"
#include "typst_engine/markup/text_styles.hpp"

namespace parvel::typst_markup {

using theme_config::PageNumberPosition;
using theme_config::ProjectStyleConfig;
using theme_config::RunningHeaderAlign;
using theme_config::RunningHeaderContent;

namespace {

std::string num(float v, int precision) { return typst_number(v, precision); }

// The condition names the Typst variable pg, which the page gate templates define, so it may only
// stand inside a gate.
std::string left_page_test() { return rtl::left_page_condition("pg"); }

// Removes every leading hash, so a colour of "#" alone counts as empty. The result is a view into
// the caller's text and must not outlive it.
std::string_view strip_hashes(std::string_view c) {
  while (!c.empty() && c.front() == '#') c.remove_prefix(1);
  return c;
}

// The gate templates end with an opened "if ... {"; whoever calls this must add the closing brace
// after the gated content.
std::string gate(std::string_view lines) { return std::string(lines) + "\n"; }

// The digit one of the folio pattern when the digits are not Latin.
std::optional<std::string> non_latin_one() {
  // The digit doubles as a Typst numbering pattern. With no value each caller picks its own
  // fallback: folio_value prints the bare page number, typst_page_setup starts with "i".
  const uint8_t d = rtl::digit_style_cell();
  if (d == static_cast<uint8_t>(rtl::DigitStyle::ArabicIndic)) return std::string("\u0661");
  if (d == static_cast<uint8_t>(rtl::DigitStyle::ExtendedArabicIndic)) return std::string("\u06F1");
  return std::nullopt;
}

std::string base_text_and_opener(const ProjectStyleConfig& s) {
  const auto& body = s.body_text;
  const auto& ch = s.chapter_header;
  const auto& ty = ch.typography;
  const auto& hs = s.heading_scale;
  const bool rtl_layout = rtl::rtl_layout_cell();
  // Typst resolves start and end by text direction, so in a right-to-left layout a "left" heading
  // lands on the right-hand side.
  const std::string left = rtl_layout ? "start" : "left";
  const std::string right = rtl_layout ? "end" : "right";

  std::string lang_line;
  // "pt_BR" yields a lang line and a region line; a tag without a region yields lang alone, and
  // one that does not parse falls back to English.
  if (auto tag = parse_language_tag(s.book_metadata.language)) {
    lang_line = "lang: \"" + tag->language + "\",";
    if (tag->region) lang_line += "\n        region: \"" + *tag->region + "\",";
  } else {
    lang_line = "lang: \"en\",";
  }
  // Typst leading is the gap between lines, not the line pitch, so a line height of 1.5 becomes
  // 0.5em, and anything below 1 becomes 0.
  const float leading = std::max(body.line_height - 1.0f, 0.0f);
  // Block paragraphs get at least 0.6em on top of the leading: with leading 0.5 and spacing_em
  // 0.25 the result is 1.1em. Other styles use the leading itself, so paragraphs follow one
  // another like lines.
  const float spacing =
      body.para_style == theme_config::ParaStyle::Block ? leading + std::max(body.spacing_em, 0.6f) : leading;
  // This stays a plain word because the template compares it as a quoted string, while h2_align is
  // inserted as a bare Typst value and therefore needs the direction-aware names. Anything but
  // left or right means center.
  const std::string title_align = (ch.title_align == "left" || ch.title_align == "right") ? ch.title_align : "center";
  std::string h2_align = title_align;
  if (title_align == "left") h2_align = left;
  if (title_align == "right") h2_align = right;
  const std::string heading_family = typst_family_text(heading_family_name(s));
  std::string ornament_content = "#ornament";
  if (ty.ornament_source && !ty.ornament_source->empty()) {
    ornament_content = "#text(font: \"" + typst_family_text(*ty.ornament_source) + "\")[#ornament]";
  }

  // Both templates below share this table. A key carries its ":.N" suffix exactly as the
  // placeholder spells it, and the number is formatted here with the same N, so change the two
  // together. ornament_gap multiplies the gap by the ornament size because the template applies it
  // outside the enlarged ornament text: 0.5 at size 2 gives 1em.
  const TemplateValues v = {
      {"numbering_digit", std::string(rtl::digit_one_for_style())},
      {"body_family", typst_family_text(body_family_name(s))},
      {"body_size_pt", typst_number(s.body_size_pt)},
      {"lang_line", lang_line},
      {"hyphenate", body.hyphenate ? "auto" : "false"},
      {"text_fill", typst_colour_hex(s.colors.text, kBlackHex)},
      {"justify", body.text_align == "justify" ? "true" : "false"},
      {"leading:.3", num(leading, 3)},
      {"spacing_line", "\n  spacing: " + num(spacing, 3) + "em,"},
      {"title_align", title_align},
      {"left", left},
      {"right", right},
      {"heading_family", heading_family},
      {"heading_size:.1", num(s.header_font_size, 1)},
      {"heading_fill", typst_colour_hex(s.colors.heading, kBlackHex)},
      {"post_header_space_pt:.2", num(ty.post_header_space_pt, 2)},
      {"h2_space_above_em:.2", num(hs.h2_space_above_em, 2)},
      {"h2_space_below_em:.2", num(hs.h2_space_below_em, 2)},
      {"h3_space_above_em:.2", num(hs.h3_space_above_em, 2)},
      {"h3_space_below_em:.2", num(hs.h3_space_below_em, 2)},
      {"h2_align", h2_align},
      {"h2_size:.1", num(hs.h2_scale * s.header_font_size, 1)},
      {"h3_size:.1", num(hs.h3_scale * s.header_font_size, 1)},
      {"figure_rules", "#set figure(numbering: none)\n#show figure.caption: set text(size: " +
                           num(s.image.figcaption_size_em, 2) + "em, style: \"italic\")"},
      {"sink", typst_number(static_cast<float>(ch.sink_pct) / 100.0f)},
      {"title_weight", ch.title_bold ? "bold" : "regular"},
      {"label_number_one_line", ch.label_number_one_line ? "true" : "false"},
      {"label_size_pt:.1", num(ty.label_size_pt, 1)},
      {"label_tracking_em:.3", num(ty.label_tracking_em, 3)},
      {"number_size_pt:.1", num(ty.number_size_pt, 1)},
      {"number_tracking_em:.3", num(ty.number_tracking_em, 3)},
      {"ornament_size_em:.2", num(ty.ornament_size_em, 2)},
      {"ornament_rule_length_cm:.1", num(ty.ornament_rule_length_cm, 1)},
      {"image_gap_em:.2", num(ty.image_gap_em, 2)},
      {"ornament_gap:.3", num(ty.image_gap_em * ty.ornament_size_em, 3)},
      {"ornament_content", ornament_content},
      {"text_styles", typst_text_styles(s)},
  };
  // The base rules must come first: their text begins with the comma after the footer value and
  // closes the page rule's parenthesis.
  return fill_template(templates::kBaseTextRules, v) + "\n\n" + fill_template(templates::kChapterHeaderFunction, v);
}

std::string cap_values_fill(std::string_view tpl, const ProjectStyleConfig& s) {
  const auto& dc = s.drop_cap;
  // A cap spans at least two lines, so 0 and 1 both become 2. The template's target height for 3
  // lines is three cap heights, two leadings and 0.5pt.
  const uint32_t lines = std::max<uint32_t>(dc.lines, 2);
  // The cap's own colour wins; the accent colour stands in when nothing is left after the hashes.
  std::string_view fill = strip_hashes(dc.color);
  if (fill.empty()) fill = strip_hashes(s.colors.accent);
  // The leading must follow the same formula as the body text, or the cap's height no longer
  // matches the lines beside it. Only the raised cap template uses indent_em.
  const TemplateValues v = {
      {"cap_font", typst_family_text(dc.use_heading_font ? heading_family_name(s) : body_family_name(s))},
      {"leading:.3", num(std::max(s.body_text.line_height - 1.0f, 0.0f), 3)},
      {"lines", std::to_string(lines)},
      {"lines_minus_one", std::to_string(lines - 1)},
      {"dy", typst_number(dc.drop_cap_padding_top_em.value_or(0.0f))},
      {"cap_weight", dc.bold ? "bold" : "regular"},
      {"cap_fill", typst_colour_hex(fill, kBlackHex)},
      {"letter_spacing:.3", num(dc.letter_spacing_multiplier, 3)},
      {"right_margin:.3", num(dc.right_margin_em, 3)},
      {"indent_em", typst_number(s.body_text.indent_em)},
  };
  return "\n" + fill_template(tpl, v) + "\n";
}

}  // namespace

std::string running_head_value(const ProjectStyleConfig& s, std::string_view author) {
  const auto& ps = s.print_specs;
  if (!ps.running_headers) return "none";
  std::string attrs = "size: " + typst_number(ps.header_font_size_pt) + "pt";
  // A custom font takes precedence over a built-in one; with neither, the head inherits the page's
  // text font.
  if (ps.running_header_custom_font) {
    attrs += ", font: \"" + typst_family_text(ps.running_header_custom_font->display) + "\"";
  } else if (ps.running_header_font) {
    // The remainder keeps the row inside the built-in table whatever the stored value is.
    const size_t row = static_cast<size_t>(*ps.running_header_font) % fonts::kBuiltinFontCount;
    attrs += ", font: \"" + typst_family_text(fonts::kBuiltinFonts[row].display) + "\"";
  }
  if (ps.header_italic && ps.header_small_caps) {
    attrs += ", style: \"italic\", tracking: 0.08em";
  } else if (ps.header_italic) {
    attrs += ", style: \"italic\"";
  } else if (ps.header_small_caps) {
    attrs += ", tracking: 0.08em";
  }
  // Small caps are imitated with capitals and the 0.08em tracking set above, so upper() wraps the
  // whole text call.
  auto piece = [&](const std::string& content) {
    std::string p = "text(" + attrs + ")[" + content + "]";
    return ps.header_small_caps ? "upper(" + p + ")" : p;
  };

  const std::string book_title = "#_book-title.get()";
  std::string verso, recto;
  // Set where both pages carry the same text by design, which lets the alignment step drop the
  // left and right page test.
  bool single = false;
  switch (ps.running_header_content) {
    case RunningHeaderContent::TitleChapter:
      verso = book_title;
      recto = "#_chapter-title.get()";
      break;
    case RunningHeaderContent::BothTitle:
    case RunningHeaderContent::TitleOnly:
      verso = recto = book_title;
      single = true;
      break;
    case RunningHeaderContent::AuthorTitle:
      verso = typst_escape(author);
      recto = book_title;
      break;
    case RunningHeaderContent::Custom:
      // Trimming serves only the test for blank text; a centre text that is used keeps its outer
      // blanks. A blank one hands over to the separate verso and recto texts.
      if (!tiptap::uni::trim(ps.header_center_text).empty()) {
        verso = recto = typst_escape(ps.header_center_text);
        single = true;
      } else {
        verso = typst_escape(ps.header_verso_text);
        recto = typst_escape(ps.header_recto_text);
      }
      break;
  }

  // The first value applies to left pages and the second to right pages, so the defaults put the
  // heads at the outer edges. Under Center two different texts still need the page test, with both
  // sides centred.
  std::string a1 = "left", a2 = "right";
  bool centred = false;
  switch (ps.running_header_align) {
    case RunningHeaderAlign::Auto:
      centred = single;
      break;
    case RunningHeaderAlign::Center:
      centred = single;
      a1 = a2 = "center";
      break;
    case RunningHeaderAlign::Outside:
      break;
    case RunningHeaderAlign::Inside:
      a1 = "right";
      a2 = "left";
      break;
  }
  // Appended after the whole alignment form, so the rule is drawn under the head on left and right
  // pages alike.
  const std::string sep = ps.header_separator ? "\n      v(2pt)\n      line(length: 100%, stroke: 0.3pt)" : "";
  std::string form;
  if (centred) {
    form = "      align(center, " + piece(verso) + ")" + sep;
  } else {
    form = "      if " + left_page_test() + " {\n        align(" + a1 + ", " + piece(verso) + ")\n      } else {\n        align(" +
           a2 + ", " + piece(recto) + ")\n      }" + sep;
  }
  // The two closing braces end the gate's if and the context block. The context is also what
  // allows the state lookups in the head text.
  return "context {\n" + gate(templates::kPageGateG1) + form + "\n    }\n  }";
}

std::string folio_value(const ProjectStyleConfig& s) {
  const auto& ps = s.print_specs;
  if (!ps.page_numbers) return "none";
  std::string number;
  // This case goes first because the state already starts with the right digit pattern, and
  // chapter-header switches it when numbering restarts: pages i, ii are followed by 1.
  if (ps.restart_numbering_at_chapter_one) {
    number = "#numbering(_numbering-style.get(), pg)";
  } else if (auto one = non_latin_one()) {
    number = "#numbering(\"" + *one + "\", pg)";
  } else {
    number = "#pg";
  }
  // Folios share the running head's font size.
  const std::string hs = typst_number(ps.header_font_size_pt);
  auto at = [&](const char* side) { return std::string("align(") + side + ", text(size: " + hs + "pt)[" + number + "])"; };
  std::string placement;
  switch (ps.page_number_position) {
    case PageNumberPosition::Outer:
      placement = "      if " + left_page_test() + " { " + at("left") + " }\n      else { " + at("right") + " }";
      break;
    case PageNumberPosition::Center:
      placement = "      " + at("center");
      break;
    case PageNumberPosition::Inner:
      placement = "      if " + left_page_test() + " { " + at("right") + " }\n      else { " + at("left") + " }";
      break;
  }
  // The back-matter test nests inside the page gate, so its brace has to be closed here, before
  // the outer gate is wrapped around the result.
  if (!ps.backmatter_page_numbers) placement = gate(templates::kFolioOffOpen) + placement + "\n      }";
  // The second gate lets folios appear on chapter openers; the first hides them there. Both leave
  // blank filler pages bare.
  const std::string_view g = ps.chapter_opener_page_numbers ? templates::kPageGateG2 : templates::kPageGateG1;
  return "context {\n" + gate(g) + placement + "\n    }\n  }";
}

std::string typst_page_setup(const ProjectStyleConfig& s, std::string_view author, std::string_view title,
                             float page_width, float page_height, float top, float bottom, float inside,
                             float outside) {
  // The title is escaped twice in different ways: as a quoted string for the metadata and as
  // markup for the state that running heads print.
  const TemplateValues v = {
      {"title_str", typst_string_escape(title)},
      {"author_str", typst_string_escape(author)},
      {"widow_orphan_line", s.print_specs.widow_orphan_control ? "#set text(costs: (widow: 100%, orphan: 100%))"
                                                               : "#set text(costs: (widow: 0%, orphan: 0%))"},
      {"title_content", typst_escape(title)},
      {"initial_numbering", non_latin_one().value_or("i")},
      {"width", typst_number(page_width)},
      {"height", typst_number(page_height)},
      {"top", typst_number(top)},
      {"bottom", typst_number(bottom)},
      {"inside", typst_number(inside)},
      {"outside", typst_number(outside)},
      {"page_fill", typst_colour_hex(s.colors.bg, kWhiteHex)},
  };
  // The head template stops right after "header: ", so the running head value must follow at once,
  // then the footer, then the rules that close the page call.
  return fill_template(templates::kPageSetupHead, v) + running_head_value(s, author) + ",\n  footer: " + folio_value(s) +
         base_text_and_opener(s);
}

std::string drop_cap_function(const ProjectStyleConfig& style) {
  return cap_values_fill(templates::kDropCapFunction, style);
}

std::string raise_cap_function(const ProjectStyleConfig& style) {
  return cap_values_fill(templates::kRaiseCapFunction, style);
}

}  // namespace parvel::typst_markup

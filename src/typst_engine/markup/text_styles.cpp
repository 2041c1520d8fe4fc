/*
 * Turns the style settings of text elements into Typst source. For the element functions,
 * pieces_of renders each setting as a fragment, common_values pairs the fragments with placeholder
 * names, and the function for each element adds or replaces entries before fill_template puts them
 * into its template. element_styled_text and title_style_overrides skip the templates and write
 * markup or arguments directly. Font settings take one shared path through element_family_name.
 * Side words depend on the right-to-left cells in rtl, which are read during each call, so those
 * must be set before any text is generated.
 */
#include "typst_engine/markup/text_styles.hpp"

#include <algorithm>
#include <cmath>

#include "fonts/font_table.hpp"
#include "fonts/style_fonts.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/fill_template.hpp"
#include "typst_engine/markup/preamble_templates.hpp"

namespace parvel::typst_markup {

using theme_config::ElemAlignment;
using theme_config::ElemBackground;
using theme_config::ElemBorderStyle;
using theme_config::ElementStyle;
using theme_config::ParaStyle;
using theme_config::ProjectStyleConfig;

namespace {

std::string num(float v, int precision) { return typst_number(v, precision); }

// Drops every leading "#", so a setting of just "#" ends up empty and colour_or_accent takes it as
// unset. The view still refers to the caller's string.
std::string_view strip_hashes(std::string_view c) {
  while (!c.empty() && c.front() == '#') c.remove_prefix(1);
  return c;
}

// The element's colour, or the accent when it is empty.
std::string_view colour_or_accent(std::string_view colour, const ProjectStyleConfig& style) {
  std::string_view own = strip_hashes(colour);
  return own.empty() ? strip_hashes(style.colors.accent) : own;
}

// Two separate switches: the language one swaps the physical words left and right, while the
// layout one replaces them with Typst's start and end, which follow the text direction.
bool rtl_language() { return rtl::rtl_language_cell(); }
bool rtl_layout() { return rtl::rtl_layout_cell(); }
std::string_view left_word() { return rtl_layout() ? "start" : "left"; }
std::string_view right_word() { return rtl_layout() ? "end" : "right"; }

// The pieces every element function shares. `tail` ends the fill, stroke and
// radius pieces: a comma and a new line, or a comma and a blank.
struct Pieces {
  std::string font, style, weight, size, sc_open, sc_close, fill, stroke, radius, par, align, justify;
};

// Renders each setting as a ready piece of Typst source. A setting that is off leaves its piece
// empty, so the argument or rule vanishes from the filled template instead of appearing with a
// default value.
Pieces pieces_of(const ElementStyle& e, const ProjectStyleConfig& s, std::string_view tail) {
  Pieces p;
  p.font = typst_family_text(element_family_name(e.font_family, e.custom_font, s));
  p.style = e.italic ? "\"italic\"" : "\"normal\"";
  p.weight = e.bold ? "\"bold\"" : "\"regular\"";
  // The tolerance keeps float noise from producing a size argument: 1.0005 counts as 1 and adds
  // nothing, while 1.2 does. The comma belongs to the piece so that an empty one leaves no stray
  // separator.
  if (std::fabs(e.font_size_multiplier - 1.0f) > 0.001f) p.size = "size: " + num(e.font_size_multiplier, 2) + "em, ";
  if (e.small_caps) {
    p.sc_open = "#smallcaps[";
    p.sc_close = "]";
  }
  const std::string_view background = colour_or_accent(e.background_color, s);
  const std::string_view border = colour_or_accent(e.border_color, s);
  switch (e.background_style) {
    case ElemBackground::Tinted:
      p.fill = "fill: rgb(\"" + typst_colour_hex_alpha(background, "0f", kWhiteHex) + "\")";
      break;
    case ElemBackground::Filled:
      p.fill = "fill: rgb(\"" + typst_colour_hex(background, kWhiteHex) + "\")";
      break;
    case ElemBackground::None:
      break;
  }
  // The tail is added only to a piece that exists; a lone comma from an element without background
  // would break the argument list. The same holds for the stroke.
  if (!p.fill.empty()) p.fill += tail;
  const std::string width = num(e.border_width, 1);
  const std::string line = typst_colour_hex(border, kBlackHex);
  switch (e.border_style) {
    case ElemBorderStyle::Left:
      // The bar belongs on the side where reading begins, so a right-to-left language puts it on
      // the right.
      p.stroke = "stroke: (" + std::string(rtl_language() ? "right" : "left") + ": " + width + "pt + rgb(\"" + line +
                 "\"))";
      break;
    case ElemBorderStyle::Solid:
      p.stroke = "stroke: " + width + "pt + rgb(\"" + line + "\")";
      break;
    case ElemBorderStyle::Dashed:
      p.stroke = "stroke: (paint: rgb(\"" + line + "\"), thickness: " + width + "pt, dash: \"dashed\")";
      break;
    case ElemBorderStyle::Dotted:
      p.stroke = "stroke: (paint: rgb(\"" + line + "\"), thickness: " + width + "pt, dash: \"dotted\")";
      break;
    case ElemBorderStyle::None:
      break;
  }
  if (!p.stroke.empty()) p.stroke += tail;
  if (e.border_radius > 0) p.radius = "radius: " + num(e.border_radius, 1) + "pt" + std::string(tail);
  // A line height of 0 or less writes no rule, so the surrounding paragraph settings stay in
  // force.
  if (e.line_height > 0) {
    // Typst's leading is the gap between lines, not the full line height, so 1.5 becomes 0.5 and
    // anything below 1 is held at 0.
    const float leading = std::max(e.line_height - 1.0f, 0.0f);
    // Block paragraphs need a visible gap, at least 0.6em more than the leading. With leading 0.5
    // and spacing_em 0.3 the spacing is 1.1em; for other paragraph styles it equals the leading,
    // 0.5em.
    const float spacing =
        s.body_text.para_style == ParaStyle::Block ? leading + std::max(s.body_text.spacing_em, 0.6f) : leading;
    p.par = "#set par(leading: " + num(leading, 2) + "em, spacing: " + num(spacing, 2) + "em)\n      ";
  }
  // CenterBlock centres like Center here; the element functions choose the narrower block form
  // themselves. Justified text takes the starting side and differs from Left only in the justify
  // flag.
  switch (e.alignment) {
    case ElemAlignment::Center:
    case ElemAlignment::CenterBlock:
      p.align = "center";
      break;
    case ElemAlignment::Right:
      p.align = right_word();
      break;
    case ElemAlignment::Left:
    case ElemAlignment::Justified:
      p.align = left_word();
      break;
  }
  p.justify = e.alignment == ElemAlignment::Justified ? "true" : "false";
  return p;
}

// Values are already formatted text. The suffix in a key such as "inner:.2" matches the number of
// decimals given to num, so change the two together.
TemplateValues common_values(const ElementStyle& e, const Pieces& p) {
  return {
      {"align", p.align},
      {"inner:.2", num(e.padding_internal, 2)},
      {"margin_top:.2", num(e.margin_top, 2)},
      {"margin_bottom:.2", num(e.margin_bottom, 2)},
      {"width_percent", typst_number(e.width_percent)},
      {"fill", p.fill},
      {"stroke", p.stroke},
      {"radius", p.radius},
      {"justify", p.justify},
      {"par", p.par},
      {"font", p.font},
      {"style", p.style},
      {"weight", p.weight},
      {"size", p.size},
      {"sc_open", p.sc_open},
      {"sc_close", p.sc_close},
  };
}

// Verse replaces the shared paragraph rule with its own, whose spacing comes from verse_style and
// not from the body text. The spacing is written even when the line height is unset; only the
// leading is then left out.
std::string verse_function(const ProjectStyleConfig& s) {
  const ElementStyle& e = s.advanced_elements.verse;
  const Pieces p = pieces_of(e, s, ",\n    ");
  TemplateValues v = common_values(e, p);
  std::string par = "#set par(";
  if (e.line_height > 0) par += "leading: " + num(std::max(e.line_height - 1.0f, 0.0f), 2) + "em, ";
  par += "spacing: " + num(s.verse_style.block_spacing_em, 2) + "em)\n    ";
  // The entry is overwritten in place because common_values has already added "par"; appending
  // would leave two values under one key.
  for (auto& [k, val] : v) {
    if (k == "par") val = par;
  }
  v.emplace_back("indent_side", rtl_language() ? "right" : "left");
  v.emplace_back("start", std::string(left_word()));
  const bool centred = e.alignment == ElemAlignment::CenterBlock;
  return "// Verse\n" + fill_template(centred ? templates::kVerseBlockCentred : templates::kVerseBlock, v) + "\n";
}

// Width and inset are passed as whole arguments with their own commas, so they can disappear
// entirely. Only CenterBlock gets a width: a width_percent of 80 gives "width: 80%," and other
// alignments give nothing.
std::string attribution_function(const ProjectStyleConfig& s) {
  const ElementStyle& e = s.advanced_elements.attribution;
  const Pieces p = pieces_of(e, s, ",\n    ");
  TemplateValues v = common_values(e, p);
  const bool centred = e.alignment == ElemAlignment::CenterBlock;
  v.emplace_back("width", centred ? "width: " + typst_number(e.width_percent) + "%,\n    " : std::string());
  v.emplace_back("inset", e.padding_internal > 0 ? "inset: " + num(e.padding_internal, 2) + "em,\n    " : std::string());
  return "// Attribution\n" + fill_template(templates::kAttributionBlock, v) + "\n";
}

// The name goes both into the Typst comment and into the template, so one pair of templates serves
// several elements, including a centred blockquote.
std::string inset_function(std::string_view name, const ElementStyle& e, const ProjectStyleConfig& s) {
  const Pieces p = pieces_of(e, s, ",\n    ");
  TemplateValues v = common_values(e, p);
  v.emplace_back("name", std::string(name));
  const bool centred = e.alignment == ElemAlignment::CenterBlock;
  return "// " + std::string(name) + "\n" +
         fill_template(centred ? templates::kInsetBlockCentred : templates::kInsetBlock, v) + "\n";
}

// The bubbles take their backgrounds from the conversation settings, while the text pieces come
// from the element style. The tail here is a comma and a blank, unlike the new line the other
// element functions use.
std::string conversation_function(const ProjectStyleConfig& s) {
  const ElementStyle& e = s.advanced_elements.conversation;
  const auto& c = s.conversation;
  const Pieces p = pieces_of(e, s, ", ");
  TemplateValues v = common_values(e, p);
  std::string par;
  // Only the leading is set, in place of the shared rule, so the body's block spacing is not
  // brought into the conversation.
  if (e.line_height > 0) par = "#set par(leading: " + num(std::max(e.line_height - 1.0f, 0.0f), 2) + "em)\n  ";
  for (auto& [k, val] : v) {
    if (k == "par") val = par;
  }
  // The corner sides follow the language cell, while the alignment of received and sent messages
  // follows the layout cell through left_word and right_word.
  const bool rtl = rtl_language();
  v.emplace_back("gap_out", "0.6");
  v.emplace_back("gap_in", "0.25");
  v.emplace_back("received_align", std::string(left_word()));
  v.emplace_back("sent_align", std::string(right_word()));
  v.emplace_back("square_side", rtl ? "right" : "left");
  v.emplace_back("curved_side", rtl ? "left" : "right");
  v.emplace_back("received_bg", typst_colour_hex(c.received_bg, kWhiteHex));
  v.emplace_back("sent_bg", typst_colour_hex(c.sent_bg, kWhiteHex));
  v.emplace_back("name_size_em:.2", num(c.name_font_size_em, 2));
  v.emplace_back("width_pct", typst_number(c.width_pct));
  v.emplace_back("bubble_x:.2", num(c.bubble_padding_x_em, 2));
  v.emplace_back("bubble_y:.2", num(c.bubble_padding_y_em, 2));
  v.emplace_back("bubble_radius:.1", num(c.bubble_radius_pt, 1));
  return "// Conversation\n" + fill_template(templates::kConversationBlocks, v) + "\n";
}

std::string blockquote_function(const ProjectStyleConfig& s) {
  const ElementStyle& e = s.advanced_elements.blockquote;
  // A centred blockquote uses the inset templates and returns before the side margins are worked
  // out, so margin_left_em and margin_right_em play no part in it.
  if (e.alignment == ElemAlignment::CenterBlock) return inset_function("blockquote-block", e, s);
  const Pieces p = pieces_of(e, s, ",\n    ");
  TemplateValues v = common_values(e, p);
  const bool rtl = rtl_language();
  // The margins are swapped for a right-to-left language so that each stays on its reading side:
  // left 2 and right 1 become pad_left 1 and pad_right 2.
  v.emplace_back("pad_left:.2", num(rtl ? e.margin_right_em : e.margin_left_em, 2));
  v.emplace_back("pad_right:.2", num(rtl ? e.margin_left_em : e.margin_right_em, 2));
  return "// Blockquote\n" + fill_template(templates::kBlockquoteBlock, v) + "\n";
}

}  // namespace

// Reduces a "custom:" setting to something resolve_font_family understands. A stem equal to the
// book's body or heading font becomes the keyword for that role, with body tested first; otherwise
// the element's own font gives its display name, and body is the fallback. Settings without the
// prefix pass through unchanged.
std::string element_font_family(std::string_view font_family,
                                const std::optional<theme_config::CustomFontSpec>& custom_font,
                                const ProjectStyleConfig& style) {
  constexpr std::string_view kCustom = "custom:";
  if (font_family.substr(0, kCustom.size()) != kCustom) return std::string(font_family);
  const std::string_view stem = font_family.substr(kCustom.size());
  if (style.custom_body_font && style.custom_body_font->stem == stem) return "body";
  if (style.custom_header_font && style.custom_header_font->stem == stem) return "display";
  if (custom_font) return custom_font->display;
  return "body";
}

// Keywords are tested before the built-in table, and an unknown setting is returned as it is. That
// last step is what lets the display name of an element's own custom font through.
std::string resolve_font_family(std::string_view setting, std::string_view body_family,
                                std::string_view heading_family) {
  if (setting == "display") return std::string(heading_family);
  if (setting == "body") return std::string(body_family);
  if (setting == "sans") return "Arial";
  if (auto row = fonts::builtin_font_index(setting)) return std::string(fonts::kBuiltinFonts[*row].display);
  return std::string(setting);
}

std::string body_family_name(const ProjectStyleConfig& style) {
  if (style.custom_body_font) return style.custom_body_font->display;
  // The remainder keeps the index inside the table whatever number the enum holds.
  return std::string(fonts::kBuiltinFonts[static_cast<size_t>(style.body_font) % fonts::kBuiltinFontCount].display);
}

std::string heading_family_name(const ProjectStyleConfig& style) {
  return std::string(fonts::header_font_family_name(style));
}

std::string element_family_name(std::string_view font_family,
                                const std::optional<theme_config::CustomFontSpec>& custom_font,
                                const ProjectStyleConfig& style) {
  return resolve_font_family(element_font_family(font_family, custom_font, style), body_family_name(style),
                             heading_family_name(style));
}

// Each function's text ends in a new line, so the added one leaves a blank line between
// definitions.
std::string typst_text_styles(const ProjectStyleConfig& style) {
  const auto& a = style.advanced_elements;
  return verse_function(style) + "\n" + attribution_function(style) + "\n" +
         inset_function("inset-block", a.inset_block, style) + "\n" +
         inset_function("written-note", a.written_note, style) + "\n" + conversation_function(style) + "\n" +
         blockquote_function(style);
}

std::string element_styled_text(const ElementStyle& e, const ProjectStyleConfig& s, std::string_view content,
                                bool fixed_gap) {
  std::string attrs;
  if (e.font_family != "body") {
    attrs += "font: \"" + typst_family_text(element_family_name(e.font_family, e.custom_font, s)) + "\", ";
  }
  if (std::fabs(e.font_size_multiplier - 1.0f) > 0.001f) attrs += "size: " + num(e.font_size_multiplier, 2) + "em, ";
  if (e.italic) attrs += "style: \"italic\", ";
  if (e.bold) attrs += "weight: \"bold\", ";

  // Left and Justified leave this unset, so no #align is written and the content keeps the
  // alignment around it.
  std::optional<std::string> v;
  switch (e.alignment) {
    case ElemAlignment::Center:
    case ElemAlignment::CenterBlock:
      v = "center";
      break;
    case ElemAlignment::Right:
      v = std::string(right_word());
      break;
    case ElemAlignment::Left:
    case ElemAlignment::Justified:
      break;
  }
  const std::string justify = e.alignment == ElemAlignment::Justified ? "true" : "false";

  std::string par;
  auto par_rule = [](float leading, float spacing) {
    return "#set par(leading: " + num(leading, 2) + "em, spacing: " + num(spacing, 2) + "em)";
  };
  // With a line height of 1.5, fixed_gap gives leading 0.5 and spacing 0.9. Without it, block
  // paragraphs use the same 0.6em minimum as pieces_of.
  if (e.line_height > 0) {
    const float leading = std::max(e.line_height - 1.0f, 0.0f);
    float spacing = leading;
    if (fixed_gap) {
      spacing = leading + 0.4f;
    } else if (s.body_text.para_style == ParaStyle::Block) {
      spacing = leading + std::max(s.body_text.spacing_em, 0.6f);
    }
    par = par_rule(leading, spacing);
  } else if (fixed_gap) {
    // The element has no line height of its own, but the gap still needs a leading to build on, so
    // the body's is used: 1.3 gives leading 0.3 and spacing 0.7.
    const float leading = std::max(s.body_text.line_height - 1.0f, 0.0f);
    par = par_rule(leading, leading + 0.4f);
  }

  if (attrs.empty() && par.empty() && !v && !e.small_caps) {
    return "#[\n#set par(justify: " + justify + ")\n" + std::string(content) + "\n]";
  }
  // Set rules must come before the content, since Typst applies them only to what follows in the
  // same block. The enclosing brackets end their effect, so the text after the element is
  // untouched.
  std::string inner;
  if (!attrs.empty()) inner += "#set text(" + attrs + ")\n";
  if (!par.empty()) inner += par + "\n";
  inner += "#set par(justify: " + justify + ")\n";
  if (e.small_caps) inner += "#smallcaps[\n";
  inner += content;
  if (e.small_caps) inner += "\n]";
  if (v) return "#align(" + *v + ")[\n" + inner + "\n]";
  return "#[\n" + inner + "\n]";
}

// The result starts with a comma, so it has to follow at least one argument in a call. Size,
// weight and style are always written; the font only when it isn't "body".
std::string title_style_overrides(const ElementStyle& e, const ProjectStyleConfig& s) {
  std::string out;
  if (e.font_family != "body") {
    out += ", title-font: \"" + typst_family_text(element_family_name(e.font_family, e.custom_font, s)) + "\"";
  }
  // The multiplier is applied to a base of 20pt, so 1.2 gives 24pt.
  out += ", title-size: " + num(e.font_size_multiplier * 20.0f, 1) + "pt";
  out += e.bold ? ", title-weight: \"bold\"" : ", title-weight: \"regular\"";
  out += e.italic ? ", title-style: \"italic\"" : ", title-style: \"normal\"";
  return out;
}

std::string subheading_block_function(std::string_view name, const theme_config::SubheadingConfig& sub,
                                      const ProjectStyleConfig& style) {
  // Any alignment word other than "right" or "center" ends up as left, including an empty one. The
  // layout cell then turns left and right into start and end.
  std::string align = "left";
  if (sub.alignment == "right") {
    align = "right";
  } else if (sub.alignment == "center") {
    align = "center";
  }
  if (rtl_layout()) {
    if (align == "left") align = "start";
    if (align == "right") align = "end";
  }
  const std::string stroke = sub.rule_style == theme_config::SubheadingRuleStyle::Dashed
                                 ? "stroke: (dash: \"dashed\", paint: black, thickness: 0.4pt)"
                                 : "stroke: 0.4pt";
  std::string rule_above, rule_below;
  // The 0.2em gap always lies between the rule and the heading text, so it follows the line above
  // and precedes the line below.
  if (sub.rule_above) rule_above = "  line(length: 100%, " + stroke + ")\n  v(0.2em)\n";
  if (sub.rule_below) rule_below = "  v(0.2em)\n  line(length: 100%, " + stroke + ")\n";
  // Small caps open with "smallcaps(" here, not the "#smallcaps[" of pieces_of: this form is a
  // call in Typst code, where no "#" is written. Both halves depend on the same flag so the
  // parentheses stay balanced.
  TemplateValues v = {
      {"name", std::string(name)},
      {"space_above_em:.2", num(sub.space_above_em, 2)},
      {"space_below_em:.2", num(sub.space_below_em, 2)},
      {"rule_above", rule_above},
      {"rule_below", rule_below},
      {"align", align},
      {"font", typst_family_text(element_family_name(sub.font_family, sub.custom_font, style))},
      {"font_size_pt:.1", num(sub.font_size_pt, 1)},
      {"weight", sub.bold ? "\"bold\"" : "\"regular\""},
      {"style", sub.italic ? "\"italic\"" : "\"normal\""},
      {"sc_open", sub.small_caps ? "smallcaps(" : ""},
      {"sc_close", sub.small_caps ? ")" : ""},
  };
  return fill_template(templates::kSubheadingBlockFunction, v) + "\n";
}

std::string subheading_block_functions(const ProjectStyleConfig& style) {
  return subheading_block_function("subheading-block", style.advanced_elements.subheading, style) + "\n" +
         subheading_block_function("heading3-block", style.advanced_elements.heading3, style);
}

}  // namespace parvel::typst_markup

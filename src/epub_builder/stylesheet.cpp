#include "epub_builder/stylesheet.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "epub_builder/css_values.hpp"
#include "epub_builder/element_css.hpp"
#include "epub_builder/font_stacks.hpp"
#include "fonts/style_fonts.hpp"
#include "rtl/direction.hpp"
#include "rtl/stylesheet.hpp"

namespace parvel::epub_builder {

using theme_config::ProjectStyleConfig;

namespace {

constexpr std::string_view kIndent = "        ";
constexpr std::string_view kDeclIndent = "            ";

// One rule over several lines: selectors, one declaration per line, "}".
void rule(std::string& out, std::string_view selectors, std::initializer_list<std::string> declarations) {
  out.append(kIndent).append(selectors).append(" {\n");
  for (const auto& d : declarations) out.append(kDeclIndent).append(d).append("\n");
  out.append(kIndent).append("}\n");
}

void line(std::string& out, std::string_view text) { out.append(kIndent).append(text).append("\n"); }

void comment(std::string& out, std::string_view text) { line(out, "/* " + std::string(text) + " */"); }

std::string em(float v) { return css_number(v) + "em"; }

// The style texts the sheet writes, each checked against its own kind
// (a text that does not pass takes the default style's value).
struct CheckedTexts {
  std::string text_colour, heading_colour, drop_cap_colour;
  std::string title_align, text_align, epigraph_align;
};

CheckedTexts checked_texts(const ProjectStyleConfig& s) {
  const theme_config::ColorConfig colours = theme_config::default_colors();
  return {css_colour_or(s.colors.text, colours.text),
          css_colour_or(s.colors.heading, colours.heading),
          css_colour_or(s.drop_cap.color, theme_config::default_drop_cap().color),
          css_keyword_or(s.chapter_header.title_align, theme_config::default_chapter_header().title_align),
          css_keyword_or(s.body_text.text_align, theme_config::default_body_text().text_align),
          css_keyword_or(s.special_blocks.epigraph_align, theme_config::default_special_blocks().epigraph_align)};
}

// The @font-face groups of the families the element styles name that are
// neither the body nor the heading font, in the order of the styles.
std::string element_font_groups(const ProjectStyleConfig& s) {
  std::set<std::string, std::less<>> served;
  served.insert(std::string(fonts::style_body_font_stem(s)));
  if (auto heading = fonts::header_font_display_and_stem(s)) served.insert(heading->first);
  const std::string custom_body = s.custom_body_font ? s.custom_body_font->stem : "";
  const std::string custom_heading = s.custom_header_font ? s.custom_header_font->stem : "";
  const auto& a = s.advanced_elements;
  const std::string* families[] = {&a.subheading.font_family, &a.heading3.font_family, &a.blockquote.font_family,
                                   &a.attribution.font_family, &a.verse.font_family,  &a.written_note.font_family,
                                   &a.conversation.font_family, &a.inset_block.font_family};
  std::string out;
  for (const std::string* family : families) {
    const std::string& f = *family;
    if (f == "display" || f == "body" || f == "sans" || served.contains(f)) continue;
    served.insert(f);
    constexpr std::string_view kCustom = "custom:";
    if (f.starts_with(kCustom)) {
      const std::string_view stem = std::string_view(f).substr(kCustom.size());
      if (stem == custom_body || stem == custom_heading) continue;
      for (const auto* font : fonts::collect_element_custom_fonts(s)) {
        if (font->stem == stem) {
          out += font_face_group(font->display, stem);
          break;
        }
      }
    } else if (auto font = fonts::body_font_from_stem(f)) {
      out += font_face_group(fonts::body_font_display(*font), f);
    }
  }
  return out;
}

// Step-5 selector lists: the drop-cap paragraph followed by k siblings.
std::string after_drop_cap(int k, std::string_view tail = {}) {
  std::string sel = "p.se-first-paragraph.se-drop-cap";
  for (int i = 0; i < k; ++i) sel += " + *";
  if (!tail.empty()) sel.append(" + ").append(tail);
  return sel;
}

std::string join_selectors(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.append(",\n").append(kIndent);
    out += list[i];
  }
  return out;
}

void beside_drop_cap_rules(std::string& out) {
  std::vector<std::string> a, b, c;
  for (int k = 1; k <= 5; ++k) a.push_back(after_drop_cap(k));
  for (int k = 0; k <= 3; ++k) b.push_back(after_drop_cap(k, "p.se-indent"));
  for (int k = 0; k <= 3; ++k) b.push_back(after_drop_cap(k, "p.se-block-paragraph"));
  for (int k = 0; k <= 3; ++k) c.push_back(after_drop_cap(k, "p.se-blank"));
  rule(out, join_selectors(a), {"clear: both;"});
  rule(out, join_selectors(b), {"clear: none;"});
  rule(out, join_selectors(c), {"clear: both;"});
  rule(out, "p.se-first-paragraph.se-raised-cap + *", {"clear: both;"});
}

struct FlexPlacement {
  std::string_view justify;
  std::string_view padding;
};

FlexPlacement copyright_placement(theme_config::CopyrightPosition p) {
  switch (p) {
    case theme_config::CopyrightPosition::Top: return {"flex-start", "padding-top: 2em;"};
    case theme_config::CopyrightPosition::Center: return {"center", "padding-top: 8em; padding-top: 0vh;"};
    case theme_config::CopyrightPosition::Bottom: break;
  }
  return {"flex-end", "padding-bottom: 2em; padding-top: 12em; padding-top: 0vh;"};
}

FlexPlacement dedication_placement(theme_config::VerticalPosition p) {
  switch (p) {
    case theme_config::VerticalPosition::Center: return {"center", "padding-top: 14em; padding-top: 0vh;"};
    case theme_config::VerticalPosition::UpperThird: return {"flex-start", "padding-top: 5em; padding-top: 22vh;"};
    case theme_config::VerticalPosition::LowerThird: break;
  }
  return {"flex-end", "padding-bottom: 5em; padding-bottom: 22vh; padding-top: 22em; padding-top: 0vh;"};
}

// The layouts of the special pages; each rule starts on a line of its own.
std::string special_page_layouts(const ProjectStyleConfig& s) {
  const auto& sp = s.special_pages;
  std::string out;
  auto add = [&](std::string_view text) { out.append("\n").append(kIndent).append(text); };
  add("/* ---- Special page layouts ---- */");
  add("/* Title page */");
  add(".sp-title-page { display: flex; flex-direction: column; align-items: center; justify-content: center; }");
  add(".sp-title-page .sp-cover-img { max-width: 100%; height: auto; display: block; }");
  add(".sp-title-page p { text-indent: 0 !important; }");

  add("/* Copyright page */");
  const FlexPlacement cp = copyright_placement(sp.copyright.position);
  add(".sp-copyright { display: flex; flex-direction: column; min-height: 100%; box-sizing: border-box; "
      "justify-content: " + std::string(cp.justify) + "; " + std::string(cp.padding) + " }");
  add(".sp-copyright p { text-indent: 0 !important; margin-bottom: 0.4em; font-size: " +
      css_number(sp.copyright.font_size_pt / 11.0f, 2) + "em; }");

  add("/* Dedication: alignment and italics come from the page's own body style, which outranks the sheet; "
      "the sheet owns only the vertical position. */");
  const FlexPlacement dp = dedication_placement(sp.dedication.vertical_position);
  const std::string width = std::to_string(sp.epigraph.quote_width_pct);
  add(".sp-centered { display: flex; flex-direction: column; min-height: 100%; box-sizing: border-box; "
      "justify-content: " + std::string(dp.justify) + "; " + std::string(dp.padding) + " }");
  add(".sp-centered p { text-indent: 0 !important; margin-bottom: 0.4em; }");
  add(".sp-centered blockquote { border-left: none; margin: 0 auto; padding: 0; font-style: italic; "
      "font-size: 1.05em; max-width: " + width + "%; }");

  add("/* Epigraph: the width applies to direct children only. A quote written as a blockquote already has "
      "its width from the rule above; the same percentage again on the paragraph inside would compound. */");
  add(".sp-epigraph > p { max-width: " + width + "%; }");
  add("/* The epigraph page owns only the quote width and the optional rule; font style, size and alignment "
      "belong to the attribution element style. */");
  const std::string rule_above = sp.epigraph.show_rule_above_attribution
                                     ? "border-top: 1px solid currentColor; padding-top: 0.4em; "
                                     : "";
  add(".sp-epigraph .se-attribution { " + rule_above + "max-width: " + width + "%; }");

  add("/* About the author, also by and glossary pages are not flowing prose: no first-line indent, whatever "
      "the paragraph style. A foreword is treated like a chapter. */");
  add(".sp-about-author p, .sp-also-by p, .sp-glossary p, .sp-plain-backmatter p { text-indent: 0 !important; }");

  add("/* About Author */");
  if (sp.about_author.layout == theme_config::AboutAuthorLayout::WithPhoto) {
    std::string_view direction = "row", align = "flex-start";
    if (sp.about_author.photo_position == theme_config::PhotoPosition::Right) direction = "row-reverse";
    if (sp.about_author.photo_position == theme_config::PhotoPosition::Above) {
      direction = "column";
      align = "center";
    }
    add(".sp-about-author-with-photo { display: flex; flex-direction: " + std::string(direction) +
        "; gap: 1.5em; align-items: " + std::string(align) + "; margin-top: 1em; }");
    add(".sp-about-author-with-photo img { width: " + std::to_string(sp.about_author.photo_size_pct) +
        "%; height: auto; border-radius: 6px; flex-shrink: 0; }");
    add(".sp-about-author-with-photo .sp-about-body { flex: 1; align-self: stretch; }");
  }

  add("/* Also By */");
  if (sp.also_by.layout == theme_config::AlsoByLayout::List) {
    add(".sp-also-by ul { list-style: none; padding: 0; margin: 1em 0; }");
    add(".sp-also-by li, .sp-also-by p:not(:empty) { padding: 0.45em 0; border-bottom: 1px solid currentColor; "
        "opacity: 0.75; }");
  }

  add("/* Glossary */");
  add(sp.glossary.term_bold ? ".sp-glossary dt { font-weight: bold; margin-top: 0.9em; }"
                            : ".sp-glossary dt { margin-top: 0.9em; }");
  add(".sp-glossary dd { margin-left: 1.5em; margin-bottom: 0.4em; }");
  if (sp.glossary.alphabetical_headers) {
    add(".sp-glossary-alpha { font-size: 1.05em; font-weight: bold; letter-spacing: 0.18em; margin-top: 1.4em; "
        "margin-bottom: 0.5em; text-transform: uppercase; border-bottom: 1px solid currentColor; "
        "padding-bottom: 0.2em; }");
  }
  return out;
}

// The width rule of an ornament picture whose height is given in em: the
// percentage of an assumed 30em text column that the picture's own aspect
// ratio gives at that height (Kindle ignores the em height).
std::string ornament_width_rule(const MainCssBuild& build, std::string_view path, float size_em,
                                std::string_view what, std::string_view selector) {
  if (path.empty() || !build.picture_size) return {};
  const auto size = build.picture_size(path);
  if (!size || size->width == 0 || size->height == 0) return {};
  const float e = std::max(size_em, 0.1f);
  float q = static_cast<float>(size->width) / static_cast<float>(size->height) * e * 100.0f / 30.0f;
  q = std::clamp(q, 1.0f, 100.0f);
  return "\n/* " + std::string(what) + " derived from the file's own " + std::to_string(size->width) + "x" +
         std::to_string(size->height) + " at " + css_number(e) + "em tall. */\n" + std::string(selector) +
         " { width: " + css_number(q, 1) + "%; height: auto; max-height: none; }\n";
}

}  // namespace

std::string epub_stylesheet(const ProjectStyleConfig& s) {
  const CheckedTexts t = checked_texts(s);
  const std::string body_stack = sheet_body_stack(s);
  const std::string heading_stack = sheet_heading_stack(s);
  const std::string& drop_cap_stack = s.drop_cap.use_heading_font ? heading_stack : body_stack;
  const auto& typo = s.chapter_header.typography;

  // Paragraph spacing: block paragraphs are spaced and flush, indented ones
  // follow each other without space.
  std::string para_margin = "0", para_indent = em(s.body_text.indent_em);
  if (s.body_text.para_style == theme_config::ParaStyle::Block) {
    const float spacing = std::isnan(s.body_text.spacing_em) ? 0.6f : std::max(s.body_text.spacing_em, 0.6f);
    para_margin = em(spacing);
    para_indent = "0";
  }
  const std::string label_size = css_number(typo.label_size_pt / s.body_size_pt, 3);
  const std::string h2_size = css_number(s.header_font_size * s.heading_scale.h2_scale, 1);
  const std::string h1_size = css_number(s.header_font_size, 1);
  const std::string_view ornament_right = t.title_align == "right" ? "0" : "auto";
  const std::string_view ornament_left = t.title_align == "left" ? "0" : "auto";
  const std::string heading_weight = s.chapter_header.title_bold ? "700" : "400";
  const std::string letter_weight = s.drop_cap.bold ? "bold" : "normal";
  const std::string hyphens = s.body_text.hyphenate ? "auto" : "manual";

  std::string out = "/* Generated by Parvel \xE2\x80\x94 do not edit */\n";
  out += font_face_group(s.custom_body_font ? s.custom_body_font->display
                                            : std::string(fonts::body_font_display(s.body_font)),
                         fonts::style_body_font_stem(s));

  out += "\n";
  comment(out, "No page colour: every reading system paints its own page, and the reader's choice (white, sepia, "
               "night) is not the book's to override. The proof page paints the chosen colour itself; print takes "
               "it from the book's background colour.");
  rule(out, "body",
       {"font-family: " + body_stack + ";", "font-size: " + css_number(s.body_size_pt) + "pt;",
        "line-height: " + css_number(s.body_text.line_height) + ";", "color: " + t.text_colour + ";", "margin: 0;",
        "padding: 0;", "text-align: " + t.text_align + ";", "-webkit-hyphens: " + hyphens + ";",
        "hyphens: " + hyphens + ";"});
  out += "\n";
  rule(out, "p, li", {"font-family: " + body_stack + ";"});

  out += "\n";
  comment(out, "The contents page and the navigation document list their entries as plain ordered lists; "
               "reading systems would otherwise number every entry.");
  rule(out, ".toc-list, .toc-list ol", {"list-style: none;", "margin: 0;", "padding: 0;"});
  rule(out, ".toc-list ol", {"padding-left: 1.5em;", "margin-top: 0.3em;"});
  out += "\n";
  comment(out, "Heading entries inside a chapter are marked as subordinate to it.");
  rule(out, ".toc-list li.toc-h2 > a", {"font-size: 0.92em;"});
  rule(out, ".toc-list li.toc-h3 > a", {"font-size: 0.86em;", "font-style: italic;"});

  out += "\n";
  rule(out, "p", {"margin: " + para_margin + " 0 0 0;", "text-indent: " + para_indent + ";"});
  out += "\n";
  comment(out, "The first paragraph after a heading or a scene break has no indent, as in print.");
  rule(out, "h1 + p, h2 + p, h3 + p, .scene-break + p", {"text-indent: 0;"});
  out += "\n";
  rule(out, "p.se-first-paragraph", {"text-indent: 0;"});
  out += "\n";
  comment(out, "List items hang flush, as in print.");
  rule(out, "li p", {"text-indent: 0;"});

  out += "\n";
  const std::string both_caps = std::string("p.se-first-paragraph.se-drop-cap,\n") + std::string(kIndent) +
                                "p.se-first-paragraph.se-raised-cap";
  rule(out, both_caps, {"font-family: " + drop_cap_stack + ";"});
  rule(out,
       std::string("p.se-first-paragraph.se-drop-cap .se-dc-body,\n") + std::string(kIndent) +
           "p.se-first-paragraph.se-raised-cap .se-dc-body",
       {"font-family: " + body_stack + ";"});
  rule(out,
       std::string("p.se-first-paragraph.se-drop-cap span.se-dc-letter,\n") + std::string(kIndent) +
           "p.se-first-paragraph.se-raised-cap span.se-dc-letter",
       {"font-family: " + drop_cap_stack + ";", "font-weight: " + letter_weight + ";",
        "color: " + t.drop_cap_colour + ";", "letter-spacing: " + em(s.drop_cap.letter_spacing_multiplier) + ";"});
  out += "\n";
  comment(out, "No ::first-letter copy of the letter rule: the pages always wrap the cap in span.se-dc-letter, "
               "and once the float fallback applies (Kindle has no initial-letter) a ::first-letter rule would "
               "style the second character of the word.");
  out += "\n";
  comment(out, "Beside a drop cap: the cap floats, and up to four following body paragraphs flow beside it with "
               "their own indent, as in print. A blank paragraph, anything that is not a body paragraph and the "
               "fifth following element start below the letter. Nothing goes beside a raised cap.");
  beside_drop_cap_rules(out);

  out += "\n";
  rule(out, "p.se-small-caps-lead span.sc-lead",
       {"font-variant: small-caps;", "font-size: " + em(s.small_caps.font_size_em) + ";",
        "letter-spacing: " + em(s.small_caps.letter_spacing_em) + ";"});

  if (auto heading = fonts::header_font_display_and_stem(s)) out += font_face_group(heading->second, heading->first);
  out.append("\n").append(kIndent);
  out += element_font_groups(s);

  out += "\n";
  rule(out, "h1, h2, h3",
       {"font-family: " + heading_stack + ";", "color: " + t.heading_colour + ";",
        "text-align: " + t.title_align + ";", "font-weight: " + heading_weight + ";",
        "margin: 0 0 " + em(typo.post_header_space_em) + " 0;", "-webkit-hyphens: manual;", "hyphens: manual;",
        "overflow-wrap: break-word;", "word-wrap: break-word;"});
  line(out, "h1 { font-size: " + h1_size + "pt; }");
  line(out, "h2 { font-size: " + h2_size + "pt; }");

  out += "\n";
  comment(out, "Chapter numbers use the heading stack, not a running-header font.");
  rule(out, ".chapter-number",
       {"display: block;", "font-family: " + heading_stack + ";", "font-size: " + em(typo.number_size_em) + ";",
        "letter-spacing: " + em(typo.number_tracking_em) + ";", "text-align: " + t.title_align + ";",
        "margin-bottom: 0.4em;"});
  rule(out, ".chapter-label",
       {"display: block;", "font-family: " + heading_stack + ";", "font-size: " + label_size + "em;",
        "letter-spacing: " + em(typo.label_tracking_em) + ";", "text-transform: uppercase;",
        "text-align: " + t.title_align + ";", "font-weight: normal;", "margin-bottom: 0.2em;"});
  out += "\n";
  comment(out, "The ornament uses the body stack, as the PDF does: a display face is more likely to lack the "
               "ornament glyph, and a missing-glyph box is a broken export.");
  rule(out, ".chapter-ornament",
       {"display: block;", "font-family: " + body_stack + ";", "font-size: " + em(typo.ornament_size_em) + ";",
        "text-align: " + t.title_align + ";", "margin-bottom: " + em(typo.image_gap_em) + ";"});
  out += "\n";
  comment(out, "An uploaded ornament needs an explicit height or it renders at its pixel size. It must be a block "
               "(an inline picture builds a line box about 2em tall), is aligned with its margins, and the margin "
               "is the four-value form so the global img margin adds nothing above and below.");
  rule(out, ".chapter-ornament img.chapter-ornament-img",
       {"display: block;", "height: " + em(typo.ornament_size_em) + ";",
        "max-height: " + em(typo.ornament_size_em) + ";", "width: auto;", "max-width: 100%;",
        "margin: 0 " + std::string(ornament_right) + " 0 " + std::string(ornament_left) + ";"});
  out += "\n";
  rule(out, "hr.chapter-rule",
       {"width: " + css_number(typo.ornament_rule_length_cm, 1) + "cm;", "border: none;",
        "border-top: 0.5pt solid currentColor;", "margin: 0 auto 0.5em;"});

  const auto& sb = s.scene_break;
  out += "\n";
  rule(out, ".scene-break",
       {"text-align: center;", "margin: " + em(sb.spacing_em) + " 0;", "letter-spacing: " + em(sb.tracking_em) + ";",
        "font-size: " + em(sb.ornament_size_em) + ";"});
  rule(out, ".scene-break img.scene-break-img",
       {"display: block;", "margin: 0 auto;", "height: " + em(sb.ornament_size_em) + ";",
        "max-height: " + em(sb.ornament_size_em) + ";", "width: auto;", "max-width: 100%;"});

  out += "\n";
  comment(out, "Epigraph");
  out.append(kIndent).append(".epigraph {\n");
  out.append(kDeclIndent).append("text-align: " + t.epigraph_align + ";\n");
  if (s.special_blocks.epigraph_italic) out.append(kDeclIndent).append("font-style: italic;");
  out += "\n";
  out.append(kDeclIndent)
      .append("margin: 2em " + em(s.special_blocks.blockquote_margin_left_em) + " 2em " +
              em(s.special_blocks.blockquote_margin_right_em) + ";\n");
  out.append(kIndent).append("}\n");

  out += "\n";
  comment(out, "Fail-safe: global contextual indent suppression");
  rule(out, "h1 + p, h2 + p, h3 + p", {"text-indent: 0;"});
  rule(out, ".scene-break + p", {"text-indent: 0;"});

  out += "\n";
  comment(out, "Widow/orphan protection");
  if (s.print_specs.widow_orphan_control) {
    const std::string n = std::to_string(s.print_specs.widow_orphan_lines);
    line(out, "p { widows: " + n + "; orphans: " + n + "; }");
  }

  const auto& img = s.image;
  out += "\n";
  comment(out, "---- Image constraints ----");
  line(out, "img { max-width: 100%; max-height: " + css_number(img.max_height_vh) +
                "vh; width: auto; object-fit: contain; display: block; margin: " + em(img.body_image_margin_em) +
                " auto; }");

  out += "\n";
  comment(out, "---- Figure size-variant classes ----");
  comment(out, "break-inside keeps a figure with its caption and stops a picture from being split across pages; "
               "the viewport height cap does nothing on Kindle.");
  line(out, "figure.book-figure { display: block; margin: " + em(img.body_image_margin_em) +
                " auto; text-align: center; page-break-inside: avoid; break-inside: avoid; }");
  line(out, "figure.book-figure img { max-height: " + css_number(img.max_height_vh) +
                "vh; width: auto; object-fit: contain; display: block; margin: 0 auto; }");
  line(out, "figure.book-figure.size-s  img { max-width: 25%; }");
  line(out, "figure.book-figure.size-m  img { max-width: 50%; }");
  line(out, "figure.book-figure.size-l  img { max-width: 75%; }");
  line(out, "figure.book-figure.size-xl img { max-width: 100%; }");
  line(out, "figure.book-figure.size-fpb { margin: 0; padding: 0; break-before: page; break-after: page; }");
  comment(out, "A full-page picture takes its height from the SVG view box: Kindle ignores viewport units.");
  line(out, "figure.book-figure.size-fpb svg { display: block; width: 100%; max-width: 100%; height: auto; "
            "overflow: hidden; }");
  line(out, "figure.book-figure figcaption { font-size: " + em(img.figcaption_size_em) +
                "; font-style: italic; margin-top: 0.4em; }");

  out += "\n";
  comment(out, "---- Footnotes ----");
  comment(out, "Each aside follows the block that references it, which lets Kindle offer every note as a pop-up. "
               "Hiding the aside breaks Kindle (the note stops being a link target). Size and indent mark the "
               "note as apparatus, without a separating rule; notes gathered at the end are endnotes.");
  rule(out, "aside.se-footnote",
       {"font-size: 0.85em;", "line-height: 1.4;", "margin: 0.6em 0 0.9em 1.6em;", "text-indent: 0;"});
  rule(out, "aside.se-footnote p", {"font-size: inherit;", "text-indent: 0;", "margin: 0.25em 0;"});

  out += "\n";
  comment(out, "---- Element styles ----");
  out += element_section_css(s, body_stack, heading_stack);

  out += "\n";
  comment(out, "---- Scene break \xE2\x80\x94 class-based version (exported EPUBs) ----");
  rule(out, "p.se-scene-break-rendered, div.se-scene-break-rendered",
       {"text-align: center;", "margin: " + em(sb.spacing_em) + " 0;", "letter-spacing: " + em(sb.tracking_em) + ";",
        "font-size: " + em(sb.ornament_size_em) + ";", "text-indent: 0 !important;"});

  out += "\n\n";
  out += special_page_layouts(s);
  out.append("\n").append(kIndent);
  return out;
}

std::string assemble_main_css(const ProjectStyleConfig& s, const MainCssBuild& build) {
  std::string css = epub_stylesheet(s);
  const std::string lines = std::to_string(s.drop_cap.lines);
  switch (build.target) {
    case shared::ExportTarget::Kobo:
      css += "\n\n/* Kobo engine normalisation */\n"
             "body {\n  margin: 0 !important;\n  padding: 0 !important;\n"
             "  -webkit-text-size-adjust: none !important;\n  -epub-text-size-adjust: none !important;\n}\n"
             "p, .se-indent, .se-block-paragraph {\n  orphans: 2;\n  widows: 2;\n}\n";
      css += fonts::epub_drop_cap_css(s);
      break;
    case shared::ExportTarget::Apple:
      css += "\np.se-first-paragraph.se-drop-cap::first-letter {\n    -webkit-initial-letter: " + lines +
             ";\n    initial-letter: " + lines + ";\n}\np.se-first-paragraph.se-raised-cap::first-letter {\n"
             "    -webkit-initial-letter: " + lines + " 1;\n    initial-letter: " + lines + " 1;\n}\n";
      break;
    case shared::ExportTarget::Generic:
    case shared::ExportTarget::Kindle:
    case shared::ExportTarget::Print: css += fonts::epub_drop_cap_css(s); break;
  }

  if (rtl::rtl_layout_cell()) {
    css = rtl::amiri_font_face_css("../fonts/") + rtl::insert_rtl_fallback_font(css);
    css += rtl::rtl_stylesheet_rules(css);
  }
  css += rtl::rtl_ordered_list_css();

  css = prune_font_faces(css, build.packed_font_files);

  if (!build.heading_font_has_bold) {
    css += "\n/* heading font has no bold face \xE2\x80\x94 do not let the reader fake one */\n"
           "h1, h2, h3 { font-weight: 400; }\n";
  }
  if (!build.drop_cap_font_has_bold) {
    css += "\n/* drop-cap font has no bold face \xE2\x80\x94 do not let the reader fake one */\n"
           "p.se-first-paragraph.se-drop-cap span.se-dc-letter,\n"
           "p.se-first-paragraph.se-raised-cap span.se-dc-letter { font-weight: normal; }\n";
  }

  if (s.scene_break.style == theme_config::SceneBreakStyle::Custom) {
    css += ornament_width_rule(build, s.scene_break.custom_path, s.scene_break.ornament_size_em, "Ornament width",
                               ".scene-break img.scene-break-img");
  }
  css += ornament_width_rule(build, s.chapter_header.ornament_image, s.chapter_header.typography.ornament_size_em,
                             "Chapter ornament width", ".chapter-ornament img.chapter-ornament-img");
  return css;
}

}  // namespace parvel::epub_builder

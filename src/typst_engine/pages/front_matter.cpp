/*
 * Builds the Typst markup of a book's special pages as strings. User text takes one of two ways
 * in: plain fields such as titles are escaped first, while rich content is parsed from JSON,
 * rendered by typst_body and wrapped by element_styled_text. Title and Part pages ask usable_image
 * for a picture and fall back to a text layout when it gives none. Vertical placement relies on fr
 * spacers that share the free height of a page, so changing one weight moves everything between
 * them.
 */
#include "typst_engine/pages/front_matter.hpp"

#include <algorithm>
#include <cmath>

#include "rtl/direction.hpp"
#include "theme_config/colors.hpp"
#include "tiptap/copyright_placeholders.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/body.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/text_styles.hpp"
#include "typst_engine/pages/chapter.hpp"
#include "typst_engine/pages/conventions.hpp"
#include "typst_engine/pages/geometry.hpp"

namespace parvel::typst_markup {

namespace {

using theme_config::CopyrightPosition;
using theme_config::CopyrightPreset;
using theme_config::PartTitlePosition;
using theme_config::VerticalPosition;

// Empty text counts as blank, because all_of holds for an empty range. The fixed character list
// keeps the answer independent of the locale.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// Returns an owned string rather than a view because the epigraph page goes on to insert its rule
// into the result.
std::string trim(std::string_view text) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A special page's body: the content written nested, its paragraphs without
// a first-line indent.
std::string unindented_body(std::string_view content_json, const theme_config::ProjectStyleConfig& style,
                            ImageBase image_base) {
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(content_json);
  // The enter and leave calls must stay paired around typst_body; a return between them would skip
  // the leave call and carry the nested state into whatever is written next.
  typst_tls_enter_ordered_list();
  std::string body = typst_body(doc.content, style, false, true, image_base, false);
  typst_tls_leave_ordered_list();
  return body;
}

// A missing path, an empty path and a file that typst_image_or_skip rejects all give nullopt, so
// callers need one test to choose between picture and text. A result is already a path literal,
// and callers only put the quotes around it.
std::optional<std::string> usable_image(const std::optional<std::string>& path, ImageBase image_base) {
  if (!path || path->empty()) return std::nullopt;
  auto file = typst_image_or_skip(*path, image_base);
  if (!file) return std::nullopt;
  return typst_path_literal(*file);
}

// Gives the update only when the document carries a book title equal to its own title; otherwise
// the empty string, which callers append without a test. The title lands inside content brackets,
// so it needs typst_escape and not the string escape used elsewhere.
std::string book_title_update(const CompileDocument& document) {
  if (document.book_title && *document.book_title == document.title)
    return "#_book-title.update([" + typst_escape(document.title) + "])\n";
  return {};
}

// The copyright text with its ISBN and publisher from the book's metadata.
std::string copyright_content(const CompileDocument& document, const theme_config::ProjectStyleConfig& style) {
  return tiptap::fill_copyright_placeholders(document.content, style.book_metadata);
}

}  // namespace

// A usable picture replaces the whole text layout, author and subtitle included. The book title
// update is written before that choice, so both layouts carry it.
std::string typst_title_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                             const BookPagesContext& book) {
  std::string out = section_comment("Title Page (user-authored)", 41);
  out += book_title_update(document);
  const auto& specs = style.print_specs;
  if (auto p = usable_image(document.title_image_path, book.image_base)) {
    const float w = trim_width(specs.page_size);
    const float h = trim_height(specs.page_size);
    const float b = specs.bleed_size_in;
    const std::string m(kSectionEnd);
    const std::string& fit = style.special_pages.title_page.image_fit;
    if (fit == "fit") {
      // The whole picture is kept inside the trimmed area. The page is wider than the trim by one
      // bleed at the outer edge, which is on the left of a left-hand page, so only there is the
      // box shifted right. With a 6 by 9 in trim and 0.125 bleed, the box is 6 by 9, 0.125 down,
      // and 0.125 or 0 across. The page number is known only during layout, hence the context
      // block.
      out += "#page(margin: 0in, header: none, footer: none, background: none)[#context { let _dx = if " +
             rtl::left_page_condition("here().page()") + " { " + typst_number(b, 4) +
             "in } else { 0in }; place(top + left, dx: _dx, dy: " + typst_number(b, 4) + "in, box(width: " +
             typst_number(w, 4) + "in, height: " + typst_number(h, 4) + "in, align(center + horizon, image(\"" + *p +
             "\", width: " + typst_number(w, 4) + "in, height: " + typst_number(h, 4) +
             "in, fit: \"contain\")))) } " + m + "]\n";
    } else if (fit == "margins") {
      // No margin is given here, so the page keeps the margins in force and the 100% sizes refer
      // to the area within them.
      out += "#page(header: none, footer: none, background: none)[#align(center + horizon, image(\"" + *p +
             "\", width: 100%, height: 100%, fit: \"contain\")) " + m + "]\n";
    } else {
      // Any other fit value lands here. The size matches the full page box of page_geometry, trim
      // plus one bleed across and two down, so the picture runs through the bleed; cover crops
      // what does not fit the proportions.
      out += "#page(margin: 0in, header: none, footer: none, background: none)[#image(\"" + *p +
             "\", width: " + typst_number(w + b, 4) + "in, height: " + typst_number(h + 2 * b, 4) +
             "in, fit: \"cover\") " + m + "]\n";
    }
    return out;
  }
  const auto& cfg = style.special_pages.title_page;
  std::string_view title = book.title;
  std::string_view subtitle = book.subtitle;
  // A title set on the document replaces the book's title and drops the subtitle with it, since
  // that subtitle belongs to the title replaced. The author line still comes from the book.
  if (document.book_title) {
    title = *document.book_title;
    subtitle = {};
  }
  const std::string t =
      element_styled_text(cfg.title_style, style, "#text(\"" + typst_string_escape(title) + "\")\n", false);
  std::string s;
  // The empty line after the subtitle starts a new paragraph, which puts the author below it. When
  // both are blank, s stays empty and the second block is left out.
  if (!blank(subtitle)) s += "#text(\"" + typst_string_escape(subtitle) + "\")\n\n";
  if (!blank(book.author)) s += "#text(\"" + typst_string_escape(book.author) + "\")\n";
  out += "#page(header: none, footer: none)[\n#v(1fr)\n#align(center)[\n" + t + "\n]\n";
  if (!s.empty()) out += "#v(2fr)\n#align(center)[\n" + element_styled_text(cfg.body_style, style, s, false) + "\n]\n";
  // With a subtitle or author the spacers weigh 1, 2 and 1, so 4 in of free height splits into 1
  // above the title, 2 between the blocks and 1 below. Without them the weights are 1 and 1, and
  // the title is centred.
  out += "#v(1fr)\n";
  out += kSectionEnd;
  out += "\n]\n";
  return out;
}

// Each notice line becomes a paragraph of its own. No lines give an empty string, so the caller
// can put the result before the body without a separator.
std::string copyright_preset_text(const theme_config::ProjectStyleConfig& style, std::string_view year,
                                  std::string_view author) {
  std::string out;
  for (const auto& line : tiptap::copyright_notice(style.special_pages.copyright, year, author))
    out += "#text(\"" + typst_string_escape(line) + "\")\n\n";
  return out;
}

std::string typst_copyright_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                 const BookPagesContext& book) {
  const auto& cfg = style.special_pages.copyright;
  std::string out = section_comment("Copyright Page (user-authored)", 36);
  const std::string body = unindented_body(copyright_content(document, style), style, book.image_base);
  // Works on a copy because the style is const. The multiplier is set to 1 since this page takes
  // its size from font_size_pt in the text call around the body.
  theme_config::ElementStyle body_style = cfg.body_style;
  body_style.font_size_multiplier = 1.0f;
  const std::string styled =
      element_styled_text(body_style, style, copyright_preset_text(style, book.year, book.author) + body, false);
  std::string top = "#v(1fr)\n";
  std::string bottom = "#v(1fr)\n";
  // Lowering one spacer to 0.1 moves the text to that side without touching the edge: of 5.5 in
  // free height, Top leaves 0.5 above and 5 below. Any other position keeps both at 1, which
  // centres the text.
  if (cfg.position == CopyrightPosition::Top) top = "#v(0.1fr)\n";
  if (cfg.position == CopyrightPosition::Bottom) bottom = "#v(0.1fr)\n";
  out += "#page(header: none, footer: none)[\n" + top + "#text(size: " + typst_number(cfg.font_size_pt) + "pt)[\n" +
         styled + "]\n" + bottom;
  out += kSectionEnd;
  out += "\n]\n";
  return out;
}

std::string typst_epigraph_or_dedication_page(std::string_view content, bool is_epigraph,
                                              const theme_config::ProjectStyleConfig& style, ImageBase image_base) {
  const auto& pages = style.special_pages;
  std::string out = section_comment(is_epigraph ? "Epigraph Page" : "Dedication Page", 58);
  const std::string body = unindented_body(content, style, image_base);
  const std::string b = element_styled_text(is_epigraph ? pages.epigraph.body_style : pages.dedication.body_style,
                                            style, body, true);
  out += "#page(header: none, footer: none)[\n";
  if (is_epigraph) {
    // Trimming lets the quote sit directly in the indented block, without the line breaks that
    // surround the styled body.
    std::string q = trim(b);
    if (pages.epigraph.show_rule_above_attribution) {
      const std::string rule = "#line(length: 3cm, stroke: 0.4pt)\n    #v(0.3em)\n    ";
      // The rule goes before the first attribution block in the rendered markup, so this search
      // text must match what the body writer emits. A quote without an attribution gets the rule
      // at its end.
      const size_t at = q.find("#attribution-block[");
      if (at != std::string::npos)
        q.insert(at, rule);
      else
        q += "\n    " + rule;
    }
    // The width never falls below 10 percent: a setting of 5 becomes 0.05, is raised to 0.1 and is
    // written as 10%, while 60 stays 60%. There is no upper limit here.
    const float width = std::max(static_cast<float>(pages.epigraph.quote_width_pct) / 100.0f, 0.1f) * 100.0f;
    out += "#v(1fr)\n#align(center)[\n  #block(width: " + typst_number(width) + "%)[\n    " + q +
           "\n  ]\n]\n#v(1fr)\n";
  } else {
    std::string top = "#v(1fr)\n";
    std::string bottom = "#v(1fr)\n";
    // The 0.35 spacer takes 0.35 of 1.35 parts, about 26 percent of the free height. With 5.4 in
    // free, UpperThird leaves 1.4 above and 4 below; LowerThird mirrors this.
    if (pages.dedication.vertical_position == VerticalPosition::UpperThird) top = "#v(0.35fr)\n";
    if (pages.dedication.vertical_position == VerticalPosition::LowerThird) bottom = "#v(0.35fr)\n";
    out += top + b + bottom;
  }
  out += kSectionEnd;
  out += "\n]\n";
  return out;
}

std::string typst_foreword_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                bool first, const BookPagesContext& book) {
  const auto& cfg = style.special_pages.foreword;
  std::string out = titled_section_comment(document.title);
  // The first document needs no break, as nothing stands before it. A break to an odd page may
  // leave an empty page in between.
  if (!first) out += style.print_specs.force_odd_chapter_start ? "#pagebreak(to: \"odd\")\n" : "\n#pagebreak()\n";
  // The word is used twice, as a string for align-dir and as a bare value in the byline's align
  // call, so it has to be a valid Typst alignment.
  const std::string alignment = title_alignment(cfg.title_style.alignment);
  // The result of title_style_overrides follows the last argument directly, so it must bring its
  // own leading comma or be empty.
  std::string header = "#chapter-header(num-str: \"\", title: \"" + typst_string_escape(document.title) +
                       "\", sink: " + sink_text(style) + ", align-dir: \"" + alignment +
                       "\", outlined: " + (cfg.include_in_toc ? "true" : "false") +
                       title_style_overrides(cfg.title_style, style) + ")\n";
  if (cfg.title_style.small_caps) header = "#smallcaps[\n" + header + "\n]";
  out += header;
  if (cfg.show_author_line) {
    // The configured byline wins over the book's author; when both are empty no line is written,
    // although the setting asks for one.
    const std::string_view name = cfg.byline_name.empty() ? book.author : std::string_view(cfg.byline_name);
    if (!name.empty())
      out += "#align(" + alignment + ")[#text(size: 0.9em, style: \"italic\")[by #text(\"" +
             typst_string_escape(name) + "\")]]\n#v(1em)\n";
  }
  // Rendered as running text: the two middle flags are the reverse of those in unindented_body,
  // and no nested state is entered.
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(document.content);
  out += element_styled_text(cfg.body_style, style,
                             typst_body(doc.content, style, true, false, book.image_base, false), false);
  out += kSectionEnd;
  out += "\n";
  return out;
}

std::string typst_part_title_header(std::string_view title, const theme_config::ProjectStyleConfig& style,
                                    const std::optional<std::string>& fill) {
  const auto& part = style.special_pages.part;
  const std::string& align = style.chapter_header.title_align;
  // Only left and right pass through; any other setting, an empty one included, becomes center.
  const std::string alignment = align == "left" || align == "right" ? align : "center";
  std::string size;
  // A scale that is not finite gives no size argument, as clamp cannot bring NaN into range.
  // Otherwise it is held between 0.5 and 3: with a 20 pt header font, 1.5 gives 30 pt and 5 gives
  // 60 pt. A scale within 0.001 of 1 is left out, so the header's own size applies.
  if (std::isfinite(part.title_scale)) {
    const float s = std::clamp(part.title_scale, 0.5f, 3.0f);
    if (std::fabs(s - 1.0f) > 0.001f) size = ", title-size: " + typst_number(s * style.header_font_size, 1) + "pt";
  }
  std::string fill_arg;
  if (fill) fill_arg = ", title-fill: rgb(\"" + *fill + "\")";
  // The sink applies to the Top position alone. Center and Bottom are placed by the spacers below,
  // and a sink would push them off their place.
  const std::string sink = part.title_position == PartTitlePosition::Top ? sink_text(style) : typst_number(0.0f, 3);
  const std::string header = "#chapter-header(num-str: \"\", title: \"" + typst_string_escape(title) +
                             "\", sink: " + sink + ", align-dir: \"" + alignment + "\"" + size + fill_arg + ")\n";
  switch (part.title_position) {
    case PartTitlePosition::Center:
      return "#v(1fr)\n" + header + "#v(1fr)\n";
    case PartTitlePosition::Bottom:
      return "#v(1fr)\n" + header;
    case PartTitlePosition::Top:
      break;
  }
  return header;
}

std::string typst_part_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style, bool first,
                            const BookPagesContext& book) {
  const auto& part = style.special_pages.part;
  const bool opening = is_first_main_matter_document(document.id, book.all_documents());
  std::string out;
  // Written before the page block, for the first main matter document only, so that it opens on an
  // odd page. The weak break adds nothing when the current page is still empty. Preview mode and a
  // document that comes first skip it.
  if (opening && !first && !typst_tls_preview_mode()) out += "#pagebreak(weak: true, to: \"odd\")\n";
  out += section_comment("Part Divider", 55);
  out += book_title_update(document);
  std::string restart;
  // Both layouts put the restart inside the page block and ahead of the header, so it takes effect
  // on the Part page itself and not on the one before.
  if (opening && style.print_specs.restart_numbering_at_chapter_one) restart = typst_restart_page_numbering();
  if (auto p = usable_image(document.title_image_path, book.image_base)) {
    std::string veil;
    // At full opacity there is no veil. Otherwise the rectangle follows the image within the
    // background, so it covers the picture but not the title.
    if (part.image_opacity < 100)
      veil = " #place(top + left, rect(width: 100%, height: 100%, fill: " + veil_colour(style, part.image_opacity) +
             "))";
    // When the title is not drawn over the image, the page holds only the chapter-start mark in
    // its place. The text layout further down passes no fill and so keeps the header's own colour.
    const std::string header =
        part.title_over_image
            ? typst_part_title_header(document.title, style, theme_config::normalize_hex_color(part.text_color))
            : std::string("#_mark-chapter-start\n");
    out += "#page(header: none, footer: none, background: [#image(\"" + *p +
           "\", width: 100%, height: 100%, fit: \"cover\")" + veil + "])[\n" + restart + header;
  } else {
    out += "#page(header: none, footer: none)[\n" + restart + typst_part_title_header(document.title, style, {});
  }
  out += kSectionEnd;
  out += "\n]\n";
  return out;
}

}  // namespace parvel::typst_markup

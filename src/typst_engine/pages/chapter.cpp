/*
 * Writes the Typst markup for chapters, full-page pictures and the endnotes page. typst_chapter
 * puts a page break, the opener and the body in order. The opener is either a call of
 * #chapter-header or, for a Background Cover picture, a filled template that draws picture and
 * title itself. Pictures pass through usable_image first, so one that cannot be used counts as
 * none. The endnotes page draws on notes held for the calling thread, so it belongs after the
 * chapters that contain them.
 */
#include "typst_engine/pages/chapter.hpp"

#include <algorithm>

#include "rtl/direction.hpp"
#include "theme_config/colors.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/body.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/fill_template.hpp"
#include "typst_engine/markup/text_styles.hpp"
#include "typst_engine/pages/conventions.hpp"
#include "typst_engine/pages/geometry.hpp"

namespace parvel::typst_markup {

namespace {

using theme_config::ChapterAbove;

// The opener of a chapter whose Background Cover image shows its title.
constexpr std::string_view kBackgroundCoverTitled = R"TPL(
    // ── Chapter Background Cover Header ─────────────────────────────────────
    // The title above is drawn manually via #place/#text, bypassing Typst's
    // heading system entirely — so #outline() and the PDF's native bookmark
    // panel would otherwise have nothing to discover for this chapter. This
    // silent heading (shown as nothing, but still present in the document
    // tree) restores that without adding any visible text or layout space.
    #[
      #show heading: none
      #heading(level: 1, outlined: true)[#text("{title}")]
    ]
    // Background Cover draws its own opener instead of calling #chapter-header,
    // so it records the two things #chapter-header records: the chapter's
    // title, for the running header on the pages after it, and that this page
    // opens a chapter, which is what keeps the running header — and, unless
    // the author asks for it, the page number — off it. Without them its
    // opening page carried both, unlike every other chapter's, and the pages
    // after it headed themselves with the previous chapter's title.
    #_chapter-title.update("{title}")
    #[#metadata("chapter-start") #_chapter-start-label#_mark-chapter-start]
    // The art must reach below the title's last line however many lines it
    // wraps to. It was a fixed height, clipped, so a long title lost its lower
    // lines. So the title is measured first and the art grows to fit it —
    // and the space held for it in the flow grows with it.
    #context {
      // From the page's left edge to the text column: the spine margin on a
      // right-hand page, the outside margin and bleed on a left-hand one. It
      // was always the spine margin, so on a left-hand page the art started
      // past the outside edge and stopped short of the spine.
      let to-text = if {left_page} { _m-outside } else { _m-inside }
      // Title: placed at (to-text, title_dy) within the image block so it sits in
      // the content column (inside margins), not spanning the full bleed-width.
      let title = block(width: calc.max(1in, page.width - _m-inside - _m-outside))[
          #set text(fill: rgb("{cover_fill}"))
          #set par(justify: false, linebreaks: "optimized")
          #set text(hyphenate: true, costs: (hyphenation: 150000%))
          #align({align-dir})[
          {label_line}{number_line}#text(font: "{heading_family}", size: {title_size}pt, weight: "{title_weight}")[#text("{title}")]
          ]
      ]
      let art-h = calc.max({min_art}in, {title_dy}in + measure(title).height + 0.3in)
      // place() is out-of-flow (like CSS position:absolute) — margins unaffected.
      place(top + left, dx: -to-text, dy: -{top_offset}in,
        block(width: page.width, height: art-h, clip: true)[
          #image("{image}", width: 100%, height: 100%, fit: "cover"){veil}
          #place(top + left, dx: to-text, dy: {title_dy}in, title)
        ])
      v(calc.max({min_space}in, art-h - {top_offset}in + {gap}in))
    }
    )TPL";

// The opener of a chapter whose Background Cover image hides its title.
constexpr std::string_view kBackgroundCoverHidden = R"TPL(
    #[
      #show heading: none
      #heading(level: 1, outlined: true)[#text("{title}")]
    ]
    #_chapter-title.update("{title}")
    #[#metadata("chapter-start") #_chapter-start-label#_mark-chapter-start]
    #context {
      // From the page's left edge: the spine on a right-hand page, the
      // outside bleed on a left-hand one.
      let to-text = if {left_page} { _m-outside } else { _m-inside }
      let pic = image("{image}", width: page.width)
      let art-h = measure(pic).height
      place(top + left, dx: -to-text, dy: -{top_offset}in,
        block(width: page.width, height: art-h, clip: true)[#pic{veil}])
      v(calc.max(0pt, art-h - {top_offset}in + {gap}in))
    }
    )TPL";

// These names are the values passed as the "above" argument of #chapter-header, so a change here
// needs the same change there. The return after the switch covers a value outside the enumeration.
std::string above_name(ChapterAbove above) {
  switch (above) {
    case ChapterAbove::Nothing:
      return "nothing";
    case ChapterAbove::ChapterLabel:
      return "chapter_label";
    case ChapterAbove::OrnamentalRule:
      return "ornamental_rule";
    case ChapterAbove::DecorativeNumeral:
      return "decorative_numeral";
  }
  return "decorative_numeral";
}

// Anything but left or right becomes center. The background cover template uses the result as bare
// Typst code, so it has to be one of these three words.
std::string align_dir(const std::string& title_align) {
  return title_align == "left" || title_align == "right" ? title_align : "center";
}

// The path literal of an image setting that resolves; none otherwise.
std::optional<std::string> usable_image(const std::optional<std::string>& path, ImageBase image_base) {
  // The result is already fit to stand between quotes in Typst; callers must not escape it again.
  if (!path || path->empty()) return std::nullopt;
  auto file = typst_image_or_skip(*path, image_base);
  if (!file) return std::nullopt;
  return typst_path_literal(*file);
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

// Fills a background cover template. Lengths are in inches, and the percentages for sink, padding
// and gap are taken from the trim height, not from the page with its bleed.
std::string background_cover_opener(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                    const std::string& number_text, const std::string& image) {
  const auto& ch = style.chapter_header;
  const auto& specs = style.print_specs;
  const float h = trim_height(specs.page_size);
  const float top = specs.margin_top_in;
  const float b = specs.bleed_size_in;
  const float pad = ch.bg_cover_title_padding_pct / 100.0f;
  const float gapf = ch.bg_cover_content_gap_pct / 100.0f;
  const float s = static_cast<float>(ch.sink_pct) / 100.0f;
  // The space held for the opener is at least 2.5 in. A trim height of 9 with 20% padding and 10%
  // sink gives 1.8 + 0.9 = 2.7 in.
  const float min_space = std::max(2.5f, h * pad + h * s);
  const std::string family = typst_family_text(heading_family_name(style));
  const std::string label = typst_string_escape(ch.chapter_label);

  std::string label_line;
  std::string number_line;
  // Without a number the label is left out as well, and both template fields stay empty.
  if (!number_text.empty()) {
    // The label appears in one of two places: on a line of its own here, or as a prefix to the
    // number below. With the label "Chapter" and the number 3 the second form reads "CHAPTER 3".
    if (!ch.chapter_label.empty() && !ch.label_number_one_line)
      label_line = "#text(font: \"" + family + "\", size: " + typst_number(ch.typography.label_size_pt, 1) +
                   "pt, tracking: " + typst_number(ch.typography.label_tracking_em, 3) +
                   "em, weight: \"regular\")[#upper(\"" + label + "\")]\n      #v(0.15em)\n      ";
    std::string prefix;
    if (ch.label_number_one_line && !ch.chapter_label.empty()) prefix = "#upper(\"" + label + "\") ";
    // The label sits in a Typst string and the number in a content block, hence the two kinds of
    // escaping.
    number_line = "#text(font: \"" + family + "\", size: " + typst_number(ch.typography.number_size_pt, 1) +
                  "pt, tracking: " + typst_number(ch.typography.number_tracking_em, 3) + "em)[" + prefix +
                  typst_escape(number_text) + "]\n      #v(0.3em)\n      ";
  }
  std::string veil;
  // The veil is spliced in straight after the picture, before the title is placed, so it dims the
  // picture and not the title. At an opacity of 100 it is left out.
  if (ch.bg_cover_image_opacity < 100)
    veil = "\n        #place(top + left, rect(width: 100%, height: 100%, fill: " +
           veil_colour(style, ch.bg_cover_image_opacity) + "))";

  // The art starts at the paper's top edge and the text flow starts below the top margin, so top +
  // b links the two. With min_space 2.7, top margin 0.75, bleed 0.125 and a gap of 0.45, min_art
  // is 2.7 + 0.875 - 0.45 = 3.125. The template then holds 3.125 - 0.875 + 0.45 = 2.7 in the flow,
  // min_space again. Change one of these formulas and the others must follow.
  const TemplateValues values{
      {"title", typst_string_escape(document.title)},
      {"left_page", rtl::left_page_condition("here().page()")},
      {"cover_fill", theme_config::normalize_hex_color(ch.bg_cover_text_color)},
      {"align-dir", align_dir(ch.title_align)},
      {"label_line", label_line},
      {"number_line", number_line},
      {"heading_family", family},
      {"title_size", typst_number(style.header_font_size, 1)},
      {"title_weight", std::string(ch.title_bold ? "bold" : "regular")},
      {"min_space", typst_number(min_space, 3)},
      {"min_art", typst_number(min_space + top + b - h * gapf, 3)},
      {"title_dy", typst_number(h * s + top + b, 3)},
      {"top_offset", typst_number(top + b, 4)},
      {"gap", typst_number(h * gapf, 3)},
      {"image", image},
      {"veil", veil},
  };
  // The hidden variant uses only some of the values: it needs no title block, label or minimum
  // height, since the picture's own proportions set its height.
  return fill_template(ch.hide_title_with_image ? kBackgroundCoverHidden : kBackgroundCoverTitled, values);
}

}  // namespace

// Sets the page counter to 1 and the numbering style to the digit one that belongs to the book's
// language, so the folios count in its numerals.
std::string typst_restart_page_numbering() {
  return "#counter(page).update(1)\n#_numbering-style.update(\"" + std::string(rtl::digit_one_for_style()) +
         "\")\n";
}

std::string typst_chapter_opener(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                 const BookPagesContext& book) {
  const auto& ch = style.chapter_header;
  std::string number_text;
  // A missing or negative number leaves the text empty. The test must come before the cast, which
  // would turn -1 into 4294967295.
  if (document.chapter_number && *document.chapter_number >= 0)
    number_text = chapter_number_text(static_cast<uint32_t>(*document.chapter_number), ch.number_format);
  // The restart needs both the setting and the book's first main-matter document, so it does not
  // recur at later chapters.
  const bool restart = style.print_specs.restart_numbering_at_chapter_one &&
                       is_first_main_matter_document(document.id, book.all_documents());
  // An ornament picture that cannot be used is passed as an empty string; the ornament setting is
  // passed along either way.
  std::string ornament_img;
  if (auto lit = usable_image(ch.ornament_image, book.image_base)) ornament_img = *lit;
  const auto image = usable_image(document.title_image_path, book.image_base);

  // A Background Cover whose picture cannot be used does not come here and gets the ordinary
  // header instead.
  if (image && ch.chapter_image_position == "Background Cover") {
    std::string out;
    // The template has no restart of its own, so it is written ahead of it. The ordinary header
    // gets the same flag as its restart-numbering argument.
    if (restart) out += typst_restart_page_numbering();
    out += background_cover_opener(document, style, number_text, *image);
    return out;
  }
  // This part ends in a comma and a space so that the picture arguments can follow or be left out.
  // Text settings are escaped for the quotes around them.
  std::string out = "\n#chapter-header(num-str: \"" + typst_string_escape(number_text) + "\", title: \"" +
                    typst_string_escape(document.title) + "\", sink: " + sink_text(style) + ", align-dir: \"" +
                    align_dir(ch.title_align) + "\", ";
  if (image) {
    // Any position other than the two named here puts the picture above the title.
    std::string pos = "above";
    if (ch.chapter_image_position == "Below Title") pos = "below";
    if (ch.chapter_image_position == "Side-by-Side") pos = "side";
    out += "img-path: \"" + *image + "\", img-width: " + std::to_string(style.doc_image_size) + ", img-pos: \"" +
           pos + "\", ";
  }
  out += "ornament: \"" + typst_string_escape(ch.ornament) + "\", ornament-img: \"" + ornament_img +
         "\", above: \"" + above_name(ch.above) + "\", num-above-title: " + bool_text(ch.number_above_title) +
         ", chapter-label: \"" + typst_string_escape(ch.chapter_label) + "\", restart-numbering: " +
         bool_text(restart);
  // Passed only along with a picture, so a chapter without one keeps the default of
  // #chapter-header and shows its title.
  if (image) out += ", title-hidden: " + bool_text(ch.hide_title_with_image);
  out += ")\n";
  return out;
}

std::string typst_chapter(const CompileDocument& document, const theme_config::ProjectStyleConfig& style, bool first,
                          const BookPagesContext& book) {
  std::string out;
  // The first document gets no break. A document that starts a chapter goes to an odd page when
  // the setting asks for it, and the first main-matter chapter does so even without the setting. A
  // document that does not start a chapter just takes the next page.
  if (!first) {
    if (document.starts_chapter && (style.print_specs.force_odd_chapter_start ||
                                    is_first_main_matter_chapter(document.id, book.all_documents())))
      out += "#pagebreak(to: \"odd\")\n";
    else
      out += "\n#pagebreak()\n";
  }
  if (document.starts_chapter) out += typst_chapter_opener(document, style, book);
  const tiptap::TiptapDoc content = tiptap::parse_doc_json(document.content);
  // Front and back matter hand true to typst_body here, the same value that typst_back_matter_page
  // gives for its own bodies.
  const bool nested = document.kind == compile::CompileItemKind::FrontMatter ||
                      document.kind == compile::CompileItemKind::BackMatter;
  out += typst_body(content.content, style, document.starts_chapter, nested, book.image_base,
                    book.scenes_on_new_page);
  out += "\n";
  out += kSectionEnd;
  out += "\n";
  return out;
}

// Writes a picture on a page of its own, or across two. Without a usable picture the result is
// empty, so the document adds no page at all.
std::string typst_full_page_image_document(const CompileDocument& document,
                                           const theme_config::ProjectStyleConfig& style, ImageBase image_base) {
  const auto p = usable_image(document.title_image_path, image_base);
  if (!p) return {};
  const FullPageImageSettings flags = full_page_image_flags(document.content);
  std::string out = section_comment("Full page image", 53);
  // The preview leaves out the breaks to an odd or even page, and with them the blank pages they
  // can add. The breaks are weak, so they add nothing when the current page is still empty. Next
  // needs no break because #page opens a new page itself.
  if (!typst_tls_preview_mode()) {
    switch (flags.begin_on) {
      case BeginOn::Right:
        out += "#pagebreak(weak: true, to: \"odd\")\n";
        break;
      case BeginOn::Left:
        out += "#pagebreak(weak: true, to: \"even\")\n";
        break;
      case BeginOn::Next:
        break;
    }
  }
  const auto& specs = style.print_specs;
  const float bleed = specs.bleed_size_in;
  // The width takes in one bleed, as the spine side has none, and the height takes in two. A 6 by
  // 9 in trim with 0.125 bleed gives w 6.125, w2 12.25 and ht 9.25.
  const std::string w = typst_number(trim_width(specs.page_size) + bleed, 4);
  const std::string w2 = typst_number(2 * (trim_width(specs.page_size) + bleed), 4);
  const std::string ht = typst_number(trim_height(specs.page_size) + 2 * bleed, 4);
  // The zero margin lets the picture reach the paper's edge, and background: none removes the
  // book-wide background behind it.
  const std::string o = "#page(margin: 0in, header: none, footer: none, background: none)";
  const std::string c = "#_mark-chapter-start";
  const std::string m(kSectionEnd);
  // Both pages place the same double-width picture in a clipped box. The second shifts it left by
  // one page width, so with w at 6.125 it shows the part from 6.125 to 12.25 in. The chapter-start
  // mark stands on the first page and the section end on the second, so the pair counts as one
  // section.
  if (flags.spread && specs.has_bleed) {
    out += o + "[" + c + "#box(width: " + w + "in, height: " + ht + "in, clip: true, place(top + left, image(\"" +
           *p + "\", width: " + w2 + "in, height: " + ht + "in, fit: \"cover\")))]\n" + std::string(13, ' ') + o +
           "[#box(width: " + w + "in, height: " + ht + "in, clip: true, place(top + left, dx: -" + w +
           "in, image(\"" + *p + "\", width: " + w2 + "in, height: " + ht + "in, fit: \"cover\"))) " + m + "]\n";
  } else if (flags.bleed && specs.has_bleed) {
    out += o + "[" + c + "#image(\"" + *p + "\", width: " + w + "in, height: " + ht + "in, fit: \"cover\") " + m +
           "]\n";
  } else {
    // Without bleed in the print settings the spread and bleed flags have no effect: the picture
    // is fitted whole inside the normal margins, uncropped.
    out += "#page(header: none, footer: none)[" + c + "#align(center + horizon, image(\"" + *p +
           "\", width: 100%, height: 100%, fit: \"contain\")) " + m + "]\n";
  }
  return out;
}

std::string typst_endnotes_page(const theme_config::ProjectStyleConfig& style) {
  // The style is checked before the notes are taken, so with another note style the collected
  // notes are not touched.
  if (style.notes.style != theme_config::NoteStyle::Endnote) return {};
  auto notes = typst_tls_take_endnotes();
  if (notes.empty()) return {};
  std::string lines;
  for (const auto& [number, note] : notes) {
    const std::string n = std::to_string(number);
    // The labels work in pairs: the arrow links back to note-ref-N in the text, and note-N is the
    // target for the link from there. Each number must therefore occur once, since Typst rejects a
    // link to a label that is missing or doubled. The note goes in as finished markup and is not
    // escaped here.
    lines += "#block(below: 0.8em)[" + n + ". " + note + " #link(<note-ref-" + n + ">)[\u21A9]<note-" + n + ">]\n";
  }
  // The notes get a page of their own without a running header, and the section end stays inside
  // it.
  return section_comment("Endnotes", 61) + "#page(header: none)[\n#text(font: \"" +
         typst_family_text(heading_family_name(style)) + "\", size: 1.4em)[Endnotes]\n#v(1.5em)\n" + lines +
         std::string(kSectionEnd) + "\n]\n";
}

}  // namespace parvel::typst_markup

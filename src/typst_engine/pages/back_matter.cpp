/*
 * Writes one back-matter section as Typst markup: a comment, a page break, an unnumbered chapter
 * header, the body and the end-of-section mark. The document's type picks the title and body
 * styles and the body writer; also-by lists, glossaries and the index have their own, and other
 * types go through the general body writer. The finished body is then wrapped in its element style
 * and, for an author page with a usable picture, set beside or below the photo. The list and
 * glossary writers keep no state between calls.
 */
#include "typst_engine/pages/back_matter.hpp"

#include "book_index/writers.hpp"
#include "rtl/direction.hpp"
#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/body/blocks.hpp"
#include "typst_engine/body/body.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/inline.hpp"
#include "typst_engine/markup/text_styles.hpp"
#include "typst_engine/pages/conventions.hpp"

namespace parvel::typst_markup {

namespace {

using theme_config::ElementStyle;
using tiptap::TiptapNode;

// Strips ASCII white space only, so a non-breaking space at either end stays.
std::string trim(std::string_view text) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A node through the direction decision, fenced when its direction differs.
std::string directed(const TiptapNode& node, const BlockContext& ctx) {
  auto [markup, dir] = typst_node_directed(node, ctx, false);
  return fence_direction(std::move(markup), dir);
}

// A paragraph holding nothing but white space and line breaks.
bool blank_paragraph(const TiptapNode& paragraph) {
  // A paragraph with no children counts as blank. A child that is neither text nor a hard break,
  // such as an image, makes it count as filled.
  for (const auto& child : paragraph.content) {
    if (child.type == "hardBreak") continue;
    if (child.type != "text" || !child.text || !trim(*child.text).empty()) return false;
  }
  return true;
}

// One title of the also-by list on its ruled line.
std::string also_by_line(const std::string& title, const theme_config::ProjectStyleConfig& style) {
  // The title goes in as content and must already be markup. The rule takes the text colour in
  // full, while the title takes it with alpha bf, 191 of 255 or about three quarters.
  return "#block(width: 100%, above: 0em, below: 0em, inset: (bottom: 0.45em, top: 0.45em), stroke: (bottom: 0.5pt "
         "+ rgb(\"" +
         typst_colour_hex(style.colors.text, kBlackHex) + "\")))[#text(fill: rgb(\"" +
         typst_colour_hex_alpha(style.colors.text, "bf", kBlackHex) + "\"))[" + title + "]]";
}

std::string also_by_list(const tiptap::TiptapDoc& doc, const theme_config::ProjectStyleConfig& style,
                         ImageBase image_base) {
  bool first_pending = false;
  const BlockContext ctx{style, first_pending, true, image_base};
  std::string out;
  for (const auto& node : doc.content) {
    if (node.type == "paragraph") {
      // Blank paragraphs are dropped before rendering; the test on the trimmed markup below
      // catches those that render to nothing.
      if (blank_paragraph(node)) continue;
      const std::string t = trim(typst_children(node, ctx));
      if (!t.empty()) out += also_by_line(t, style);
    } else if (node.type == "bulletList") {
      // Each list item becomes one ruled line, however many blocks it holds: their markup is
      // joined and trimmed at the ends. There is no test for empty text here, so an empty item
      // still draws its rule.
      for (const auto& item : node.content) {
        std::string joined;
        for (const auto& child : trim_trailing_hard_breaks(item.content)) joined += directed(child, ctx);
        out += also_by_line(trim(joined), style);
      }
    } else {
      // Other blocks, such as headings, keep their usual look and get no rule.
      out += typst_block_with_dir(node, ctx, false);
    }
  }
  return out;
}

// The text of a term's text nodes joined, for its letter heading.
std::string term_letter(const std::vector<TiptapNode>& term) {
  // The text is joined first because one term may be split over several text nodes. The result is
  // the first character that is not white space, in upper case: " apple" gives "A". Punctuation is
  // not skipped, so a term that opens with a quotation mark is filed under that mark. A blank term
  // gives an empty string.
  std::string text;
  for (const auto& n : term)
    if (n.text) text += *n.text;
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = tiptap::uni::next_cp(text, i);
    if (!tiptap::uni::is_white_space(c)) {
      return tiptap::uni::upper_case_of(c);
    }
  }
  return {};
}

std::string glossary(const tiptap::TiptapDoc& doc, const theme_config::ProjectStyleConfig& style,
                     ImageBase image_base) {
  const auto& cfg = style.special_pages.glossary;
  bool first_pending = false;
  const BlockContext ctx{style, first_pending, true, image_base};
  // Starts without a value, so the first letter found differs from it and gets a heading.
  std::optional<std::string> previous_letter;
  std::string out;
  for (const auto& node : doc.content) {
    // An entry is a paragraph that opens with a bold run: the run is the term and the rest is the
    // definition. Everything else is written as an ordinary block between the entries.
    std::optional<std::pair<std::vector<TiptapNode>, std::vector<TiptapNode>>> split;
    if (node.type == "paragraph") split = tiptap::leading_bold_run(node.content);
    if (!split) {
      out += typst_block_with_dir(node, ctx, false);
      continue;
    }
    const auto& [term_nodes, definition_nodes] = *split;
    if (cfg.alphabetical_headers) {
      std::string letter = term_letter(term_nodes);
      // Entries stay in document order and each letter is compared with the last heading only.
      // Apple, Axe, Bear give the headings A and B; Apple, Bear, Axe give A, B and A again. A term
      // without a letter adds no heading and leaves the last one in force.
      if (!letter.empty() && letter != previous_letter) {
        out += "\n#v(1.1em, weak: true)\n#text(size: 1.05em, weight: \"bold\", tracking: 0.1em)[" +
               escape_markup_text(letter) + "]\n";
        // The move comes after the letter has been written out, since it leaves the string
        // unspecified.
        previous_letter = std::move(letter);
      }
    }
    std::string term;
    for (const auto& n : term_nodes) {
      if (n.type == "text")
        term += typst_text(n);
      else
        term += directed(n, ctx);
    }
    if (cfg.term_bold) term = "#strong[" + term + "]";
    // Weak spacing collapses at the top of a page, so an entry that starts one is not pushed down.
    out += "\n#v(0.7em, weak: true)\n" + term + "\n#pad(left: 1.2em)[" +
           typst_nodes(definition_nodes, style, image_base) + "]\n";
  }
  return out;
}

}  // namespace

std::string typst_back_matter_page(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                   bool first, std::string_view author_photo_path, ImageBase image_base,
                                   bool folio_off) {
  const auto& pages = style.special_pages;
  const std::string& kind = document.doc_type;
  std::string out = titled_section_comment(document.title);
  // The first section of the book gets no break, which would leave a blank page before it.
  if (!first) out += style.print_specs.force_odd_chapter_start ? "#pagebreak(to: \"odd\")\n" : "\n#pagebreak()\n";

  // Both pointers stay null for the types not named here. Their header is then centred without
  // overrides and their body is not wrapped in a style.
  const ElementStyle* title_style = nullptr;
  const ElementStyle* body_style = nullptr;
  if (kind == "also_by") {
    title_style = &pages.also_by.title_style;
    body_style = &pages.also_by.body_style;
  } else if (kind == "glossary") {
    title_style = &pages.glossary.title_style;
    body_style = &pages.glossary.body_style;
  } else if (kind == "about_author") {
    title_style = &pages.about_author.title_style;
    body_style = &pages.about_author.body_style;
  }
  const std::string alignment = title_style ? title_alignment(title_style->alignment) : "center";
  const std::string overrides = title_style ? title_style_overrides(*title_style, style) : "";
  // The title stands inside a Typst string and is escaped for that, not as markup. The overrides
  // follow the closing quote directly, so they must bring their own leading comma.
  std::string header = "#chapter-header(num-str: \"\", title: \"" + typst_string_escape(document.title) +
                       "\", sink: " + sink_text(style) + ", align-dir: \"" + alignment + "\"" + overrides + ")\n";
  if (title_style && title_style->small_caps) header = "#smallcaps[\n" + header + "\n]";
  out += header;
  // The mark is set here and once more after the body, so that it stands at both ends of a section
  // that may run over several pages.
  if (folio_off) out += "#_mark-folio-off\n";

  // An index page does not use the document's own content; its body comes from
  // render_book_index_markup.
  const tiptap::TiptapDoc doc =
      kind == "index" ? tiptap::TiptapDoc::empty() : tiptap::parse_doc_json(document.content);
  // This call and the leave call below enclose all the body writers and must stay paired, with no
  // return between them.
  typst_tls_enter_ordered_list();
  std::string body;
  // An also-by page in another layout falls through to the general body writer.
  if (kind == "also_by" && pages.also_by.layout == theme_config::AlsoByLayout::List)
    body = also_by_list(doc, style, image_base);
  else if (kind == "glossary")
    body = glossary(doc, style, image_base);
  else if (kind == "index")
    body = book_index::render_book_index_markup(style);
  else
    body = typst_body(doc.content, style, false, true, image_base, false);
  typst_tls_leave_ordered_list();
  if (body_style) body = element_styled_text(*body_style, style, body, false);

  const auto& about = pages.about_author;
  std::optional<std::string> photo;
  // The photo needs the right page type, the layout with a photo, a path, an image folder and a
  // file that can be used. If one is lacking, the page is written with its text alone.
  if (kind == "about_author" && about.layout == theme_config::AboutAuthorLayout::WithPhoto &&
      !author_photo_path.empty() && image_base != nullptr && !image_base->empty()) {
    if (auto file = typst_image_or_skip(author_photo_path, image_base)) photo = typst_path_literal(*file);
  }
  if (photo) {
    const std::string k = std::to_string(about.photo_size_pct);
    // The two content blocks after a grid call fill its cells in order, so their order must match
    // the column widths: text first for Right, picture first for Left. In a grid the percentage
    // sizes the column and the picture fills it; for Above it sizes the picture itself.
    switch (about.photo_position) {
      case theme_config::PhotoPosition::Above:
        out += "#align(center)[#image(\"" + *photo + "\", width: " + k + "%)]\n#v(1em)\n" + body + "\n";
        break;
      case theme_config::PhotoPosition::Right:
        out += "#grid(columns: (1fr, " + k + "%), gutter: 1.5em, align: top)[\n" + body + "\n][\n  #image(\"" +
               *photo + "\", width: 100%)\n]\n";
        break;
      case theme_config::PhotoPosition::Left:
        out += "#grid(columns: (" + k + "%, 1fr), gutter: 1.5em, align: top)[\n  #image(\"" + *photo +
               "\", width: 100%)\n][\n" + body + "\n]\n";
        break;
    }
  } else {
    out += body;
  }
  if (folio_off) out += "\n#_mark-folio-off";
  out += "\n";
  out += kSectionEnd;
  out += "\n";
  return out;
}

}  // namespace parvel::typst_markup

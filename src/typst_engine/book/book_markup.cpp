/*
 * Builds the Typst source of a whole book as one string. build_book_markup first fills the
 * thread's build cells (direction, digits, link labels, notes, citations, index), because the page
 * writers called later rely on them. It then goes through the documents in order, gives each its
 * link anchor through typst_document_with_anchor, and joins the preamble blocks and the body. The
 * preamble stands first because Typst needs a name defined before it is used. Labels, citations
 * and the index are cleared at the end, while the direction and digit cells stay set.
 */
#include "typst_engine/book/book_markup.hpp"

#include <filesystem>
#include <map>

#include "book_index/collector.hpp"
#include "compile/docx_manuscript.hpp"
#include "compile/page_estimate.hpp"
#include "fonts/builtin.hpp"
#include "rtl/direction.hpp"
#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/language.hpp"
#include "typst_engine/markup/page_setup.hpp"
#include "typst_engine/markup/print_colours.hpp"
#include "typst_engine/markup/text_helpers.hpp"
#include "typst_engine/markup/text_styles.hpp"
#include "typst_engine/pages/background.hpp"
#include "typst_engine/pages/chapter.hpp"
#include "typst_engine/pages/contents.hpp"
#include "typst_engine/pages/geometry.hpp"

namespace parvel::typst_book {

namespace tm = typst_markup;
using theme_config::ProjectStyleConfig;

// The engine's function is saved under another name first, because the new definition hides it.
// The test word is all lower case: if its width is the same with and without small capitals, the
// font has none, and runs of lower-case letters are enlarged to capitals at 0.8em instead.
const std::string_view kSmallcapsFallback =
    "\n"
    "#let _typst-smallcaps = smallcaps\n"
    "#let smallcaps(body) = context {\n"
    "  if measure(_typst-smallcaps[hamburgefonstiv]).width != measure[hamburgefonstiv].width {\n"
    "    _typst-smallcaps(body)\n"
    "  } else {\n"
    "    show regex(\"\\p{Ll}+\"): it => text(size: 0.8em, upper(it))\n"
    "    body\n"
    "  }\n"
    "}\n";

// For "// a\n#page(fill: red)[Hi" the block starts at 5, the line before it is a comment, ")["
// stands at 20, and the result is 22, the position of "H".
std::optional<size_t> page_block_content_start(std::string_view markup) {
  const size_t page = markup.find("#page(");
  if (page == std::string_view::npos) return std::nullopt;
  size_t start = 0;
  while (start < page) {
    size_t end = markup.find('\n', start);
    // Cutting the last line at the block's start makes text in front of "#page(" on the same line
    // count too, so "x #page(" gives none.
    if (end == std::string_view::npos || end > page) end = page;
    std::string_view line = tiptap::uni::trim(markup.substr(start, end - start));
    if (!line.empty() && line.substr(0, 2) != "//") return std::nullopt;
    start = end + 1;
  }
  const size_t open = markup.find(")[", page);
  if (open == std::string_view::npos) return std::nullopt;
  return open + 2;
}

// An anchor in front of a page break or a page block would land on the page before, and links
// would show the wrong page number. In "#pagebreak()\nText" the closing bracket is at 11, the line
// break after it is skipped, and the anchor goes in at 13.
std::string place_document_anchor(std::string markup, std::string_view label) {
  const std::string anchor = "#metadata(\"doc-anchor\") <" + std::string(label) + ">\n";
  const size_t brk = markup.find("#pagebreak(");
  if (brk != std::string::npos) {
    size_t p = markup.find(')', brk);
    if (p == std::string::npos) return anchor + markup;
    ++p;
    if (p < markup.size() && markup[p] == '\n') ++p;
    // The search ran on the rest of the markup after the break, so its result is relative to `p`
    // and must be added to it.
    if (auto q = page_block_content_start(std::string_view(markup).substr(p))) {
      markup.insert(p + *q, "\n" + anchor);
    } else {
      markup.insert(p, anchor);
    }
    return markup;
  }
  if (auto q = page_block_content_start(markup)) {
    markup.insert(*q, "\n" + anchor);
    return markup;
  }
  return anchor + markup;
}

// Stops at the first hit, and parses a document's JSON only when its title has no right-to-left
// letters.
bool book_has_rtl_text(const std::vector<CompileDocument>& documents, std::string_view book_title) {
  if (rtl::has_rtl_letters(book_title)) return true;
  for (const auto& d : documents) {
    if (rtl::has_rtl_letters(d.title)) return true;
    const tiptap::TiptapDoc doc = tiptap::parse_doc_json(d.content);
    for (const auto& node : doc.content) {
      if (rtl::contains_rtl(node)) return true;
    }
  }
  return false;
}

// Reads the thread's cells, so both rtl::set_ calls must come before it. With a left-to-right
// language and Western digits the result is empty.
std::string typst_rtl_settings() {
  std::string out;
  if (rtl::rtl_language_cell()) out += "#set text(dir: rtl)\n#set page(binding: right)\n";
  const auto digits = static_cast<rtl::DigitStyle>(rtl::digit_style_cell());
  // Typst takes the numbering system from the sample digit in the pattern, so the Arabic-Indic
  // digit one makes notes and lists count in those digits.
  if (digits == rtl::DigitStyle::ArabicIndic || digits == rtl::DigitStyle::ExtendedArabicIndic) {
    const char* d = digits == rtl::DigitStyle::ArabicIndic ? "\u0661" : "\u06f1";
    out += std::string("#set footnote(numbering: \"") + d + "\")\n#set enum(numbering: \"" + d + ".\")\n";
  }
  return out;
}

std::string typst_document_with_anchor(const CompileDocument& document, const ProjectStyleConfig& style, bool first,
                                       const tm::BookPagesContext& book) {
  std::string markup = tm::typst_document(document, style, first, book);
  const auto label = tm::typst_tls_link_label(document.id);
  if (!label) return markup;
  return place_document_anchor(std::move(markup), *label);
}

namespace {

// The opening pages before which the automatic contents page never stands.
bool is_opening_page(std::string_view kind) {
  return kind == "preface" || kind == "epigraph" || kind == "foreword" || kind == "copyright" ||
         kind == "title_page" || kind == "dedication";
}

}  // namespace

std::string build_book_markup(const CompileRequest& request, const std::vector<CompileDocument>& documents,
                              const ProjectStyleConfig& given_style, bool has_page_count, uint32_t page_count) {
  const auto& meta = request.metadata;
  tm::typst_tls_reset_file_root();
  const auto coloured = tm::print_colour_style(given_style);
  // `style` may refer to what `coloured` holds, so `coloured` has to live until the function ends.
  const ProjectStyleConfig& style = coloured ? *coloured : given_style;
  const std::string title_text = meta.title.empty() ? std::string("Untitled") : meta.title;
  const std::string author_text = meta.author.empty() ? std::string("Unknown Author") : meta.author;
  const uint32_t estimated = compile::estimate_page_count(documents, style);

  rtl::set_rtl_for_language(meta.language, book_has_rtl_text(documents, title_text));
  rtl::set_digit_style_for_language(style.number_digits, meta.language);

  // The margins follow the estimate even when `page_count` is given. Both passes of compile_pdf
  // therefore get the same page box, and the count from the first layout still fits the second.
  const tm::PageGeometry geometry = tm::page_geometry(style.print_specs, estimated);
  const float bleed = style.print_specs.bleed_size_in;
  std::filesystem::path images_dir;
  tm::ImageBase image_base = nullptr;
  if (request.project_images_dir) {
    images_dir = *request.project_images_dir;
    image_base = &images_dir;
  }

  std::string block_b = tm::typst_page_setup(style, author_text, title_text, geometry.width, geometry.height,
                                             geometry.top, geometry.bottom, geometry.inside, geometry.outside);
  // Fills lines one by one instead of weighing the whole paragraph. It stands after the page setup
  // because in Typst the later set rule wins.
  block_b += "\n#set par(linebreaks: \"simple\")\n";
  block_b += tm::typst_page_background(style, image_base, geometry);
  if (has_page_count) {
    block_b += tm::typst_forced_edges(style, image_base, style.print_specs.margin_outer_in, bleed, page_count);
  }

  std::string block_c = "// font directory: " + tm::typst_comment_text(fonts::builtin_fonts_dir().string()) +
                        "\n#set text(font: \"" + tm::typst_family_text(tm::body_family_name(style)) +
                        "\", lang: \"" + tm::language_code(meta.language) + "\")\n" + typst_rtl_settings();

  // The smallcaps called here is the one from kSmallcapsFallback, which is why that text must open
  // the markup.
  std::string block_d = tm::drop_cap_function(style) + "\n" + "\n#let lead-smallcaps(body) = text(size: " +
                        tm::typst_number(style.small_caps.font_size_em) +
                        "em, tracking: " + tm::typst_number(style.small_caps.letter_spacing_em) +
                        "em, smallcaps(body))\n";
  std::string block_e = tm::raise_cap_function(style);
  std::string block_f = tm::subheading_block_functions(style);

  // A contents document placed by hand turns the automatic page off.
  bool contents_pending = request.options.include_toc &&
                          std::none_of(documents.begin(), documents.end(),
                                       [](const CompileDocument& d) { return d.doc_type == "toc"; });

  std::map<std::string, std::string> labels;
  tm::build_link_labels(documents, labels);
  // The labels of all documents are needed before the loop starts, since a page can link to a
  // document that comes later.
  tm::typst_tls_set_link_labels(std::move(labels));
  tm::typst_tls_set_note_counter(0);
  tm::typst_tls_clear_endnotes();
  tm::typst_tls_set_endnotes_mode(style.notes.style == theme_config::NoteStyle::Endnote);
  tm::typst_tls_set_citations(compile::render_book_citations(documents, style, request.citation_sources));
  tm::typst_tls_set_citation_counter(0);
  book_index::build_book_index(documents);

  tm::BookPagesContext book;
  book.author = meta.author;
  book.year = meta.year;
  book.author_photo_path = meta.author_photo_path;
  book.title = meta.title;
  book.subtitle = meta.subtitle;
  book.image_base = image_base;
  book.documents = &documents;
  book.scenes_on_new_page = request.options.scenes_on_new_page;

  std::string body;
  bool first = true;
  for (size_t position = 0; position < documents.size(); ++position) {
    const CompileDocument& d = documents[position];
    if (contents_pending && !is_opening_page(d.doc_type)) {
      body += tm::typst_contents_page(documents, style);
      contents_pending = false;
      first = false;
    }
    if (!contents_pending && d.doc_type == "references") body += tm::typst_endnotes_page(style);
    tm::typst_tls_set_doc_title(d.title);
    tm::typst_tls_set_doc_id(d.id);
    // `position` indexes the same vector that render_book_citations was given above, so the two
    // must keep the same order.
    tm::typst_tls_start_document_citations(position);
    body += typst_document_with_anchor(d, style, first, book);
    first = false;
  }
  tm::typst_tls_set_doc_title("");
  tm::typst_tls_set_doc_id("");
  tm::typst_tls_set_link_labels({});
  // Still pending only when the book has no document beyond the opening pages; the contents page
  // then follows them.
  if (contents_pending) body += tm::typst_contents_page(documents, style);
  body += tm::typst_endnotes_page(style);

  tm::typst_tls_set_endnotes_mode(false);
  tm::typst_tls_set_citations(std::nullopt);
  tm::typst_tls_set_citation_counter(0);
  book_index::reset_index_collector();

  std::string markup;
  // The 16 spare bytes cover the separators: one line break after the fallback and two after each
  // of the five blocks, 11 in all.
  markup.reserve(kSmallcapsFallback.size() + block_b.size() + block_c.size() + block_d.size() + block_e.size() +
                 block_f.size() + body.size() + 16);
  markup += kSmallcapsFallback;
  markup += "\n";
  markup += block_b;
  markup += "\n\n";
  markup += block_c;
  markup += "\n\n";
  markup += block_d;
  markup += "\n\n";
  markup += block_e;
  markup += "\n\n";
  markup += block_f;
  markup += "\n\n";
  markup += body;
  return markup;
}

}  // namespace parvel::typst_book

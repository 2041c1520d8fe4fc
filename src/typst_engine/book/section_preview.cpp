/*
 * Renders one section of a book as SVG pages for the preview. build_preview_markup sets the
 * thread's build cells much as a book build does, but takes a fixed page box, keeps notes on their
 * page and writes just the one section. Citations and the index still come from the whole book
 * when its documents are given, so that numbers agree with the export. render_preview passes the
 * markup to the engine, logs the time of each stage and scales the finished pages.
 */
#include "typst_engine/book/section_preview.hpp"

#include <chrono>
#include <cstdio>

#include "book_index/collector.hpp"
#include "compile/book_citations.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/book/book_markup.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/language.hpp"
#include "typst_engine/markup/page_setup.hpp"
#include "typst_engine/markup/print_colours.hpp"
#include "typst_engine/markup/text_styles.hpp"
#include "typst_engine/pages/background.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/pdf_export.hpp"
#include "typst_engine/svg_size.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::typst_book {

namespace tm = typst_markup;
namespace te = typst_engine;
using theme_config::ProjectStyleConfig;
using Clock = std::chrono::steady_clock;

namespace {

// The preview cannot know the book's page count; fore-edge artwork shows the
// strip of a nominal book of this many pages.
constexpr uint32_t kPreviewPageCount = 300;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The page-number format the chapter openers restart with, in the build's digits.
std::string numbering_updates() {
  // Reads the digit cell, so the digit style must be set before the call. The updates work from
  // their place in the layout onwards and therefore have to stand in front of the body.
  const auto digits = static_cast<rtl::DigitStyle>(rtl::digit_style_cell());
  const char* one = "1";
  if (digits == rtl::DigitStyle::ArabicIndic) one = "\u0661";
  if (digits == rtl::DigitStyle::ExtendedArabicIndic) one = "\u06f1";
  return std::string("#_numbering-style.update(\"") + one + "\")\n#_isolated-preview.update(true)\n";
}

// The names a and b give {"a", "b"}, in the set's sorted order; an empty set gives {}.
std::string stems_text(const std::set<std::string>& stems) {
  std::string out = "{";
  bool first = true;
  for (const auto& s : stems) {
    if (!first) out += ", ";
    first = false;
    out += "\"" + s + "\"";
  }
  return out + "}";
}

}  // namespace

tm::PageGeometry preview_geometry(const theme_config::PrintSpecsConfig& specs) {
  // The book's page box for a short book without bleed: the inner margin is
  // raised to the smallest gutter, never to what a thick book needs.
  theme_config::PrintSpecsConfig flat = specs;
  flat.bleed_size_in = 0;
  return tm::page_geometry(flat, 1);
}

std::string build_preview_markup(const PreviewInput& input, te::TypstEngine& citations_engine) {
  // A preview reports nothing: what the last one noted goes.
  tm::typst_tls_clear_warnings();
  const auto& meta = input.meta;
  const CompileDocument& section = input.section;

  // The documents the citations and the index are taken from.
  std::vector<CompileDocument> alone;
  if (!input.book_documents) alone.push_back(section);
  // Refers either to the caller's list or to `alone`. The page context below keeps a pointer to
  // it, so `alone` must live as long as that context.
  const std::vector<CompileDocument>& documents = input.book_documents ? *input.book_documents : alone;
  // With 12 citations in earlier sections the counter starts at 12 instead of 0, and the numbering
  // goes on as in the book. A section on its own starts at 0.
  const uint64_t prior_citations = input.book_documents ? compile::citations_before(documents, section.id) : 0;

  tm::typst_tls_set_citations(
      compile::render_book_citations(documents, input.style, input.citation_sources, &citations_engine));
  tm::typst_tls_set_citation_counter(prior_citations);
  // Only one section is typeset, so the labels of other documents do not exist here, and Typst
  // stops with an error on a link to a missing label.
  tm::typst_tls_set_link_labels({});
  tm::typst_tls_reset_boxed_depth();
  tm::typst_tls_set_note_counter(0);
  tm::typst_tls_clear_endnotes();
  // Notes stand on their page: the preview has no endnotes page.
  tm::typst_tls_set_endnotes_mode(false);
  book_index::build_book_index(documents);
  tm::typst_tls_reset_file_root();

  const auto coloured = tm::print_colour_style(input.style);
  const ProjectStyleConfig& style = coloured ? *coloured : input.style;
  const std::string title_text = meta.title.empty() ? std::string("Untitled") : meta.title;
  // Looks at this section and the title only, even when the whole book is at hand. Right-to-left
  // text elsewhere in the book has no influence on this result.
  rtl::set_rtl_for_language(meta.language, book_has_rtl_text({section}, title_text));
  rtl::set_digit_style_for_language(style.number_digits, meta.language);

  const tm::PageGeometry geometry = preview_geometry(style.print_specs);
  std::filesystem::path images_dir;
  tm::ImageBase image_base = nullptr;
  if (input.images_dir) {
    images_dir = *input.images_dir;
    image_base = &images_dir;
  }

  // An empty author stays empty here, while the book build puts "Unknown Author" in its place.
  std::string head = tm::typst_page_setup(style, meta.author, title_text, geometry.width, geometry.height, geometry.top,
                                          geometry.bottom, geometry.inside, geometry.outside);
  head += tm::typst_page_background(style, image_base, geometry);
  // The bleed is 0 to match preview_geometry, which drops it from the page box as well.
  head += tm::typst_forced_edges(style, image_base, geometry.outside, 0.0f, kPreviewPageCount, true);
  head += "\n#set text(lang: \"" + tm::language_code(meta.language) + "\")\n" + typst_rtl_settings();

  const std::string caps = tm::drop_cap_function(style) + "\n" + "\n#let lead-smallcaps(body) = text(size: " +
                           tm::typst_number(style.small_caps.font_size_em) +
                           "em, tracking: " + tm::typst_number(style.small_caps.letter_spacing_em) +
                           "em, smallcaps(body))\n";
  const std::string raised = tm::raise_cap_function(style);
  const std::string elements = tm::subheading_block_functions(style);

  tm::BookPagesContext book;
  book.author = meta.author;
  book.year = meta.year;
  book.author_photo_path = meta.author_photo_path;
  book.title = title_text;
  book.subtitle = meta.subtitle;
  book.image_base = image_base;
  book.documents = &documents;
  // A single section is shown without the request's option for scenes on new pages.
  book.scenes_on_new_page = false;

  // Switched on just around the page writer. build_book_markup does not reset this cell, so
  // leaving it on would carry preview mode into a later export on the same thread.
  tm::typst_tls_set_preview_mode(true);
  tm::typst_tls_set_doc_title(section.title);
  tm::typst_tls_set_doc_id(section.id);
  // The section counts as the first document, since nothing stands in front of it.
  std::string body = typst_document_with_anchor(section, style, true, book);
  tm::typst_tls_set_doc_title("");
  tm::typst_tls_set_doc_id("");
  tm::typst_tls_set_preview_mode(false);

  // Cleared so that the next build on this thread does not meet this section's citations or index.
  // The direction and digit cells keep their values.
  tm::typst_tls_set_citations(std::nullopt);
  tm::typst_tls_set_citation_counter(0);
  book_index::reset_index_collector();

  std::string markup;
  // The 128 spare bytes hold the numbering updates, at most 63 bytes, and the ten line breaks
  // between the parts.
  markup.reserve(kSmallcapsFallback.size() + head.size() + caps.size() + raised.size() + elements.size() +
                 body.size() + 128);
  markup += kSmallcapsFallback;
  markup += "\n";
  markup += head;
  markup += "\n\n";
  markup += caps;
  markup += "\n\n";
  markup += raised;
  markup += "\n\n";
  markup += elements;
  markup += "\n\n";
  markup += numbering_updates();
  markup += "\n";
  markup += body;
  return markup;
}

Result<std::vector<std::string>> render_preview(const PreviewInput& input, const FontCachePtr& shared_fonts,
                                                te::TypstEngine& engine) {
  const auto started = Clock::now();
  // The debug copy below must be written before the markup is moved into the world. Its result is
  // dropped, so a failed write does not stop the preview.
  std::string markup = build_preview_markup(input, engine);
  (void)te::write_debug_markup(markup, te::DebugCopyKind::Preview);

  const auto view = te::shared_font_view_of(shared_fonts);
  const auto world_started = Clock::now();
  te::BookWorld world =
      te::choose_book_world(std::move(markup), te::style_font_use(input.style), view, input.custom_fonts_dir);
  const auto compile_started = Clock::now();
  // Uses the engine that also rendered the citations, so the caller's choice of engine covers the
  // whole preview.
  auto pages = te::compile_world_svg(std::move(world), engine);
  const auto done = Clock::now();
  // Used when there is no shared font view; the log then shows {}.
  const std::set<std::string> none;
  // Logged before the result is checked, so a failed compile leaves its timings too. The source
  // time includes the debug copy and fetching the font view.
  std::fprintf(stderr, "[preview] source=%s world=%s compile=%s  custom_stems=%s\n",
               te::duration_text(ms_between(started, world_started)).c_str(),
               te::duration_text(ms_between(world_started, compile_started)).c_str(),
               te::duration_text(ms_between(compile_started, done)).c_str(),
               stems_text(view ? view->startup_custom_stems() : none).c_str());
  if (!pages.ok()) return Err(pages.error());
  // The scale is applied to the finished pages, so it cannot change line or page breaks.
  return te::pages_in_pixels(std::move(*pages), input.scale);
}

// For callers without an engine of their own: uses the interactive engine, not the export engine
// that compile_pdf works with.
Result<std::vector<std::string>> render_preview(const PreviewInput& input, const FontCachePtr& shared_fonts) {
  return render_preview(input, shared_fonts, te::interactive_engine());
}

}  // namespace parvel::typst_book

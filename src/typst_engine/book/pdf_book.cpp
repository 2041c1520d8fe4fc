/*
 * Turns a compile request into a PDF file. Both compile functions settle the bleed first, build
 * the markup with build_book_markup and have the engine typeset it. compile_pdf may lay the book
 * out twice and gathers the warnings for the user, while compile_pdf_for_estimate makes one plain
 * pass and returns the page count. install_pdf_writer connects compile_pdf to the compile
 * pipeline.
 */
#include "typst_engine/book/pdf_book.hpp"

#include "compile/print_pdf.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/book/book_markup.hpp"
#include "typst_engine/book/missing_characters.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/pdf_export.hpp"

namespace parvel::typst_book {

namespace te = typst_engine;
using theme_config::ProjectStyleConfig;

namespace {

// Takes the same font sources as the job in compile_pdf, so the first layout breaks its pages with
// the fonts of the final one.
te::BookWorld world_for(std::string markup, const ProjectStyleConfig& style, const FontCachePtr& fonts,
                        const CompileRequest& request) {
  return te::choose_book_world(std::move(markup), te::style_font_use(style), te::shared_font_view_of(fonts),
                               request.custom_fonts_dir);
}

}  // namespace

Result<std::vector<ExportWarning>> compile_pdf(const CompileRequest& request,
                                               const std::vector<CompileDocument>& documents,
                                               const ProjectStyleConfig& given_style, const FontCachePtr& fonts,
                                               uint8_t standard) {
  // Settled before anything else, because the page box, the fore-edge test and the job's bleed
  // must all see the same value. `style` may refer to what `resolved` holds, so that has to stay
  // alive.
  const auto resolved = compile::resolve_print_bleed(given_style, documents);
  const ProjectStyleConfig& style = resolved ? *resolved : given_style;
  // Clears what an earlier compile on this thread left behind, so that it is not reported for this
  // book.
  typst_markup::typst_tls_clear_warnings();

  // Fore-edge artwork is sliced against the page count, which only a first
  // layout knows; without one the book is built without the slices.
  bool has_page_count = false;
  uint32_t page_count = 0;
  if (compile::has_forced_edge_image(style)) {
    std::string first = build_book_markup(request, documents, style, false, 0);
    auto pages = te::compile_world_layout(world_for(std::move(first), style, fonts, request), te::export_engine());
    // A failed first layout does not end the export: the flag stays false and the final
    // typesetting decides whether there is an error. If it gives 320 pages, the second build
    // places the slices for 320.
    if (pages.ok()) {
      has_page_count = true;
      page_count = *pages;
    }
  }

  te::BookPdfJob job;
  job.markup = build_book_markup(request, documents, style, has_page_count, page_count);
  job.style_fonts = te::style_font_use(style);
  job.shared_fonts = te::shared_font_view_of(fonts);
  job.custom_fonts_dir = request.custom_fonts_dir;
  job.standard = standard;
  job.bleed_in = style.print_specs.bleed_size_in;
  // Valid only after build_book_markup, which sets this cell from the language and the text of the
  // book.
  job.rtl = rtl::rtl_language_cell();
  job.output_path = request.output_path;
  PARVEL_CHECK(te::typeset_book_pdf(std::move(job), te::export_engine(), nullptr));

  // Taken only after the typesetting has succeeded; on an error the function has already returned
  // and the next compile clears the list.
  std::vector<ExportWarning> warnings = typst_markup::typst_tls_take_warnings();
  // Without fonts at all there is nothing to tell one character from another.
  if (auto set = te::book_font_set(te::style_font_use(style), te::shared_font_view_of(fonts), request.custom_fonts_dir)) {
    if (auto covered = te::font_set_coverage(*set); !covered->empty())
      for (auto& w : missing_character_warnings(documents, request.metadata, *covered)) warnings.push_back(std::move(w));
  }
  if (auto w = compile::forced_edge_warning(style)) warnings.push_back(std::move(*w));
  for (auto& w : compile::document_order_warnings(style, documents)) warnings.push_back(std::move(w));
  return warnings;
}

Result<uint32_t> compile_pdf_for_estimate(const CompileRequest& request,
                                          const std::vector<CompileDocument>& documents,
                                          const ProjectStyleConfig& given_style, const FontCachePtr& fonts) {
  // Warnings noted during this run are not handed to the caller, who gets only the page count or
  // an error.
  typst_markup::typst_tls_clear_warnings();
  const auto resolved = compile::resolve_print_bleed(given_style, documents);
  const ProjectStyleConfig& style = resolved ? *resolved : given_style;
  std::string markup = build_book_markup(request, documents, style, false, 0);
  PARVEL_TRY(te::PdfRun run, te::run_typst_compile_catching_panics(world_for(std::move(markup), style, fonts, request),
                                                                    te::export_engine()));
  if (auto st = te::write_pdf_file(request.output_path, run.pdf); !st.ok()) {
    return Err("Failed to write PDF: " + st.error());
  }
  return run.pages;
}

// Has to run before the pipeline is asked for a PDF. The flag for PDF/A becomes standard code 1;
// otherwise the code for no standard is passed.
void install_pdf_writer() {
  compile::compile_writers().pdf = [](const CompileRequest& request, const std::vector<CompileDocument>& documents,
                                      const ProjectStyleConfig& style, const FontCachePtr& fonts, bool pdfa) {
    return compile_pdf(request, documents, style, fonts, pdfa ? uint8_t{1} : te::kNoPdfStandard);
  };
}

}  // namespace parvel::typst_book

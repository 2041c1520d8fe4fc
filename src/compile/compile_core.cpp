/*
 * Turns one compile request into an output file by running fixed stages over a single document
 * list: collect the documents, settle the references page, repair and screen pictures, flatten
 * deep nesting, then call the writer for the format. The stages change the list in place, so each
 * sees what the earlier ones left and their order matters. Warnings gather in one vector that
 * reaches the caller only on success; an error from any stage that can fail is returned in its
 * place.
 */
#include "compile/compile_core.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "compile/doc_helpers.hpp"
#include "compile/docx_manuscript.hpp"
#include "compile/deep_nesting.hpp"
#include "compile/image_repair.hpp"
#include "compile/picture_screen.hpp"
#include "compile/preflight.hpp"
#include "db/collections_compile.hpp"
#include "db/style_store.hpp"
#include "fonts/style_fonts.hpp"
#include "platform/app_log.hpp"
#include "platform/clock.hpp"
#include "tiptap/walkers.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::compile {
namespace {

using Clock = std::chrono::steady_clock;

std::string elapsed_since(Clock::time_point t) {
  return duration_debug_text(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t));
}

std::string not_available(std::string_view what) {
  return std::string(what) + " export is not available in this build.";
}

}  // namespace

// The table is built on the first call with the DOCX writer and the references heading filled in;
// the e-book and PDF slots stay empty until they are assigned through the returned reference.
// Every caller gets the same table, so an assignment holds for later compiles too.
CompileWriters& compile_writers() {
  static CompileWriters writers = [] {
    CompileWriters w;
    w.docx = write_manuscript_docx;
    w.references_heading = book_references_heading;
    return w;
  }();
  return writers;
}

std::string duration_debug_text(std::chrono::nanoseconds d) {
  // Like "1.234567ms": the largest unit in which the value is at least 1,
  // with up to nine decimals and no trailing zeros.
  const int64_t ns = d.count();
  struct Unit {
    int64_t size;
    const char* name;
  };
  const Unit units[] = {{1000000000, "s"}, {1000000, "ms"}, {1000, "\u00b5s"}, {1, "ns"}};
  for (const Unit& u : units) {
    // The last row takes whatever is left, so a zero duration gives "0ns" from here.
    if (ns >= u.size || u.size == 1) {
      std::string text = std::to_string(ns / u.size);
      int64_t frac = ns % u.size;
      if (frac != 0) {
        std::string f = std::to_string(frac);
        const size_t digits = std::to_string(u.size).size() - 1;
        // The leading zeros keep the place value: 1050000 ns is 1 ms with a remainder of 50000,
        // which is padded to 050000 and trimmed to give "1.05ms".
        f.insert(0, digits - f.size(), '0');
        while (!f.empty() && f.back() == '0') f.pop_back();
        text += "." + f;
      }
      return text + u.name;
    }
  }
  return "0ns";
}

// The request is taken by value because a blank year is filled in below; the caller's own request
// keeps its blank.
Result<std::vector<ExportWarning>> compile_core(CompileRequest request, db::Connection& conn,
                                                const FontCachePtr& fonts) {
  const auto start = Clock::now();
  const CompileWriters& writers = compile_writers();

  // The book style: the request's own, else the stored one, else the default.
  theme_config::ProjectStyleConfig style;
  if (request.theme_config) {
    style = *request.theme_config;
  } else if (auto stored = db::load_project_style(conn); stored.ok()) {
    style = std::move(*stored);
  } else {
    style = theme_config::default_project_style();
  }

  // A book given no year is this year's: the e-book's date and the year of
  // the copyright line in every format.
  if (request.metadata.year.find_first_not_of(" \t\r\n") == std::string::npos)
    request.metadata.year = platform::local_time_now("%Y");

  const auto walk_start = Clock::now();
  std::vector<CompileDocument> docs;
  // No list at all means the whole draft, while an empty list is a selection with nothing ticked
  // and ends in an error.
  if (!request.include_ids) {
    PARVEL_TRY(docs, collect_compile_documents(conn));
  } else if (request.include_ids->empty()) {
    return Err(std::string(kNothingTickedError));
  } else {
    IdSet ticked(request.include_ids->begin(), request.include_ids->end());
    PARVEL_TRY(docs, collect_included_documents(conn, ticked));
  }
  write_app_log("compile", "timing: walk_draft " + elapsed_since(walk_start) + " (" + std::to_string(docs.size()) +
                               " sections)");

  // Done before the references heading, the warnings and the writers read the contents, so that
  // they all work from the same prepared text.
  if (request.options.omit_struck_text) prepare_compile_document_contents(docs, conn.count_footnotes());

  std::optional<std::string> heading;
  if (writers.references_heading) heading = writers.references_heading(docs, style, request.citation_sources);

  // The references page: the first "references" document takes the heading,
  // the others go; without a heading they all go. With none in the book, a
  // heading adds a page of its own.
  const bool has_references = std::any_of(docs.begin(), docs.end(),
                                          [](const CompileDocument& d) { return d.doc_type == "references"; });
  if (!docs.empty() && has_references) {
    bool applied = false;
    tiptap::retitle_or_drop_references_items(
        docs, heading, applied, [](const CompileDocument& d) { return d.doc_type == "references"; },
        [](CompileDocument& d, const std::string& t) { d.title = t; });
  } else if (heading) {
    // The added page goes to the end of the list and holds one empty paragraph; its doc_type is
    // what marks it as the references page.
    CompileDocument refs;
    refs.id = "references-auto";
    refs.title = *heading;
    refs.content = R"({"type":"doc","content":[{"type":"paragraph"}]})";
    refs.doc_type = "references";
    refs.kind = CompileItemKind::BackMatter;
    refs.is_back_matter = true;
    refs.show_heading = true;
    docs.push_back(std::move(refs));
  }
  // Checked only now because the step above can change the count. A draft whose one document was a
  // references page without a heading is empty here, while an empty draft with a heading has
  // gained a page and passes.
  if (docs.empty()) return Err(std::string(kEmptyDraftError));

  std::vector<ExportWarning> warnings;
  if (style.citations.enabled) {
    std::unordered_set<std::string> known;
    for (const auto& s : request.citation_sources) known.insert(s.id);
    warnings = db::collect_citation_warnings(docs, [&](const CompileDocument& d) { return collect_cited_source_ids(d, known); });
  }

  if (request.project_images_dir) {
    const std::filesystem::path assets = std::filesystem::path(*request.project_images_dir) / ".parvel-assets";
    std::error_code ec;
    std::filesystem::create_directories(assets, ec);
    // A folder that cannot be created only skips the repair of web pictures; the check of the
    // pictures below still runs and the compile goes on.
    if (!ec) {
      const auto t = Clock::now();
      auto repaired = repair_external_images(docs, assets, conn);
      warnings.insert(warnings.end(), std::make_move_iterator(repaired.begin()),
                      std::make_move_iterator(repaired.end()));
      write_app_log("compile", "timing: repair_external_images " + elapsed_since(t));
    }
  }

  // After the web pictures are fetched, so that they are checked too.
  if (request.project_images_dir) {
    auto left_out = leave_out_unusable_pictures(docs, std::filesystem::path(*request.project_images_dir));
    warnings.insert(warnings.end(), std::make_move_iterator(left_out.begin()), std::make_move_iterator(left_out.end()));
  }
  {
    // PDF and PDF/A share one nesting limit, EPUB and DOCX the other. Flattening follows the
    // picture steps, so the writer receives documents that have been through both.
    const bool print = request.format == ExportFormat::Pdf || request.format == ExportFormat::Pdfa;
    auto flattened = flatten_deep_documents(docs, print ? kMaxPrintedNesting : kMaxWrittenNesting);
    warnings.insert(warnings.end(), std::make_move_iterator(flattened.begin()),
                    std::make_move_iterator(flattened.end()));
  }
  for (auto& w : placeholder_warnings(docs, style.book_metadata)) warnings.push_back(std::move(w));

  std::vector<std::string> font_lines = fonts::missing_font_variant_warnings(style.body_font);
  if (auto h = theme_config::header_font_body(style.header_font)) {
    auto more = fonts::missing_font_variant_warnings(*h);
    font_lines.insert(font_lines.end(), more.begin(), more.end());
  }
  // The font lines go to stderr and the app log only; they are not added to the warnings the
  // caller gets.
  for (const auto& line : font_lines) {
    std::fprintf(stderr, "[compile] %s\n", line.c_str());
    write_app_log("compile", line);
  }

  const auto render_start = Clock::now();
  std::vector<ExportWarning> writer_warnings;
  // The e-book and manuscript writers leave theirs (links they could not
  // write) in the build's cell.
  typst_markup::typst_tls_clear_warnings();
  switch (request.format) {
    case ExportFormat::Epub: {
      if (!writers.epub) return Err(not_available("EPUB"));
      PARVEL_CHECK(writers.epub(request, docs, style, fonts));
      // The cell was cleared just before the switch, so warnings left by an earlier build are not
      // reported as this one's.
      writer_warnings = typst_markup::typst_tls_take_warnings();
      break;
    }
    case ExportFormat::Pdf:
    case ExportFormat::Pdfa: {
      if (!writers.pdf) return Err(not_available(request.format == ExportFormat::Pdf ? "PDF" : "PDF/A"));
      // The PDF writer hands back its warnings as its result, so the build's cell is not read on
      // this path.
      PARVEL_TRY(writer_warnings, writers.pdf(request, docs, style, fonts, request.format == ExportFormat::Pdfa));
      break;
    }
    case ExportFormat::Docx: {
      if (!writers.docx) return Err(not_available("DOCX"));
      PARVEL_CHECK(writers.docx(request, docs, style, conn));
      writer_warnings = typst_markup::typst_tls_take_warnings();
      break;
    }
  }
  write_app_log("compile", "timing: " + std::string(export_format_debug_name(request.format)) + " render " +
                               elapsed_since(render_start) + " \u2014 total " + elapsed_since(start));
  // The writer's warnings come last, after those on citations, pictures, nesting and placeholders,
  // whatever the format.
  warnings.insert(warnings.end(), std::make_move_iterator(writer_warnings.begin()),
                  std::make_move_iterator(writer_warnings.end()));
  return warnings;
}

}  // namespace parvel::compile

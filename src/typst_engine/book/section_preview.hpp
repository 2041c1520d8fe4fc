// One compile document typeset on its own as printed pages, for the preview
// beside the editor: the book's preamble pieces, the document alone (its
// citations and chapter number continuing the book's), on pages of the trim
// size without bleed, rendered as one SVG image per page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compile/compile_core.hpp"
#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/pages/geometry.hpp"

namespace parvel::typst_engine {
class TypstEngine;
}

namespace parvel::typst_book {

using compile::CompileDocument;
using compile::FontCachePtr;

struct PreviewInput {
  CompileDocument section;
  theme_config::ProjectStyleConfig style;
  shared::CompileMeta meta;
  // The project folder that image paths resolve against (page background too).
  std::optional<std::string> images_dir;
  // The display scale of the window; below 1 counts as 1.
  float scale = 1.0f;
  std::optional<std::string> custom_fonts_dir;
  // The whole book in export order, when the caller has it: citation numbers
  // and the index then come from the book.
  const std::vector<CompileDocument>* book_documents = nullptr;
  std::vector<shared::CitationSource> citation_sources;
};

// The preview's page box: the trim size without bleed, the style's margins,
// the inner one raised to at least 0.375 in except on US Letter and A4.
typst_markup::PageGeometry preview_geometry(const theme_config::PrintSpecsConfig& specs);

// The markup of the preview. Sets up the thread's build cells (citations
// rendered by `citations_engine`, numbered from those before the section;
// notes as footnotes; the index; the direction) and resets them afterwards,
// as the typeset book does.
std::string build_preview_markup(const PreviewInput& input, typst_engine::TypstEngine& citations_engine);

// The SVG pages of the section, in pixels at the scale. Keeps a private debug
// copy of the markup and prints the timing line "[preview] source=... world=...
// compile=...  custom_stems=..." on standard error. Errors: "Typst layout
// panic during preview render." when the engine dies, or the compile errors
// joined with "; ".
Result<std::vector<std::string>> render_preview(const PreviewInput& input, const FontCachePtr& shared_fonts,
                                                typst_engine::TypstEngine& engine);
// The same on the interactive engine.
Result<std::vector<std::string>> render_preview(const PreviewInput& input, const FontCachePtr& shared_fonts);

}  // namespace parvel::typst_book

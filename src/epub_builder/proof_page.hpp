// The section proof: one binder item as one self-contained HTML page, set as
// the e-book shows it (the same section writers, style sheet and build
// state), with the sheet in a style element and fonts and pictures inlined
// as data URLs, for the application's own web view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::fonts {
class SharedFontCache;
}
namespace parvel::typst_engine {
class TypstEngine;
}

namespace parvel::epub_builder {

// What the pages of one proof share when they are built one after another
// with the same inputs: the rendered citations, the citation numbers before
// each document, the index (built once on the thread) and the finished
// sheet. Filled by the first page.
struct ProofPageCache {
  bool ready = false;
  std::optional<typst_markup::RenderedCitations> citations;
  std::unordered_map<std::string, uint64_t> citations_before;
  uint64_t all_citations = 0;
  // By right-to-left layout and digit style.
  std::map<std::pair<bool, uint8_t>, std::string> sheets;
};

struct ProofPageInput {
  const compile::CompileDocument* section = nullptr;
  const theme_config::ProjectStyleConfig* style = nullptr;
  // Folder the picture references of the body are inlined from.
  std::string body_images_dir;
  // The project's picture folder: heading, part, full-page and cover
  // pictures, the author photo.
  std::string images_dir;
  shared::CompileMeta meta;
  std::shared_ptr<fonts::SharedFontCache> fonts;
  // Without it no custom font is inlined.
  std::optional<std::string> custom_fonts_dir;
  // The whole book in export order (citations, index, contents).
  const std::vector<compile::CompileDocument>* all_documents = nullptr;
  std::vector<shared::CitationSource> citation_sources;
  // Runs the citation formatter; none uses the export engine.
  typst_engine::TypstEngine* citations_engine = nullptr;
  // Shared by the pages of one proof; none builds everything for the page.
  ProofPageCache* cache = nullptr;
  // The page's body alone will be used (a page after the first of a joined
  // proof): its style element is left empty.
  bool body_only = false;
};

// The page of the section, chosen by its kind. Never fails: what cannot be
// read gives a placeholder or is left out.
std::string build_html_proof_page(const ProofPageInput& input);

// The page for display: soft hyphens in its headings by the book language,
// and dir="rtl" class="se-rtl" on the html element of a right-to-left book.
std::string build_preview_html_document(const ProofPageInput& input);

}  // namespace parvel::epub_builder

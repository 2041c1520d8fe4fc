/*
 * Walks the documents in list order, gathers their citation references into one flat list and has
 * the bibliography rendered from it, so a citation's number depends on its place in the whole
 * book. Counting the references ahead of one document uses the same parsing and collecting as the
 * rendering, which keeps the two numberings in step. A style that cannot be rendered ends in a log
 * line and no citations, not in a failed build.
 */
#include "compile/book_citations.hpp"

#include <algorithm>

#include "citations/render.hpp"
#include "platform/app_log.hpp"
#include "tiptap/model.hpp"

namespace parvel::compile {

std::optional<typst_markup::RenderedCitations> render_book_citations(
    const std::vector<CompileDocument>& docs, const theme_config::ProjectStyleConfig& style,
    const std::vector<shared::CitationSource>& sources, typst_engine::TypstEngine* engine) {
  if (sources.empty() || !style.citations.enabled) return std::nullopt;
  std::vector<citations::CitationReference> refs;
  std::vector<uint64_t> starts;
  starts.reserve(docs.size());
  for (const auto& d : docs) {
    // Taken before the document's own references are added: documents with 2, 0 and 1 citations
    // get the starts 0, 2 and 2.
    starts.push_back(refs.size());
    const tiptap::TiptapDoc parsed = tiptap::parse_doc_json(d.content);
    for (const auto& node : parsed.content) citations::collect_citation_refs(node, refs);
  }
  // A book that cites nothing still gets a bibliography when some source asks to be listed
  // uncited.
  if (refs.empty() && std::none_of(sources.begin(), sources.end(),
                                   [](const shared::CitationSource& s) { return s.include_uncited; }))
    return std::nullopt;
  auto rendered = citations::render_bibliography(refs, sources, style.citations, engine);
  if (!rendered.ok()) {
    write_app_log("citations", "falling back to no citations \u2014 " + rendered.error());
    return std::nullopt;
  }
  rendered->document_starts = std::move(starts);
  return std::move(*rendered);
}

uint64_t citations_before(const std::vector<CompileDocument>& docs, std::string_view id) {
  std::vector<citations::CitationReference> refs;
  for (const auto& d : docs) {
    if (d.id == id) break;
    const tiptap::TiptapDoc parsed = tiptap::parse_doc_json(d.content);
    for (const auto& node : parsed.content) citations::collect_citation_refs(node, refs);
  }
  return refs.size();
}

std::optional<std::string> book_references_heading(const std::vector<CompileDocument>& docs,
                                                   const theme_config::ProjectStyleConfig& style,
                                                   const std::vector<shared::CitationSource>& sources) {
  auto rendered = render_book_citations(docs, style, sources);
  if (!rendered || rendered->entries.empty()) return std::nullopt;
  return std::move(rendered->title);
}

}  // namespace parvel::compile

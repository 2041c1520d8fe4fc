/*
 * Finds citations by a recursive walk over document nodes and counts them per source across the
 * project. `count_citation_usage` loads and parses the documents, runs `collect_citation_refs` on
 * each top-level node and tallies the source ids.
 */
#include "citations/usage.hpp"

#include "db/documents.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::citations {

namespace {

std::string nonempty_string_attr(const tiptap::TiptapNode& node, std::string_view key) {
  const json::Value* v = node.attr(key);
  if (!v || !v->is_string()) return {};
  return v->as_string();
}

}  // namespace

void collect_citation_refs(const tiptap::TiptapNode& node, std::vector<CitationReference>& out) {
  if (node.type == "citationRef") {
    // This test comes first because the source id is dereferenced without a further check.
    if (tiptap::takes_citation_index(node))
      out.push_back({*tiptap::citation_source_id(node), nonempty_string_attr(node, "locator")});
    return;
  }
  // A note's citations come where its reference stands, as the writers meet them.
  if (node.type == "footnoteRef") {
    for (const auto& child : tiptap::footnote_body(node).content) collect_citation_refs(child, out);
    return;
  }
  for (const auto& child : node.content) collect_citation_refs(child, out);
}

Result<std::map<std::string, uint32_t>> count_citation_usage(db::Connection& conn) {
  auto docs = db::load_all_documents(conn);
  if (!docs.ok()) return Err(docs.error());
  std::optional<std::string> trash;
  // If the system folders can't be had, the count goes on with no document left out as trash; only
  // a failed document load is an error.
  if (auto ids = db::ensure_system_folders(conn); ids.ok()) trash = ids->trash;
  std::map<std::string, uint32_t> counts;
  std::vector<CitationReference> refs;
  for (const auto& doc : *docs) {
    if (trash && doc.parent_id == trash) continue;
    if (tiptap::uni::trim(doc.content).empty()) continue;
    tiptap::TiptapDoc parsed = tiptap::parse_doc_json(doc.content);
    refs.clear();
    for (const auto& node : parsed.content) collect_citation_refs(node, refs);
    // Repeats count: a source cited twice in one document adds 2.
    for (const auto& r : refs) ++counts[r.source_id];
  }
  return counts;
}

}  // namespace parvel::citations

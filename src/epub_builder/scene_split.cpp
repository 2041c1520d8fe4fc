/*
 * Cuts body documents at their top-level scene breaks, so that each scene becomes a section of its
 * own. A document is parsed, its nodes are dealt out into pieces, and each piece is written back
 * as document JSON in a copy of its source. As the sections are appended, their numbers and node
 * offsets are recorded, so a place in the source can be found in the new list.
 */
#include "epub_builder/scene_split.hpp"

#include <utility>

#include "epub_builder/pages.hpp"
#include "epub_builder/text_helpers.hpp"
#include "json/value.hpp"
#include "tiptap/model.hpp"

namespace parvel::epub_builder {

using compile::CompileDocument;

namespace {

bool is_scene_break(const json::Value& node) {
  if (!node.is_object()) return false;
  const json::Value* type = node.as_object().find("type");
  return type && type->is_string() && (type->as_string() == "sceneBreak" || type->as_string() == "horizontalRule");
}

// The top-level nodes of a document that is to be cut, or none.
const json::Array* cuttable_content(const json::Value& root) {
  // The result points into root, so the parsed value has to outlive the walk over the nodes. Null
  // stands both for a root without a content array and for one without a break.
  if (!root.is_object()) return nullptr;
  const json::Value* content = root.as_object().find("content");
  if (!content || !content->is_array()) return nullptr;
  for (const json::Value& n : content->as_array())
    if (is_scene_break(n)) return &content->as_array();
  return nullptr;
}

}  // namespace

SplitDocuments split_documents_at_scene_breaks(const std::vector<CompileDocument>& docs, bool scenes_on_new_page) {
  SplitDocuments out;
  for (const CompileDocument& doc : docs) {
    const uint32_t count = static_cast<uint32_t>(out.documents.size());
    std::optional<json::Value> parsed;
    if (scenes_on_new_page && !doc.is_front_matter && !doc.is_back_matter) {
      if (auto v = json::parse(doc.content); v.ok()) parsed = std::move(*v);
    }
    const json::Array* content = parsed ? cuttable_content(*parsed) : nullptr;
    // Content that does not parse ends here too and is kept whole under the next number.
    if (!content) {
      out.document_map[doc.id] = count + 1;
      out.node_offsets.push_back(0);
      out.documents.push_back(copy_compile_document(doc));
      continue;
    }

    // (offset, nodes) of each piece; a break starts the next piece at the
    // position after it.
    std::vector<std::pair<uint64_t, std::vector<json::Value>>> pieces(1);
    uint64_t p = 0;
    for (const json::Value& node : *content) {
      // Breaks are counted as well, so an offset is a position in the source: paragraph, break,
      // paragraph gives pieces that start at 0 and 2.
      ++p;
      if (is_scene_break(node)) {
        pieces.emplace_back(p, std::vector<json::Value>{});
      } else {
        pieces.back().second.push_back(node);
      }
    }
    std::vector<std::pair<std::string, std::vector<json::Value>>> lists;
    lists.reserve(pieces.size());
    for (auto& piece : pieces) lists.emplace_back(std::string(), std::move(piece.second));
    const auto texts = nodes_to_doc_json_strings(lists);

    for (size_t i = 0; i < pieces.size(); ++i) {
      const uint32_t section = static_cast<uint32_t>(out.documents.size()) + 1;
      const uint64_t offset = pieces[i].first;
      CompileDocument piece = copy_compile_document(doc);
      piece.content = texts[i].second;
      if (i == 0) {
        out.document_map[doc.id] = section;
      } else {
        // A later piece goes on with its chapter: the chapter's opening
        // (sink, picture, heading) stands on the first piece's page alone.
        piece.chapter_number.reset();
        piece.starts_chapter = false;
        piece.show_heading = false;
      }
      // The node lists were moved out above, so the nodes are counted in the written piece. At
      // offset 2 its first node is entered as "#h-3"; the break, node 2, gets no entry.
      const size_t nodes = tiptap::parse_doc_json(piece.content).content.size();
      for (size_t j = 0; j < nodes; ++j)
        out.anchor_map[doc.id + "#h-" + std::to_string(offset + 1 + j)] = section;
      out.node_offsets.push_back(offset);
      out.documents.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace parvel::epub_builder

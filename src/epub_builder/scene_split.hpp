// Scenes on pages of their own: body documents cut at their scene breaks
// before the sections are written, with the maps that find a document, or a
// heading inside one, among the new sections again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "compile/compile_document.hpp"

namespace parvel::epub_builder {

struct SplitDocuments {
  std::vector<compile::CompileDocument> documents;
  // Per new document: the 0-based position in its source content of its
  // first node (0 for a document left whole). The section's heading ids
  // count on from it, so they match the source document's.
  std::vector<uint64_t> node_offsets;
  // Source document id to the section number (from 1) of its first piece.
  std::map<std::string, uint32_t> document_map;
  // "{id}#h-{n}" to the section number of the piece holding top-level node
  // n (from 1); only for documents that were cut.
  std::map<std::string, uint32_t> anchor_map;
};

// A scene break is a top-level "sceneBreak" or "horizontalRule" node. With
// the flag on, every document that is neither front nor back matter and
// holds one is cut there: the break goes into no piece; later pieces lose
// the chapter number and the chapter-start mark. Empty pieces stay.
SplitDocuments split_documents_at_scene_breaks(const std::vector<compile::CompileDocument>& docs,
                                               bool scenes_on_new_page);

}  // namespace parvel::epub_builder

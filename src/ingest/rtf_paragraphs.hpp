// One imported RTF text as an editor document: each paragraph becomes a plain
// paragraph, a heading, a subheading, an attribution, a scene break, a list
// item, a picture or a paragraph of a grouped block (verse, block quote,
// inset, written note, conversation), decided by the paragraph-style tag at
// its start (with the project's style list), the bracketed block markers of
// the program's own text exports, or its plain-text shape.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ingest/rtf_reader.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

// Reads the RTF and builds the document. `style_kinds[N]` is the block kind
// of paragraph style N; `linked_images` maps an item id to the bytes an
// image-link placeholder names. Never fails.
std::pair<tiptap::TiptapDoc, std::vector<RtfComment>> rtf_to_doc(
    std::string_view rtf, const std::vector<std::string>& style_kinds,
    const std::unordered_map<std::string, std::string>& linked_images, const ImageImportTarget* images,
    RtfCommentSource* comments);

// The block kind a project's paragraph style name gives ("Heading 1" gives
// "h1", "Block Quote" "blockquote", ...); "paragraph" for any other name.
const char* style_name_to_block_kind(std::string_view name);

}  // namespace parvel::ingest

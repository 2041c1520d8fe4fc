// A document's nodes as the XHTML body of an EPUB or proof page.
//
// One writer per node, recursive, with the book style and the thread's build
// state (notes, citations, index, links, direction). All writing of a build
// happens on one thread in document order: note numbers, citation ordinals
// and index anchors follow that order.
#pragma once

#include <string>
#include <utility>

#include "rtl/direction.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"

namespace parvel::epub_builder {

// The XHTML of one node. `first_paragraph` is true while the next paragraph
// written opens the document (the writer clears it then); `nested` writes
// that paragraph plainly (no drop cap or lead-in).
std::string write_node_xhtml(const tiptap::TiptapNode& node, const theme_config::ProjectStyleConfig& style,
                             bool& first_paragraph, bool nested);

// The node's XHTML and the direction its first tag must carry in a
// right-to-left layout (Neutral: none); blocks of another direction than
// their surroundings are written with that direction as the enclosing one.
std::pair<std::string, rtl::TextDirection> write_block_with_direction(const tiptap::TiptapNode& node,
                                                                      const theme_config::ProjectStyleConfig& style,
                                                                      bool& first_paragraph, bool nested);

// The node's children, each with its direction on its first tag.
std::string write_children_xhtml(const tiptap::TiptapNode& node, const theme_config::ProjectStyleConfig& style,
                                 bool& first_paragraph, bool nested);

// Escaped text wrapped in the elements of its marks, the first innermost.
std::string apply_marks_xhtml(std::string text, const std::vector<tiptap::TiptapMark>& marks);

// One chat message as a bubble, with its speaker's name when it has one.
std::string write_conversation_message(const tiptap::TiptapNode& node, const theme_config::ProjectStyleConfig& style);

// The body of one document: every top-level node in order, heading ids from
// the build's heading base, and blank lines after a drop-cap paragraph too
// short for its capital.
std::string write_document_body(const tiptap::TiptapDoc& doc, const theme_config::ProjectStyleConfig& style,
                                bool first_paragraph, bool nested);

// ` id="h-N"` of the heading id waiting for the next heading (and no longer
// waiting), or empty.
std::string pending_heading_id_attr();

// An image's caption document as XHTML (nested, no first paragraph).
std::string image_caption_xhtml(const tiptap::TiptapNode& image, const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::epub_builder

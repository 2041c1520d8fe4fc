// Plain-text and Markdown renderings of a document tree.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tiptap/model.hpp"

namespace parvel::tiptap {

// Whether a node type is one of the block types of the plain-text rule.
bool is_plain_block_type(std::string_view type);
// Whether a node type is a quote (a block quote, an inset, a written note):
// a container that holds blocks of every kind.
bool is_block_quote_type(std::string_view type);

// The image's caption has visible text.
bool image_has_caption(const TiptapNode& image);

// Blocks one blank line apart, trailing white space trimmed.
std::string nodes_to_plain_text(const std::vector<TiptapNode>& nodes);

// Markdown of a node's children as running text (the node's own text is not
// part of it).
std::string inline_markdown(const TiptapNode& node);

// The document as Markdown. Outside doc_to_markdown_with_notes, footnotes are
// dropped.
std::string doc_to_export_text(const TiptapDoc& doc);

// The document as Markdown with its footnotes numbered from base + 1 and
// defined at the end; returns the text and the number of notes found. The
// document's title is a heading of level title_depth ("#" for 1): its
// subheadings are written one and two levels below it.
std::pair<std::string, uint64_t> doc_to_markdown_with_notes(const TiptapDoc& doc, uint64_t base,
                                                             unsigned title_depth = 1);

}  // namespace parvel::tiptap

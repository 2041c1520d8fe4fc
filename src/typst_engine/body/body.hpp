// The top-level flow of a document body: the opening paragraph of a chapter
// (drop cap, raised cap or small-caps lead-in), flush paragraphs after scene
// breaks and headings, and the heading labels of the outline.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/blocks.hpp"

namespace parvel::typst_markup {

// The word tokens of one paragraph handed to the drop cap after the opening one.
using NextParagraph = std::vector<std::string>;

// chapter_start with nested false gives the opening treatment; breaks_as_pages
// turns scene breaks into page breaks.
std::string typst_body(std::span<const tiptap::TiptapNode> nodes, const theme_config::ProjectStyleConfig& style,
                       bool chapter_start, bool nested, ImageBase image_base, bool breaks_as_pages);
std::string typst_first_paragraph(const tiptap::TiptapNode& paragraph, const std::vector<NextParagraph>& next,
                                  const theme_config::ProjectStyleConfig& style, bool nested, ImageBase image_base);
std::string typst_drop_cap_paragraph(const tiptap::TiptapNode& paragraph, const std::vector<NextParagraph>& next,
                                     const theme_config::ProjectStyleConfig& style, ImageBase image_base);
// One "#text(\"word \")" per space-ended piece, with the marks applied.
std::vector<std::string> word_tokens(std::string_view text, const std::vector<tiptap::TiptapMark>& marks);
// Wraps the tokens of the first word_count words (at least one) in
// "#lead-smallcaps[...]".
void wrap_small_caps_lead(std::vector<std::string>& tokens, unsigned word_count);
// Runs of non-white-space in the nodes' own texts.
size_t count_text_words(std::span<const tiptap::TiptapNode> nodes);
// A paragraph with a child other than a hard break, not right-aligned or centred.
bool is_drop_cap_candidate(const tiptap::TiptapNode& node);

}  // namespace parvel::typst_markup

// Footnote and citation references and scene breaks in Typst markup: notes
// become footnotes or numbered endnote references, citations their rendered
// text (or notes under a note style), scene breaks vertical space with an
// ornament, a glyph or a small image.
#pragma once

#include <string>
#include <string_view>

#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/blocks.hpp"

namespace parvel::typst_markup {

// A nested document (a note body or a caption) as one run of inline markup,
// its blocks joined with a space. Citations inside it take no citation number.
std::string typst_inline_doc(std::string_view doc_json, const theme_config::ProjectStyleConfig& style,
                             ImageBase image_base);
// "#footnote[...]", or an endnote reference that collects the body.
std::string typst_note(std::string body, theme_config::NoteStyle style);
std::string typst_scene_break(const theme_config::ProjectStyleConfig& style, ImageBase image_base);

// The "footnoteRef" and "citationRef" rules of the block writer.
std::string typst_footnote_ref(const tiptap::TiptapNode& node, const BlockContext& ctx);
std::string typst_citation_ref(const tiptap::TiptapNode& node, const BlockContext& ctx);

}  // namespace parvel::typst_markup

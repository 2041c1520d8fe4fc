// Inline content of the DOCX manuscript: runs with their marks, links,
// comment ranges, footnotes, citations and index fields.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "compile/docx_package.hpp"
#include "tiptap/model.hpp"

namespace parvel::compile {

// One project comment prepared for the file.
struct DocxComment {
  uint32_t number = 0;
  std::string para_id;
  std::string text;
  std::string author;
  std::string date;
};

// commentId of a comment mark → its comments, in list order.
using DocxCommentMap = std::map<std::string, std::vector<DocxComment>, std::less<>>;

struct DocxInlineItem {
  enum class Kind : uint8_t { Run, CommentStart, CommentEnd, NoteReference, Hyperlink, BookmarkStart, BookmarkEnd };
  Kind kind = Kind::Run;
  docx::Run run;             // Run, Hyperlink
  std::string target;        // Hyperlink
  DocxComment comment;       // CommentStart
  uint32_t number = 0;       // CommentEnd: comment number; NoteReference: footnote id; bookmarks: id
  std::string name;          // BookmarkStart
};

struct OpenCommentRange {
  std::optional<std::string> comment_id;
  std::vector<uint32_t> numbers;
};

// Per-call settings: the document being built, font and size (half-points).
struct DocxInlineContext {
  docx::Document& doc;
  std::string font = "Times New Roman";
  uint32_t size = 24;
  // The paragraphs of a picture (the figure and its caption); none when it
  // cannot be placed. Without it, pictures in lists and notes are left out.
  std::function<std::vector<docx::Paragraph>(const tiptap::TiptapNode&)> figure = {};
  // The paragraphs of a note's blocks, each in its own kind (lists, quotes,
  // code); without it, one plain paragraph per block (docx_append_nodes).
  std::function<std::vector<docx::Paragraph>(const std::vector<tiptap::TiptapNode>&)> blocks = {};
};

// The pictures of a block, in reading order: the block itself when it is
// one, else those anywhere inside it.
std::vector<const tiptap::TiptapNode*> docx_pictures_in(const tiptap::TiptapNode& node);
// Appends the figure paragraphs of every picture inside the block.
void docx_append_figures(DocxInlineContext& ctx, const tiptap::TiptapNode& node, std::vector<docx::Paragraph>& out);

std::vector<DocxInlineItem> docx_inline_items_for_node(DocxInlineContext& ctx, const tiptap::TiptapNode& node,
                                                       const DocxCommentMap& comments);
void docx_inline_walk(DocxInlineContext& ctx, const tiptap::TiptapNode& node, const DocxCommentMap& comments,
                      std::vector<DocxInlineItem>& items, OpenCommentRange& open, const std::set<uint32_t>& skip);
// The CommentEnd items of an open range, the last listed first; the range is closed.
void docx_close_comment_range(OpenCommentRange& open, std::vector<DocxInlineItem>& items);
// A new footnote holding the paragraphs of the note body stored as document
// JSON (an empty note when it is not); gives its id.
uint32_t docx_add_footnote(DocxInlineContext& ctx, std::string_view note_json);
// The body of footnote `id` from its stored JSON.
void docx_fill_footnote(DocxInlineContext& ctx, uint32_t id, std::string_view note_json);
void docx_fill_paragraph(docx::Document& doc, docx::Paragraph& paragraph, const std::vector<DocxInlineItem>& items);
// The paragraphs of a footnote body without the block walk: one per
// top-level node.
std::vector<docx::Paragraph> docx_append_nodes(DocxInlineContext& ctx, const std::vector<tiptap::TiptapNode>& nodes);

// "&" "<" ">" as entities, backslashes doubled, ":" as "\:", '"' as U+201D.
std::string escape_index_field_text(std::string_view text);
// One run: field begin, ` XE "entry" <switches>`, field end.
docx::Run docx_index_field_run(std::string_view term, std::optional<std::string_view> sub, std::string_view switches);
// FNV-1a 32 of the anchor mod 1e9 + 100000, and "_Ix" + the anchor without
// leading "ix-" and hyphens, cut to 40 characters.
std::pair<uint32_t, std::string> index_range_bookmark(std::string_view anchor);

}  // namespace parvel::compile

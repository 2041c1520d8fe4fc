// RTF texts as the manuscript import needs them: one pass over the text that
// yields paragraphs of marked runs (bold, italic, underline, strike, the
// annotation character style, comment bookmarks), hard breaks and pictures.
// Paragraph formatting, fonts and colours are not read; tables, fonts, colours,
// information and every ignorable destination are skipped.
//
// Nothing fails: malformed input yields whatever text could be read. Every
// step is linear in the input and nothing recurses. Groups nested deeper than
// 65536 levels keep no formatting of their own, and bookmarks opened inside
// 4096 open ones are not kept, so nesting costs bounded memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ingest/import_records.hpp"

namespace parvel::ingest {

// A comment anchored in the text by a bookmark: `id` is the id the comment
// marks of its runs carry; `text` is never empty.
struct RtfComment {
  std::string id;
  std::string text;
};

// The comments of the document being read, by bookmark name, and the names
// the text anchors (the reader adds every bookmark it opens).
struct RtfCommentSource {
  std::unordered_map<std::string, std::string> comment_texts;
  std::unordered_set<std::string> anchored_names;
};

struct RtfContent {
  // At least one paragraph (the last one, even when empty).
  std::vector<std::vector<TiptapNode>> paragraphs;
  std::vector<RtfComment> comments;  // in the order their bookmarks ended
};

// Comment texts copied into bookmarks of one text stop at this many bytes in
// all: past it, bookmarks still mark their runs but carry no comment.
inline constexpr size_t kMaxRtfCommentBytes = size_t{64} << 20;

// Reads RTF bytes (decoded as UTF-8, invalid bytes as U+FFFD). Pictures are
// stored through `images` (none: they are dropped); bookmarks look their texts
// up in `comments` (none: runs are marked, no comment results).
RtfContent import_rtf(std::string_view bytes, const ImageImportTarget* images = nullptr,
                      RtfCommentSource* comments = nullptr);

// The same, handing each paragraph to `sink` as it ends instead of keeping
// them all; answers the comments.
std::vector<RtfComment> read_rtf(std::string_view bytes, const ImageImportTarget* images,
                                 RtfCommentSource* comments,
                                 const std::function<void(std::vector<TiptapNode>&&)>& sink);

// The paragraphs' texts, each trimmed, empty ones dropped, joined with "\n".
std::string rtf_plain_text(std::string_view bytes);

// Removes the inline style tags (<$Scr_Ps::0>, <$Scr_Cs::1>, </$Scr_Cs>,
// <!$Scr...>) and placeholders (<$wc>, <$name::value>); nothing else changes.
std::string strip_scrivener_tags(std::string_view text);

}  // namespace parvel::ingest

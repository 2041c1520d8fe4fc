// Markdown texts into editor nodes: the pre-pass over vault syntax, the
// parser's events (md4c, with tables, strikethrough and task lists), and the
// walks from those events to block and inline nodes, with links between
// notes, pictures stored in the project, callouts and footnotes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

using tiptap::TiptapMark;
using tiptap::TiptapNode;

// What one conversion reads, and the list of pictures it adds to.
struct MarkdownImportContext {
  std::filesystem::path base_folder;  // relative picture paths are resolved against it
  std::vector<std::filesystem::path>* written_images = nullptr;  // shared by the whole import
  std::map<std::string, std::string> footnotes;  // label -> the note's document JSON; replaced per text
  std::optional<std::filesystem::path> images_folder;  // none: pictures give no node
  const std::map<std::string, std::string>* document_ids = nullptr;  // lower-cased note name -> document id
  const std::map<std::string, std::filesystem::path>* attachments = nullptr;  // lower-cased file name -> path
  bool soft_breaks_as_hard = false;
  // The folder the writer chose: a picture is read only from inside it, and
  // never through a link. None: relative to base_folder, anywhere.
  std::optional<std::filesystem::path> root_folder;
  // Forms of the import's own that reached the text and were written back
  // (see repair_import_markers), counted over the conversions.
  size_t markers_written_back = 0;
};

// Block quotes, lists and list items nest at most this many deep (each is
// one editor node); deeper ones keep their text at the deepest level kept.
// A stored document must read back within the JSON reader's 127 levels: the
// document takes two, each of these nodes two (object and content), and a
// paragraph at the bottom at most six (its text with a mark's attributes),
// so 2 + 2 x 56 + 6 = 120 leaves room to spare.
inline constexpr size_t kMaxMarkdownNesting = 56;

// The document's block nodes (headings stay headings). Never fails, but see
// repair_import_markers.
std::vector<TiptapNode> markdown_to_doc(std::string_view text, MarkdownImportContext& ctx);

// What the import writes into the text while it reads it (a wiki link
// rewritten as "[shown](<wikilink:Target>)" for the parser) must leave with
// the parser's reading of it. Finds every such form that reached a text of
// the nodes, at any depth, and gives it back as it was written
// ("[[Target|shown]]"); answers how many there were. markdown_to_doc runs it
// over everything it converts and counts what it wrote back in the context.
size_t repair_import_markers(std::vector<TiptapNode>& nodes);

// After an import's conversions: a form written back is the import's fault.
// It is logged and the import goes on with the repaired text; in a checking
// build (or with PARVEL_STRICT_IMPORT_CHECKS set, as every test runs) the
// import fails with that sentence instead. `what`: the file's name.
Status check_import_markers(const MarkdownImportContext& ctx, std::string_view what);

// True inside an Obsidian vault (a ".obsidian" folder in the folder or an
// ancestor) unless its app.json sets strictLineBreaks to true.
bool vault_soft_breaks_as_hard(const std::filesystem::path& folder);

// ---- Helpers of the walks ----

// One open link of the inline walk: external with its href, or internal with
// the id of the document it names (none: the note was not found).
struct LinkTarget {
  bool external = false;
  std::string href;
  std::optional<std::string> doc_id;
};

// A text node with copies of the marks and, inside a link, its link mark;
// nothing for an empty text.
void push_text_with_marks(std::vector<TiptapNode>& out, const std::vector<TiptapMark>& marks,
                          const std::vector<LinkTarget>& links, std::string text);
// "%28", "%29", "%3C", "%3E" (upper case only) back to "(", ")", "<", ">".
std::string unescape_link_destination(std::string_view text);
// Percent escapes decoded when the result is valid UTF-8, else the input.
std::string percent_decode_utf8_or_keep(std::string_view text);
// Trailing spaces (U+0020) off the last text node; an emptied node goes.
void trim_last_text_node(std::vector<TiptapNode>& nodes);
// A block quote's blocks as a blockquote, or as a writtenNote or insetBlock
// when they open with an Obsidian callout line ("[!note] Title"). The marker
// line ends at the first paragraph's first line break: the title, with its
// marks, links and notes, is a paragraph of its own, the rest of that
// paragraph another. `first_break_was_soft`: that break stood for a plain line
// end, and goes back to a space when the quote is no callout.
TiptapNode blockquote_or_callout_to_node(std::vector<TiptapNode> blocks, bool first_break_was_soft = false);
// The text starts with a URL scheme: an ASCII letter, then letters, digits,
// "+", "-" or ".", two characters at least, a ":" and something after it.
bool has_url_scheme(std::string_view text);
// An HTML character reference ("&amp;", "&#35;", "&#x1F600;") as UTF-8; an
// unknown name stays as written.
std::string decode_character_reference(std::string_view reference);

}  // namespace parvel::ingest

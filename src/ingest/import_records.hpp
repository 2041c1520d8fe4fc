// What every manuscript importer shares: the row of an imported document,
// front- and back-matter kinds named by titles, text helpers over imported
// nodes, node and mark builders, and the storing of imported pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/documents.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

using tiptap::TiptapMark;
using tiptap::TiptapNode;

// A documents row for an imported item: "Untitled" for a blank name (soft
// hyphens taken out), created and updated now, show_heading on, every
// optional column absent.
db::Document new_document_record(std::string id, std::string parent_id, std::string name, std::string content,
                                 std::string doc_type, int32_t position, std::string synopsis, std::string notes);

// A random version-4 UUID, lower case with hyphens.
std::string new_uuid_string();

// The front- or back-matter kind a title names ("copyright", "toc",
// "about_author", ...), or none.
std::optional<std::string> chapter_kind_from_title(std::string_view title);

// Whether a page of the kind shows the content it holds. The export writes a
// contents page from the book's own chapters and a title page from the
// book's title and author, so a document of either kind whose content is
// more than that would lose it: it is a chapter. A contents page holds
// nothing but lines of links into the book (`lines_link_into_book`: what
// the reader of the file found of its links; when it cannot tell, every text
// must carry a link mark); a title page a few short lines and pictures.
// Every other kind keeps its blocks.
bool page_kind_keeps_content(std::string_view kind, const std::vector<TiptapNode>& nodes,
                             std::optional<bool> lines_link_into_book = std::nullopt);

// Removes every soft hyphen (U+00AD): the breaks another program set for
// its lines are no part of a name or a heading.
void drop_soft_hyphens(std::string& text);

// Top-level headings become subheadings without their level, and headings
// and subheadings lose their soft hyphens.
void headings_to_subheadings(std::vector<TiptapNode>& nodes);
// Removes a first heading or paragraph that only repeats the title (ASCII
// case folded, both trimmed).
void drop_leading_title_node(std::vector<TiptapNode>& nodes, std::string_view title);

// The runs of text between white space (Unicode White_Space).
size_t word_count(std::string_view text);

// Own text then the children's, nothing added or trimmed.
std::string node_raw_text(const TiptapNode& node);
// node_raw_text trimmed; none when empty.
std::optional<std::string> node_trimmed_text(const TiptapNode& node);
// The nodes' texts, trimmed at every level and joined with nothing between.
std::string nodes_plain_text(const std::vector<TiptapNode>& nodes);

TiptapMark import_comment_mark(std::string_view comment_id);
TiptapNode image_node(std::string_view file_name);
TiptapNode image_node_with_size(std::string_view file_name, uint32_t width, uint32_t height);

// The images folder of one import and the files it has written so far;
// deleted again when the import fails (see ImportFiles).
struct ImageImportTarget {
  std::filesystem::path folder;
  std::vector<std::filesystem::path>* written = nullptr;
};

struct SavedImage {
  std::string file_name;
  std::optional<std::pair<uint32_t, uint32_t>> size;  // width, height
};

// Whether the bytes are an SVG drawing's text: after a byte-order mark and
// blanks they open with "<", and "<svg" stands in their first 4 KB.
bool looks_like_svg(std::string_view bytes);
// Why an SVG picture cannot come in, by the guard a picture added by hand
// and the e-book export pass too (platform/picture/svg_rewrite.hpp): a few
// words ("it is not well-formed XML (...)"), or none for a drawing it keeps
// and for any picture that is no SVG.
std::optional<std::string> imported_svg_refusal(std::string_view bytes);

// Stores a picture in the folder: PNG, JPEG, GIF and WebP unchanged, an SVG
// written anew by the drawing rewrite (a PNG drawn from that when the rewrite
// would draw less of it), TIFF, BMP and anything else the picture layer
// decodes as a new PNG. None when the bytes do not decode, the SVG is
// refused or the file cannot be written (nothing is then left behind). A
// written file is added to `written`.
std::optional<SavedImage> save_imported_image(std::string_view bytes, const std::filesystem::path& folder,
                                              std::vector<std::filesystem::path>& written);
inline std::optional<SavedImage> save_imported_image(std::string_view bytes, const ImageImportTarget& target) {
  return save_imported_image(bytes, target.folder, *target.written);
}
// The image node for a stored picture (with its size when known).
TiptapNode saved_image_node(const SavedImage& saved);

// Pixel size read from the header of a PNG, GIF, WebP or JPEG held unchanged.
std::optional<std::pair<uint32_t, uint32_t>> stored_image_size(std::string_view bytes);

}  // namespace parvel::ingest

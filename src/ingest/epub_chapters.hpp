// What one converted EPUB item becomes in the binder: a front- or back-matter
// page of its kind, or chapters (a file holding several is cut at its top
// headings); and the folding of chapter-opener pages into the chapter after
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ingest/import_job.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

// One readable spine item.
struct EpubSpineItem {
  std::string path;   // archive path, no fragment
  std::string title;  // table-of-contents label, title element or file name
  std::string xhtml;
};

// The item as documents. The kind comes from the guide (archive path to
// guide type), else the item's type attribute, else its first heading or
// title, else "book_club" for reading-group questions, else "chapter".
std::vector<ImportedChapter> epub_item_to_chapters(const EpubSpineItem& item, std::vector<tiptap::TiptapNode> nodes,
                                                   const std::unordered_map<std::string, std::string>& guide_types);

// The type value (epub:type or any prefix) of the body, else of the first
// div, section or article after the body's start; none when empty or absent.
std::optional<std::string> read_epub_item_type(std::string_view xhtml);

// The e-book's own title page among the pages before its first chapter of
// text: a page of a few short lines under a heading that is the book's
// title, a chapter with text after it. It becomes the "title_page" page
// (unless the book has one already); a later page of the title alone no
// longer gives the chapter it opens the book's title as a heading.
void take_book_title_page(std::vector<ImportedChapter>& chapters, std::string_view book_title);

// A chapter of at most two paragraphs, rules or pictures joins the chapter
// with content that follows it, its nodes first; the later one's name stays.
std::vector<ImportedChapter> merge_title_only_chapters(std::vector<ImportedChapter> chapters);

// The kind a guide type names ("Copyright-Page " gives "copyright"), or none.
std::optional<std::string> epub_guide_kind(std::string_view guide_type);
// The kind of the first token of an item type value that names one
// ("frontmatter z3998:dedication" gives "dedication"), or none.
std::optional<std::string> epub_item_type_kind(std::string_view type_value);

}  // namespace parvel::ingest

// One compile document of the typeset book as Typst markup, chosen by its
// kind: the dispatch to the front matter, contents, chapter and back matter
// writers, and the rules that find where the main matter begins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/body/images.hpp"

namespace parvel::typst_markup {

using compile::CompileDocument;

// What every document of one build is written with: the book's metadata as
// entered (possibly empty), the project folder of the images, all documents
// of the compile in export order and the scene-break option.
struct BookPagesContext {
  std::string_view author;
  std::string_view year;
  std::string_view author_photo_path;
  std::string_view title;
  std::string_view subtitle;
  ImageBase image_base = nullptr;
  const std::vector<CompileDocument>* documents = nullptr;
  bool scenes_on_new_page = false;

  const std::vector<CompileDocument>& all_documents() const;
};

// The document's markup. `first`: nothing has been written into the body
// before it. Never fails: unusable input gives less markup.
std::string typst_document(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                           bool first, const BookPagesContext& book);

// The first chapter of the main matter: the first document opening a chapter
// after the last front-matter document; the first one in the whole list when
// none follows it (or there is no front matter); none when no document opens
// a chapter. An index into the list.
std::optional<size_t> first_main_matter_chapter(const std::vector<CompileDocument>& documents);
// Whether the document (by id) opens the main matter: the first Part page
// between the last front-matter document before the first main-matter
// chapter and that chapter, else the chapter itself.
bool is_first_main_matter_document(std::string_view id, const std::vector<CompileDocument>& documents);
// Whether the first main-matter chapter is this document (Part pages aside).
bool is_first_main_matter_chapter(std::string_view id, const std::vector<CompileDocument>& documents);

// Whether a back-matter page leaves its folios off: never when back-matter
// folios are on; otherwise when no document after it opens a chapter.
bool back_matter_folio_off(std::string_view id, const std::vector<CompileDocument>& documents,
                           const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup

// EPUB books into the binder: one folder named after the book, holding its
// chapters and front- and back-matter pages in reading order, with their
// pictures stored in the images folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/import_job.hpp"

namespace parvel::ingest {

struct EpubBook {
  std::string title;  // the package title, may be empty
  std::vector<ImportedChapter> chapters;
  std::optional<std::string> cover;  // the stored file of the package's cover picture
  // The e-book's own page of that picture and nothing else, kept out of
  // `chapters` (it would show the cover twice), with the place it held
  // there. It shows the cover's stored file.
  std::optional<ImportedChapter> cover_page;
  size_t cover_page_at = 0;
};

// Reads an EPUB held in memory: container, package document, table of
// contents, spine items, bodies and chapters. Pictures go to the images
// folder (none: they are left out) and are recorded in `files`. Fails with
// the messages of the container, package and spine steps; nothing else
// stops it.
Result<EpubBook> convert_epub(std::string bytes, const std::optional<std::filesystem::path>& images,
                              ImportFiles& files);

// Inserts the book's folder after the parent's children, and its chapters in
// it, in one transaction; answers the folder's id. The book's cover picture
// becomes the project's cover when the project has none yet.
Result<std::string> insert_epub_book(db::Connection& conn, std::string_view parent_id, const EpubBook& book,
                                     ImportFiles& files);

// The importer of ".epub": answers the new import folder's id.
Result<std::string> import_epub(const ImportSource& source);

// A title from an item's file name: the last piece between dots before the
// extension, '-' and '_' as spaces, a first ASCII letter upper-cased
// ("book.ch2.xhtml" gives "Ch2", "the_last-word.xhtml" "The last word").
std::string file_name_title(std::string_view path);

}  // namespace parvel::ingest

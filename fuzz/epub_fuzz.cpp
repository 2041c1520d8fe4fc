// libFuzzer target for the EPUB import: an archive's bytes in, the book's
// documents stored in an in-memory project; no picture folder.
//
// Checks, for any input: reading, converting and storing end without a
// crash; no picture file is written; a book that converts is stored whole,
// one folder with one document per chapter.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/epub_import.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ingest::ImportFiles files;
  auto book = ingest::convert_epub(std::string(reinterpret_cast<const char*>(data), size), std::nullopt, files);
  check(files.written().empty());
  if (!book.ok()) {
    check(!book.error().empty());
    return 0;
  }
  // One project for the whole run (making its schema costs more than most
  // inputs); each book is removed again after the checks.
  static db::Connection conn = [] {
    auto c = db::open_project_db();
    check(c.ok());
    return std::move(*c);
  }();
  static const db::SystemFolderIds ids = [] {
    auto i = db::ensure_system_folders(conn);
    check(i.ok());
    return *i;
  }();
  auto folder = ingest::insert_epub_book(conn, ids.draft, *book, files);
  check(folder.ok());
  auto kids = db::load_child_documents(conn, *folder);
  check(kids.ok() && kids->size() == book->chapters.size());
  for (const auto& d : *kids) check(!d.name.empty());
  check(conn.execute("DELETE FROM documents WHERE parent_id=?1", *folder).ok());
  check(conn.execute("DELETE FROM documents WHERE id=?1", *folder).ok());
  return 0;
}

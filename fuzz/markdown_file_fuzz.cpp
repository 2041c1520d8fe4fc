// libFuzzer target for a Markdown manuscript in one file, brought in as the
// import of a single file does it: the bytes as a file in a scratch folder
// (beside one picture, "p.png"), read into a scratch book's Draft.
//
// Checks, for any input: the import ends without a crash and answers the new
// folder or a sentence saying why not; the folder holds at least one
// document, each named and holding document JSON that reads back; a failed
// import leaves the book as it was; no file is written outside the book's
// images folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "fuzz_check.hpp"
#include "tiny_png.hpp"
#include "ingest/markdown_folders.hpp"
#include "json/value.hpp"

using namespace parvel;
namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path dir;
  db::Connection conn;
  std::string draft;
};

Scratch& scratch() {
  static Scratch s = [] {
    Scratch made;
    made.dir = fs::temp_directory_path() / ("parvel-markdown-file-fuzz-" + std::to_string(getpid()));
    fs::create_directories(made.dir / "in");
    fs::create_directories(made.dir / "images");
    std::ofstream(made.dir / "in" / "p.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
    auto conn = db::open_project_db_truncate(made.dir / "Book.parvel");
    check(conn.ok());
    made.conn = std::move(*conn);
    auto ids = db::ensure_system_folders(made.conn);
    check(ids.ok());
    made.draft = ids->draft;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("parvel-markdown-file-fuzz-" + std::to_string(getpid())), ec);
    });
    return made;
  }();
  return s;
}

int64_t documents(db::Connection& conn) {
  auto n = conn.count("SELECT COUNT(*) FROM documents");
  return n.ok() ? *n : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& s = scratch();
  const fs::path file = s.dir / "in" / "Book.md";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  const int64_t before = documents(s.conn);
  ingest::MarkdownImportRequest request;
  request.project_path = s.dir / "Book.parvel";
  request.source_path = file.string();
  request.parent_id = s.draft;
  request.images_folder = s.dir / "images";
  auto id = ingest::import_markdown_file(s.conn, request);
  if (!id.ok()) {
    check(!id.error().empty());
    check(documents(s.conn) == before);
  } else {
    auto kids = db::load_child_documents(s.conn, *id);
    check(kids.ok() && !kids->empty());
    for (const auto& k : *kids) {
      check(!k.name.empty());
      check(k.content.empty() || json::parse(k.content).ok());
    }
    check(db::delete_document_tree(s.conn, *id).ok());
  }
  for (const auto& e : fs::directory_iterator(s.dir)) {
    const std::string name = e.path().filename().string();
    check(name == "in" || name == "images" || name.rfind("Book.parvel", 0) == 0);
  }
  for (const auto& e : fs::directory_iterator(s.dir / "in")) {
    const std::string name = e.path().filename().string();
    check(name == "Book.md" || name == "p.png");
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(s.dir / "images")) fs::remove(e.path(), ec);
  return 0;
}

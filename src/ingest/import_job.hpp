// The manuscript import job: it opens its own connection to the project file,
// chooses the importer by the file's extension, and answers the id of the
// folder the import created. Every import is all or nothing: its rows go in
// one transaction, opened only after the source has been read and converted,
// and a failure removes every file the import wrote.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/sqlite.hpp"
#include "ingest/import_records.hpp"
#include "platform/result.hpp"
#include "tiptap/model.hpp"

namespace parvel::ingest {

struct ManuscriptImportRequest {
  std::filesystem::path project_path;
  std::string source_path;
  std::string draft_folder_id;
  std::string research_folder_id;
  std::optional<std::filesystem::path> assets_dir;
};

// What an importer receives.
struct ImportSource {
  std::string source_path;
  db::Connection* conn = nullptr;
  std::string draft_folder_id;
  std::string research_folder_id;
  std::optional<std::filesystem::path> assets_dir;
  std::optional<std::filesystem::path> project_dir;
};
// Answers the id of the folder it created, or the error text.
using Importer = std::function<Result<std::string>(const ImportSource&)>;

// Opens the project file (journal TRUNCATE, foreign keys on, schema brought up
// to date) and runs import_manuscript_file on that connection.
Result<std::string> import_manuscript_job(ManuscriptImportRequest request);

// By the lower-cased extension: "zip" (Scrivener), "docx", "epub"; any other
// extension, or an importer not built in, answers "Unsupported file type: ."
// followed by the extension. After a successful import, imported prologues
// and epilogues get their chapter kinds.
Result<std::string> import_manuscript_file(const ImportSource& source);

// The extension as the dispatcher compares it: after the last dot of the
// file name, none for a name whose only dot is its first character, ASCII
// lower-cased; empty when absent or not valid UTF-8.
std::string import_extension(std::string_view source_path);

// The ids of every document; empty when they cannot be read.
std::unordered_set<std::string> existing_document_ids(db::Connection& conn);

// Imported top-level items named Prologue or Epilogue become chapters of those
// kinds (see the definition for the rules). Never fails.
void fix_imported_prologue_epilogue(db::Connection& conn, const std::unordered_set<std::string>& existing);

// "Imported YYYY-MM-DD HH:MM" in UTC.
std::string import_folder_name();

// Marks the pictures folder while an import writes into it: a hidden file
// ".import-<pid>-<n>" that goes when the import ends, however it ends. One
// that a killed process left tells the next open of the book that pictures
// newer than it may belong to no document.
class ImportUnderWay {
 public:
  explicit ImportUnderWay(const std::optional<std::filesystem::path>& pictures_folder);
  ~ImportUnderWay();
  ImportUnderWay(const ImportUnderWay&) = delete;
  ImportUnderWay& operator=(const ImportUnderWay&) = delete;

 private:
  std::filesystem::path marker_;
};
inline constexpr std::string_view kImportMarkerPrefix = ".import-";

// The files one import writes. Unless keep() is called, they are deleted
// when this goes away.
class ImportFiles {
 public:
  ImportFiles() = default;
  ImportFiles(const ImportFiles&) = delete;
  ImportFiles& operator=(const ImportFiles&) = delete;
  ~ImportFiles() { discard(); }
  std::vector<std::filesystem::path>& written() { return written_; }
  void keep() { written_.clear(); }
  void discard();

 private:
  std::vector<std::filesystem::path> written_;
};

// Runs `insert` in one immediate transaction on the import's connection and
// commits it; on any failure rolls it back, deletes the import's files and
// answers the error text.
Result<std::string> commit_import(db::Connection& conn, ImportFiles& files,
                                  const std::function<Result<std::string>(db::Connection&)>& insert);

// ---- Writing imported documents ----

struct ImportedChapter {
  std::string name;
  std::string synopsis;
  std::string doc_type;
  std::vector<tiptap::TiptapNode> nodes;
  // The name came from a heading of the text, which was taken out of the
  // nodes (e-book chapters only).
  bool titled_by_heading = false;
  // That heading, given back to the text when the chapter is folded into
  // the one after it (e-book chapters only).
  std::optional<tiptap::TiptapNode> heading;
};

// Stores one document last under the parent: headings become subheadings, a
// front- or back-matter page loses a first paragraph that repeats its name,
// empty content stays the empty text. Answers the new id.
Result<std::string> insert_imported_document(db::Connection& conn, std::string_view parent_id, std::string_view name,
                                             std::vector<tiptap::TiptapNode> nodes, std::string_view doc_type);
// Stores the chapters under the parent at positions 0, 1, 2...
Status insert_imported_chapters(const std::vector<ImportedChapter>& chapters, db::Connection& conn,
                                std::string_view parent_id);

// The content text of imported nodes: empty for no nodes, else document JSON.
std::string imported_content(std::vector<tiptap::TiptapNode> nodes);

}  // namespace parvel::ingest

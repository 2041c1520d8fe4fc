// Research material stored beside the project file: files copied or written
// into the "research" folder (sub-folders "files", "images" and "pages"),
// each with an "imported" document that points to it by a relative path with
// forward slashes. The manuscript importers, the research commands and the
// web-page commands all store their files through here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/documents.hpp"
#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::ingest {

// What a lower-case extension makes of a research file.
struct ResearchFileKind {
  std::string_view file_type;  // "text", "pdf", "docx", "image" or "other"
  std::string_view folder;     // "files" or "images"
  std::string_view mime_type;
};
ResearchFileKind classify_research_file(std::string_view lower_extension);

// Writes the bytes to "research/<folder>/<uuid>.<ext>" (the UUID alone
// without an extension; A to Z of the extension lower-cased) and inserts the
// document named `title` as the last child of the parent; its id is the UUID.
// Failures: the system's text or the database's; a file written before a
// failed insert stays.
Result<db::Document> import_research_bytes(db::Connection& conn, const std::filesystem::path& project_dir,
                                           std::string_view title, std::string_view extension,
                                           std::string_view bytes, std::string_view parent_id);

// Copies a file into the research folder the same way; the document is named
// after the source's file name ("file" without one) and has an id of its own.
Result<db::Document> import_research_file_into(db::Connection& conn, const std::filesystem::path& project_dir,
                                               const std::filesystem::path& source, std::string_view parent_id);

// Writes the page text to "research/pages/<uuid>.html" and inserts its
// document ("webpage", "text/html", the address as source URL) as the last
// child of the parent.
Result<db::Document> insert_web_page_document(db::Connection& conn, const std::filesystem::path& project_dir,
                                              std::string_view title, std::string_view page_text,
                                              const std::optional<std::string>& source_url,
                                              std::string_view parent_id);

// A web archive stored as a web page: the main resource's data (as UTF-8,
// invalid bytes replaced) under the given name when it is not blank, else
// the page's title, else the main resource's address. Gives the reader's or
// the store's error; callers show their own sentence.
Result<db::Document> import_webarchive(db::Connection& conn, const std::filesystem::path& project_dir,
                                       std::string_view name, std::string_view bytes, std::string_view parent_id);

}  // namespace parvel::ingest

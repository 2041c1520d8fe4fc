/*
 * Maps a lower-case file extension to the function that imports that kind of manuscript. The table
 * is built once, on first use, and lives until the program ends, so a pointer handed out from it
 * stays valid. Both Markdown extensions go through an adapter that turns the common import source
 * into a MarkdownImportRequest.
 */
#include "ingest/importers.hpp"

#include "ingest/docx_import.hpp"
#include "ingest/epub_import.hpp"
#include "ingest/markdown_folders.hpp"
#include "ingest/scriv_import.hpp"

#include <string>
#include <utility>
#include <vector>

namespace parvel::ingest {

namespace {

// A Markdown manuscript in one file: its chapters go into the Draft.
Result<std::string> import_markdown_manuscript_file(const ImportSource& source) {
  MarkdownImportRequest request;
  request.source_path = source.source_path;
  request.parent_id = source.draft_folder_id;
  request.images_folder = source.assets_dir;
  return import_markdown_file(*source.conn, request);
}

const std::vector<std::pair<std::string, Importer>>& table() {
  static const std::vector<std::pair<std::string, Importer>> importers = {
      {"docx", import_docx},
      {"epub", import_epub},
      {"zip", import_scriv_archive},
      {"md", import_markdown_manuscript_file},
      {"markdown", import_markdown_manuscript_file},
  };
  return importers;
}
}  // namespace

const Importer* importer_for_extension(std::string_view ext) {
  // The comparison is exact, so an extension in capitals finds nothing.
  for (const auto& [name, importer] : table())
    if (name == ext) return &importer;
  return nullptr;
}

}  // namespace parvel::ingest

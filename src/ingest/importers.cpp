#include "ingest/importers.hpp"

#include "ingest/docx_import.hpp"
#include "ingest/epub_import.hpp"
#include "ingest/scriv_import.hpp"

#include <string>
#include <utility>
#include <vector>

namespace parvel::ingest {

namespace {
const std::vector<std::pair<std::string, Importer>>& table() {
  static const std::vector<std::pair<std::string, Importer>> importers = {
      {"docx", import_docx},
      {"epub", import_epub},
      {"zip", import_scriv_archive},
  };
  return importers;
}
}  // namespace

const Importer* importer_for_extension(std::string_view ext) {
  for (const auto& [name, importer] : table())
    if (name == ext) return &importer;
  return nullptr;
}

}  // namespace parvel::ingest

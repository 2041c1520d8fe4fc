// Command results that are not rows of one table (their JSON forms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace parvel::db {

// The summary of exporting the project as a folder of Markdown files.
struct MarkdownExportSummary {
  std::string folder;
  uint64_t documents = 0;
  uint64_t files = 0;
  uint64_t images = 0;
  std::vector<std::string> missing;
  bool operator==(const MarkdownExportSummary&) const = default;
};
PARVEL_JSON_RECORD(MarkdownExportSummary, "MarkdownExportSummary",
                   field("folder", &MarkdownExportSummary::folder),
                   field("documents", &MarkdownExportSummary::documents),
                   field("files", &MarkdownExportSummary::files),
                   field("images", &MarkdownExportSummary::images),
                   field("missing", &MarkdownExportSummary::missing))

}  // namespace parvel::db

// Files other than notes that an import brings along, stored as research
// documents beside the notes.
#pragma once

#include <filesystem>
#include <string_view>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::ingest {

// Stores the file's bytes as a research document, last under the parent.
// The program keeps no research files yet: nothing is stored, and the answer
// says so ("Research files cannot be stored yet: " and the title).
Status import_research_bytes(db::Connection& conn, const std::filesystem::path& project_dir, std::string_view title,
                             std::string_view extension, std::string_view bytes, std::string_view parent_id);

}  // namespace parvel::ingest

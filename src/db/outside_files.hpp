// Project files that come from elsewhere (an open, a template, another
// book's codex): what is checked and removed before the program works on
// them.
#pragma once

#include <filesystem>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::db {

// Opens a project file as open_project_db_truncate does; triggers and
// views, which the program never makes, are dropped before anything else
// runs on the file.
Result<Connection> open_outside_project_db(const std::filesystem::path& path);
// Drops every trigger and view of the database.
Status drop_foreign_schema(Connection& conn);
// Refuses a project file that cannot be a book: an empty file, or one whose
// first bytes are not a database's. A missing file passes (the opener
// reports it).
Status check_project_file_kind(const std::filesystem::path& path);

}  // namespace parvel::db

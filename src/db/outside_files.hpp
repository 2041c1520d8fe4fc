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
// runs on the file, and once the schema's steps have run every table is
// brought to the program's own definition.
Result<Connection> open_outside_project_db(const std::filesystem::path& path);
// Drops every trigger and view of the database.
Status drop_foreign_schema(Connection& conn);
// Refuses, with a sentence, a file whose table named like one of the
// program's (in any case) is a virtual table (a full-text index, an R-tree),
// which neither the schema's steps nor the rebuild can make the program's.
Status refuse_virtual_program_tables(Connection& conn);
// Sets back a table's key counter (`sqlite_sequence`) that another program
// left near the largest number, so that new rows can still be made.
Status mend_spent_sequences(Connection& conn);
// Compares every table the program knows with the program's own definition
// of it (columns, types, defaults, keys, foreign-key actions, generated
// columns, constraints) and makes each one that differs again in the
// program's form, keeping its rows; indexes the program does not make are
// dropped and its own are made where missing. A table whose rows cannot be
// brought over refuses the file with a sentence and leaves it as it was.
Status conform_to_program_schema(Connection& conn);
// Document rows whose cells cannot be read as their columns say (text that
// is not UTF-8, a BLOB for a text, a text or a fraction for a number) are
// read as well as they allow and stored so, each with a recovery note that
// says what was mended; the count of mended rows is returned and logged.
Result<int64_t> mend_damaged_documents(Connection& conn);
// Refuses a project file that cannot be a book: an empty file, or one whose
// first bytes are not a database's. A missing file passes (the opener
// reports it).
Status check_project_file_kind(const std::filesystem::path& path);

}  // namespace parvel::db

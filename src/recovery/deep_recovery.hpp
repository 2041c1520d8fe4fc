// Rebuilding a damaged project database into a new file beside it: the
// tables and indexes of its own schema, every row that still reads copied one
// by one, damaged `documents` rows rebuilt, and the result checked by the
// engine's integrity check. The damaged file is only read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/result.hpp"
#include "recovery/document_recovery.hpp"

namespace parvel::recovery {

struct DeepRecoveryResult {
  std::filesystem::path repaired_path;
  std::vector<RecoveredDoc> recovered_docs;
  // Rows of other tables that could not be read whole and were left out.
  int64_t unreadable_rows = 0;
};

// The columns of a table (empty for a name that is not a safe identifier).
Result<std::vector<TableColumnInfo>> read_table_info(db::Connection& conn, std::string_view table);
Result<std::vector<std::string>> read_table_column_names(db::Connection& conn, std::string_view table);
// INSERT INTO "t" ("a", "b") VALUES (?1, ?2) with the values bound in order.
Result<int64_t> insert_row(db::Connection& conn, std::string_view table,
                           const std::vector<std::string>& columns,
                           const std::vector<db::SqlValue>& values);
// A name as a double-quoted identifier, inner double quotes doubled.
std::string quoted_identifier(std::string_view name);

// "<stem>.repaired.parvel" beside the project file.
std::filesystem::path repaired_path_for(const std::filesystem::path& project_file, std::string_view stem);

Result<DeepRecoveryResult> deep_recover_database(const std::filesystem::path& project_file,
                                                 const std::filesystem::path& backup_dir,
                                                 std::string_view stem);

}  // namespace parvel::recovery

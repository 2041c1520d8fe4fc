// Rebuilding a row of `documents` that no longer reads as a whole: every
// column that still reads on its own is kept, lost text comes from the newest
// snapshot or the newest backup archive that holds the document, the gaps are
// filled with plausible values, and a note in the document tells the writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "json/record.hpp"
#include "json/shared_records.hpp"

namespace parvel::recovery {

// One line of the recovery report.
struct RecoveredDoc {
  std::string id;
  std::string name;
  shared::RecoverySource source;
};
PARVEL_JSON_RECORD(RecoveredDoc, "RecoveredDoc", field("id", &RecoveredDoc::id),
                   field("name", &RecoveredDoc::name), field("source", &RecoveredDoc::source))

// One column as "PRAGMA table_info" describes it.
struct TableColumnInfo {
  std::string name;
  std::string decl_type;
  bool notnull = false;
  std::optional<std::string> default_value;
};

inline constexpr std::string_view kRecoveredDocumentName = "Recovered Document";

// The note written into a rebuilt document, by where its content came from.
std::string recovery_note(const shared::RecoverySource& source);
// The document JSON put in when no content could be found.
std::string placeholder_content();

// The value a missing column gets from its description (default expression,
// else NULL, else the zero of its declared type).
db::SqlValue default_column_value(const std::optional<TableColumnInfo>& info);

// A private copy of the archive's entry `entry` (its exact full name), or none.
// The copy lies in `folder`.
std::optional<std::filesystem::path> extract_backup_project(const std::filesystem::path& archive,
                                                            std::string_view entry,
                                                            const std::filesystem::path& folder);

struct RebuiltDocument {
  RecoveredDoc report;
  std::vector<db::SqlValue> values;  // one per column name, in order
};

// Rebuilds the row `rowid` of the damaged `documents` table. Never fails.
RebuiltDocument recover_documents(db::Connection& damaged, const std::filesystem::path& backup_dir,
                                  std::string_view stem, int64_t rowid,
                                  const std::vector<std::string>& columns,
                                  const std::vector<TableColumnInfo>& column_info);

}  // namespace parvel::recovery

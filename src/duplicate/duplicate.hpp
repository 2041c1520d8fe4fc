// Duplicating binder items: each copy is a whole subtree under new ids, with
// its comments (anchors rewritten), custom-field values, word statistics and
// word target, placed right after its source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::duplicate {

// Copies each listed item with its subtree, in one transaction: an item
// whose ancestor is also listed is copied only inside that ancestor, system
// folders are skipped, and the copy of each item goes right after it (later
// siblings move up one), named with " (copy)" added. The new top ids, in list
// order; any failure undoes the whole run.
Result<std::vector<std::string>> duplicate_document(db::Connection& conn,
                                                    const std::vector<std::string>& ids);

// Copies one document under `parent` at `position` (named `name` when given),
// then its children under the copy at their own positions. Every row gets
// `now` as its creation and change time. The copy's id.
Result<std::string> duplicate_subtree(db::Connection& conn, std::string_view source_id,
                                      const std::optional<std::string>& parent, int64_t position,
                                      const std::optional<std::string>& name,
                                      const std::string& now);

// One column of a copied row and the value it gets.
using ColumnOverride = std::pair<std::string, db::SqlValue>;

// Copies every row of `table` whose `key_column` equals `key` into the same
// table, with the overridden columns set (overrides naming no column are
// ignored). `table` must be one of the program's fixed table names. The
// number of rows copied.
Result<int64_t> copy_rows_with_overrides(db::Connection& conn, std::string_view table,
                                         std::string_view key_column, std::string_view key,
                                         const std::vector<ColumnOverride>& overrides);

}  // namespace parvel::duplicate

#include "recovery/deep_recovery.hpp"

#include <cstdio>
#include <set>
#include <system_error>

#include "db/project_db.hpp"
#include "db/schema_listing.hpp"
#include "platform/app_log.hpp"

namespace parvel::recovery {

namespace fs = std::filesystem;
using db::SqlValue;

namespace {

// One line on standard error ("[recovery] " first) and the same in the log.
void report(const std::string& line) {
  std::fprintf(stderr, "[recovery] %s\n", line.c_str());
  write_app_log("recovery", line);
}

// While a schema text from the damaged file is prepared on the repaired
// connection, only the creation of one table or index is allowed.
struct SchemaGuard {
  bool creates = false;
  static int authorize(void* self, int action, const char* a, const char*, const char*, const char*) {
    auto* guard = static_cast<SchemaGuard*>(self);
    switch (action) {
      case SQLITE_CREATE_TABLE:
      case SQLITE_CREATE_INDEX:
        guard->creates = true;
        return SQLITE_OK;
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
        // The engine's own bookkeeping of the new object.
        return (a != nullptr && (std::string_view(a) == "sqlite_master" ||
                                 std::string_view(a) == "sqlite_schema"))
                   ? SQLITE_OK
                   : SQLITE_DENY;
      case SQLITE_READ:
      case SQLITE_FUNCTION:
      case SQLITE_SELECT:
      case SQLITE_REINDEX:
        return SQLITE_OK;
      default:
        return SQLITE_DENY;  // ATTACH, PRAGMA, triggers, views, virtual tables, ...
    }
  }
};

// Runs the first statement of a schema text when it creates a table or an index.
Status run_schema_statement(db::Connection& repaired, const std::string& sql) {
  SchemaGuard guard;
  sqlite3* db = repaired.raw();
  sqlite3_set_authorizer(db, &SchemaGuard::authorize, &guard);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  std::string error;
  if (rc != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else if (st == nullptr || !guard.creates) {
    error = "not a table or index definition";
  } else {
    rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (!error.empty()) return Err(error);
  return {};
}

// The values of one row, or the failure that stops it.
Result<std::vector<SqlValue>> read_row(db::Connection& damaged, const std::string& select, int64_t rowid,
                                       int count) {
  PARVEL_TRY(db::Statement st, damaged.prepare(select));
  PARVEL_CHECK(st.bind(rowid));
  PARVEL_TRY(bool has, st.step());
  if (!has) return Err(db::kNoRows);
  return db::collect_row_column_values(st.row(), 0, count);
}

// The rowids a listing gives, and the error that ended it early, if any.
struct Listing {
  std::vector<int64_t> rowids;
  std::optional<std::string> stopped;
};
Result<Listing> list_rowids(db::Connection& damaged, const std::string& sql) {
  PARVEL_TRY(db::Statement st, damaged.prepare_uncached(sql));
  Listing l;
  for (;;) {
    int rc = sqlite3_step(st.raw());
    if (rc == SQLITE_ROW) {
      if (sqlite3_column_type(st.raw(), 0) == SQLITE_INTEGER) l.rowids.push_back(sqlite3_column_int64(st.raw(), 0));
      continue;
    }
    if (rc != SQLITE_DONE) l.stopped = sqlite3_errmsg(damaged.raw());
    break;
  }
  return l;
}

std::string names_list(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) out += (out.empty() ? "" : ", ") + quoted_identifier(c);
  return out;
}

}  // namespace

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Result<std::vector<TableColumnInfo>> read_table_info(db::Connection& conn, std::string_view table) {
  if (!db::is_safe_sql_identifier(table)) return std::vector<TableColumnInfo>{};
  PARVEL_TRY(auto described, db::table_columns(conn, table));
  std::vector<TableColumnInfo> out;
  out.reserve(described.size());
  for (auto& d : described)
    out.push_back({std::move(d.name), std::move(d.declared_type), d.not_null, std::move(d.default_value)});
  return out;
}

Result<std::vector<std::string>> read_table_column_names(db::Connection& conn, std::string_view table) {
  PARVEL_TRY(auto info, read_table_info(conn, table));
  std::vector<std::string> out;
  for (auto& i : info) out.push_back(std::move(i.name));
  return out;
}

namespace {

// INSERT INTO "t" ("a", "b") VALUES (?1, ?2) for the table and its columns.
std::string insert_sql(std::string_view table, const std::vector<std::string>& columns) {
  std::string sql = "INSERT INTO " + quoted_identifier(table) + " (" + names_list(columns) + ") VALUES (";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
  sql += ")";
  return sql;
}

// Runs an insert statement with the values bound in order. The values outlive
// the statement's run, so texts and blobs are bound without a copy.
Result<int64_t> insert_values(db::Connection& conn, const std::string& sql, const std::vector<SqlValue>& values) {
  PARVEL_TRY(db::Statement st, conn.prepare(sql));
  sqlite3_stmt* raw = st.raw();
  sqlite3_reset(raw);
  sqlite3_clear_bindings(raw);
  for (size_t i = 0; i < values.size(); ++i) {
    const SqlValue& v = values[i];
    const int at = static_cast<int>(i + 1);
    int rc;
    switch (v.type) {
      case SqlValue::Type::Text:
        rc = sqlite3_bind_text64(raw, at, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case SqlValue::Type::Blob:
        // An empty blob has no data pointer, which would bind NULL.
        rc = v.blob.empty() ? sqlite3_bind_zeroblob(raw, at, 0)
                            : sqlite3_bind_blob64(raw, at, v.blob.data(), v.blob.size(), SQLITE_STATIC);
        break;
      default: rc = db::bind_detail::bind_one(raw, at, v);
    }
    if (rc != SQLITE_OK) return conn.error();
  }
  return st.run();
}

}  // namespace

Result<int64_t> insert_row(db::Connection& conn, std::string_view table, const std::vector<std::string>& columns,
                           const std::vector<SqlValue>& values) {
  if (columns.size() != values.size()) return Err("column and value counts differ");
  return insert_values(conn, insert_sql(table, columns), values);
}

fs::path repaired_path_for(const fs::path& project_file, std::string_view stem) {
  return project_file.parent_path() / (std::string(stem) + ".repaired.parvel");
}

Result<DeepRecoveryResult> deep_recover_database(const fs::path& project_file, const fs::path& backup_dir,
                                                 std::string_view stem) {
  // 1. The damaged file, only ever read: a read-write open would roll a
  // leftover journal back into it.
  PARVEL_TRY(db::Connection damaged,
             db::Connection::open(project_file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  // A file cut short still reads as far as it goes.
  (void)damaged.execute_batch("PRAGMA writable_schema=ON");
  // Every row is read by a statement of its own: holding the shared lock for
  // the whole run keeps the page cache valid between them, instead of taking
  // the lock, looking for a journal and checking the file's change counter
  // again for each row.
  (void)damaged.execute_batch("PRAGMA locking_mode=EXCLUSIVE");

  // 2.-5. The repaired file beside it, made fresh.
  if (!project_file.has_parent_path()) return Err("Cannot resolve project folder");
  const fs::path repaired_path = repaired_path_for(project_file, stem);
  {
    std::error_code ec;
    fs::remove(repaired_path, ec);
    fs::path journal = repaired_path;
    journal += "-journal";
    fs::remove(journal, ec);
  }
  PARVEL_TRY(db::Connection repaired,
             db::Connection::open(repaired_path.string(),
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX));
  PARVEL_CHECK(repaired.execute_batch("PRAGMA journal_mode=TRUNCATE; PRAGMA foreign_keys=OFF;"));
  // Rows commit one by one; the file is only trusted after the integrity check.
  PARVEL_CHECK(repaired.execute_batch("PRAGMA synchronous=OFF"));
  // Nobody else uses the new file while it is built: its lock is held for the
  // whole run, so each row's commit does not take and release it, look for a
  // journal or re-read the file's header.
  PARVEL_CHECK(repaired.execute_batch("PRAGMA locking_mode=EXCLUSIVE"));
  sqlite3_db_config(repaired.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);

  // 6. The damaged file's own schema.
  PARVEL_TRY(db::Statement listing, damaged.prepare_uncached(db::kSchemaListingSql));
  const std::vector<db::SchemaEntry> schema = db::collect_schema_statements(listing);
  listing = db::Statement();

  // 7. Tables and indexes, as their root pages fall.
  for (const auto& entry : schema) {
    if (entry.name == "sqlite_sequence") continue;
    Status st = run_schema_statement(repaired, entry.sql);
    if (!st.ok()) report("schema statement for " + entry.name + " failed, skipped: " + st.error());
  }

  // 8.-9. The tables whose rows are copied, and the documents' columns.
  const std::vector<std::string> tables = db::collect_user_tables(schema);
  PARVEL_TRY(const std::vector<TableColumnInfo> documents_info, read_table_info(damaged, "documents"));

  DeepRecoveryResult result;
  result.repaired_path = repaired_path;
  for (const auto& table : tables) {
    PARVEL_TRY(const std::vector<std::string> columns, read_table_column_names(damaged, table));
    const std::string select =
        "SELECT " + names_list(columns) + " FROM " + quoted_identifier(table) + " WHERE rowid=?1";
    // The same statement as insert_row's, built once for the whole table.
    const std::string insert = insert_sql(table, columns);
    auto insert_into_table = [&](const std::vector<SqlValue>& values) -> Result<int64_t> {
      if (columns.size() != values.size()) return Err("column and value counts differ");
      return insert_values(repaired, insert, values);
    };
    PARVEL_TRY(Listing listed, list_rowids(damaged, "SELECT rowid FROM " + quoted_identifier(table)));
    std::vector<int64_t> second;
    if (listed.stopped) {
      std::set<int64_t> seen(listed.rowids.begin(), listed.rowids.end());
      // The listing may have run through a damaged index: the table itself
      // may still reach rows past the damage.
      report(table + ": row listing stopped early: " + *listed.stopped);
      auto again = list_rowids(damaged, "SELECT rowid FROM " + quoted_identifier(table) + " NOT INDEXED");
      if (again.ok())
        for (int64_t id : again->rowids)
          if (seen.insert(id).second) second.push_back(id);
    }

    auto copy = [&](int64_t rowid, bool may_rebuild) -> Status {
      auto values = columns.empty() ? Result<std::vector<SqlValue>>(Err("no columns"))
                                    : read_row(damaged, select, rowid, static_cast<int>(columns.size()));
      if (values.ok()) {
        PARVEL_CHECK(insert_into_table(*values));
        return {};
      }
      if (may_rebuild && table == "documents") {
        RebuiltDocument doc =
            recover_documents(damaged, backup_dir, stem, rowid, columns, documents_info);
        PARVEL_CHECK(insert_into_table(doc.values));
        report("documents#" + std::to_string(rowid) + " (" + doc.report.name +
               ") reconstructed: " + shared::diagnostic_text(doc.report.source));
        result.recovered_docs.push_back(std::move(doc.report));
        return {};
      }
      report(table + "#" + std::to_string(rowid) + ": unreadable row dropped");
      return {};
    };
    for (int64_t rowid : listed.rowids) PARVEL_CHECK(copy(rowid, true));
    // Rowids found only past damage may be made up: they are copied when they
    // read, never rebuilt.
    for (int64_t rowid : second) PARVEL_CHECK(copy(rowid, false));
  }

  // 11.-12. References back on, and the engine's own verdict.
  PARVEL_CHECK(repaired.execute_batch("PRAGMA foreign_keys=ON;"));
  PARVEL_CHECK(repaired.execute_batch("PRAGMA synchronous=FULL"));
  PARVEL_TRY(std::string verdict, db::run_integrity_check(repaired));
  if (verdict != "ok") {
    repaired = db::Connection();
    std::error_code ec;
    fs::remove(repaired_path, ec);
    return Err("Deep recovery could not fully repair this project (integrity_check reported: " + verdict +
               "). Your original file was not changed.");
  }
  return result;
}

}  // namespace parvel::recovery

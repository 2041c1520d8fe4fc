#include "recovery/deep_recovery.hpp"

#include <cstdio>
#include <set>
#include <system_error>

#include "db/project_db.hpp"
#include "db/schema_listing.hpp"
#include "platform/app_log.hpp"
#include "recovery/whole_pages_vfs.hpp"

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

// Binds the values to ?1, ?2, ... in order. The values outlive the
// statement's run, so texts and blobs are bound without a copy; an empty blob
// stays an empty blob (a null pointer would bind NULL).
int bind_values(sqlite3_stmt* raw, const std::vector<SqlValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const SqlValue& v = values[i];
    const int at = static_cast<int>(i + 1);
    int rc;
    switch (v.type) {
      case SqlValue::Type::Text:
        rc = sqlite3_bind_text64(raw, at, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case SqlValue::Type::Blob:
        rc = v.blob.empty() ? sqlite3_bind_zeroblob(raw, at, 0)
                            : sqlite3_bind_blob64(raw, at, v.blob.data(), v.blob.size(), SQLITE_STATIC);
        break;
      default: rc = db::bind_detail::bind_one(raw, at, v);
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// Runs an insert statement to its end and resets it; the changed-row count or
// the engine's error.
Result<int64_t> run_insert(db::Connection& conn, sqlite3_stmt* raw) {
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
  }
  Result<int64_t> out = rc == SQLITE_DONE ? Result<int64_t>(sqlite3_changes64(conn.raw())) : conn.error();
  sqlite3_reset(raw);
  return out;
}

Result<int64_t> insert_values(db::Connection& conn, const std::string& sql, const std::vector<SqlValue>& values) {
  PARVEL_TRY(db::Statement st, conn.prepare(sql));
  sqlite3_stmt* raw = st.raw();
  sqlite3_reset(raw);
  sqlite3_clear_bindings(raw);
  if (bind_values(raw, values) != SQLITE_OK) return conn.error();
  return run_insert(conn, raw);
}

// The rows of one table copied by rowid: the row's SELECT is prepared once on
// the damaged connection and the INSERT once on the repaired one, and the
// values of a row that reads go straight from the one to the other.
// Both statements are prepared at their first use, as each row would prepare
// them: a SELECT that does not prepare makes that row unreadable (and is tried
// again for the next), an INSERT that does not prepare fails the insert.
class RowCopier {
 public:
  RowCopier(db::Connection& damaged, db::Connection& repaired, std::string select, std::string insert,
            size_t columns, bool utf8_file)
      : damaged_(damaged),
        repaired_(repaired),
        select_sql_(std::move(select)),
        insert_sql_(std::move(insert)),
        columns_(static_cast<int>(columns)),
        utf8_file_(utf8_file) {}

  // Reads the row and inserts it: true when it read and went in, false when
  // it does not read (nothing is inserted), the engine's error when the insert
  // fails.
  Result<bool> copy(int64_t rowid) {
    if (!position(rowid)) return false;
    sqlite3_stmt* sel = select_.raw();
    if (!take_row()) {
      sqlite3_reset(sel);
      return false;
    }
    // The values bound point into the row the SELECT stands on: it moves on
    // only after the insert has run.
    Status bound = bind_row();
    Status inserted = bound;
    if (bound.ok()) {
      auto run = run_insert(repaired_, insert_.raw());
      if (!run.ok()) inserted = std::move(run).take_error();
    }
    sqlite3_reset(sel);
    if (!inserted.ok()) return std::move(inserted).take_error();
    return true;
  }

  // Inserts the values (one per column, in order).
  Result<int64_t> insert(const std::vector<SqlValue>& values) {
    if (static_cast<int>(values.size()) != columns_) return Err("column and value counts differ");
    PARVEL_CHECK(prepare_insert());
    null_bound_.assign(static_cast<size_t>(columns_), false);
    if (bind_values(insert_.raw(), values) != SQLITE_OK) return repaired_.error();
    return run_insert(repaired_, insert_.raw());
  }

 private:
  // The SELECT standing on the row.
  bool position(int64_t rowid) {
    if (columns_ == 0) return false;
    if (!select_.raw()) {
      auto st = damaged_.prepare_uncached(select_sql_);
      if (!st.ok() || sqlite3_column_count(st->raw()) < columns_) return false;
      select_ = std::move(st).value();
    }
    sqlite3_stmt* sel = select_.raw();
    if (sqlite3_bind_int64(sel, 1, rowid) != SQLITE_OK) return false;
    if (sqlite3_step(sel) == SQLITE_ROW) return true;
    sqlite3_reset(sel);
    return false;
  }

  // Takes the values of the current row; false when one does not decode (a
  // text must be UTF-8). A UTF-8 file's text is taken as stored (asking for
  // it as text would copy it to add a terminating zero); the engine converts
  // other files' text. The connection is opened without a mutex, so the row's
  // values are read directly.
  bool take_row() {
    sqlite3_stmt* sel = select_.raw();
    row_.resize(static_cast<size_t>(columns_));
    for (int i = 0; i < columns_; ++i) {
      Value& v = row_[static_cast<size_t>(i)];
      sqlite3_value* cell = sqlite3_column_value(sel, i);
      v.type = sqlite3_value_type(cell);
      switch (v.type) {
        case SQLITE_INTEGER: v.i = sqlite3_value_int64(cell); break;
        case SQLITE_FLOAT: v.r = sqlite3_value_double(cell); break;
        case SQLITE_TEXT: {
          const void* p = utf8_file_ ? sqlite3_value_blob(cell) : sqlite3_value_text(cell);
          v.p = p ? p : "";
          v.n = p ? static_cast<size_t>(sqlite3_value_bytes(cell)) : 0;
          if (!db::is_valid_utf8(std::string_view(static_cast<const char*>(v.p), v.n))) return false;
          break;
        }
        case SQLITE_BLOB:
          v.p = sqlite3_value_blob(cell);
          v.n = v.p ? static_cast<size_t>(sqlite3_value_bytes(cell)) : 0;
          break;
        default: break;
      }
    }
    return true;
  }

  Status prepare_insert() {
    if (insert_.raw()) return {};
    PARVEL_TRY(insert_, repaired_.prepare_uncached(insert_sql_));
    return {};
  }

  // Binds the values taken to the INSERT. A NULL bound for the row before
  // is still bound (a reset keeps the bindings).
  Status bind_row() {
    PARVEL_CHECK(prepare_insert());
    sqlite3_stmt* ins = insert_.raw();
    null_bound_.resize(static_cast<size_t>(columns_), false);
    for (int i = 0; i < columns_; ++i) {
      const Value& v = row_[static_cast<size_t>(i)];
      const bool null = v.type != SQLITE_INTEGER && v.type != SQLITE_FLOAT && v.type != SQLITE_TEXT &&
                        v.type != SQLITE_BLOB;
      if (null && null_bound_[static_cast<size_t>(i)]) continue;
      null_bound_[static_cast<size_t>(i)] = false;
      int rc;
      switch (v.type) {
        case SQLITE_INTEGER: rc = sqlite3_bind_int64(ins, i + 1, v.i); break;
        case SQLITE_FLOAT: rc = sqlite3_bind_double(ins, i + 1, v.r); break;
        case SQLITE_TEXT:
          rc = sqlite3_bind_text64(ins, i + 1, static_cast<const char*>(v.p), v.n, SQLITE_STATIC, SQLITE_UTF8);
          break;
        case SQLITE_BLOB:
          rc = v.n > 0 ? sqlite3_bind_blob64(ins, i + 1, v.p, v.n, SQLITE_STATIC)
                       : sqlite3_bind_zeroblob(ins, i + 1, 0);
          break;
        default: rc = sqlite3_bind_null(ins, i + 1);
      }
      if (rc != SQLITE_OK) return repaired_.error();
      null_bound_[static_cast<size_t>(i)] = null;
    }
    return {};
  }

  // One value of the current row; texts and blobs point into the row.
  struct Value {
    int type = SQLITE_NULL;
    int64_t i = 0;
    double r = 0;
    const void* p = nullptr;
    size_t n = 0;
  };

  db::Connection& damaged_;
  db::Connection& repaired_;
  std::string select_sql_;
  std::string insert_sql_;
  int columns_;
  bool utf8_file_;
  db::Statement select_;
  db::Statement insert_;
  std::vector<Value> row_;
  std::vector<bool> null_bound_;  // parameters that hold NULL from the row before
};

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
  // A row is taken only from bytes the file holds: past a cut end the reads
  // fail, instead of giving rows made of zeros.
  PARVEL_TRY(db::Connection damaged,
             db::Connection::open(whole_pages_uri(project_file), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI));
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
  // Rows commit one by one; the file is only trusted after the integrity
  // check, and a run cut short leaves a file the next run deletes. So while
  // the rows go in, a commit neither waits for the disk nor writes a journal
  // file: a row that fails still rolls back on its own, in memory. The file
  // has its TRUNCATE journal from the end of the copy on.
  PARVEL_CHECK(repaired.execute_batch("PRAGMA journal_mode=MEMORY; PRAGMA foreign_keys=OFF;"));
  PARVEL_CHECK(repaired.execute_batch("PRAGMA synchronous=OFF"));
  // Nobody else uses the new file while it is built: its lock is held for the
  // whole run, so each row's commit does not take and release it, look for a
  // journal or re-read the file's header.
  PARVEL_CHECK(repaired.execute_batch("PRAGMA locking_mode=EXCLUSIVE"));
  // Nothing is ever deleted from the new file: the space its pages free as
  // they split needs no overwriting (which the engine does by default).
  (void)repaired.execute_batch("PRAGMA secure_delete=OFF");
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
  // Texts of a UTF-8 file are copied as stored; those of a UTF-16 one go
  // through the engine's conversion.
  const bool utf8_file = damaged.one<std::string>("PRAGMA encoding").value_or("") == "UTF-8";

  DeepRecoveryResult result;
  result.repaired_path = repaired_path;
  // One read transaction for all the rows' reads: the file cannot change
  // meanwhile (its lock is held for the whole run), so each row's statement
  // finds the same pages, without opening and closing a transaction of its
  // own. A read error that ends the transaction leaves the next reads to run
  // on their own, as before.
  (void)damaged.execute_batch("BEGIN");
  for (const auto& table : tables) {
    PARVEL_TRY(const std::vector<std::string> columns, read_table_column_names(damaged, table));
    RowCopier copier(damaged, repaired,
                     "SELECT " + names_list(columns) + " FROM " + quoted_identifier(table) + " WHERE rowid=?1",
                     insert_sql(table, columns), columns.size(), utf8_file);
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
      PARVEL_TRY(const bool copied, copier.copy(rowid));
      if (copied) return {};
      if (may_rebuild && table == "documents") {
        RebuiltDocument doc =
            recover_documents(damaged, backup_dir, stem, rowid, columns, documents_info);
        PARVEL_CHECK(copier.insert(doc.values));
        report("documents#" + std::to_string(rowid) + " (" + doc.report.name +
               ") reconstructed: " + shared::diagnostic_text(doc.report.source));
        result.recovered_docs.push_back(std::move(doc.report));
        return {};
      }
      report(table + "#" + std::to_string(rowid) + ": unreadable row dropped");
      ++result.unreadable_rows;
      return {};
    };
    for (int64_t rowid : listed.rowids) PARVEL_CHECK(copy(rowid, true));
    // Rowids found only past damage may be made up: they are copied when they
    // read, never rebuilt.
    for (int64_t rowid : second) PARVEL_CHECK(copy(rowid, false));
  }

  (void)damaged.execute_batch("COMMIT");
  if (result.unreadable_rows > 0)
    report(std::to_string(result.unreadable_rows) + " row(s) that could not be read whole were left out");

  // 11.-12. References back on, and the engine's own verdict.
  PARVEL_CHECK(repaired.execute_batch("PRAGMA foreign_keys=ON;"));
  PARVEL_CHECK(repaired.execute_batch("PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=FULL"));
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

// A book from elsewhere read into a new file of the program's own schema.
//
// The new file is made by the program's schema alone; the book is opened
// read-only and only its rows travel, each cell copied as the engine stores
// it into the program's column of the same name. Its triggers, views,
// indexes, rules, collations and types stay behind with it: nothing of its
// schema is read but the names of its tables and columns, as text. The new
// file takes the book's place only once it is counted against it: every row
// of every table the program knows is there, but for those the answer names.
#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "platform/app_log.hpp"
#include "platform/ascii.hpp"
#include "platform/unfinished.hpp"

namespace parvel::db {

namespace {

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

// A name or a type read from the book's own reading of its schema, as text
// in the program's encoding whatever the file's (a UTF-16 book spells its
// names in two bytes a letter).
std::string column_text(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
}

// A statement owned here, finalised on every path.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(st); }
};

Status prepare(Connection& conn, const std::string& sql, Stmt& out) {
  if (sqlite3_prepare_v2(conn.raw(), sql.c_str(), -1, &out.st, nullptr) != SQLITE_OK) return Err(conn.last_error());
  return {};
}

// A fresh identifier in the form the program gives new rows (a random
// version 4 UUID in lower case), made by the engine for each row.
constexpr const char* kNewIdSql =
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) "
    "|| '-' || substr('89ab', 1 + (abs(random()) % 4), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || "
    "lower(hex(randomblob(6))))";

struct Target {
  std::string name;
  std::string type;  // upper case as the program declares it
  bool notnull = false;
  std::optional<std::string> dflt;
  int pk = 0;
};

// A value for a column that must not be NULL, where the row has none.
std::string fallback(const Target& col) {
  if (col.dflt) return *col.dflt;
  if (col.type.find("INT") != std::string::npos || col.type.find("REAL") != std::string::npos) return "0";
  return "''";
}

bool is_disk_failure(const std::string& error) {
  return error == sqlite3_errstr(SQLITE_FULL) || error == sqlite3_errstr(SQLITE_IOERR);
}

// The tables and views of the book, as the engine reads its schema.
struct BookTable {
  std::string name;
  std::string kind;  // "table", "view", "virtual" or "shadow"
};

Result<std::vector<BookTable>> book_tables(Connection& from) {
  Stmt st;
  PARVEL_CHECK(prepare(from, "SELECT name, type FROM pragma_table_list WHERE schema = 'main'", st));
  std::vector<BookTable> out;
  int rc;
  while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) out.push_back({column_text(st.st, 0), column_text(st.st, 1)});
  if (rc != SQLITE_DONE) return Err(from.last_error());
  return out;
}

// A name with everything but its letters, digits and underscores taken out,
// in lower case: "documents ", "[Documents]" and "documents" are one.
std::string folded_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const char l = platform::ascii_lower(c);
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_') out += l;
  }
  return out;
}

std::string in_quotes(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

constexpr const char* kBookUnchanged =
    " Nothing in the book was changed. Open the book in the program that changed it, or one of its backups.";

// The book's table that holds the rows of the program's table `table`: the
// table of that name in any case. None when the book has no such table (a
// book from before the table was made); a refusal when the name is held by
// something that is not a table of rows, or the rows are under a name that
// differs from it only by spaces or marks.
Result<std::optional<std::string>> source_table(const std::vector<BookTable>& tables, const std::string& table) {
  const BookTable* exact = nullptr;
  const BookTable* near = nullptr;
  for (const BookTable& t : tables) {
    if (platform::ascii_lower(t.name) == table) {
      if (!exact || t.kind == "table") exact = &t;
    } else if (!near && folded_name(t.name) == table) {
      near = &t;
    }
  }
  if (exact && exact->kind != "table" && exact->kind != "view")
    return Err("This book's table " + in_quotes(table) +
               " was made by another program as a search index or another special kind of table, not "
               "the kind Parvel keeps your writing in, so Parvel does not open the book. Nothing in the book was "
               "changed. Open the book in the program that made it, or one of its backups.");
  if (exact && exact->kind == "view")
    return Err("In this book, " + in_quotes(table) +
               " is not a table that holds its rows but a view another program made of other rows, so Parvel "
               "cannot read what it needs from it and does not open the book." + kBookUnchanged);
  if (exact) return std::optional<std::string>(exact->name);
  if (near)
    return Err("This book keeps what Parvel keeps in the table " + in_quotes(table) + " in a table named " +
               in_quotes(near->name) + " instead, which another program made, so Parvel does not open the book." +
               kBookUnchanged);
  if (table == "documents") return Err(no_documents_words(0));
  return std::optional<std::string>();
}

// How the rows of one table came over.
struct TableCopy {
  int64_t held = 0;      // rows of the book's table
  int64_t copied = 0;    // rows written to the new file
  int64_t renamed = 0;   // of those, rows given a fresh identifier (theirs was another row's)
  int64_t left_out = 0;  // rows whose key another row already held
};

constexpr const char* kSharedIdNote =
    "Another document in this book had the same identifier as this one, so Parvel gave this one a new identifier "
    "when it read the book. Its text is as it was; comments, snapshots and counts that named the old identifier "
    "stay with the other document. Check it, then dismiss this note.";

// Copies the rows of the program's table `table` from the book's table
// `spelled`, column by column by name, and counts them on both sides.
Result<TableCopy> copy_table(Connection& from, Connection& to, const std::string& table, const std::string& spelled,
                             NewFileRows& rows) {
  // Its stored columns by name; a column that the book works out from
  // others (a generated one) holds nothing to bring over.
  std::map<std::string, std::string> columns;  // lower case -> as spelt
  std::vector<Target> targets;
  {
    Stmt st;
    PARVEL_CHECK(prepare(to, "SELECT name, upper(type), \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", st));
    sqlite3_bind_text(st.st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st.st) == SQLITE_ROW) {
      Target t;
      t.name = column_text(st.st, 0);
      t.type = column_text(st.st, 1);
      t.notnull = sqlite3_column_int(st.st, 2) != 0;
      if (sqlite3_column_type(st.st, 3) != SQLITE_NULL) t.dflt = column_text(st.st, 3);
      t.pk = sqlite3_column_int(st.st, 4);
      targets.push_back(std::move(t));
    }
  }
  {
    Stmt st;
    PARVEL_CHECK(prepare(from, "SELECT name, hidden FROM pragma_table_xinfo(?1)", st));
    sqlite3_bind_text(st.st, 1, spelled.data(), static_cast<int>(spelled.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) {
      const std::string name = column_text(st.st, 0);
      const int hidden = sqlite3_column_int(st.st, 1);
      if (hidden == 0) {
        columns.emplace(platform::ascii_lower(name), name);
        continue;
      }
      // One the program cannot do without (a key, or a value it has no
      // default for) refuses the book; any other takes its default.
      for (const Target& t : targets)
        if (platform::ascii_lower(t.name) == platform::ascii_lower(name) && (t.pk || (t.notnull && !t.dflt)))
          return Err("In this book, " + in_quotes(t.name) + " of the table " + in_quotes(table) +
                     " is worked out by a rule another program put into the file instead of being stored, so "
                     "Parvel cannot bring it over and does not open the book." + kBookUnchanged);
    }
    if (rc != SQLITE_DONE) return Err(from.last_error());
  }
  int key_columns = 0;
  for (const Target& t : targets)
    if (t.pk) ++key_columns;

  // The insert, and the same insert with a fresh identifier for a row whose
  // own is already another row's.
  std::string select, into, values, fresh_values;
  int params = 0;
  int name_param = 0;
  bool has_text_id = false;
  for (const Target& t : targets) {
    // A row's identifier (a text key of its own) that the book lacks or
    // leaves empty is made, as the program makes one for a new row.
    const bool text_id = t.pk && key_columns == 1 && t.type == "TEXT";
    has_text_id = has_text_id || (text_id && t.name == "id");
    auto have = columns.find(platform::ascii_lower(t.name));
    std::string value;
    if (have == columns.end()) {
      if (text_id)
        value = kNewIdSql;
      else if (t.notnull && !t.dflt)
        value = fallback(t);
      else
        continue;  // the column's default
    } else {
      select += std::string(select.empty() ? "" : ", ") + sql_name(have->second);
      const std::string param = "?" + std::to_string(++params);
      if (t.name == "name") name_param = params;
      if (text_id)
        value = "COALESCE(" + param + ", " + kNewIdSql + ")";
      else if (t.notnull)
        value = "COALESCE(" + param + ", " + fallback(t) + ")";
      else
        value = param;
    }
    into += std::string(into.empty() ? "" : ", ") + sql_name(t.name);
    values += std::string(values.empty() ? "" : ", ") + value;
    fresh_values += std::string(fresh_values.empty() ? "" : ", ") + (text_id && t.name == "id" ? kNewIdSql : value);
  }

  TableCopy out;
  {
    // Every row the table holds, read from the table itself (an index of
    // the book's may list fewer).
    Stmt st;
    PARVEL_CHECK(prepare(from, "SELECT COUNT(*) FROM " + sql_name(spelled) + " NOT INDEXED", st));
    if (sqlite3_step(st.st) != SQLITE_ROW) return Err(from.last_error());
    out.held = sqlite3_column_int64(st.st, 0);
  }
  if (params == 0) return out;  // nothing of the program's in it: the count says what that costs

  Stmt read, write, fresh, note;
  PARVEL_CHECK(prepare(from, "SELECT " + select + " FROM " + sql_name(spelled) + " NOT INDEXED", read));
  const std::string insert = "INSERT INTO " + sql_name(table) + " (" + into + ") VALUES (";
  PARVEL_CHECK(prepare(to, insert + values + ")", write));
  if (has_text_id) PARVEL_CHECK(prepare(to, insert + fresh_values + ")", fresh));
  if (table == "documents")
    PARVEL_CHECK(prepare(to, "UPDATE documents SET recovery_note = ?1 WHERE rowid = last_insert_rowid()", note));
  auto run = [&](Stmt& st) {
    sqlite3_reset(st.st);
    // The fresh insert leaves the identifier's parameter unused; binding it
    // anyway is harmless.
    for (int i = 0; i < params; ++i) (void)sqlite3_bind_value(st.st, i + 1, sqlite3_column_value(read.st, i));
    return sqlite3_step(st.st);
  };
  int rc;
  while ((rc = sqlite3_step(read.st)) == SQLITE_ROW) {
    if (run(write) == SQLITE_DONE) {
      ++out.copied;
      continue;
    }
    int code = sqlite3_extended_errcode(to.raw());
    // A second row under an identifier another row already holds gets a
    // fresh one (the first keeps what names the identifier); a second row
    // of any other key is left out.
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY && has_text_id) {
      if (run(fresh) == SQLITE_DONE) {
        ++out.copied;
        ++out.renamed;
        if (note.st) {
          sqlite3_reset(note.st);
          sqlite3_bind_text(note.st, 1, kSharedIdNote, -1, SQLITE_STATIC);
          if (sqlite3_step(note.st) != SQLITE_DONE) return Err(to.last_error());
        }
        if (table == "documents") {
          const unsigned char* name = name_param ? sqlite3_column_text(read.st, name_param - 1) : nullptr;
          rows.renamed_documents.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
        }
        continue;
      }
      code = sqlite3_extended_errcode(to.raw());
    }
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
      ++out.left_out;
      continue;
    }
    const std::string error = to.last_error();
    if (is_disk_failure(error)) return Err(error);
    write_app_log("db-open", "a row of the table " + table + " could not be brought over: " + error);
    return Err("This book's table " + in_quotes(table) +
               " is laid out differently from Parvel's and its rows could not be brought over, so Parvel does not "
               "open it." + kBookUnchanged);
  }
  if (rc != SQLITE_DONE) return Err(from.last_error());
  if (out.renamed && table != "documents") rows.renamed[table] += out.renamed;
  if (out.left_out) rows.left_out[table] += out.left_out;
  return out;
}

// A table's rows in the new file.
Result<int64_t> rows_in(Connection& to, const std::string& table) {
  return to.count("SELECT COUNT(*) FROM " + sql_name(table));
}

Err fewer_rows(const std::string& table, int64_t now, int64_t wanted) {
  write_app_log("db-open", "the new file holds " + std::to_string(now) + " of the " + std::to_string(wanted) +
                               " rows of the book's table " + table);
  return Err("Parvel read this book into a new file of its own, but the new file held fewer rows of the table " +
             in_quotes(table) + " than the book (" + std::to_string(now) + " of " + std::to_string(wanted) +
             "), so it did not take the book's place and the book was not opened." + kBookUnchanged);
}

// "1 row" or "3 rows".
std::string how_many(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string no_documents_words(int64_t snapshots) {
  std::string held;
  if (snapshots > 0)
    held = " It still holds " + how_many(snapshots, "snapshot", "snapshots") +
           " of its documents, which an open would leave out of reach.";
  return "This file holds no table of documents, so there is no book in it that Parvel can open." + held +
         " Nothing in the file was changed. Open the book it was copied from, or one of its backups.";
}

Result<std::optional<std::string>> missing_documents_refusal(Connection& conn) {
  PARVEL_TRY(int64_t tables, conn.count("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table'"));
  if (tables == 0) return std::optional<std::string>();
  PARVEL_TRY(int64_t documents, conn.count("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND "
                                           "name = 'documents' COLLATE NOCASE"));
  if (documents > 0) return std::optional<std::string>();
  int64_t snapshots = 0;
  PARVEL_TRY(int64_t has_snapshots, conn.count("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND "
                                               "name = 'snapshots'"));
  if (has_snapshots > 0) {
    // A table the engine cannot count only leaves the number out.
    auto counted = conn.count("SELECT COUNT(*) FROM snapshots");
    if (counted.ok()) snapshots = *counted;
  }
  return std::optional<std::string>(no_documents_words(snapshots));
}

std::string new_file_rows_words(const NewFileRows& rows) {
  std::vector<std::string> parts;
  if (rows.mended_documents)
    parts.push_back("mended " + how_many(rows.mended_documents, "document", "documents") +
                    " it could not read whole (each shows a note)");
  if (!rows.renamed_documents.empty()) {
    std::string names;
    const size_t shown = std::min<size_t>(rows.renamed_documents.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
      if (i) names += i + 1 == shown && shown == rows.renamed_documents.size() ? " and " : ", ";
      names += in_quotes(rows.renamed_documents[i]);
    }
    if (shown < rows.renamed_documents.size())
      names += " and " + std::to_string(rows.renamed_documents.size() - shown) + " more";
    parts.push_back("gave a new identifier to " +
                    how_many(static_cast<int64_t>(rows.renamed_documents.size()), "document", "documents") +
                    " that shared one with another (" + names + ", each with a note)");
  }
  for (const auto& [table, n] : rows.renamed)
    parts.push_back("gave a new identifier to " + how_many(n, "row", "rows") + " of " + in_quotes(table) +
                    " that shared one with another");
  for (const auto& [table, n] : rows.left_out)
    parts.push_back("left out " + how_many(n, "row", "rows") + " of " + in_quotes(table) +
                    " that repeated another row's key");
  if (parts.empty()) return "";
  std::string out = "While reading it, Parvel ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += i + 1 == parts.size() ? " and " : "; ";
    out += parts[i];
  }
  return out + ". Everything else came over as it was.";
}

Result<NewFileRows> read_into_new_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                       const std::function<void()>& rows_begin) {
  // The engine may leave a journal beside the new file (after a write the
  // disk refused), though the file keeps none: it is noted as unfinished
  // work while the copy runs, so that a kill leaves nothing the next start
  // does not sweep, and removed once the new file is closed.
  struct Journal {
    std::filesystem::path path;
    explicit Journal(const std::filesystem::path& file) : path(file.string() + "-journal") {
      platform::note_unfinished(path);
    }
    ~Journal() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      platform::forget_unfinished(path);
    }
  } journal(target);
  PARVEL_TRY(Connection from, Connection::open_guarded(source.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                                       kBusyTimeoutMs));

  PARVEL_TRY(Connection to, Connection::open_guarded(target.string(),
                                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX));
  // The new file is the program's alone until it lands, and is removed on
  // any failure: it needs no journal, and is flushed once when it lands.
  // A page cache large enough to hold the indexes as the rows go in.
  PARVEL_CHECK(to.execute_batch("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF; "
                                "PRAGMA cache_size=-65536;"));
  PARVEL_CHECK(migrate_schema(to, SchemaSteps::WithoutSeeds));
  // The rows the steps put in come back after the copy, where the book has
  // none of its own.
  for (const std::string& table : project_table_names()) PARVEL_CHECK(to.execute_batch("DELETE FROM " + sql_name(table)));

  NewFileRows rows;
  std::map<std::string, int64_t> wanted;  // table -> rows the new file must hold
  PARVEL_TRY(int64_t version, from.one<int64_t>("PRAGMA user_version"));
  {
    PARVEL_TRY(Transaction tx, to.transaction_immediate());
    // The read stays one snapshot of the book from the first table to the last.
    PARVEL_CHECK(from.execute_batch("BEGIN"));
    Status copied = [&]() -> Status {
      PARVEL_TRY(std::vector<BookTable> tables, book_tables(from));
      // Every table is looked at before any row moves: a book refused for
      // its tables is refused before anything else is done with it.
      std::vector<std::pair<std::string, std::string>> sources;  // table -> the book's spelling
      for (const std::string& table : project_table_names()) {
        Result<std::optional<std::string>> found = source_table(tables, table);
        // A book without its documents is told what else it holds.
        if (!found.ok() && table == "documents" && found.error() == no_documents_words(0)) {
          auto told = missing_documents_refusal(from);
          if (told.ok() && *told) return Err(**told);
        }
        PARVEL_TRY(std::optional<std::string> spelled, std::move(found));
        if (spelled) sources.emplace_back(table, *spelled);
      }
      if (rows_begin) rows_begin();
      for (const auto& [table, spelled] : sources) {
        PARVEL_TRY(TableCopy copy, copy_table(from, to, table, spelled, rows));
        // Counted on both sides: every row the book's table held is in the
        // new file, but for those a key of another row's kept out.
        PARVEL_TRY(int64_t now, rows_in(to, table));
        if (now != copy.copied || copy.copied + copy.left_out != copy.held)
          return fewer_rows(table, now, copy.held - copy.left_out);
        wanted[table] = now;
      }
      return {};
    }();
    (void)from.execute_batch("ROLLBACK");
    PARVEL_CHECK(copied);
    // A book from before research items became documents is converted by
    // the schema's steps, as in place.
    if (version < 1) PARVEL_CHECK(to.execute_batch("PRAGMA user_version = 0"));
    PARVEL_CHECK(commit_transaction(tx));
  }
  from = Connection();
  {
    PARVEL_TRY(Transaction tx, to.transaction_immediate());
    PARVEL_CHECK(migrate_schema(to, SchemaSteps::All));
    PARVEL_CHECK(commit_transaction(tx));
  }
  // The engine's check of the new file runs beside the mend, on a
  // connection of its own: the mend only reads, but for a document it has
  // to mend, and then the check runs again on what it wrote. (The mend's
  // write waits for the check's read.)
  sqlite3_busy_timeout(to.raw(), 600000);
  std::future<Result<std::string>> checking = std::async(std::launch::async, [&target]() -> Result<std::string> {
    PARVEL_TRY(Connection look, Connection::open_guarded(target.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                                         kBusyTimeoutMs));
    return run_integrity_check(look);
  });
  Result<int64_t> mended = mend_damaged_documents(to);
  Result<std::string> checked = checking.get();
  PARVEL_TRY(rows.mended_documents, std::move(mended));
  if (rows.mended_documents > 0 || !checked.ok()) checked = run_integrity_check(to);

  // The checks of the new file before it may take the book's place: the
  // engine finds it sound, its schema is the program's (the mend has just
  // read every document as the open reads them) and no step since the copy
  // took a row away.
  PARVEL_TRY(std::string integrity, std::move(checked));
  if (integrity != "ok") return Err("the new file is not sound (" + integrity + ")");
  PARVEL_TRY(std::optional<std::string> foreign, foreign_schema_row(to));
  if (foreign) return Err("the new file's schema is not the program's (" + *foreign + ")");
  for (const auto& [table, n] : wanted) {
    PARVEL_TRY(int64_t now, rows_in(to, table));
    if (now < n) return fewer_rows(table, now, n);
  }
  return rows;
}

}  // namespace parvel::db

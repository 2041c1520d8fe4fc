// A project file from elsewhere keeps the program's own table definitions:
// every table the program knows is compared with the definition the program
// gives it (columns, types, defaults, keys, foreign-key actions, generated
// columns and the constraints only the statement text shows), and a table
// that differs is made again in the program's form with its rows. What the
// program deletes then follows the program's clauses, never the file's.
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "platform/app_log.hpp"

namespace parvel::db {

namespace {

struct ColumnShape {
  std::string type;  // upper case
  int notnull = 0;
  std::optional<std::string> dflt;
  int pk = 0;
  int hidden = 0;  // 2 and 3: generated
  bool operator==(const ColumnShape&) const = default;
};

using ForeignKey = std::tuple<std::string, std::string, std::string, std::string, std::string>;

struct TableShape {
  std::string name;  // as the file spells it
  std::string sql;
  std::vector<std::string> order;              // column names, as declared
  std::map<std::string, ColumnShape> columns;  // by lower-case name
  std::map<std::string, std::string> spelled;  // lower-case name -> as declared
  std::set<ForeignKey> keys;
  std::set<std::string> words;  // constraint words of the statement text
  bool strict = false;
  bool without_rowid = false;
};

struct Canonical {
  std::map<std::string, TableShape> tables;
  std::map<std::string, std::pair<std::string, std::string>> indexes;  // name -> (table, sql)
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

// The words of a CREATE TABLE text that add a rule no pragma reports; string
// literals, quoted names and comments are skipped.
std::set<std::string> constraint_words(std::string_view sql) {
  static const std::set<std::string> watched = {"CHECK",  "COLLATE", "CONFLICT", "DEFERRABLE", "UNIQUE",
                                                "GENERATED", "AS",  "STRICT",   "WITHOUT"};
  std::set<std::string> out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$')) ++i;
      std::string word = upper(std::string(sql.substr(start, i - start)));
      if (watched.count(word)) out.insert(std::move(word));
    } else {
      ++i;
    }
  }
  return out;
}

// A column of a pragma row as text; the names in a file from elsewhere need
// not be UTF-8, so the bytes are taken as they are.
std::optional<std::string> column_text(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
}

// Runs `sql` with one text parameter and hands each row to `row`.
template <typename F>
Status each_row(Connection& conn, const char* sql, const std::string& arg, F&& row) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return Err(conn.last_error());
  }
  sqlite3_bind_text(st, 1, arg.data(), static_cast<int>(arg.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return Err(conn.last_error());
  return {};
}

// The engine's table names are the same in any case of their ASCII letters,
// so a file's "DOCUMENTS" is the program's "documents".
Result<std::optional<TableShape>> read_shape(Connection& conn, const std::string& table) {
  std::optional<std::string> sql;
  std::string spelled;
  bool found = false;
  PARVEL_CHECK(each_row(conn,
                        "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                        table, [&](sqlite3_stmt* st) {
                          found = true;
                          spelled = column_text(st, 0).value_or("");
                          sql = column_text(st, 1);
                        }));
  if (!found) return std::optional<TableShape>();
  TableShape t;
  t.name = spelled;
  t.sql = sql.value_or("");
  t.words = constraint_words(t.sql);
  PARVEL_CHECK(each_row(conn,
                        "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) "
                        "ORDER BY cid",
                        table, [&](sqlite3_stmt* st) {
                          const std::string name = column_text(st, 0).value_or("");
                          ColumnShape c;
                          c.type = upper(column_text(st, 1).value_or(""));
                          c.notnull = sqlite3_column_int(st, 2);
                          c.dflt = column_text(st, 3);
                          c.pk = sqlite3_column_int(st, 4);
                          c.hidden = sqlite3_column_int(st, 5);
                          t.order.push_back(name);
                          t.spelled[lower(name)] = name;
                          t.columns[lower(name)] = std::move(c);
                        }));
  PARVEL_CHECK(each_row(conn,
                        "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1)",
                        table, [&](sqlite3_stmt* st) {
                          t.keys.emplace(lower(column_text(st, 0).value_or("")), lower(column_text(st, 1).value_or("")),
                                         lower(column_text(st, 2).value_or("")),
                                         upper(column_text(st, 3).value_or("")),
                                         upper(column_text(st, 4).value_or("")));
                        }));
  PARVEL_CHECK(each_row(conn, "SELECT wr, strict FROM pragma_table_list(?1) WHERE schema = 'main'", table,
                        [&](sqlite3_stmt* st) {
                          t.without_rowid = sqlite3_column_int(st, 0) != 0;
                          t.strict = sqlite3_column_int(st, 1) != 0;
                        }));
  return std::optional<TableShape>(std::move(t));
}

// The program's own definitions, read once from a database made by the
// program's schema.
const Result<Canonical>& canonical() {
  static const Result<Canonical> made = []() -> Result<Canonical> {
    PARVEL_TRY(Connection conn, open_project_db());
    Canonical out;
    for (const std::string& table : project_table_names()) {
      PARVEL_TRY(std::optional<TableShape> shape, read_shape(conn, table));
      if (!shape) return Err("The program's own schema has no table \"" + table + "\".");
      out.tables.emplace(table, std::move(*shape));
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn.raw(), "SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL",
                           -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return Err(conn.last_error());
    }
    while (sqlite3_step(st) == SQLITE_ROW)
      out.indexes[column_text(st, 0).value_or("")] = {column_text(st, 1).value_or(""), column_text(st, 2).value_or("")};
    sqlite3_finalize(st);
    return out;
  }();
  return made;
}

// What makes the file's table differ from the program's, in a few words, or
// nothing when it does not.
std::optional<std::string> difference(const TableShape& file, const TableShape& own) {
  if (file.sql == own.sql) return std::nullopt;
  // Made again under the program's spelling, so that what the program reads
  // and writes names the table as the schema's steps do.
  if (file.name != own.name) return "its name is spelt " + file.name;
  if (file.strict != own.strict || file.without_rowid != own.without_rowid) return "its storage kind";
  for (const auto& [name, col] : own.columns) {
    auto it = file.columns.find(name);
    if (it == file.columns.end()) return "it has no column " + name;
    const ColumnShape& got = it->second;
    if (got.hidden != col.hidden) return "the column " + name + " is computed";
    if (got.type != col.type) return "the column " + name + " has the type " + got.type;
    if (got.notnull != col.notnull || got.dflt != col.dflt || got.pk != col.pk)
      return "the column " + name + " has other rules";
  }
  for (const auto& [name, col] : file.columns) {
    if (own.columns.count(name)) continue;
    // A column of the file's own that the program never writes is kept as
    // long as a row can be written without it.
    if (col.hidden != 0 || col.pk != 0 || (col.notnull != 0 && !col.dflt))
      return "it has a column " + name + " of its own";
  }
  if (file.keys != own.keys) return "its links to other tables act differently";
  for (const std::string& word : file.words)
    if (!own.words.count(word)) return "it holds a rule of its own (" + lower(word) + ")";
  return std::nullopt;
}

// A value for a column that must not be NULL, where the row has none.
std::string fallback(const ColumnShape& col) {
  if (col.dflt) return *col.dflt;
  if (col.type.find("INT") != std::string::npos || col.type.find("REAL") != std::string::npos) return "0";
  return "''";
}

// A fresh identifier in the form the program gives new rows (a random
// version 4 UUID in lower case), made by the engine for each row.
constexpr const char* kNewIdSql =
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) "
    "|| '-' || substr('89ab', 1 + (abs(random()) % 4), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || "
    "lower(hex(randomblob(6))))";

// Makes `table` again in the program's form and copies its rows, keeping
// the columns of the file's own that stand beside the program's.
Status rebuild(Connection& conn, const std::string& table, const TableShape& file, const TableShape& own) {
  const std::string old_name = "parvel_old_" + table;
  PARVEL_CHECK(conn.execute_batch("DROP TABLE IF EXISTS " + sql_name(old_name)));
  PARVEL_CHECK(conn.execute_batch("ALTER TABLE " + sql_name(file.name) + " RENAME TO " + sql_name(old_name)));
  PARVEL_CHECK(conn.execute_batch(own.sql));
  std::string into, from;
  auto add = [&](const std::string& target, const std::string& source) {
    if (!into.empty()) {
      into += ", ";
      from += ", ";
    }
    into += sql_name(target);
    from += source;
  };
  bool integer_key = false;
  int key_columns = 0;
  for (const auto& [name, col] : own.columns)
    if (col.pk) ++key_columns;
  for (const std::string& name : own.order) {
    const ColumnShape& col = own.columns.at(lower(name));
    if (col.pk && col.type == "INTEGER") integer_key = true;
    if (col.hidden != 0) continue;
    // A row's identifier (a text key of its own) that the file lacks or
    // leaves empty is made, as the program makes one for a new row; an
    // identifier of NULL would match nothing the program asks for.
    const bool text_id = col.pk && key_columns == 1 && col.type == "TEXT";
    auto have = file.columns.find(lower(name));
    if (have == file.columns.end()) {
      // A column the file lacks (the schema's steps could not add it) takes
      // its default, or a neutral value where it must have one.
      if (text_id)
        add(name, kNewIdSql);
      else if (col.notnull)
        add(name, fallback(col));
      continue;
    }
    const ColumnShape& got = have->second;
    if (got.hidden == 1) continue;  // a hidden column of a virtual table
    const std::string source = sql_name(file.spelled.at(lower(name)));
    if (text_id)
      add(name, "COALESCE(" + source + ", " + kNewIdSql + ")");
    else
      add(name, col.notnull ? "COALESCE(" + source + ", " + fallback(col) + ")" : source);
  }
  for (const std::string& name : file.order) {
    if (own.columns.count(lower(name))) continue;
    const ColumnShape& got = file.columns.at(lower(name));
    if (got.hidden != 0) continue;
    PARVEL_CHECK(conn.execute_batch("ALTER TABLE " + sql_name(table) + " ADD COLUMN " + sql_name(name) +
                                    (got.type.empty() ? "" : " " + sql_name(got.type))));
    add(name, sql_name(name));
  }
  if (!file.without_rowid && !integer_key) add("rowid", "rowid");
  PARVEL_CHECK(conn.execute_batch("INSERT INTO " + sql_name(table) + " (" + into + ") SELECT " + from + " FROM " +
                                  sql_name(old_name)));
  PARVEL_CHECK(conn.execute_batch("DROP TABLE " + sql_name(old_name)));
  return {};
}

Result<std::vector<std::pair<std::string, std::string>>> file_indexes(Connection& conn) {
  std::vector<std::pair<std::string, std::string>> out;  // (name, sql)
  PARVEL_CHECK(each_row(conn, "SELECT name, COALESCE(sql, '') FROM sqlite_schema WHERE type = 'index' AND ?1 = ?1",
                        "", [&](sqlite3_stmt* st) {
                          out.emplace_back(column_text(st, 0).value_or(""), column_text(st, 1).value_or(""));
                        }));
  return out;
}

Status conform_tables(Connection& conn, const Canonical& own,
                      const std::vector<std::pair<std::string, const TableShape*>>& differing) {
  PARVEL_TRY(Transaction tx, conn.transaction_immediate());
  for (const auto& [table, shape] : differing) {
    Status st = rebuild(conn, table, *shape, own.tables.at(table));
    // A disk without room is no fault of the table's (the opener says so).
    if (!st.ok() && (st.error() == sqlite3_errstr(SQLITE_FULL) || st.error() == sqlite3_errstr(SQLITE_IOERR)))
      return st;
    if (!st.ok())
      return Err("This book's table \"" + table +
                 "\" is laid out differently from Parvel's and its rows could not be brought over (" + st.error() +
                 "), so Parvel does not open it. Its rows were left as they were.");
  }
  // An index the program does not make is dropped (a unique one could refuse
  // or replace what the writer saves); the program's own are made again
  // wherever they differ or are missing.
  PARVEL_TRY(auto present, file_indexes(conn));
  std::set<std::string> kept;
  for (const auto& [name, sql] : present) {
    if (sql.empty()) continue;  // made by a table's own constraint
    auto it = own.indexes.find(name);
    if (it != own.indexes.end() && it->second.second == sql) {
      kept.insert(name);
      continue;
    }
    PARVEL_CHECK(conn.execute_batch("DROP INDEX IF EXISTS " + sql_name(name)));
  }
  for (const auto& [name, where] : own.indexes)
    if (!kept.count(name)) PARVEL_CHECK(conn.execute_batch(where.second));
  return commit_transaction(tx);
}

}  // namespace

Status refuse_virtual_program_tables(Connection& conn) {
  for (const std::string& table : project_table_names()) {
    std::optional<std::string> found;
    PARVEL_CHECK(each_row(conn,
                          "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'virtual' AND "
                          "name = ?1 COLLATE NOCASE",
                          table, [&](sqlite3_stmt* st) { found = column_text(st, 0); }));
    if (found)
      return Err("This book's table \u201C" + table +
                 "\u201D was made by another program as a search index or another special kind of table, not "
                 "the kind Parvel keeps your writing in, so Parvel does not open the book. Nothing in the book was "
                 "changed. Open the book in the program that made it, or one of its backups.");
  }
  return {};
}

Status mend_spent_sequences(Connection& conn) {
  PARVEL_TRY(int64_t has, conn.count("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = "
                                     "'sqlite_sequence'"));
  if (has == 0) return {};
  // A counter set near the largest number (by another program) would stop
  // every new row with the engine's "full" answer on a disk with room; it is
  // set back to the table's largest key. Real books never count that far.
  for (const std::string& table : project_table_names()) {
    PARVEL_TRY(int64_t spent, conn.count("SELECT COUNT(*) FROM sqlite_sequence WHERE name = ?1 COLLATE NOCASE AND "
                                         "typeof(seq) = 'integer' AND seq >= 4611686018427387904",
                                         table));
    if (spent == 0) continue;
    PARVEL_CHECK(conn.execute_batch("UPDATE sqlite_sequence SET seq = (SELECT COALESCE(MAX(rowid), 0) FROM " +
                                    sql_name(table) + ") WHERE name = " + sql_name(table) + " COLLATE NOCASE"));
    write_app_log("db-open", "the key counter of the table " + table + " was set back to its largest key");
  }
  return {};
}

Status conform_to_program_schema(Connection& conn) {
  const Result<Canonical>& made = canonical();
  if (!made.ok()) return Err(made.error());
  const Canonical& own = *made;

  std::map<std::string, TableShape> shapes;
  std::vector<std::pair<std::string, const TableShape*>> differing;
  for (const auto& [table, own_shape] : own.tables) {
    PARVEL_TRY(std::optional<TableShape> shape, read_shape(conn, table));
    if (!shape) continue;  // the schema's steps make missing tables
    auto why = difference(*shape, own_shape);
    if (!why) continue;
    write_app_log("db-open", "the table " + table + " is made again in the program's form: " + *why);
    auto [it, inserted] = shapes.emplace(table, std::move(*shape));
    (void)inserted;
    differing.emplace_back(table, &it->second);
  }
  bool index_differs = false;
  {
    PARVEL_TRY(auto present, file_indexes(conn));
    std::set<std::string> seen;
    for (const auto& [name, sql] : present) {
      if (sql.empty()) continue;
      auto it = own.indexes.find(name);
      if (it == own.indexes.end() || it->second.second != sql) index_differs = true;
      seen.insert(name);
    }
    for (const auto& [name, where] : own.indexes)
      if (!seen.count(name)) index_differs = true;
  }
  if (differing.empty() && !index_differs) return {};

  // Tables are renamed and dropped with the links between them switched off,
  // and without their names being rewritten in the tables that point at them.
  PARVEL_CHECK(conn.execute_batch("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"));
  Status done = conform_tables(conn, own, differing);
  (void)conn.execute_batch("PRAGMA legacy_alter_table=OFF; PRAGMA foreign_keys=ON;");
  return done;
}

}  // namespace parvel::db

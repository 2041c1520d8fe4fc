// libFuzzer target for opening a project file made by someone else: the
// input is the SQL another program ran to make the file (its tables, their
// definitions and rows), the file is then opened as the program opens a book.
//
// Checks, for any input: the open ends without a crash; a refusal is never
// empty and leaves the file byte for byte as it was, with no journal beside
// it; a book read into a new file was kept byte for byte as it was, and the
// new file is sound; a book that opens reads every document row and lists
// its labels, statuses and comments, and its schema's rows are exactly the
// program's (no trigger, view, rule or index of the file's own, whatever
// its rows said of their names and types: the script may write them with
// writable_schema); an opened book holds every row of every table of the
// program's that the source held and that could be read, but for those the
// open says it left out; a second open finds the program's own book and
// changes no definition; a file of tables without the table of documents
// never opens (it would show an empty book).
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/stores.hpp"
#include "fuzz_check.hpp"
#include "platform/file_io.hpp"

using namespace parvel;

namespace {

// What the script may not do: reach other files or load code.
int refuse_outside(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// Scripts that run long (a recursive query, a huge blob) are stopped.
int stop_long(void* steps) { return ++*static_cast<int*>(steps) > 2000; }

std::string definitions(db::Connection& c) {
  // As hex: the names of tables the program does not know need not be text.
  auto rows = c.all<std::string>("SELECT hex(type || ' ' || name || ' ' || COALESCE(sql, '')) FROM sqlite_schema "
                                 "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
  check(rows.ok());
  std::string out;
  for (const auto& r : *rows) out += r + "\n";
  return out;
}

// The rows of each table of the program's that the file holds (in any case
// of its name) and that can be counted from the table itself; a table that
// cannot be read is not counted.
std::map<std::string, int64_t> source_rows(const std::filesystem::path& file) {
  std::map<std::string, int64_t> out;
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY);
  if (!conn.ok()) return out;
  sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  for (const std::string& table : db::project_table_names()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn->raw(), "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
                                        "AND name = ?1 COLLATE NOCASE", -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return out;
    }
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::string spelled;
    if (sqlite3_step(st) == SQLITE_ROW) spelled = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (spelled.empty()) continue;
    std::string quoted = "\"";
    for (char c : spelled) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    auto n = conn->count("SELECT COUNT(*) FROM " + quoted + "\" NOT INDEXED");
    if (n.ok()) out[table] = *n;
  }
  return out;
}

const std::filesystem::path& book_path() {
  static const std::filesystem::path p = [] {
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    return std::filesystem::path(base) / ("parvel-project-fuzz-" + std::to_string(::getpid()) + ".parvel");
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string script(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path& file = book_path();
  std::error_code ec;
  for (const char* suffix : {"", "-journal"}) std::filesystem::remove(file.string() + suffix, ec);
  {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      sqlite3_close(raw);
      return 0;
    }
    sqlite3_set_authorizer(raw, refuse_outside, nullptr);
    int steps = 0;
    sqlite3_progress_handler(raw, 1000, stop_long, &steps);
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, 1 << 20);
    (void)sqlite3_exec(raw, script.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  auto before = platform::read_file(file);
  if (!before.ok()) return 0;
  const bool had_journal = std::filesystem::exists(file.string() + "-journal", ec);
  const std::map<std::string, int64_t> held = source_rows(file);
  // A file of tables without the table of documents is no book.
  bool without_documents = false;
  if (auto look = db::Connection::open(file.string(), SQLITE_OPEN_READONLY); look.ok()) {
    auto tables = look->count("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' COLLATE NOCASE");
    auto documents = look->count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'documents' COLLATE NOCASE");
    without_documents = tables.ok() && documents.ok() && *tables > 0 && *documents == 0;
  }
  std::string kept;
  db::OutsideOpenOptions options;
  options.keep = [&kept](const std::filesystem::path& book) -> Result<std::filesystem::path> {
    PARVEL_TRY(kept, platform::read_file(book));
    return std::filesystem::path("kept");
  };
  auto opened = db::open_outside_book(file, options);
  if (!opened.ok()) {
    check(!opened.error().empty());
    auto after = platform::read_file(file);
    check(after.ok() && *after == *before);
    check(had_journal || !std::filesystem::exists(file.string() + "-journal", ec));
    return 0;
  }
  check(!without_documents);
  db::Connection& conn = opened->conn;
  if (opened->read_anew) {
    check(kept == *before);
    check(*db::run_integrity_check(conn) == "ok");
  }
  for (const auto& [table, n] : held) {
    auto now = conn.count("SELECT COUNT(*) FROM " + table);
    auto left = opened->rows.left_out.find(table);
    check(now.ok() && *now >= n - (left == opened->rows.left_out.end() ? 0 : left->second));
  }
  check(db::load_all_documents(conn).ok());
  check(db::load_labels(conn).ok());
  check(db::load_statuses(conn).ok());
  check(db::load_comments_outside_trash(conn).ok());
  auto foreign = db::foreign_schema_row(conn);
  check(foreign.ok() && !*foreign);
  const std::string first = definitions(conn);
  conn = db::Connection();
  auto again = db::open_outside_book(file, options);
  check(again.ok());
  check(!again->read_anew);
  check(definitions(again->conn) == first);
  return 0;
}

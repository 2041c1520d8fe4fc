#include "db/project_db.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "platform/paths.hpp"

#include <errno.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace parvel::db {

namespace {

// A failure of the engine while a book from elsewhere is prepared, in the
// writer's words; the preparation is undone whole, so the book is as it was.
std::string open_failure_words(const std::string& error) {
  if (error == sqlite3_errstr(SQLITE_FULL))
    return "The disk is full, so Parvel could not open this book: it first brings the book's tables to Parvel's "
           "own form, and there was no room for that. Nothing in the book was changed. Make room on the disk, "
           "then open the book again.";
  if (error == sqlite3_errstr(SQLITE_IOERR))
    return "The computer could not write to the disk while Parvel prepared this book, so it was not opened. "
           "Nothing in the book was changed. Check that the disk or drive holding the book is still there and "
           "has room, then open the book again.";
  return error;
}

// Everything a book from elsewhere goes through before the program works on
// it, as one transaction: its triggers and views dropped, the schema's steps,
// its tables brought to the program's definitions, the built-in rows, its
// damaged document cells mended. A refusal or a failure anywhere rolls all of
// it back, so a book that is not opened is left byte for byte as it was.
// The links between tables are off while it runs (a table made again is
// renamed and dropped with its rows in place) and on again afterwards.
Status prepare_outside_file(Connection& conn) {
  PARVEL_CHECK(conn.execute_batch("PRAGMA foreign_keys=OFF"));
  Status done = [&]() -> Status {
    PARVEL_TRY(Transaction tx, conn.transaction_immediate());
    PARVEL_CHECK(drop_foreign_schema(conn));
    PARVEL_CHECK(refuse_virtual_program_tables(conn));
    PARVEL_CHECK(migrate_schema(conn, SchemaSteps::WithoutSeeds));
    PARVEL_CHECK(conform_to_program_schema(conn));
    PARVEL_CHECK(mend_spent_sequences(conn));
    PARVEL_CHECK(migrate_schema(conn, SchemaSteps::SeedsOnly));
    PARVEL_CHECK(mend_damaged_documents(conn));
    return commit_transaction(tx);
  }();
  (void)conn.execute_batch("PRAGMA foreign_keys=ON");
  return done;
}

// Opens, sets the pragmas, migrates; a connection that fails any step after
// the open is closed (dropped) and never handed out.
Result<Connection> open_and_migrate(const std::string& name, const char* pragmas, bool foreign = false) {
  PARVEL_TRY(Connection conn, Connection::open(name, kProjectOpenFlags));
  sqlite3_busy_timeout(conn.raw(), kBusyTimeoutMs);
  // Functions named in the schema (views, triggers, index expressions) may
  // not have side effects, and the schema cannot be written to directly.
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  PARVEL_CHECK(conn.execute_batch(pragmas));
  if (!foreign) {
    PARVEL_CHECK(migrate_schema(conn));
    return conn;
  }
  Status prepared = prepare_outside_file(conn);
  if (!prepared.ok()) return Err(open_failure_words(prepared.error()));
  return conn;
}

// The program writes to a book as soon as it is open, and keeps a journal
// beside it while it saves: a book whose file or folder cannot be written is
// refused with what to do, before anything is opened.
Status check_writable(const std::filesystem::path& file) {
  const std::string name = "\u201C" + platform::path_to_text_lossy(file.filename()) + "\u201D";
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
  auto denied = [](const std::filesystem::path& p) { return ::access(p.c_str(), W_OK) != 0 ? errno : 0; };
  const int file_error = exists ? denied(file) : 0;
  const int folder_error = denied(folder);
  if (file_error == EROFS || folder_error == EROFS)
    return Err(name + " is on a drive that can only be read, so Parvel can't open it: it saves as you write and "
                      "could not keep any change. Nothing in the book was changed. Copy the book's folder to a "
                      "drive you can write to, and open it from there.");
  if (file_error == EACCES || file_error == EPERM)
    return Err(name + " is read-only, so Parvel can't open it: it saves as you write and could not keep any "
                      "change. Nothing in the book was changed. Make the file writable (in its properties), or copy "
                      "the book's folder to a place of your own, and open it again.");
  if (folder_error == EACCES || folder_error == EPERM)
    return Err("The folder that holds " + name + " (\u201C" + platform::path_to_text_lossy(folder) +
               "\u201D) is read-only, so Parvel can't open the book: while it saves it keeps a small file beside "
               "the book, and could not write one there. Nothing in the book was changed. Make the folder "
               "writable, or copy the book's folder to a place of your own, and open it again.");
  return {};
}

Result<Connection> open_file(const std::filesystem::path& path, bool foreign) {
  if (path.empty()) return Err("unable to open database file");
  std::error_code ec;
  std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) return Err("unable to open database file: " + ec.message());
  PARVEL_CHECK(check_writable(abs));
  return open_and_migrate(abs.string(), "PRAGMA journal_mode=TRUNCATE; PRAGMA foreign_keys=ON;", foreign);
}

}  // namespace

Result<Connection> open_project_db() {
  return open_and_migrate(":memory:", "PRAGMA foreign_keys=ON;");
}

Result<Connection> open_project_db_truncate(const std::filesystem::path& path) { return open_file(path, false); }

Result<Connection> open_outside_project_db(const std::filesystem::path& path) { return open_file(path, true); }

namespace {

// The rows of the schema that make a trigger or a view. The name a row holds
// need not be the one its statement gives (a file whose schema was written
// to directly), and its type need not match its statement either, so the
// statement's own first words are read as well.
Result<std::vector<std::pair<std::string, std::string>>> foreign_schema_rows(Connection& conn) {
  std::vector<std::pair<std::string, std::string>> found;  // (kind, name)
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn.raw(),
                         "SELECT type, name, upper(ltrim(substr(COALESCE(sql, ''), 1, 200), ' ' || char(9, 10, 13))) "
                         "FROM sqlite_schema",
                         -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return Err(conn.last_error());
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto text = [&](int i) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
    };
    const std::string type = text(0);
    const std::string head = text(2);
    std::string kind;
    if (type == "trigger" || type == "view") kind = type;
    // "CREATE [TEMP|TEMPORARY] TRIGGER|VIEW", whatever the spaces and
    // comments between the words.
    std::vector<std::string> words;
    for (size_t i = 0; i < head.size() && words.size() < 3;) {
      const unsigned char c = static_cast<unsigned char>(head[i]);
      if (std::isalpha(c)) {
        size_t j = i;
        while (j < head.size() && std::isalpha(static_cast<unsigned char>(head[j]))) ++j;
        words.push_back(head.substr(i, j - i));
        i = j;
      } else if (head.compare(i, 2, "/*") == 0) {
        const size_t end = head.find("*/", i + 2);
        i = end == std::string::npos ? head.size() : end + 2;
      } else if (head.compare(i, 2, "--") == 0) {
        const size_t end = head.find('\n', i);
        i = end == std::string::npos ? head.size() : end + 1;
      } else if (std::isspace(c)) {
        ++i;
      } else {
        break;
      }
    }
    for (const std::string& w : words)
      if (kind.empty() && (w == "TRIGGER" || w == "VIEW")) kind = w == "TRIGGER" ? "trigger" : "view";
    if (!kind.empty()) found.emplace_back(kind, text(1));
  }
  const int rc = sqlite3_finalize(st);
  if (rc != SQLITE_OK) return Err(conn.last_error());
  return found;
}

}  // namespace

Status drop_foreign_schema(Connection& conn) {
  // The program's schema makes tables and indexes only; a trigger or a view
  // comes from elsewhere and could rewrite what the writer saves.
  PARVEL_TRY(auto found, foreign_schema_rows(conn));
  for (const auto& [kind, name] : found) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    const std::string sql = (kind == "trigger" ? "DROP TRIGGER IF EXISTS " : "DROP VIEW IF EXISTS ") + quoted;
    Status dropped = conn.execute_batch(sql);
    if (!dropped.ok() && dropped.error() == sqlite3_errstr(SQLITE_FULL)) return dropped;
  }
  // The engine drops by the name its statement gives and removes the row of
  // that name: a row that spells it otherwise stays, and would bring the
  // trigger back at the next open. The schema is read again, and a book
  // that still holds one is not opened.
  PARVEL_TRY(auto left, foreign_schema_rows(conn));
  if (!left.empty()) {
    const auto& [kind, name] = left.front();
    return Err("This book holds a " + kind + " (\u201C" + name +
               "\u201D) made by another program that Parvel cannot remove, and it could change what you write, so "
               "the book is not opened. Nothing in the book was changed. Open one of its backups instead, or ask "
               "whoever made the file for a copy without it.");
  }
  return {};
}

Status commit_transaction(Transaction& tx) { return tx.commit(); }

namespace {
// Bytes that are not valid UTF-8 become U+FFFD, as the target path is bound as
// text.
std::string lossy_utf8(const std::string& s) {
  if (is_valid_utf8(s)) return s;
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Find the longest valid prefix piece starting at i of one character.
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3;
    else if (c >= 0xF0 && c <= 0xF4) len = 4;
    if (i + len <= s.size() && is_valid_utf8(std::string_view(s).substr(i, len))) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}
}  // namespace

Status copy_database_to(Connection& conn, const std::filesystem::path& target) {
  // The engine reads the name up to a NUL, and a name that starts with "file:"
  // as a URI; an absolute name without NUL is only ever a plain file name.
  if (target.native().find('\0') != std::string::npos) return Err("A file name can't contain a NUL character.");
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(target, ec);
  if (ec) return Err(ec.message());
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(file, ec));
  auto done = conn.execute("VACUUM INTO ?1", lossy_utf8(file.string()));
  if (done.ok()) return {};
  if (!existed) std::filesystem::remove(file, ec);  // a partial copy is no copy
  return std::move(done).take_error();
}

Status check_project_file_kind(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  char head[16] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const std::string name = path.filename().string();
  if (got == 0)
    return Err("“" + name +
               "” is empty, so it holds no book. It may be a copy that was interrupted; open the book it was "
               "copied from or one of its backups.");
  static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  if (got < sizeof head || std::memcmp(head, kMagic, sizeof head) != 0)
    return Err("“" + name + "” is not a Parvel book: the file does not hold a project database.");
  return {};
}

Result<std::string> run_integrity_check(Connection& conn) {
  return conn.one<std::string>("PRAGMA integrity_check");
}

}  // namespace parvel::db

#include "db/project_db.hpp"

#include <system_error>

namespace parvel::db {

namespace {

// Opens, sets the pragmas, migrates; a connection that fails any step after
// the open is closed (dropped) and never handed out.
Result<Connection> open_and_migrate(const std::string& name, const char* pragmas) {
  PARVEL_TRY(Connection conn, Connection::open(name, kProjectOpenFlags));
  sqlite3_busy_timeout(conn.raw(), kBusyTimeoutMs);
  PARVEL_CHECK(conn.execute_batch(pragmas));
  PARVEL_CHECK(migrate_schema(conn));
  return conn;
}

}  // namespace

Result<Connection> open_project_db() {
  return open_and_migrate(":memory:", "PRAGMA foreign_keys=ON;");
}

Result<Connection> open_project_db_truncate(const std::filesystem::path& path) {
  if (path.empty()) return Err("unable to open database file");
  std::error_code ec;
  std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) return Err("unable to open database file: " + ec.message());
  return open_and_migrate(abs.string(), "PRAGMA journal_mode=TRUNCATE; PRAGMA foreign_keys=ON;");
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

Result<std::string> run_integrity_check(Connection& conn) {
  return conn.one<std::string>("PRAGMA integrity_check");
}

}  // namespace parvel::db

#include "db/project_db.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "platform/app_log.hpp"
#include "platform/paths.hpp"
#include "platform/replace_file.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace parvel::db {

namespace {

// The folder the engine keeps its temporary files in, found as the engine
// finds it: the one the program set, else the first of these that is a
// folder it may write to.
std::filesystem::path engine_temporary_folder() {
  if (sqlite3_temp_directory) return sqlite3_temp_directory;
  const char* const folders[] = {std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR"), "/var/tmp", "/usr/tmp", "/tmp"};
  for (const char* folder : folders) {
    struct stat st {};
    if (folder && ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder, W_OK | X_OK) == 0)
      return folder;
  }
  return ".";
}

// "8.7 MB free" for the disk that holds `folder`.
std::string room_in(const std::filesystem::path& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return "its room unknown";
  const double mb = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) / (1024.0 * 1024.0);
  char text[64];
  if (mb >= 1024)
    std::snprintf(text, sizeof text, "%.1f GB free", mb / 1024);
  else
    std::snprintf(text, sizeof text, "%.1f MB free", mb);
  return text;
}

// Which disks an open that ran out of room wrote to, with the room each has
// left: the one holding the book, and the engine's temporary folder when it
// is on another.
std::string disks_written(const std::filesystem::path& book) {
  const std::filesystem::path folder = book.has_parent_path() ? book.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temporary = engine_temporary_folder();
  const std::string shown = "\u201C" + platform::path_to_text_lossy(folder) + "\u201D";
  struct stat a {}, b {};
  if (::stat(folder.c_str(), &a) != 0 || ::stat(temporary.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    return "the disk holding " + shown + " has " + room_in(folder);
  return "the disk holding " + shown + " has " + room_in(folder) + ", and the one holding the temporary folder \u201C" +
         platform::path_to_text_lossy(temporary) + "\u201D, where the database engine keeps its working files, has " +
         room_in(temporary);
}

// A failure while a book from elsewhere is read into a new file, in the
// writer's words; the book itself is only ever read, so it is as it was.
std::string open_failure_words(const std::string& error, const std::filesystem::path& book) {
  if (error == sqlite3_errstr(SQLITE_FULL) || error == std::generic_category().message(ENOSPC))
    return "The disk is full, so Parvel could not open this book: it first reads a book made or changed by another "
           "program into a new file of its own beside it, and there was no room for that (" + disks_written(book) +
           "). Nothing in the book was changed. Make room on the disk that is full, then open the book again.";
  if (error == sqlite3_errstr(SQLITE_IOERR) || error == std::generic_category().message(EIO))
    return "The computer could not write to the disk while Parvel read this book into a new file, so it was not "
           "opened. Nothing in the book was changed. Check that the disk or drive holding the book is still there "
           "and has room, then open the book again.";
  return error;
}

// Everything a book of the program's own goes through before the program
// works on it, as one transaction: the schema's steps and built-in rows, a
// spent key counter set back, its damaged document cells mended. A failure
// anywhere rolls all of it back. The links between tables are off while it
// runs (a mended identifier is carried to the rows that name it) and on
// again afterwards.
Status prepare_own_file(Connection& conn) {
  PARVEL_CHECK(conn.execute_batch("PRAGMA foreign_keys=OFF"));
  Status done = [&]() -> Status {
    PARVEL_TRY(Transaction tx, conn.transaction_immediate());
    PARVEL_CHECK(migrate_schema(conn));
    PARVEL_CHECK(mend_spent_sequences(conn));
    PARVEL_CHECK(mend_damaged_documents(conn));
    return commit_transaction(tx);
  }();
  (void)conn.execute_batch("PRAGMA foreign_keys=ON");
  return done;
}

// Opens and sets the pragmas; a connection that fails a step after the open
// is closed (dropped) and never handed out.
Result<Connection> open_with_pragmas(const std::string& name, const char* pragmas) {
  PARVEL_TRY(Connection conn, Connection::open(name, kProjectOpenFlags));
  sqlite3_busy_timeout(conn.raw(), kBusyTimeoutMs);
  // Functions named in the schema (views, triggers, index expressions) may
  // not have side effects, and the schema cannot be written to directly.
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  PARVEL_CHECK(conn.execute_batch(pragmas));
  return conn;
}

// Opens, sets the pragmas, migrates (and, for a book from elsewhere,
// prepares it).
Result<Connection> open_and_migrate(const std::string& name, const char* pragmas, bool outside = false) {
  PARVEL_TRY(Connection conn, open_with_pragmas(name, pragmas));
  if (!outside) {
    PARVEL_CHECK(migrate_schema(conn));
    return conn;
  }
  Status prepared = prepare_own_file(conn);
  if (!prepared.ok()) return Err(open_failure_words(prepared.error(), name));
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

constexpr const char* kFilePragmas = "PRAGMA journal_mode=TRUNCATE; PRAGMA foreign_keys=ON;";

Result<std::filesystem::path> absolute_book_path(const std::filesystem::path& path) {
  if (path.empty()) return Err("unable to open database file");
  std::error_code ec;
  std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) return Err("unable to open database file: " + ec.message());
  return abs;
}

// A log beside the book that any open for writing replays into it (a hot
// journal, a write-ahead log) is replayed first, as the engine would at the
// first read, so that the book is read as it stands once the log is in.
Status replay_logs(const std::filesystem::path& file) {
  std::error_code ec;
  const auto journal = std::filesystem::path(file.string() + "-journal");
  const auto wal = std::filesystem::path(file.string() + "-wal");
  const bool hot = (std::filesystem::is_regular_file(journal, ec) && std::filesystem::file_size(journal, ec) > 0) ||
                   std::filesystem::exists(std::filesystem::symlink_status(wal, ec));
  if (!hot) return {};
  PARVEL_TRY(Connection conn, Connection::open(file.string(), kProjectOpenFlags));
  sqlite3_busy_timeout(conn.raw(), kBusyTimeoutMs);
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  PARVEL_CHECK(conn.count("SELECT COUNT(*) FROM sqlite_schema"));
  return {};
}

}  // namespace

Result<Connection> open_project_db() {
  return open_and_migrate(":memory:", "PRAGMA foreign_keys=ON;");
}

Result<Connection> open_project_db_truncate(const std::filesystem::path& path) {
  PARVEL_TRY(std::filesystem::path abs, absolute_book_path(path));
  PARVEL_CHECK(check_writable(abs));
  return open_and_migrate(abs.string(), kFilePragmas);
}

namespace {

// The logs beside a book in write-ahead mode that a read without writing
// makes when there were none: once the read is over, they are taken away
// again, empty as they are.
class ReadLogs {
 public:
  explicit ReadLogs(const std::filesystem::path& file)
      : wal_(file.string() + "-wal"), shm_(file.string() + "-shm"), had_wal_(there(wal_)), had_shm_(there(shm_)) {}
  void tidy() const {
    std::error_code ec;
    if (had_wal_ || !std::filesystem::is_regular_file(wal_, ec) || std::filesystem::file_size(wal_, ec) != 0) return;
    std::filesystem::remove(wal_, ec);
    if (!had_shm_) std::filesystem::remove(shm_, ec);
  }

 private:
  static bool there(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
  }
  std::filesystem::path wal_, shm_;
  bool had_wal_, had_shm_;
};

}  // namespace

Result<std::optional<std::string>> foreign_schema_row_of(const std::filesystem::path& path) {
  const ReadLogs logs(path);
  Result<std::optional<std::string>> found = [&]() -> Result<std::optional<std::string>> {
    PARVEL_TRY(Connection conn, Connection::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    sqlite3_busy_timeout(conn.raw(), kBusyTimeoutMs);
    sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    return foreign_schema_row(conn);
  }();
  logs.tidy();
  return found;
}

Result<OutsideOpen> open_outside_book(const std::filesystem::path& path, const OutsideOpenOptions& options) {
  PARVEL_TRY(std::filesystem::path abs, absolute_book_path(path));
  PARVEL_CHECK(check_writable(abs));
  // A book that is not there yet is made by the program.
  std::error_code ec;
  if (!std::filesystem::exists(abs, ec)) {
    PARVEL_TRY(Connection conn, open_and_migrate(abs.string(), kFilePragmas, true));
    return OutsideOpen{std::move(conn), std::nullopt};
  }
  PARVEL_CHECK(replay_logs(abs));
  // A refusal takes away the empty logs the reads made.
  const ReadLogs logs(abs);
  auto refused = [&](Err e) -> Err {
    logs.tidy();
    return e;
  };
  PARVEL_TRY(std::optional<std::string> foreign, foreign_schema_row_of(abs));
  const std::string shown = platform::path_to_text_lossy(abs);
  if (!foreign) {
    PARVEL_TRY(Connection conn, open_and_migrate(abs.string(), kFilePragmas, true));
    if (!options.check_pages) return OutsideOpen{std::move(conn), std::nullopt};
    Result<std::string> integrity = run_integrity_check(conn);
    if (!integrity.ok()) return std::move(integrity).take_error();
    if (*integrity == "ok") return OutsideOpen{std::move(conn), std::nullopt};
    foreign = "the engine's check: " + integrity->substr(0, 200);
  }
  write_app_log("db-open", shown + " is read into a new file of the program's own: " + *foreign);
  std::optional<std::filesystem::path> kept;
  NewFileRows rows;
  Status replaced = platform::replace_file_with(abs, [&](const std::filesystem::path& made) -> Status {
    Result<NewFileRows> read = read_into_new_file(abs, made);
    if (!read.ok()) return Err(open_failure_words(read.error(), abs));
    rows = std::move(*read);
    if (!options.keep) {
      kept = std::filesystem::path();
      return {};
    }
    PARVEL_TRY(std::filesystem::path where, options.keep(abs));
    kept = std::move(where);
    return {};
  });
  if (!replaced.ok()) return refused(Err(open_failure_words(replaced.error(), abs)));
  // The book's own logs were read with it; beside the new file they are
  // another file's.
  for (const char* side : {"-wal", "-shm", "-journal"}) std::filesystem::remove(abs.string() + side, ec);
  if (!kept->empty()) write_app_log("db-open", "the book as it was is kept in " + platform::path_to_text_lossy(*kept));
  // The new file went through the schema's steps and the mend as it was
  // made, and was checked: it is opened as it stands.
  PARVEL_TRY(Connection conn, open_with_pragmas(abs.string(), kFilePragmas));
  return OutsideOpen{std::move(conn), std::move(kept), std::move(rows)};
}

Result<Connection> open_outside_project_db(const std::filesystem::path& path) {
  PARVEL_TRY(OutsideOpen opened, open_outside_book(path, {}));
  return std::move(opened.conn);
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

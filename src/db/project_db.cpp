#include "db/project_db.hpp"
#include "db/book_logs.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/quoted_name.hpp"
#include "db/session_journal.hpp"
#include "platform/app_log.hpp"
#include "platform/paths.hpp"
#include "platform/replace_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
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
// is closed (dropped) and never handed out. A book file is opened for this
// process's session on it (its key and record in `data_dir`), which a new
// session gives its identity when it has none (see session_journal.hpp).
Result<Connection> open_with_pragmas(const std::string& name, const char* pragmas,
                                     const std::optional<std::filesystem::path>& data_dir) {
  if (name == ":memory:") {
    PARVEL_TRY(Connection conn, Connection::open_guarded(name, kProjectOpenFlags, kBusyTimeoutMs));
    PARVEL_CHECK(conn.execute_batch(pragmas));
    return conn;
  }
  PARVEL_TRY(Connection conn, open_session_connection(name, data_dir, kProjectOpenFlags, kBusyTimeoutMs));
  PARVEL_CHECK(conn.execute_batch(pragmas));
  // An identity that cannot be written (a journal beside the book that this
  // user may not write, say) only means that a journal of this session is
  // set aside after a crash, its version offered, rather than put back; the
  // book's first save then says what stops it.
  Status given = give_book_identity(conn);
  if (!given.ok()) write_app_log("db-open", "could not give " + name + " its identity: " + given.error());
  return conn;
}

// Opens, sets the pragmas, migrates (and, for a book from elsewhere,
// prepares it).
Result<Connection> open_and_migrate(const std::string& name, const char* pragmas,
                                    const std::optional<std::filesystem::path>& data_dir, bool outside = false) {
  PARVEL_TRY(Connection conn, open_with_pragmas(name, pragmas, data_dir));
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
  const std::string name = quoted_file_name(file);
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

// A session's connection never adopts a log that appears beside the book
// while it is open: the engine's look for one goes through the session's
// file layer, which sets aside any the session did not write (see
// session_journal.hpp).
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
  PARVEL_TRY(Connection conn, Connection::open_guarded(file.string(), kProjectOpenFlags, kBusyTimeoutMs));
  PARVEL_CHECK(conn.count("SELECT COUNT(*) FROM sqlite_schema"));
  return {};
}

}  // namespace

Result<Connection> open_project_db() {
  return open_and_migrate(":memory:", "PRAGMA foreign_keys=ON;", std::nullopt);
}

Result<Connection> open_project_db_truncate(const std::filesystem::path& path,
                                            const std::optional<std::filesystem::path>& data_dir) {
  PARVEL_TRY(std::filesystem::path abs, absolute_book_path(path));
  PARVEL_CHECK(check_writable(abs));
  return open_and_migrate(abs.string(), kFilePragmas, data_dir);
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

// Runs `look` on a connection that only reads the book (nothing of its
// schema runs), then takes away the empty logs the read made.
template <class T>
Result<T> read_only_look(const std::filesystem::path& path, const std::function<Result<T>(Connection&)>& look) {
  const ReadLogs logs(path);
  Result<T> found = [&]() -> Result<T> {
    PARVEL_TRY(Connection conn, Connection::open_guarded(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                                         kBusyTimeoutMs));
    return look(conn);
  }();
  logs.tidy();
  return found;
}

}  // namespace

Result<std::optional<std::string>> foreign_schema_row_of(const std::filesystem::path& path) {
  return read_only_look<std::optional<std::string>>(path, [](Connection& conn) { return foreign_schema_row(conn); });
}

namespace {

// What a file is: the book read into a new file must still be this file
// (another process may have brought it in first, or another program written
// it) when the new file takes its place.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_from(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return stamp_from(st);
}

// The turn of this process to read a book into a new file: an exclusive
// advisory lock on the book file itself (apart from the engine's own locks),
// so that two processes bringing in one book, even from two homes, take
// turns, and the second then finds the book already replaced.
class ReadTurn {
 public:
  ReadTurn() = default;
  ReadTurn(ReadTurn&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ReadTurn& operator=(ReadTurn&&) = delete;
  ~ReadTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  static Result<ReadTurn> take(const std::filesystem::path& file) {
    ReadTurn turn;
    turn.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (turn.fd_ < 0) return Err(std::generic_category().message(errno));
    // Another process's read of even a large book ends within seconds.
    for (int waited = 0;; ++waited) {
      if (::flock(turn.fd_, LOCK_EX | LOCK_NB) == 0) return turn;
      if (errno != EWOULDBLOCK && errno != EINTR) return Err(std::generic_category().message(errno));
      if (waited > 6000) return Err("another program kept the book busy");
      ::usleep(20000);
    }
  }
  std::optional<FileStamp> stamp() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return stamp_from(st);
  }

 private:
  int fd_ = -1;
};

constexpr const char* kChangedWhileRead = "the book changed while it was read";

// A look at a book without writing to it: the first of its schema rows that
// is not the program's, else (when `check_pages`) the first fault the
// engine's check of its pages finds. None when neither is.
Result<std::optional<std::string>> look_at_book(const std::filesystem::path& file, bool check_pages,
                                                bool& pages_failed) {
  pages_failed = false;
  return read_only_look<std::optional<std::string>>(file, [&](Connection& conn) -> Result<std::optional<std::string>> {
    PARVEL_TRY(std::optional<std::string> foreign, foreign_schema_row(conn));
    // Every row of the schema may be the program's and the documents table
    // still gone: such a file is no book to open (a book from elsewhere is
    // refused so by its read into a new file).
    if (!foreign) {
      PARVEL_TRY(std::optional<std::string> no_documents, missing_documents_refusal(conn));
      if (no_documents) return Err(*no_documents);
    }
    if (foreign || !check_pages) return foreign;
    Result<std::string> integrity = run_integrity_check(conn);
    if (!integrity.ok()) {
      // A book whose pages the check cannot even walk fails it.
      pages_failed = true;
      return std::optional<std::string>("the engine's check: " + integrity.error().substr(0, 200));
    }
    if (*integrity == "ok") return std::optional<std::string>();
    pages_failed = true;
    return std::optional<std::string>("the engine's check: " + integrity->substr(0, 200));
  });
}

// Hands a sentence for the writer to the caller as it comes.
void add_sentence(const std::string& sentence, const OutsideOpenOptions& options) {
  if (options.tell) options.tell(sentence);
}

// The sentence for a book that another process holds.
std::string busy_words(const std::filesystem::path& file) {
  return quoted_file_name(file) +
         " is open in another program right now (or in Parvel in another window), which may be writing to it, so "
         "Parvel left the book and any log beside it as they are. Close the book there, then open it again.";
}

// Whether a journal's first header carries the mark by which earlier
// versions of the program knew their own journals, of the session whose tag
// the book beside it holds (its application id). Anyone can write that mark,
// so it only chooses the words for the version made with the journal.
bool of_an_earlier_version(std::string_view first_header, const std::filesystem::path& journal) {
  if (first_header.size() < 44 || first_header.substr(32, 8) != "ParvSes1") return false;
  const std::string name = journal.native();
  const std::optional<BookHeader> head = read_book_header(name.substr(0, name.size() - 8));
  const auto* tag = reinterpret_cast<const unsigned char*>(first_header.data()) + 40;
  const uint32_t value = (uint32_t{tag[0]} << 24) | (uint32_t{tag[1]} << 16) | (uint32_t{tag[2]} << 8) | tag[3];
  return head && head->id == (value == 0 ? 1 : value);
}

// What the writer is told of the version made with a set-aside log, and
// which of the two is likely the latest: the book as it stands when it
// fails the check of its pages; else the journal's copy of the book's first
// page tells whether the log is of the book's own last, unfinished write
// (its change counter is the book's, or one short of it) or older.
std::string version_words(const std::filesystem::path& version, const SetAsideLog& log, bool book_sound,
                          std::optional<uint32_t> book_count) {
  const std::string where = "Parvel made, from copies, the version of the book with that log replayed, and put it "
                            "beside the book as a book of its own, " + quoted_file_name(version) + ".";
  if (!book_sound)
    return "The book as it stands did not pass Parvel's check of its pages, so " + where +
           " It is likely your latest work: open it to see whether it holds what this one lacks.";
  std::optional<uint32_t> logged;
  bool earlier_versions = false;
  if (log.from.native().ends_with("-journal"))
    if (auto pages = read_journal_pages(log.to)) {
      logged = pages->page_one_count;
      earlier_versions = of_an_earlier_version(pages->first_header, log.from);
    }
  if (logged && book_count && (*logged == *book_count || *logged + 1 == *book_count))
    return where + " The log is of a save into this book that never finished, so that version is likely your "
                   "latest finished work and the book as it stands holds part of the unfinished save: open both "
                   "and compare.";
  if (!logged && earlier_versions)
    return where + " The log is likely one an earlier version of Parvel left in a save into this book that never "
                   "finished, so that version is likely your latest finished work: open both and compare.";
  if (logged && book_count && *logged + 1 < *book_count)
    return where + " The book as it stands is likely your latest work; the version is an older state of it.";
  return where + " Parvel cannot tell which of the two is your latest work: open both and compare.";
}

// Offers the version of the book with each log set aside now, or in an
// earlier open whose version was never made, that passes the check.
void offer_versions(const std::filesystem::path& abs, const std::vector<SetAsideLog>& set_aside, bool book_sound,
                    std::optional<uint32_t> book_count, const OutsideOpenOptions& options) {
  std::vector<SetAsideLog> logs;
  for (const SetAsideLog& log : set_aside)
    if (log.kind == LogKind::Log && !log.from.native().ends_with("-shm")) logs.push_back(log);
  if (options.notes_dir)
    for (const SetAsideLog& log : set_aside_logs_without_version(*options.notes_dir, abs))
      if (std::none_of(logs.begin(), logs.end(), [&](const SetAsideLog& l) { return l.to == log.to; }))
        logs.push_back(log);
  const std::string shown = platform::path_to_text_lossy(abs);
  for (const SetAsideLog& log : logs) {
    auto version = make_version_with_log(abs, log);
    if (!version.ok()) {
      write_app_log("db-open", "could not make the version of " + shown + " with its set-aside log: " + version.error());
      continue;
    }
    if (options.notes_dir) note_version_made(*options.notes_dir, log, *version);
    if (!*version) continue;
    write_app_log("db-open", "made the version of " + shown + " with its set-aside log: " +
                                 platform::path_to_text_lossy(**version));
    add_sentence(version_words(**version, log, book_sound, book_count), options);
  }
  // A version made before whose writer may not have been told of it (the
  // program ended as it was made) is named again.
  if (options.notes_dir)
    for (const auto& untold : versions_not_yet_told(*options.notes_dir, abs))
      if (std::none_of(logs.begin(), logs.end(), [&](const SetAsideLog& l) { return l.to == untold.first.to; }))
        add_sentence(version_words(untold.second, untold.first, book_sound, book_count), options);
}

// One round of the open: none when the book changed while it was read into
// a new file, so that it is looked at again.
Result<std::optional<OutsideOpen>> open_outside_once(const std::filesystem::path& abs,
                                                     const OutsideOpenOptions& options) {
  const std::string shown = platform::path_to_text_lossy(abs);
  // A book another process holds is left as it is, its logs too.
  if (book_is_busy_elsewhere(abs)) return Err(busy_words(abs));
  std::optional<uint32_t> book_count;
  if (const std::optional<BookHeader> head = read_book_header(abs)) book_count = head->counter;
  auto logs = set_aside_logs_not_of_the_book(abs, options.notes_dir);
  if (!logs.ok())
    return Err(quoted_file_name(abs) +
               " was not opened: a file lies beside it where the book keeps its log, and Parvel could not "
               "set it aside (" + logs.error() + "). Nothing was changed. Move that file away, then open the "
               "book again.");
  for (const SetAsideLog& log : logs->set_aside) add_sentence(set_aside_words(log), options);
  if (logs->moved_from)
    add_sentence("The journal of a save into this book that was cut short lay under the book's old name, " +
                     quoted_file_name(*logs->moved_from) +
                     ", so Parvel brought it back beside the book and put the book back as it was before that save.",
                 options);
  // The journal the program left is put back by the program's own reader
  // from the private copy that was judged; one that cannot be is set aside,
  // its version offered. An empty write-ahead log (a reader's, with nothing
  // in it) is taken away by the engine.
  bool put_back = false;
  if (logs->own_journal) {
    write_app_log("db-open", "puts back the journal Parvel left beside " + shown);
    Status done = put_back_own_journal(abs, *logs, options.notes_dir);
    put_back = done.ok();
    if (!done.ok()) {
      write_app_log("db-open", "could not put back the journal beside " + shown + ": " + done.error());
      auto aside = set_log_aside(abs.string() + "-journal");
      if (!aside.ok())
        return Err(quoted_file_name(abs) +
                   " was not opened: a file lies beside it where the book keeps its log, and Parvel could not "
                   "set it aside (" + aside.error() + "). Nothing was changed. Move that file away, then open the "
                   "book again.");
      add_sentence(set_aside_words(*aside), options);
      logs->set_aside.push_back(*aside);
    }
  }
  std::error_code ec;
  const bool empty_wal = std::filesystem::is_regular_file(std::filesystem::symlink_status(abs.string() + "-wal", ec));
  if (empty_wal) PARVEL_CHECK(replay_logs(abs));
  if (options.notes_dir && changed_while_open(*options.notes_dir, abs)) add_sentence(changed_while_open_words(), options);
  // A book just put back passed the check of its pages as it was made.
  const bool check_pages = !put_back && !(options.notes_dir && closed_cleanly_as_it_stands(*options.notes_dir, abs));
  bool pages_failed = false;
  // A refusal takes away the empty logs the reads made.
  const ReadLogs read_logs(abs);
  auto refused = [&](Err e) -> Err {
    read_logs.tidy();
    return e;
  };
  PARVEL_TRY(std::optional<std::string> foreign, look_at_book(abs, check_pages, pages_failed));
  if (options.make_log_version) offer_versions(abs, logs->set_aside, !pages_failed, book_count, options);
  if (!foreign) {
    PARVEL_TRY(Connection conn, open_and_migrate(abs.string(), kFilePragmas, options.notes_dir, true));
    return std::optional<OutsideOpen>(OutsideOpen{std::move(conn), std::nullopt});
  }
  write_app_log("db-open", shown + " is read into a new file of the program's own: " + *foreign);
  auto turn = ReadTurn::take(abs);
  if (!turn.ok()) return refused(Err(open_failure_words(turn.error(), abs)));
  const std::optional<FileStamp> read = turn->stamp();
  if (!read || stamp_of(abs) != read) return std::optional<OutsideOpen>();
  std::optional<std::filesystem::path> kept;
  NewFileRows rows;
  Status replaced = platform::replace_file_with(abs, [&](const std::filesystem::path& made) -> Status {
    // The book as it was is kept while its rows are read into the new file
    // (when what is kept can be taken away again): both only read it, so it
    // is read from the disk once, and the stamps below make sure it stayed
    // the file read. A book refused for its tables is refused before the
    // keeping starts.
    std::future<Result<std::filesystem::path>> keeping;
    auto start_keeping = [&] {
      if (options.keep && options.unkeep && !keeping.valid())
        keeping = std::async(std::launch::async, [&options, &abs] { return options.keep(abs); });
    };
    Result<NewFileRows> copied = read_into_new_file(abs, made, start_keeping);
    std::optional<Result<std::filesystem::path>> kept_as;
    if (keeping.valid()) kept_as = keeping.get();
    if (!copied.ok()) {
      // A book that is not opened is not kept either: it is as it was.
      if (kept_as && kept_as->ok() && !(*kept_as)->empty()) options.unkeep(**kept_as);
      return Err(open_failure_words(copied.error(), abs));
    }
    rows = std::move(*copied);
    if (stamp_of(abs) != read) return Err(kChangedWhileRead);
    if (!options.keep) {
      kept = std::filesystem::path();
    } else {
      if (!kept_as) kept_as = options.keep(abs);
      if (!kept_as->ok()) return Err(kept_as->error());
      kept = std::move(**kept_as);
    }
    // The new file takes the book's place only while the book is the file read.
    if (stamp_of(abs) != read) return Err(kChangedWhileRead);
    return {};
  });
  if (!replaced.ok() && replaced.error() == kChangedWhileRead) {
    write_app_log("db-open", shown + " changed while it was read into a new file; it is looked at again");
    return std::optional<OutsideOpen>();
  }
  if (!replaced.ok()) return refused(Err(open_failure_words(replaced.error(), abs)));
  // The book's own logs were read with it; beside the new file they are
  // another file's.
  for (const char* side : {"-wal", "-shm", "-journal"}) std::filesystem::remove(abs.string() + side, ec);
  if (!kept->empty()) write_app_log("db-open", "the book as it was is kept in " + platform::path_to_text_lossy(*kept));
  // The new file went through the schema's steps and the mend as it was
  // made, and was checked: it is opened as it stands.
  PARVEL_TRY(Connection conn, open_with_pragmas(abs.string(), kFilePragmas, options.notes_dir));
  return std::optional<OutsideOpen>(OutsideOpen{std::move(conn), std::move(kept), std::move(rows)});
}

}  // namespace

Result<OutsideOpen> open_outside_book(const std::filesystem::path& path, const OutsideOpenOptions& options) {
  PARVEL_TRY(std::filesystem::path abs, absolute_book_path(path));
  PARVEL_CHECK(check_writable(abs));
  // A book that is not there yet is made by the program.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(abs, ec))) {
    PARVEL_TRY(Connection conn, open_and_migrate(abs.string(), kFilePragmas, options.notes_dir, true));
    return OutsideOpen{std::move(conn), std::nullopt};
  }
  for (int round = 0; round < 3; ++round) {
    PARVEL_TRY(std::optional<OutsideOpen> opened, open_outside_once(abs, options));
    if (opened) return std::move(*opened);
  }
  return Err(quoted_file_name(abs) +
             " kept changing while Parvel read it (another program, or Parvel in another window, is "
             "writing to it), so it was not opened. Nothing in the book was changed. Close that program, then "
             "open the book again.");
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

std::optional<std::string> empty_book_refusal(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return std::nullopt;
  return "“" + path.filename().string() +
         "” is empty, so it holds no book. It may be a copy that was interrupted; open the book it was "
         "copied from or one of its backups.";
}

Status check_project_file_kind(const std::filesystem::path& path) {
  if (std::optional<std::string> empty = empty_book_refusal(path)) return Err(*empty);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  char head[16] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const std::string name = path.filename().string();
  static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  if (got < sizeof head || std::memcmp(head, kMagic, sizeof head) != 0)
    return Err("“" + name + "” is not a Parvel book: the file does not hold a project database.");
  return {};
}

Result<std::string> run_integrity_check(Connection& conn) {
  return conn.one<std::string>("PRAGMA integrity_check");
}

}  // namespace parvel::db

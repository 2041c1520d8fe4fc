// The logs beside a book that are not its own: another book's journal (left
// by a writer of that book killed in the middle of a transaction, then copied
// beside this one), and logs that are symbolic links. The open and the repair
// set them aside and keep the book; the book's own journal is still replayed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/book_writer.hpp"
#include "backup/backup_engine.hpp"
#include "db/book_logs.hpp"
#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/stats.hpp"
#include "db/write_refusals.hpp"
#include "ingest/markdown_folders.hpp"
#include "main/bodies/image_bodies.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/batch/cli_export.hpp"
#include "main/bodies/recovery_bodies.hpp"
#include "main/open_book_lock.hpp"
#include "main/commands/headless_app.hpp"
#include "main/commands/runtime.hpp"
#include "platform/file_io.hpp"
#include "platform/picture/picture.hpp"
#include "platform/sha256.hpp"
#include "scene_book.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

class BookLogs : public test_support::BookTest {
 protected:
  void SetUp() override {
    make_dir("logs");
    start_app(dir_ / "data");
  }

  // Runs `sql` on `book` in a writer of its own that is killed with SIGKILL
  // right after, as a crash leaves a writer. With `data`, the writer opens
  // the book as the program does (its notes in that application data
  // folder) and runs `sql` on that connection: a writer of the program's own.
  static void kill_writer_after(const fs::path& book, const char* sql,
                                const std::optional<fs::path>& data = std::nullopt) {
    const auto run = data ? parvel::test_support::run_book_writer({"program", book.string(), sql, data->string()})
                          : parvel::test_support::run_book_writer({"plain", book.string(), sql});
    ASSERT_TRUE(run.killed) << run.exit_code << (run.timed_out ? " (timed out)" : "");
  }

  static constexpr const char* kRewriteEveryScene =
      "PRAGMA cache_size=10; BEGIN IMMEDIATE; "
      "UPDATE documents SET name = 'rewritten', content = content || content WHERE doc_type = 'scene';";
  static constexpr const char* kLoggedRewrite =
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
      "UPDATE documents SET name = 'rewritten', content = content || content WHERE doc_type = 'scene';";

  // Kills a writer of `book` in the middle of a transaction that rewrites
  // every scene. Its page cache is small, so part of the transaction is
  // already in the book: the journal beside it is hot, as a crash leaves it.
  static void kill_writer_mid_transaction(const fs::path& book, const std::optional<fs::path>& data = std::nullopt) {
    const std::string before = platform::read_file(book).value();
    kill_writer_after(book, kRewriteEveryScene, data);
    std::error_code ec;
    ASSERT_GT(fs::file_size(book.string() + "-journal", ec), 0u);
    ASSERT_NE(platform::read_file(book).value(), before) << "the transaction reached the book";
  }

  // Leaves the write-ahead log of a writer of `book` (switched to that mode,
  // as another program may) killed after it rewrote every scene, before the
  // log was folded into the book.
  static void kill_writer_after_logged_write(const fs::path& book, const std::optional<fs::path>& data = std::nullopt) {
    kill_writer_after(book, kLoggedRewrite, data);
    std::error_code ec;
    ASSERT_GT(fs::file_size(book.string() + "-wal", ec), 0u);
  }

  // Saves new text into the first `n` scenes of the book open in the window,
  // as the editor saves (with the statistics row); gives the texts saved.
  std::vector<std::string> save_scenes(int n) {
    auto conn = app_->app_state()->db.lock();
    std::vector<std::string> saved;
    auto docs = db::load_all_documents(conn.value()->conn()).value();
    for (const db::Document& d : docs) {
      if (d.doc_type != "scene" || static_cast<int>(saved.size()) == n) continue;
      // The writer retypes a few letters: the text keeps its length.
      std::string content = db::read_document_content(conn.value()->conn(), d.id).value();
      for (size_t at = 0; (at = content.find('a', at)) != std::string::npos; at += 7) content[at] = 'A';
      EXPECT_TRUE(db::write_document_content(conn.value()->conn(), d.id, content).ok());
      EXPECT_TRUE(db::record_document_counts(conn.value()->conn(), d.id, content).ok());
      saved.push_back(content);
    }
    return saved;
  }

  // How many of `texts` the book open in the window holds.
  size_t held(const std::vector<std::string>& texts) {
    auto conn = app_->app_state()->db.lock();
    auto docs = db::load_all_documents(conn.value()->conn()).value();
    std::set<std::string> contents;
    for (const db::Document& d : docs) contents.insert(db::read_document_content(conn.value()->conn(), d.id).value());
    size_t n = 0;
    for (const std::string& t : texts) n += contents.count(t);
    return n;
  }

  // The names of the documents of the book open in the window.
  std::set<std::string> open_names() {
    auto conn = app_->app_state()->db.lock();
    std::set<std::string> names;
    auto docs = db::load_all_documents(conn.value()->conn());
    for (const db::Document& d : docs.value()) names.insert(d.name);
    return names;
  }

  Result<json::Value> open_with(const std::string& command, const fs::path& book) {
    AppState& state = *app_->app_state();
    ConfigState& cs = *app_->config_state();
    if (command == "repair_and_open_project") return bodies::repair_and_open_project(app_, state, cs, book.string());
    return bodies::open_project(app_, state, cs, book.string());
  }

  db::Connection& window_conn() { return app_->app_state()->db.lock().value()->conn(); }

  // Opens `book` in the window with a file in the place of the notes
  // folder, so that its open cannot be noted (and it is held read-only).
  Result<json::Value> open_unnoted(const fs::path& book) {
    // A lock an earlier test left held may have the key of this book (its
    // file's inode used again).
    release_open_book_lock();
    fs::remove_all(dir_ / "data");
    if (Status blocked = platform::write_file(dir_ / "data", "not a folder"); !blocked.ok()) return Err(blocked.error());
    return open_with("open_project", book);
  }

  static std::string notice_of(const json::Value& answer) {
    const json::Value* n = answer.find("notice");
    return n && n->is_string() ? n->as_string() : "";
  }
};

std::set<std::string> scene_names(const std::string& book, int n) {
  std::set<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(book + " scene " + std::to_string(i));
  return out;
}

}  // namespace

// Another book's hot journal, copied beside this book under this book's
// journal name, is set aside, and the open and the repair keep this book
// whole, saying where the journal went.
TEST_F(BookLogs, AnotherBooksHotJournalIsSetAsideAndTheBookKept) {
  for (const std::string command : {"open_project", "repair_and_open_project"}) {
    SCOPED_TRACE(command);
    const fs::path book = make_book("Mine" + std::string(command == "open_project" ? "O" : "R"), 40, 150);
    const fs::path other = make_book("Other" + std::string(command == "open_project" ? "O" : "R"), 200, 300);
    kill_writer_mid_transaction(other);
    const fs::path journal = book.string() + "-journal";
    // Copied over the empty journal the program's own last write left.
    fs::copy_file(other.string() + "-journal", journal, fs::copy_options::overwrite_existing);
    const std::string journal_bytes = platform::read_file(journal).value();

    auto answer = open_with(command, book);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
    const std::string mine = book.stem().string();
    std::set<std::string> names = open_names();
    for (const std::string& n : scene_names(mine, 40)) EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(names.count("rewritten"), 0u);
    EXPECT_EQ(names.count(other.stem().string() + " scene 0"), 0u);

    // What lies there now is the program's own journal, emptied after its write.
    EXPECT_FALSE(fs::is_symlink(journal));
    EXPECT_EQ(platform::read_file(journal).value_or("gone"), "");
    const fs::path aside = journal.string() + ".not-this-book";
    EXPECT_EQ(platform::read_file(aside).value(), journal_bytes);
    const std::string notice = notice_of(*answer);
    EXPECT_NE(notice.find("\u201C" + mine + ".parvel-journal\u201D beside the book is a log that Parvel cannot tell it wrote"),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("set it aside as \u201C" + mine + ".parvel-journal.not-this-book\u201D"), std::string::npos)
        << notice;
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// A copied folder (a synchronising tool, a backup put back) whose writer, a
// process of the program's own, was killed in the middle of a save: its log
// later lands beside the book it was copied from, after more saves there.
// The log is set aside and every save made since the copy is kept.
TEST_F(BookLogs, ALogFromACopiedFolderNeverUndoesTheSavesMadeSince) {
  struct Case {
    const char* name;
    const char* suffix;
    bool wal;
  } cases[] = {{"Journal", "-journal", false}, {"Logged", "-wal", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path book = make_book(c.name, 40, 300);
    ASSERT_TRUE(open_with("open_project", book).ok());
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
    const fs::path copy_folder = dir_ / (std::string(c.name) + " copy");
    fs::copy(book.parent_path(), copy_folder, fs::copy_options::recursive);
    const fs::path copy = copy_folder / book.filename();
    // The copy's writer retypes letters of every scene (the pages keep their
    // shape, so nothing but the file's own record tells the copies apart).
    const std::string retype = "UPDATE documents SET content = replace(content, 'o', 'O') WHERE doc_type = 'scene';";
    const std::string sql = c.wal ? "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + retype
                                  : "PRAGMA cache_size=10; BEGIN IMMEDIATE; " + retype;
    kill_writer_after(copy, sql.c_str(), dir_ / "data");
    std::error_code ec;
    ASSERT_GT(fs::file_size(copy.string() + c.suffix, ec), 0u);

    ASSERT_TRUE(open_with("open_project", book).ok());
    const std::vector<std::string> saved = save_scenes(11);
    ASSERT_EQ(held(saved), 11u);
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
    const fs::path log = book.string() + c.suffix;
    fs::copy_file(copy.string() + c.suffix, log, fs::copy_options::overwrite_existing);
    const std::string log_bytes = platform::read_file(log).value();

    auto answer = open_with("open_project", book);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
    EXPECT_EQ(held(saved), 11u);
    EXPECT_EQ(open_names().count("rewritten"), 0u);
    EXPECT_EQ(platform::read_file(log.string() + ".not-this-book").value(), log_bytes);
    EXPECT_NE(notice_of(*answer).find("set it aside as \u201C" + log.filename().string() + ".not-this-book\u201D"),
              std::string::npos)
        << notice_of(*answer);
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// The program's own hot journal is what a crash of the program leaves: it is
// replayed, undoing the unfinished save, and nothing is said. The writer is
// a process that opened the book as the program does and was killed in the
// middle of a save.
TEST_F(BookLogs, TheProgramsOwnHotJournalIsStillReplayed) {
  for (const std::string command : {"open_project", "repair_and_open_project"}) {
    SCOPED_TRACE(command);
    const fs::path book = make_book(command == "open_project" ? "OwnO" : "OwnR", 60, 200);
    kill_writer_mid_transaction(book, dir_ / "data");
    auto answer = open_with(command, book);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
    EXPECT_EQ(notice_of(*answer), "");
    std::set<std::string> names = open_names();
    for (const std::string& n : scene_names(book.stem().string(), 60)) EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(names.count("rewritten"), 0u);
    EXPECT_FALSE(fs::exists(book.string() + "-journal.not-this-book"));
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// The same journal beside a book the program never noted open (made on
// another machine, say) is not replayed: it is set aside, the book as it
// stands, half written, fails the check of its pages and goes the repair's
// way, and the version with the journal replayed is made from copies and
// offered beside it as a book of its own, which holds every scene as it was.
TEST_F(BookLogs, AHotJournalOfABookNotNotedOpenIsOfferedAsABookOfItsOwn) {
  const fs::path book = make_book("Unnoted", 60, 200);
  kill_writer_mid_transaction(book);
  const std::string journal_bytes = platform::read_file(book.string() + "-journal").value();
  {
    // The book as it stands, without its journal, is half written.
    const fs::path alone = dir_ / "alone.parvel";
    fs::copy_file(book, alone);
    auto raw = db::Connection::open(alone.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(raw.ok()) << raw.error();
    auto check = db::run_integrity_check(*raw);
    ASSERT_TRUE(!check.ok() || *check != "ok");
  }
  auto answer = open_with("open_project", book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const std::string notice = notice_of(*answer);
  EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value(), journal_bytes);
  const fs::path version = book.parent_path() / "Unnoted (with its set-aside log).parvel";
  EXPECT_NE(notice.find("\u201CUnnoted (with its set-aside log).parvel\u201D"), std::string::npos) << notice;
  auto conn = db::open_outside_project_db(version);
  ASSERT_TRUE(conn.ok()) << conn.error();
  std::set<std::string> names;
  const std::vector<db::Document> docs = db::load_all_documents(*conn).value();
  for (const db::Document& d : docs) names.insert(d.name);
  for (const std::string& n : scene_names("Unnoted", 60)) EXPECT_EQ(names.count(n), 1u) << n;
  EXPECT_EQ(names.count("rewritten"), 0u);
}

// A write-ahead log is never the program's (it writes in rollback mode):
// even one left by a writer that opened the book as the program does is set
// aside, and the book opens as it stands.
TEST_F(BookLogs, AWriteAheadLogIsAlwaysSetAside) {
  const fs::path book = make_book("OwnW", 30, 100);
  kill_writer_after_logged_write(book, dir_ / "data");
  const std::string wal_bytes = platform::read_file(book.string() + "-wal").value();
  auto answer = open_with("open_project", book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
  std::set<std::string> names = open_names();
  EXPECT_EQ(names.count("rewritten"), 0u);
  for (const std::string& n : scene_names("OwnW", 30)) EXPECT_EQ(names.count(n), 1u) << n;
  EXPECT_FALSE(fs::exists(book.string() + "-wal"));
  EXPECT_EQ(platform::read_file(book.string() + "-wal.not-this-book").value(), wal_bytes);
}

// Whatever lies in a log's place that is not a file of its own (a link to
// an empty file, to nothing or to a text file; a named pipe; a folder) is
// set aside before the open and named as what it is; the book opens and
// saves, and the file a link names is left as it was. A pipe never holds the
// open up.
TEST_F(BookLogs, WhatIsNotALogInALogsPlaceIsSetAsideAndNamed) {
  enum class Make { Link, Pipe, Folder };
  struct Case {
    const char* suffix;
    Make make;
    const char* target;  // a file made beside the book, or none
    const char* bytes;
    const char* named;
  } cases[] = {
      {"-journal", Make::Link, "empty.txt", "", "is a link to another file"},
      {"-journal", Make::Link, nullptr, nullptr, "is a link to another file"},
      {"-journal", Make::Link, "notes.txt", "a text file of the writer's own\n", "is a link to another file"},
      {"-wal", Make::Link, "notes.txt", "a text file of the writer's own\n", "is a link to another file"},
      {"-journal", Make::Pipe, nullptr, nullptr, "is a named pipe, not a log"},
      {"-wal", Make::Pipe, nullptr, nullptr, "is a named pipe, not a log"},
      {"-journal", Make::Folder, nullptr, nullptr, "is a folder, not a log"},
      {"-shm", Make::Folder, nullptr, nullptr, "is a folder, not a log"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path book = make_book("Linked" + std::to_string(n++), 3, 20);
    SCOPED_TRACE(book.filename().string() + c.suffix);
    const fs::path target = book.parent_path() / (c.target ? c.target : "nowhere");
    if (c.target) ASSERT_TRUE(platform::write_file(target, c.bytes).ok());
    const fs::path log = book.string() + c.suffix;
    fs::remove(log);  // the empty journal the program's own last write left
    if (c.make == Make::Link) fs::create_symlink(target, log);
    if (c.make == Make::Pipe) ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
    if (c.make == Make::Folder) fs::create_directory(log);

    auto answer = open_with("open_project", book);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
    EXPECT_NE(notice_of(*answer).find("\u201C" + log.filename().string() + "\u201D beside the book " + c.named),
              std::string::npos)
        << notice_of(*answer);
    EXPECT_EQ(notice_of(*answer).find("another book"), std::string::npos) << notice_of(*answer);
    const fs::file_status aside = fs::symlink_status(log.string() + ".not-this-book");
    EXPECT_TRUE(c.make == Make::Link ? fs::is_symlink(aside)
                                     : c.make == Make::Pipe ? fs::is_fifo(aside) : fs::is_directory(aside));
    {
      auto conn = app_->app_state()->db.lock();
      auto docs = db::load_all_documents(conn.value()->conn()).value();
      const db::Document& scene = docs.back();
      EXPECT_TRUE(db::record_document_counts(conn.value()->conn(), scene.id, R"({"type":"doc","content":[]})").ok());
    }
    if (c.target) EXPECT_EQ(platform::read_file(target).value(), c.bytes);
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

namespace {

// Books whose schema rows are exactly the program's but whose pages lie, as
// a damaged disk or another program's tool leaves them; the page checks on
// open read them into a new file before a save can go astray.
class LyingPages : public BookLogs {
 protected:
  // A book from elsewhere (never opened here): two chapters of three scenes
  // each, of real size, saved with their statistics rows. Gives the ids.
  struct Book {
    fs::path file;
    std::string chapter_one, chapter_thirty;
    std::vector<std::string> scenes;  // the first three in chapter one
  };
  Book make_chaptered_book(const std::string& name) {
    Book b;
    b.file = dir_ / name / (name + ".parvel");
    fs::create_directories(b.file.parent_path());
    auto conn = db::open_project_db_truncate(b.file);
    EXPECT_TRUE(conn.ok()) << conn.error();
    auto ids = db::ensure_system_folders(*conn);
    int at = 0;
    for (const char* chapter : {"Chapter 1", "Chapter 30"}) {
      auto c = db::create_binder_document(*conn, ids->draft, chapter, "chapter", at++, R"({"type":"doc","content":[]})");
      EXPECT_TRUE(c.ok()) << c.error();
      (b.chapter_one.empty() ? b.chapter_one : b.chapter_thirty) = c->id;
      for (int i = 0; i < 3; ++i) {
        std::string text;
        for (int w = 0; w < 1500; ++w) text += (w ? " " : "") + std::string(chapter) + "-" + std::to_string(i) + "w" + std::to_string(w);
        const std::string content =
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]}]})";
        auto s = db::create_binder_document(*conn, c->id, std::string(chapter) + " scene " + std::to_string(i),
                                            "scene", i, content);
        EXPECT_TRUE(s.ok()) << s.error();
        EXPECT_TRUE(db::record_document_counts(*conn, s->id, content).ok());
        b.scenes.push_back(s->id);
      }
    }
    return b;
  }

  // Gives the index `index` of the documents the entries it would hold had
  // `change` (an UPDATE of the table "scratch") been made to the rows, so
  // that the index disagrees with its table; the schema rows are left as
  // they were. Done through the engine: a copy of the rows under their own
  // row numbers is indexed, the two indexes' pages are swapped in the
  // schema, and the copy is dropped.
  static void misindex(const fs::path& file, const std::string& index, const std::string& change) {
    {
      auto raw = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(raw.ok()) << raw.error();
      const std::vector<std::string> cols = db::table_column_names(*raw, "documents").value();
      std::string list;
      for (const std::string& c : cols) list += (list.empty() ? "" : ", ") + c;
      auto sql = raw->one<std::optional<std::string>>("SELECT sql FROM sqlite_schema WHERE name = ?1", index);
      ASSERT_TRUE(sql.ok()) << sql.error();
      std::string made = sql->has_value() ? **sql : "CREATE UNIQUE INDEX " + index + " ON documents(id)";
      made.replace(made.find(index), index.size(), "scratch_index");
      made.replace(made.find("ON documents"), 12, "ON scratch");
      Status done = raw->execute_batch("CREATE TABLE scratch AS SELECT " + list + " FROM documents WHERE 0; " +
                                       "INSERT INTO scratch(rowid, " + list + ") SELECT rowid, " + list +
                                       " FROM documents; " + change + "; " + made + ";");
      ASSERT_TRUE(done.ok()) << done.error();
      done = raw->execute_batch(
          "PRAGMA writable_schema=ON; "
          "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name = 'scratch_index') + "
          "(SELECT rootpage FROM sqlite_schema WHERE name = '" + index + "') - rootpage "
          "WHERE name IN ('scratch_index', '" + index + "');");
      ASSERT_TRUE(done.ok()) << done.error();
    }
    testing_drop_scratch(file);
  }
  static void testing_drop_scratch(const fs::path& file) {
    auto raw = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(raw.ok()) << raw.error();
    Status dropped = raw->execute_batch("DROP TABLE scratch");
    ASSERT_TRUE(dropped.ok()) << dropped.error();
  }

  // Writes `bytes` at `offset` of the file, as a damaged disk would.
  static void patch(const fs::path& file, int64_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // A free list that names pages in use: a long scratch row is saved and
  // deleted (its pages go on the free list), then the free list's trunk is
  // made to name the pages that hold the scenes' text as free ones.
  void lie_in_free_list(const fs::path& file) {
    free_some_pages(file);
    point_free_list_at_scenes(file);
  }
  static void free_some_pages(const fs::path& file) {
    auto raw = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(raw.ok()) << raw.error();
    ASSERT_TRUE(raw->execute_batch("CREATE TABLE scratch(t); INSERT INTO scratch VALUES (zeroblob(400000)); "
                                   "DROP TABLE scratch;")
                    .ok());
  }
  // Written straight into the file, as a disk tool does: the file keeps its
  // size and its header's change counter.
  static void point_free_list_at_scenes(const fs::path& file) {
    int64_t size = 0;
    std::vector<int64_t> in_use;
    {
      auto raw = db::Connection::open(file.string(), SQLITE_OPEN_READONLY);
      ASSERT_TRUE(raw.ok()) << raw.error();
      size = *raw->one<int64_t>("PRAGMA page_size");
      in_use = *raw->all<int64_t>(
          "SELECT pageno FROM dbstat WHERE name = 'documents' AND pagetype IN ('leaf', 'overflow') ORDER BY pageno");
    }
    const std::string head = platform::read_file(file).value().substr(0, 40);
    auto be32 = [](const std::string& s, size_t at) {
      return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
             (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
    };
    const uint32_t trunk = be32(head, 32);
    ASSERT_GT(trunk, 0u);
    const std::string page = platform::read_file(file).value().substr((trunk - 1) * size, size);
    const uint32_t leaves = be32(page, 4);
    ASSERT_GT(leaves, 0u);
    std::string named;
    for (uint32_t i = 0; i < leaves; ++i) {
      const uint32_t p = static_cast<uint32_t>(in_use[i % in_use.size()]);
      named += {char(p >> 24), char(p >> 16), char(p >> 8), char(p)};
    }
    patch(file, (trunk - 1) * size + 8, named);
  }

  db::Connection& window() { return app_->app_state()->db.lock().value()->conn(); }
  std::string content_of(const std::string& id) { return db::read_document_content(window(), id).value(); }
};

}  // namespace

// Three lies of a book's pages that its schema rows do not show. Each book
// is opened from the window; the engine's full check finds the lie, the
// book is read into a new file (the book as it was kept), and the writer's
// next step touches only what it names.
TEST_F(LyingPages, ABookWhosePagesLieIsReadIntoANewFileBeforeAnyWrite) {
  enum class Lie { ParentIndex, KeyIndex, FreeList };
  for (Lie lie : {Lie::ParentIndex, Lie::KeyIndex, Lie::FreeList}) {
    const std::string name = lie == Lie::ParentIndex ? "Parents" : lie == Lie::KeyIndex ? "Keys" : "Free";
    SCOPED_TRACE(name);
    Book b = make_chaptered_book(name);
    const std::string a = b.scenes[0], far = b.scenes[4];
    if (lie == Lie::ParentIndex) {
      // The index says a scene of chapter 30 is a child of chapter 1.
      for (const char* index : {"idx_doc_parent", "idx_doc_tree"})
        misindex(b.file, index, "UPDATE scratch SET parent_id = '" + b.chapter_one + "' WHERE id = '" + far + "'");
    } else if (lie == Lie::KeyIndex) {
      // The key index sends scene A's id to scene B's row and back.
      misindex(b.file, "sqlite_autoindex_documents_1",
               "UPDATE scratch SET id = CASE id WHEN '" + a + "' THEN '" + far + "' ELSE '" + a +
                   "' END WHERE id IN ('" + a + "', '" + far + "')");
    } else {
      lie_in_free_list(b.file);
    }
    {
      auto raw = db::Connection::open(b.file.string(), SQLITE_OPEN_READONLY);
      ASSERT_NE(*db::run_integrity_check(*raw), "ok");
      ASSERT_EQ(*db::foreign_schema_row(*raw), std::nullopt) << "the schema rows are the program's";
    }
    auto answer = open_with("open_project", b.file);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
    EXPECT_NE(notice_of(*answer).find("read it into a new file"), std::string::npos) << notice_of(*answer);
    EXPECT_EQ(*db::run_integrity_check(window()), "ok");

    std::map<std::string, std::string> before;
    for (const std::string& id : b.scenes) before[id] = content_of(id);
    std::string changed;
    if (lie == Lie::ParentIndex) {
      ASSERT_TRUE(db::delete_document_tree(window(), b.chapter_one).ok());
      for (size_t i = 3; i < b.scenes.size(); ++i) EXPECT_EQ(content_of(b.scenes[i]), before[b.scenes[i]]) << i;
    } else {
      // A save of 25 KB into scene A.
      const std::string saved = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" +
                                std::string(25000, 'z') + R"("}]}]})";
      ASSERT_TRUE(db::write_document_content(window(), a, saved).ok());
      EXPECT_EQ(content_of(a), saved);
      for (const std::string& id : b.scenes)
        if (id != a) EXPECT_EQ(content_of(id), before[id]) << id;
    }
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// The batch modes open a book through the same door as the window: another
// book's hot journal beside it is set aside, not replayed (the book keeps
// every document), and a named pipe in the journal's place never holds the
// run up.
TEST_F(BookLogs, TheBatchOpenSetsAsideWhatIsNotTheBooksLog) {
  setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "another book's journal");
    const std::string name = pipe ? "BatchPipe" : "BatchJournal";
    const fs::path book = make_book(name, 120, 150);
    const fs::path journal = book.string() + "-journal";
    fs::remove(journal);
    if (pipe) {
      ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
    } else {
      const fs::path other = make_book(name + "Other", 200, 300);
      kill_writer_mid_transaction(other);
      fs::copy_file(other.string() + "-journal", journal);
    }
    {
      auto conn = batch::open_cli_project(book.string());
      ASSERT_TRUE(conn.ok()) << conn.error();
      const std::vector<db::Document> docs = db::load_all_documents(*conn).value();
      std::set<std::string> names;
      for (const db::Document& d : docs) names.insert(d.name);
      for (const std::string& n : scene_names(name, 120)) EXPECT_EQ(names.count(n), 1u) << n;
      EXPECT_EQ(names.count("rewritten"), 0u);
      EXPECT_EQ(*db::run_integrity_check(*conn), "ok");
    }
    const fs::file_status aside = fs::symlink_status(journal.string() + ".not-this-book");
    EXPECT_TRUE(pipe ? fs::is_fifo(aside) : fs::is_regular_file(aside));
    release_open_book_lock();
  }
  unsetenv("XDG_DATA_HOME");
}

// A batch run that is done with a book notes it closed, as the window's
// close does: the journal of a copy of the book made before a later run's
// save (a sync tool's copy, its writer killed in it) is not taken for a
// run's own unfinished save, and the save stays.
TEST_F(BookLogs, ABookABatchRunLetGoReplaysNoJournalOfAnOlderCopy) {
  setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  const fs::path book = make_book("BatchDone", 40, 150);
  const fs::path journal = book.string() + "-journal";
  { ASSERT_TRUE(batch::open_cli_project(book.string()).ok()); }
  const fs::path copy = dir_ / "BatchDoneCopy" / "BatchDone.parvel";
  fs::create_directories(copy.parent_path());
  fs::copy_file(book, copy);
  {
    auto conn = batch::open_cli_project(book.string());
    ASSERT_TRUE(conn.ok()) << conn.error();
    const std::vector<db::Document> docs = db::load_all_documents(*conn).value();
    for (const db::Document& d : docs)
      if (d.name == "BatchDone scene 3") ASSERT_TRUE(db::write_document_content(*conn, d.id, "saved after the copy").ok());
  }
  kill_writer_mid_transaction(copy);
  fs::remove(journal);
  fs::copy_file(copy.string() + "-journal", journal);
  {
    auto conn = batch::open_cli_project(book.string());
    ASSERT_TRUE(conn.ok()) << conn.error();
    const std::vector<db::Document> docs = db::load_all_documents(*conn).value();
    std::set<std::string> names;
    for (const db::Document& d : docs) {
      names.insert(d.name);
      if (d.name == "BatchDone scene 3") EXPECT_EQ(d.content, "saved after the copy");
    }
    for (const std::string& n : scene_names("BatchDone", 40)) EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(*db::run_integrity_check(*conn), "ok");
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(journal.string() + ".not-this-book")));
  unsetenv("XDG_DATA_HOME");
}

// Two processes bring in one book from elsewhere at once, each from a home
// of its own (no open-book lock between them), each a program of its own:
// one reads it into a new file that takes its place, the other finds the
// book is no longer the file it read and looks again, or finds the book
// held by the first and is told it is busy. Every save either of them was
// told of is in the book.
TEST_F(BookLogs, TwoProcessesBringingInOneBookBothKeepTheirSaves) {
  const fs::path book = make_book("Shared", 40, 300);
  {
    auto raw = db::Connection::open(book.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(raw->execute_batch("CREATE TABLE another_programs_notes(note TEXT)").ok());
  }
  std::vector<parvel::test_support::WriterRun> runs(2);
  std::vector<std::thread> writers;
  for (int i = 0; i < 2; ++i)
    writers.emplace_back([&, i] {
      runs[i] = parvel::test_support::run_book_writer({"save", book.string(),
                                          "UPDATE documents SET content = 'saved by process " + std::to_string(i) +
                                              "' WHERE name = 'Shared scene " + std::to_string(i) + "';",
                                          (dir_ / ("home" + std::to_string(i))).string()});
    });
  for (std::thread& t : writers) t.join();
  int saved = 0;
  for (const parvel::test_support::WriterRun& run : runs) {
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 2) << run.exit_code;
    saved += run.exit_code == 0;
  }
  EXPECT_GE(saved, 1);
  auto raw = db::Connection::open(book.string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(*raw->count("SELECT COUNT(*) FROM documents WHERE content LIKE 'saved by process %'"), saved);
  EXPECT_EQ(*raw->count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'another_programs_notes'"), 0);
  EXPECT_EQ(*raw->count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 40);
}

// A window and a batch run keeping a copy of one book before they bring it
// in, in one home and in the same second (four programs of their own begun
// together), each keep one of their own.
TEST_F(BookLogs, CopiesKeptAtOnceNeverTakeOneName) {
  const fs::path book = make_book("Kept", 20, 200);
  const fs::path folder = dir_ / "backups" / "Kept";
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                      (std::chrono::system_clock::now() + std::chrono::milliseconds(300)).time_since_epoch())
                      .count();
  std::vector<parvel::test_support::WriterRun> runs(4);
  std::vector<std::thread> keepers;
  for (int i = 0; i < 4; ++i)
    keepers.emplace_back([&, i] {
      runs[i] = parvel::test_support::run_book_writer({"keep", book.string(), "Kept", folder.string(), "5", std::to_string(at)});
    });
  for (std::thread& t : keepers) t.join();
  for (const parvel::test_support::WriterRun& run : runs) EXPECT_EQ(run.exit_code, 0);
  size_t archives = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().extension(), ".zip") << entry.path();
    ++archives;
  }
  EXPECT_EQ(archives, 20u);
}

namespace {

// A journal as another program may craft it: a sound header that gives the
// book's page size and size, no page records, and a super-journal record
// naming `named`. Under 1 KB.
std::string journal_naming(const fs::path& book, const fs::path& named) {
  const std::string head = platform::read_file(book).value().substr(0, 100);
  const uint32_t page = (uint32_t(uint8_t(head[16])) << 8) | uint8_t(head[17]);
  const uint32_t pages = static_cast<uint32_t>(fs::file_size(book) / page);
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const std::string magic = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
  std::string j = magic + be32(0) + be32(0x1234) + be32(pages) + be32(512) + be32(page);
  j.resize(512, '\0');
  const std::string name = named.string();
  uint32_t sum = 0;
  for (unsigned char c : name) sum += c;
  j += be32(0x40000000 / page + 1) + name + be32(static_cast<uint32_t>(name.size())) + be32(sum) + magic;
  return j;
}

}  // namespace

// A crafted journal beside a book whose pages fail the check names another
// book of the writer's, outside this book's folder, as its super-journal.
// No door (the window's open, the repair, the batch open) ever deletes or
// changes that file.
TEST_F(LyingPages, AJournalNamingAFileElsewhereNeverTouchesIt) {
  setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  int n = 0;
  for (const std::string door : {"open_project", "repair_and_open_project", "batch"}) {
    SCOPED_TRACE(door);
    const std::string name = "Named" + std::to_string(n++);
    Book b = make_chaptered_book(name);
    misindex(b.file, "idx_doc_parent", "UPDATE scratch SET parent_id = '" + b.chapter_one + "' WHERE id = '" +
                                           b.scenes[4] + "'");
    const fs::path other = make_book("Other" + name, 3, 20);
    ASSERT_NE(other.parent_path(), b.file.parent_path());
    const std::string other_bytes = platform::read_file(other).value();
    const std::string journal = journal_naming(b.file, other);
    ASSERT_LT(journal.size(), 1024u);
    ASSERT_TRUE(platform::write_file(b.file.string() + "-journal", journal).ok());
    if (door == "batch") {
      auto conn = batch::open_cli_project(b.file.string());
      ASSERT_TRUE(conn.ok()) << conn.error();
    } else {
      auto answer = open_with(door, b.file);
      ASSERT_TRUE(answer.ok()) << answer.error();
      ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
    }
    ASSERT_TRUE(fs::exists(other)) << "the file the journal names is gone";
    EXPECT_EQ(platform::read_file(other).value(), other_bytes);
    EXPECT_EQ(platform::read_file(b.file.string() + "-journal.not-this-book").value(), journal);
    release_open_book_lock();
  }
  unsetenv("XDG_DATA_HOME");
}

// The book is held while it is open: an older copy's journal (its writer,
// another program, killed in a save after its cache spilled) that a
// synchronising tool brings beside the open book is never replayed into it.
TEST_F(BookLogs, AJournalCopiedInWhileTheBookIsOpenIsNeverReplayed) {
  const fs::path book = make_book("Held", 40, 300);
  const fs::path copy_folder = dir_ / "Held copy";
  fs::copy(book.parent_path(), copy_folder, fs::copy_options::recursive);
  const fs::path copy = copy_folder / book.filename();
  kill_writer_mid_transaction(copy);

  ASSERT_TRUE(open_with("open_project", book).ok());
  const std::vector<std::string> saved = save_scenes(11);
  fs::copy_file(copy.string() + "-journal", book.string() + "-journal", fs::copy_options::overwrite_existing);
  const std::string journal_bytes = platform::read_file(book.string() + "-journal").value();
  EXPECT_EQ(held(saved), 11u);
  std::set<std::string> names = open_names();
  EXPECT_EQ(names.count("rewritten"), 0u);
  for (const std::string& n : scene_names("Held", 40)) EXPECT_EQ(names.count(n), 1u) << n;
  // The journal is kept, set aside, and the book takes more saves.
  EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value_or(""), journal_bytes);
  const std::vector<std::string> more = save_scenes(3);
  EXPECT_EQ(held(more), 3u);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());

  auto again = open_with("open_project", book);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(held(saved), 11u);
  EXPECT_EQ(open_names().count("rewritten"), 0u);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// The program's writer saves and then ends without a close (killed, as a
// crash ends it); an older copy's journal, left by another program's writer
// killed after its cache spilled (so it holds no first page), then lands
// beside the book. Neither the window's open nor the batch open replays it:
// the save stays.
TEST_F(BookLogs, AnOlderCopysJournalAfterAnEndWithoutCloseIsSetAside) {
  setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  for (const std::string door : {"open_project", "batch"}) {
    SCOPED_TRACE(door);
    const std::string name = door == "batch" ? "UnclosedB" : "UnclosedW";
    const fs::path book = make_book(name, 40, 300);
    ASSERT_TRUE(open_with("open_project", book).ok());
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
    const fs::path copy_folder = dir_ / (name + " copy");
    fs::copy(book.parent_path(), copy_folder, fs::copy_options::recursive);
    const fs::path copy = copy_folder / book.filename();
    kill_writer_mid_transaction(copy);
    const std::string save = "UPDATE documents SET content = 'saved after the copy' WHERE name = '" + name +
                             " scene 3';";
    kill_writer_after(book, save.c_str(), dir_ / "data");
    {
      auto raw = db::Connection::open(book.string(), SQLITE_OPEN_READONLY);
      ASSERT_EQ(*raw->count("SELECT COUNT(*) FROM documents WHERE content = 'saved after the copy'"), 1)
          << "the save the writer was told of";
    }
    fs::copy_file(copy.string() + "-journal", book.string() + "-journal", fs::copy_options::overwrite_existing);

    std::map<std::string, std::string> contents;
    auto read_all = [&](db::Connection& conn) {
      const std::vector<db::Document> docs = db::load_all_documents(conn).value();
      for (const db::Document& d : docs) contents[d.name] = d.content;
    };
    if (door == "batch") {
      auto conn = batch::open_cli_project(book.string());
      ASSERT_TRUE(conn.ok()) << conn.error();
      read_all(*conn);
    } else {
      auto answer = open_with("open_project", book);
      ASSERT_TRUE(answer.ok()) << answer.error();
      read_all(app_->app_state()->db.lock().value()->conn());
      ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
    }
    EXPECT_EQ(contents[name + " scene 3"], "saved after the copy");
    EXPECT_EQ(contents.count("rewritten"), 0u);
    EXPECT_TRUE(fs::exists(book.string() + "-journal.not-this-book"));
    release_open_book_lock();
  }
  unsetenv("XDG_DATA_HOME");
}

// A book closed cleanly, then changed in place by a disk tool that keeps its
// size and change counter (its free list made to name the scenes' pages): the
// next open still checks its pages, and reads it into a new file before a
// save can go astray.
TEST_F(LyingPages, AChangeInPlaceAfterACleanCloseIsStillCaught) {
  Book b = make_chaptered_book("InPlace");
  free_some_pages(b.file);
  ASSERT_TRUE(open_with("open_project", b.file).ok());
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  const std::string before = platform::read_file(b.file).value();
  point_free_list_at_scenes(b.file);
  const std::string after = platform::read_file(b.file).value();
  ASSERT_EQ(after.size(), before.size());
  ASSERT_EQ(after.substr(24, 4), before.substr(24, 4)) << "the change counter is as it was";
  ASSERT_NE(after, before);

  auto answer = open_with("open_project", b.file);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(notice_of(*answer).find("read it into a new file"), std::string::npos) << notice_of(*answer);
  EXPECT_EQ(*db::run_integrity_check(window()), "ok");
  std::map<std::string, std::string> others;
  for (const std::string& id : b.scenes) others[id] = content_of(id);
  const std::string saved = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" +
                            std::string(25000, 'z') + R"("}]}]})";
  ASSERT_TRUE(db::write_document_content(window(), b.scenes[0], saved).ok());
  for (const std::string& id : b.scenes)
    if (id != b.scenes[0]) EXPECT_EQ(content_of(id), others[id]) << id;
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// The program killed inside a save, and then the book's folder moved to
// another disk (another device and file number), the book renamed, or its
// session's record impossible to keep (the notes folder full, or a file in
// the records' place): the journal is still known for the program's own and
// replayed, and nothing is set aside.
TEST_F(BookLogs, TheProgramsJournalIsKnownAfterAMoveARenameOrWithoutNotes) {
  enum class After { Moved, Renamed, NoNotes };
  for (After after : {After::Moved, After::Renamed, After::NoNotes}) {
    const std::string name = after == After::Moved ? "Moved" : after == After::Renamed ? "Renamed" : "NoNotes";
    SCOPED_TRACE(name);
    fs::path book = make_book(name, 60, 200);
    const fs::path notes = dir_ / "data";
    const fs::path records = notes / "sessions";
    if (after == After::NoNotes) {
      fs::remove_all(records);
      fs::create_directories(notes);
      ASSERT_TRUE(platform::write_file(records, "not a folder").ok());
    }
    kill_writer_after(book, kRewriteEveryScene, notes);
    if (after == After::NoNotes) fs::remove(records);
    std::error_code ec;
    ASSERT_GT(fs::file_size(book.string() + "-journal", ec), 0u);
    if (after == After::Moved) {
      const fs::path to = dir_ / "other disk" / name;
      fs::create_directories(to.parent_path());
      fs::copy(book.parent_path(), to, fs::copy_options::recursive);
      fs::remove_all(book.parent_path());
      book = to / book.filename();
    } else if (after == After::Renamed) {
      const fs::path to = book.parent_path() / "Retitled.parvel";
      fs::rename(book, to);
      book = to;
    }
    auto answer = open_with("open_project", book);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
    std::set<std::string> names = open_names();
    EXPECT_EQ(names.count("rewritten"), 0u);
    for (const std::string& n : scene_names(name, 60)) EXPECT_EQ(names.count(n), 1u) << n;
    for (const auto& entry : fs::directory_iterator(book.parent_path()))
      EXPECT_EQ(entry.path().filename().string().find("not-this-book"), std::string::npos) << entry.path();
    const std::string notice = notice_of(*answer);
    if (after == After::Renamed)
      EXPECT_NE(notice.find("\u201CRenamed.parvel-journal\u201D"), std::string::npos) << notice;
    else
      EXPECT_EQ(notice, "");
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// Another program's writer of this very book killed in a save that retypes
// letters in place: the book as it stands passes the check of its pages but
// holds part of that save. The journal is set aside, and the version with it
// replayed is offered beside the book all the same, also when an earlier
// open set the journal aside and ended before its version was made.
TEST_F(BookLogs, ASetAsideLogsVersionIsOfferedAlsoWhenTheBookPasses) {
  for (const bool earlier : {false, true}) {
    const std::string name = earlier ? "TornEarlier" : "Torn";
    SCOPED_TRACE(name);
    const fs::path book = make_book(name, 40, 300);
    kill_writer_after(book,
                      "PRAGMA cache_size=10; BEGIN IMMEDIATE; "
                      "UPDATE documents SET content = replace(content, 'o', 'O') WHERE doc_type = 'scene';");
    {
      const fs::path alone = dir_ / (name + "-alone.parvel");
      fs::copy_file(book, alone);
      auto raw = db::Connection::open(alone.string(), SQLITE_OPEN_READONLY);
      ASSERT_EQ(*db::run_integrity_check(*raw), "ok") << "the torn book passes the check";
      ASSERT_GT(*raw->count("SELECT COUNT(*) FROM documents WHERE instr(content, 'O') > 0"), 0);
    }
    if (earlier) ASSERT_TRUE(db::set_aside_logs_not_of_the_book(book, dir_ / "data").ok());
    auto answer = open_with("open_project", book);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const std::string notice = notice_of(*answer);
    const fs::path version = book.parent_path() / (name + " (with its set-aside log).parvel");
    EXPECT_NE(notice.find("\u201C" + name + " (with its set-aside log).parvel\u201D"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("did not leave"), std::string::npos) << notice;
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
    auto raw = db::Connection::open(version.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(raw.ok()) << raw.error();
    EXPECT_EQ(*raw->count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND instr(content, 'O') > 0"), 0);
    EXPECT_EQ(*raw->count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 40);
    // Offered once: the next open makes no second version.
    auto next = open_with("open_project", book);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(notice_of(*next).find("set-aside log"), std::string::npos) << notice_of(*next);
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// A book another process has open and is writing (its save under way, its
// journal beside the book) is left alone: the open says the book is busy,
// and the journal stays byte for byte where it is, so the other writer's
// save still ends well.
TEST_F(BookLogs, ABookAnotherProcessIsWritingIsLeftAlone) {
  const fs::path book = make_book("Busy", 30, 200);
  int to_writer[2], from_writer[2];
  ASSERT_EQ(::pipe(to_writer), 0);
  ASSERT_EQ(::pipe(from_writer), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_writer[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_writer[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_writer[1]);
  posix_spawn_file_actions_addclose(&actions, from_writer[0]);
  std::vector<std::string> args{PARVEL_BOOK_WRITER, "hold", book.string(),
                                "PRAGMA cache_size=10; BEGIN IMMEDIATE; UPDATE documents SET name = name || '.' "
                                "WHERE doc_type = 'scene';",
                                (dir_ / "writer data").string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_writer[0]);
  ::close(from_writer[1]);
  char line[5] = {};
  ASSERT_EQ(::read(from_writer[0], line, 4), 4);
  ASSERT_EQ(std::string(line), "held");
  const fs::path journal = book.string() + "-journal";
  const std::string journal_bytes = platform::read_file(journal).value();
  ASSERT_FALSE(journal_bytes.empty());

  auto answer = open_with("open_project", book);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("is open in another program"), std::string::npos) << answer.error();
  EXPECT_EQ(platform::read_file(journal).value(), journal_bytes);
  EXPECT_FALSE(fs::exists(journal.string() + ".not-this-book"));

  ::close(to_writer[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(from_writer[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A book renamed while it is open: a save says so in the writer's words.
TEST_F(BookLogs, ASaveIntoABookRenamedWhileOpenSaysSo) {
  const fs::path book = make_book("Open", 5, 20);
  ASSERT_TRUE(open_with("open_project", book).ok());
  fs::rename(book, book.parent_path() / "Elsewhere.parvel");
  auto conn = app_->app_state()->db.lock();
  const std::vector<db::Document> docs = db::load_all_documents(conn.value()->conn()).value();
  auto saved = db::record_document_counts(conn.value()->conn(), docs.back().id, R"({"type":"doc","content":[]})");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find("renamed or moved"), std::string::npos) << saved.error();
}

// A notes folder that cannot be written (here a file in its place): the book
// still opens, and the writer is told that no other window is kept from it.
TEST_F(BookLogs, ABookWhoseOpenCannotBeNotedSaysSo) {
  const fs::path book = make_book("Unnotable", 3, 20);
  auto answer = open_unnoted(book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(notice_of(*answer).find("could not note in its own folder that this book is open"), std::string::npos)
      << notice_of(*answer);
  EXPECT_NE(notice_of(*answer).find("opens it read-only"), std::string::npos) << notice_of(*answer);
  // It is open read-only: its text reads, and a save is refused in a
  // sentence, the book's file as it was.
  EXPECT_EQ(open_names().count("Unnotable scene 2"), 1u);
  const std::string before = platform::read_file(book).value();
  {
    auto conn = app_->app_state()->db.lock();
    const std::vector<db::Document> docs = db::load_all_documents(conn.value()->conn()).value();
    auto saved = db::record_document_counts(conn.value()->conn(), docs.back().id, R"({"type":"doc","content":[]})");
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("open read-only"), std::string::npos) << saved.error();
    auto renamed = conn.value()->conn().execute("UPDATE documents SET name = 'x' WHERE id = ?1", docs.back().id);
    ASSERT_FALSE(renamed.ok());
    EXPECT_NE(db::engine_failure_words(renamed.error()).value_or(renamed.error()).find("open read-only"),
              std::string::npos)
        << renamed.error();
  }
  EXPECT_EQ(platform::read_file(book).value(), before);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  // The batch modes, whose notes folder is there too, open it so: it reads,
  // and nothing is written.
  setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  {
    auto conn = batch::open_cli_project(book.string());
    ASSERT_TRUE(conn.ok()) << conn.error();
    const std::vector<db::Document> docs = db::load_all_documents(*conn).value();
    EXPECT_TRUE(std::any_of(docs.begin(), docs.end(), [](const db::Document& d) { return d.name == "Unnotable scene 2"; }));
    auto renamed = conn->execute("UPDATE documents SET name = 'x'");
    ASSERT_FALSE(renamed.ok());
    EXPECT_NE(db::engine_failure_words(renamed.error()).value_or(renamed.error()).find("open read-only"),
              std::string::npos)
        << renamed.error();
  }
  unsetenv("XDG_DATA_HOME");
  fs::remove(dir_ / "data");
}

// While the book is open, another program writes it between two saves: the
// next save is refused in the writer's words, and what the other program
// wrote stays. The program's own other connections to the book (an
// importer's, a reader's) are no other program: saves go on after them.
TEST_F(BookLogs, AnotherProgramsWriteWhileOpenIsNeverOverwritten) {
  const fs::path book = make_book("Held", 3, 20);
  ASSERT_TRUE(open_with("open_project", book).ok());
  ASSERT_EQ(save_scenes(1).size(), 1u);
  {
    // An importer of the program's own writes into the open book, and a
    // reader reads it.
    auto importer = db::open_project_db_truncate(book);
    ASSERT_TRUE(importer.ok()) << importer.error();
    ASSERT_TRUE(importer->execute("UPDATE documents SET name = 'imported' WHERE name = 'Held scene 2'").ok());
    auto reader = db::Connection::open(book.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader->count("SELECT COUNT(*) FROM documents WHERE name = 'imported'").value(), 1);
  }
  ASSERT_EQ(save_scenes(2).size(), 2u);
  EXPECT_EQ(open_names().count("imported"), 1u);

  const auto run = parvel::test_support::run_book_writer(
      {"plain", book.string(), "UPDATE documents SET name = 'by the other program' WHERE name = 'Held scene 1'"});
  ASSERT_TRUE(run.killed) << run.exit_code;
  {
    auto conn = app_->app_state()->db.lock();
    const std::vector<db::Document> docs = db::load_all_documents(conn.value()->conn()).value();
    const std::string content =
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"lost?"}]}]})";
    for (const db::Document& d : docs) {
      if (d.doc_type != "scene") continue;
      auto saved = db::record_document_counts(conn.value()->conn(), d.id, content);
      ASSERT_FALSE(saved.ok()) << d.name;
      EXPECT_NE(saved.error().find("Another program changed this book's file while it was open"),
                std::string::npos)
          << saved.error();
      auto renamed = conn.value()->conn().execute("UPDATE documents SET name = 'mine' WHERE id = ?1", d.id);
      ASSERT_FALSE(renamed.ok());
      EXPECT_NE(db::engine_failure_words(renamed.error()).value_or("").find("Another program changed"),
                std::string::npos)
          << renamed.error();
    }
  }
  // The other program's write is in the book, nothing of the refused saves.
  auto look = db::Connection::open(book.string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(look.ok());
  EXPECT_EQ(look->count("SELECT COUNT(*) FROM documents WHERE name = 'by the other program'").value(), 1);
  EXPECT_EQ(look->count("SELECT COUNT(*) FROM documents WHERE name = 'mine' OR content LIKE '%lost?%'").value(), 0);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  // Opened again, the book is the session's to write.
  ASSERT_TRUE(open_with("open_project", book).ok());
  EXPECT_EQ(save_scenes(1).size(), 1u);
  EXPECT_EQ(open_names().count("by the other program"), 1u);
}

namespace {

// A writer of its own that opens `book` as the program does, begins a save
// (`sql`) and holds it until it is let go; it then ends as a clean close
// does, its save rolled back.
class HeldWriter {
 public:
  HeldWriter(const fs::path& book, const std::string& sql, const fs::path& data) {
    if (::pipe(to_) != 0 || ::pipe(from_) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_[1]);
    posix_spawn_file_actions_addclose(&actions, from_[0]);
    std::vector<std::string> args{PARVEL_BOOK_WRITER, "hold", book.string(), sql, data.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_[0]);
    ::close(from_[1]);
    char line[5] = {};
    held_ = pid_ > 0 && ::read(from_[0], line, 4) == 4 && std::string(line) == "held";
  }
  bool held() const { return held_; }
  // Lets the writer go; its exit status.
  int let_go() {
    ::close(to_[1]);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    ::close(from_[0]);
    pid_ = 0;
    return status;
  }
  ~HeldWriter() {
    if (pid_ > 0) let_go();
  }

 private:
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t pid_ = 0;
  bool held_ = false;
};

}  // namespace

// While a book is open here, another process writes it (its save under way,
// its journal beside the book): the next read here leaves that journal
// where it is, and the other writer ends well.
TEST_F(BookLogs, AnotherProcesssSaveUnderWayIsLeftAloneByTheOpenBook) {
  const fs::path book = make_book("Shared", 30, 200);
  db::OutsideOpenOptions options;
  options.notes_dir = dir_ / "data";
  auto opened = db::open_outside_book(book, options);
  ASSERT_TRUE(opened.ok()) << opened.error();
  HeldWriter writer(book, "BEGIN IMMEDIATE; UPDATE documents SET name = name || '.' WHERE rowid < 3;",
                    dir_ / "writer data");
  ASSERT_TRUE(writer.held());
  const fs::path journal = book.string() + "-journal";
  const std::string journal_bytes = platform::read_file(journal).value();
  ASSERT_FALSE(journal_bytes.empty());
  EXPECT_EQ(*opened->conn.count("SELECT COUNT(*) FROM documents WHERE name = 'Shared scene 0'"), 1);
  EXPECT_EQ(platform::read_file(journal).value_or(""), journal_bytes);
  EXPECT_FALSE(fs::exists(journal.string() + ".not-this-book"));
  const int status = writer.let_go();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

namespace {

std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
const std::string kMagic = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";

// A journal crafted by someone who can read the book but not the program's
// folder: a sound header giving the book's page size and `pages` as its
// size, what the book's header shows where a proof goes (an older session's
// mark made of the book's application id, or a proof of the program's shape
// with the book's identity and change counter under a key of its own), and
// `records` page records for page 2 full of 'X', their checksums sound.
std::string crafted_journal(const fs::path& book, uint32_t pages, int records, bool new_shape) {
  const std::string head = platform::read_file(book).value().substr(0, 100);
  const uint32_t page = (uint32_t(uint8_t(head[16])) << 8) | uint8_t(head[17]);
  const uint32_t nonce = 0x1234;
  std::string j = kMagic + be32(records) + be32(nonce) + be32(pages) + be32(512) + be32(page);
  j.resize(512, '\0');
  if (new_shape) {
    std::string proof = "ParvPrf1" + std::string(16, '\x5a') + head.substr(68, 4) + head.substr(24, 4) + be32(0);
    const std::string made_up_key(32, '\x11');
    const platform::Sha256Digest hash =
        platform::hmac_sha256(made_up_key, "parvel journal proof 1" + proof.substr(8) + j.substr(12, 16));
    proof.append(reinterpret_cast<const char*>(hash.data()), hash.size());
    j.replace(32, proof.size(), proof);
  } else {
    j.replace(32, 12, "ParvSes1" + head.substr(68, 4));
  }
  for (int r = 0; r < records; ++r) {
    const std::string bytes(page, 'X');
    uint32_t sum = nonce;
    for (int64_t i = static_cast<int64_t>(page) - 200; i > 0; i -= 200) sum += static_cast<unsigned char>(bytes[i]);
    j += be32(2) + bytes + be32(sum);
  }
  return j;
}

size_t scene_count(db::Connection& conn) {
  size_t n = 0;
  const std::vector<db::Document> docs = db::load_all_documents(conn).value();
  for (const db::Document& d : docs) n += d.doc_type == "scene";
  return n;
}

// Copies the book's journal to `to` as each write of the connection commits,
// once the journal holds a synced header (the write spilled pages into the
// book), as a synchronising tool copies whatever lies in the folder.
struct JournalCopier {
  fs::path journal, to;
  bool copied = false;
  static int hook(void* self) {
    auto* c = static_cast<JournalCopier*>(self);
    auto bytes = platform::read_file(c->journal);
    if (!c->copied && bytes.ok() && bytes->starts_with(kMagic)) {
      c->copied = platform::write_file(c->to, *bytes).ok();
    }
    return 0;
  }
};

// One save of 40 scenes larger than the page cache, acknowledged.
void save_every_scene(db::Connection& conn, const std::string& mark) {
  ASSERT_TRUE(conn.execute_batch("PRAGMA cache_size=10; BEGIN IMMEDIATE; UPDATE documents SET content = content || '" +
                                 mark + "' WHERE doc_type = 'scene'; COMMIT;")
                  .ok());
}

}  // namespace

// Journals crafted from what anyone who reads the book can read (its header's
// application id, its identity and change counter): no page records and
// "2 pages", one page record, "2^20 pages", or a proof of the program's shape
// under a key of the crafter's. No door puts one back: the book keeps every
// scene and its size, and the journal is set aside byte for byte.
TEST_F(BookLogs, ACraftedJournalIsNeverPutBack) {
  setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  struct Case {
    const char* name;
    uint32_t pages;  // 0: the book's own size
    int records;
    bool new_shape;
  } cases[] = {{"TwoPages", 2, 0, false},
               {"OneRecord", 0, 1, false},
               {"Huge", 1u << 20, 0, false},
               {"Proof", 0, 1, true},
               {"ProofTwoPages", 2, 0, true}};
  int n = 0;
  for (const Case& c : cases) {
    for (const std::string door : {"open_project", "repair_and_open_project", "batch"}) {
      const std::string name = c.name + std::to_string(n++);
      SCOPED_TRACE(name + " " + door);
      const fs::path book = make_book(name, 40, 300);
      if (door != "batch") {
        // Opened and closed here before: the program knows the book.
        ASSERT_TRUE(open_with("open_project", book).ok());
        ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
      }
      const uint64_t size = fs::file_size(book);
      const uint32_t pages = c.pages ? c.pages : static_cast<uint32_t>(size / 4096);
      const std::string journal = crafted_journal(book, pages, c.records, c.new_shape);
      ASSERT_TRUE(platform::write_file(book.string() + "-journal", journal).ok());
      if (door == "batch") {
        auto conn = batch::open_cli_project(book.string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        EXPECT_EQ(scene_count(*conn), 40u);
        EXPECT_EQ(*db::run_integrity_check(*conn), "ok");
        release_open_book_lock();
      } else {
        auto answer = open_with(door, book);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
        EXPECT_EQ(scene_count(window_conn()), 40u);
        ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
      }
      EXPECT_GE(fs::file_size(book), size);
      EXPECT_LT(fs::file_size(book), size + (1u << 20));
      EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value_or(""), journal);
    }
  }
  unsetenv("XDG_DATA_HOME");
}

// The same crafted journal under another book's name (a book that is gone):
// it is never brought back beside the book, nor replayed.
TEST_F(BookLogs, ACraftedJournalUnderAnotherNameIsNeverBroughtBack) {
  const fs::path book = make_book("Named", 40, 300);
  ASSERT_TRUE(open_with("open_project", book).ok());
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  const fs::path elsewhere = book.parent_path() / "Gone.parvel-journal";
  const std::string journal = crafted_journal(book, 2, 0, false);
  ASSERT_TRUE(platform::write_file(elsewhere, journal).ok());
  auto answer = open_with("open_project", book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(scene_count(window_conn()), 40u);
  EXPECT_EQ(platform::read_file(elsewhere).value_or(""), journal);
  EXPECT_EQ(notice_of(*answer).find("old name"), std::string::npos) << notice_of(*answer);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// The program's own journal, judged, then swapped beside the book for one
// that names a file elsewhere as its super-journal: what is put back is what
// was judged, the file elsewhere is untouched, and the swapped-in journal is
// set aside.
TEST_F(BookLogs, WhatIsPutBackIsTheJournalThatWasJudged) {
  const fs::path book = make_book("Swapped", 60, 200);
  kill_writer_mid_transaction(book, dir_ / "data");
  auto logs = db::set_aside_logs_not_of_the_book(book, dir_ / "data");
  ASSERT_TRUE(logs.ok()) << logs.error();
  ASSERT_TRUE(logs->own_journal);
  const fs::path other = make_book("SwappedOther", 3, 20);
  const std::string other_bytes = platform::read_file(other).value();
  const std::string swapped = journal_naming(book, other);
  ASSERT_TRUE(platform::write_file(book.string() + "-journal", swapped).ok());
  ASSERT_TRUE(db::put_back_own_journal(book, *logs, dir_ / "data").ok());
  EXPECT_EQ(platform::read_file(other).value_or(""), other_bytes);
  EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value_or(""), swapped);
  auto conn = db::Connection::open(book.string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(*db::run_integrity_check(*conn), "ok");
  EXPECT_EQ(*conn->count("SELECT COUNT(*) FROM documents WHERE name = 'rewritten'"), 0);
  EXPECT_EQ(*conn->count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 60);
}

// A journal copied during an acknowledged save of the program's own (its
// writer then closing the book, or killed right after the save) and brought
// back beside the book is of a finished write: never put back, the save
// kept.
TEST_F(BookLogs, AJournalCopiedDuringASaveIsNeverPutBackAfterACloseOrAKill) {
  for (const std::string end : {"close", "kill"}) {
    SCOPED_TRACE(end);
    const fs::path book = make_book("Copied" + end, 40, 300);
    const fs::path copy = dir_ / ("journal during the save " + end);
    const auto run = parvel::test_support::run_book_writer(
        {"copied-save", book.string(), "UPDATE documents SET content = content || 'saved' WHERE doc_type = 'scene';",
         (dir_ / "data").string(), copy.string(), end});
    ASSERT_TRUE(end == "kill" ? run.killed : run.exit_code == 0) << run.exit_code;
    const std::string journal = platform::read_file(copy).value();
    ASSERT_TRUE(journal.starts_with(kMagic)) << "a hot journal";
    ASSERT_TRUE(platform::write_file(book.string() + "-journal", journal).ok());
    auto answer = open_with("open_project", book);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*window_conn().count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND content LIKE '%saved'"),
              40);
    EXPECT_EQ(*db::run_integrity_check(window_conn()), "ok");
    EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value_or(""), journal);
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// The window's own journal, copied during one of its acknowledged saves, put
// back beside the open book (as it was, and with a super-journal record
// naming a file elsewhere): the next read keeps the save, the file elsewhere
// is untouched and the journal is set aside.
TEST_F(BookLogs, AJournalCopiedBackWhileTheBookIsOpenIsNeverAdopted) {
  for (const bool names_another : {false, true}) {
    SCOPED_TRACE(names_another ? "naming another file" : "as it was");
    const std::string name = names_another ? "OpenNaming" : "OpenPlain";
    const fs::path book = make_book(name, 40, 300);
    const fs::path other = make_book(name + "Other", 3, 20);
    const std::string other_bytes = platform::read_file(other).value();
    ASSERT_TRUE(open_with("open_project", book).ok());
    JournalCopier copier{book.string() + "-journal", dir_ / (name + " copied journal")};
    {
      auto guard = app_->app_state()->db.lock();
      sqlite3_commit_hook(guard.value()->conn().raw(), &JournalCopier::hook, &copier);
      save_every_scene(guard.value()->conn(), "saved");
      sqlite3_commit_hook(guard.value()->conn().raw(), nullptr, nullptr);
    }
    ASSERT_TRUE(copier.copied);
    std::string journal = platform::read_file(copier.to).value();
    if (names_another) {
      const std::string named = other.string();
      uint32_t sum = 0;
      for (unsigned char ch : named) sum += ch;
      journal += be32(0x40000000 / 4096 + 1) + named + be32(static_cast<uint32_t>(named.size())) + be32(sum) + kMagic;
    }
    ASSERT_TRUE(platform::write_file(book.string() + "-journal", journal).ok());
    EXPECT_EQ(*window_conn().count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND content LIKE '%saved'"),
              40);
    EXPECT_EQ(*db::run_integrity_check(window_conn()), "ok");
    EXPECT_EQ(platform::read_file(other).value_or(""), other_bytes);
    EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value_or(""), journal);
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  }
}

// A copy of the whole folder taken while the book was open and idle, then a
// journal of a later save of that session copied beside the copy: the copy
// opens as it was taken.
TEST_F(BookLogs, AFolderCopyTakenMidSessionTakesNoJournalOfALaterSave) {
  const fs::path book = make_book("Session", 40, 300);
  ASSERT_TRUE(open_with("open_project", book).ok());
  {
    auto guard = app_->app_state()->db.lock();
    save_every_scene(guard.value()->conn(), "first");
  }
  const fs::path copy_folder = dir_ / "Session copy";
  fs::copy(book.parent_path(), copy_folder, fs::copy_options::recursive);
  JournalCopier copier{book.string() + "-journal", dir_ / "later journal"};
  {
    auto guard = app_->app_state()->db.lock();
    sqlite3_commit_hook(guard.value()->conn().raw(), &JournalCopier::hook, &copier);
    save_every_scene(guard.value()->conn(), "second");
    sqlite3_commit_hook(guard.value()->conn().raw(), nullptr, nullptr);
  }
  ASSERT_TRUE(copier.copied);
  const fs::path copy = copy_folder / book.filename();
  ASSERT_TRUE(platform::write_file(copy.string() + "-journal", platform::read_file(copier.to).value()).ok());
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  auto answer = open_with("open_project", copy);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*db::run_integrity_check(window_conn()), "ok");
  EXPECT_EQ(*window_conn().count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND content LIKE '%first'"),
            40);
  EXPECT_TRUE(fs::exists(copy.string() + "-journal.not-this-book"));
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// The program killed inside a save after an import into the open book (the
// importer's own connection): the journal is still known for the program's
// own and put back, the import kept, nothing set aside.
TEST_F(BookLogs, AKillAfterAnImportIntoTheOpenBookStillPutsBackItsJournal) {
  const fs::path book = make_book("Imported", 60, 200);
  const auto run = parvel::test_support::run_book_writer(
      {"joined", book.string(), kRewriteEveryScene, (dir_ / "data").string(),
       "UPDATE documents SET name = 'imported' WHERE name = 'Imported scene 0'"});
  ASSERT_TRUE(run.killed) << run.exit_code;
  auto answer = open_with("open_project", book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(notice_of(*answer), "");
  const std::set<std::string> names = open_names();
  EXPECT_EQ(names.count("imported"), 1u);
  EXPECT_EQ(names.count("rewritten"), 0u);
  EXPECT_EQ(names.count("Imported scene 59"), 1u);
  for (const auto& entry : fs::directory_iterator(book.parent_path()))
    EXPECT_EQ(entry.path().filename().string().find("not-this-book"), std::string::npos) << entry.path();
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// Killed as the open tells of the version it made with a set-aside log: the
// next open names that version again.
TEST_F(BookLogs, AVersionIsNamedUntilTheWriterWasTold) {
  const fs::path book = make_book("Told", 40, 300);
  kill_writer_mid_transaction(book);
  const auto run = parvel::test_support::run_book_writer({"version-kill", book.string(), (dir_ / "data").string()});
  ASSERT_TRUE(run.killed) << run.exit_code;
  ASSERT_TRUE(fs::exists(book.parent_path() / "Told (with its set-aside log).parvel"));
  auto answer = open_with("open_project", book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(notice_of(*answer).find("\u201CTold (with its set-aside log).parvel\u201D"), std::string::npos)
      << notice_of(*answer);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  // Told once, it is not named again.
  auto again = open_with("open_project", book);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(notice_of(*again).find("set-aside log"), std::string::npos) << notice_of(*again);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// Another program writes the open book (an index entry its table does not
// hold, as the database shell leaves one): the close notes nothing, and the
// next open checks every page, says why and reads the book into a new file,
// so that deleting one chapter deletes nothing of another.
TEST_F(LyingPages, AnotherProgramsWriteWhileOpenIsCheckedAtTheNextOpen) {
  Book b = make_chaptered_book("Shelled");
  ASSERT_TRUE(open_with("open_project", b.file).ok());
  commands::Runtime::global().wait_idle();  // the backup after a first open
  misindex(b.file, "idx_doc_parent", "UPDATE scratch SET parent_id = '" + b.chapter_one + "' WHERE id = '" +
                                         b.scenes[4] + "'");
  misindex(b.file, "idx_doc_tree", "UPDATE scratch SET parent_id = '" + b.chapter_one + "' WHERE id = '" +
                                       b.scenes[4] + "'");
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(dir_ / "data", b.file));
  auto answer = open_with("open_project", b.file);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(notice_of(*answer).find(db::changed_while_open_words()), std::string::npos) << notice_of(*answer);
  EXPECT_NE(notice_of(*answer).find("read it into a new file"), std::string::npos) << notice_of(*answer);
  std::map<std::string, std::string> before;
  for (size_t i = 3; i < b.scenes.size(); ++i) before[b.scenes[i]] = content_of(b.scenes[i]);
  ASSERT_TRUE(db::delete_document_tree(window(), b.chapter_one).ok());
  for (size_t i = 3; i < b.scenes.size(); ++i) EXPECT_EQ(content_of(b.scenes[i]), before[b.scenes[i]]) << i;
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// A book held read-only (its open could not be noted): a Markdown folder
// import into it and a picture upload are refused in the writer's sentence,
// and nothing reaches the book or its pictures folder.
TEST_F(BookLogs, ImportsAndPicturesKeepTheReadOnlyHold) {
  const fs::path book = make_book("HeldBack", 3, 20);
  auto answer = open_unnoted(book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const std::string before = platform::read_file(book).value();
  const fs::path folder = dir_ / "markdown";
  fs::create_directories(folder);
  ASSERT_TRUE(platform::write_file(folder / "Chapter.md", "# Chapter\n\nImported text.\n").ok());
  ingest::MarkdownImportRequest request;
  request.project_path = book;
  request.source_path = folder.string();
  request.parent_id = db::ensure_system_folders(window_conn()).value().draft;
  auto imported = ingest::import_markdown_folder_job(request);
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(db::engine_failure_words(imported.error()).value_or(imported.error()), db::kHeldReadOnly)
      << imported.error();
  const fs::path picture = dir_ / "picture.png";
  ASSERT_TRUE(platform::write_file(picture, platform::encode_rgba_png(1, 1, std::string(4, '\x7f')).value()).ok());
  auto uploaded = bodies::upload_image(*app_->app_state(), picture.string());
  ASSERT_FALSE(uploaded.ok());
  EXPECT_EQ(uploaded.error(), db::kHeldReadOnly);
  EXPECT_EQ(platform::read_file(book).value(), before);
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(book.parent_path(), ec))
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  fs::remove(dir_ / "data");
}

// Imports into the open book run beside each other (each on a connection of
// its own, one writing while the next one opens): no connection sets
// another's journal aside, and every write of each is in the book.
TEST_F(BookLogs, ImportsBesideEachOtherSetNothingAside) {
  const fs::path book = make_book("Busy", 40, 300);
  ASSERT_TRUE(open_with("open_project", book).ok());
  commands::Runtime::global().wait_idle();
  std::atomic<bool> writing{true};
  std::thread importer([&] {
    auto conn = db::open_project_db_truncate(book);
    ASSERT_TRUE(conn.ok()) << conn.error();
    // Each write holds the book a moment, its journal begun, as an import
    // of many files does.
    for (int i = 0; i < 40; ++i) {
      EXPECT_TRUE(conn->execute_batch("BEGIN IMMEDIATE; UPDATE documents SET content = content || 'i' WHERE "
                                      "doc_type = 'scene' AND position = 0;")
                      .ok());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(conn->execute_batch("COMMIT").ok());
    }
    writing = false;
  });
  int opened = 0;
  while (writing) {
    auto next = db::open_project_db_truncate(book);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(*next->count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 40);
    ++opened;
  }
  importer.join();
  EXPECT_GT(opened, 0);
  for (const auto& entry : fs::directory_iterator(book.parent_path()))
    EXPECT_EQ(entry.path().filename().string().find("not-this-book"), std::string::npos) << entry.path();
  EXPECT_EQ(*window_conn().count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND content LIKE '%" +
                                 std::string(40, 'i') + "'"),
            *window_conn().count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND position = 0"));
  EXPECT_EQ(*db::run_integrity_check(window_conn()), "ok");
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
}

// The journal an earlier version of the program left in a save that never
// finished (its first header carries that version's mark, whose tag the
// book holds): it proves nothing, so it is set aside, and the version made
// with it is named as likely the latest finished work.
TEST_F(BookLogs, AnEarlierVersionsJournalIsNamedAsLikelyTheLatestWork) {
  const fs::path book = make_book("Earlier", 40, 300);
  kill_writer_after(book,
                    "PRAGMA cache_size=10; BEGIN IMMEDIATE; "
                    "UPDATE documents SET content = replace(content, 'o', 'O') WHERE doc_type = 'scene';");
  const fs::path journal = book.string() + "-journal";
  std::string bytes = platform::read_file(journal).value();
  const std::string head = platform::read_file(book).value().substr(0, 100);
  bytes.replace(32, 24, "ParvSes1" + head.substr(68, 4) + std::string(12, '\x33'));
  ASSERT_TRUE(platform::write_file(journal, bytes).ok());
  auto answer = open_with("open_project", book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(notice_of(*answer).find("that version is likely your latest finished work"), std::string::npos)
      << notice_of(*answer);
  EXPECT_EQ(platform::read_file(journal.string() + ".not-this-book").value_or(""), bytes);
  ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
  auto version = db::Connection::open((book.parent_path() / "Earlier (with its set-aside log).parvel").string(),
                                      SQLITE_OPEN_READONLY);
  ASSERT_TRUE(version.ok()) << version.error();
  EXPECT_EQ(*version->count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND instr(content, 'O') > 0"), 0);
}

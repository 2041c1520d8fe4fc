// The logs beside a book that are not its own: another book's journal (left
// by a writer of that book killed in the middle of a transaction, then copied
// beside this one), and logs that are symbolic links. The open and the repair
// set them aside and keep the book; the book's own journal is still replayed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/stats.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/bodies/recovery_bodies.hpp"
#include "main/commands/headless_app.hpp"
#include "main/commands/runtime.hpp"
#include "platform/file_io.hpp"
#include "platform/sha256.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

class BookLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("parvel-logs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    auto conn = db::open_project_db();
    ASSERT_TRUE(conn.ok()) << conn.error();
    settings::Config config;
    config.backup_dir = (dir_ / "backups").string();
    app_ = std::make_shared<commands::HeadlessApp>(
        std::make_unique<AppState>(ProjectDb::adopt(std::move(conn).value()), std::nullopt, std::nullopt, nullptr),
        std::make_unique<ConfigState>(config), dir_ / "data", nullptr);
  }
  void TearDown() override {
    commands::Runtime::global().wait_idle();
    fs::remove_all(dir_);
  }

  // A book as the program makes it: its system folders, then `scenes` scenes
  // in the draft, each saved as the editor saves (with its statistics row).
  fs::path make_book(const std::string& name, int scenes, size_t words) {
    const fs::path file = dir_ / name / (name + ".parvel");
    fs::create_directories(file.parent_path());
    auto conn = db::open_project_db_truncate(file);
    EXPECT_TRUE(conn.ok()) << conn.error();
    auto ids = db::ensure_system_folders(*conn);
    EXPECT_TRUE(ids.ok());
    for (int i = 0; i < scenes; ++i) {
      db::Document d;
      d.id = db::new_id();
      d.parent_id = ids->draft;
      d.name = name + " scene " + std::to_string(i);
      d.doc_type = "scene";
      d.position = i;
      d.created_at = d.updated_at = db::now_rfc3339();
      EXPECT_TRUE(db::insert_document(*conn, d).ok());
      std::string text;
      for (size_t w = 0; w < words; ++w) text += (w ? " " : "") + name + std::to_string(w);
      const std::string content =
          R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]}]})";
      EXPECT_TRUE(db::record_document_counts(*conn, d.id, content).ok());
    }
    return file;
  }

  // Runs `sql` on `book` in a child process that is killed with SIGKILL
  // right after, as a crash leaves a writer. With `data`, the child opens
  // the book as the program does (noting it open in that application data
  // folder) and runs `sql` on that connection: a writer of the program's own.
  static void kill_writer_after(const fs::path& book, const char* sql,
                                const std::optional<fs::path>& data = std::nullopt) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (data) {
        db::OutsideOpenOptions options;
        options.notes_dir = *data;
        auto opened = db::open_outside_book(book, options);
        if (!opened.ok()) ::_exit(2);
        (void)opened->conn.execute_batch(sql);
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
      }
      sqlite3* db = nullptr;
      if (sqlite3_open(book.c_str(), &db) != SQLITE_OK) ::_exit(2);
      sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      ::kill(::getpid(), SIGKILL);
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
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
      const std::string content = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"saved after the copy )" +
                                  std::to_string(saved.size()) + R"("}]}]})";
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

  static std::string notice_of(const json::Value& answer) {
    const json::Value* n = answer.find("notice");
    return n && n->is_string() ? n->as_string() : "";
  }

  fs::path dir_;
  std::shared_ptr<commands::HeadlessApp> app_;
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
    EXPECT_NE(notice.find("\u201C" + mine + ".parvel-journal\u201D beside the book is a log that Parvel did not leave"),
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
    const fs::path book = make_book(c.name, 40, 150);
    ASSERT_TRUE(open_with("open_project", book).ok());
    ASSERT_TRUE(bodies::close_project(*app_->app_state()).ok());
    const fs::path copy_folder = dir_ / (std::string(c.name) + " copy");
    fs::copy(book.parent_path(), copy_folder, fs::copy_options::recursive);
    const fs::path copy = copy_folder / book.filename();
    if (c.wal)
      kill_writer_after_logged_write(copy, dir_ / "data");
    else
      kill_writer_mid_transaction(copy, dir_ / "data");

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
// another machine, say) is not replayed: the book as it stands, half
// written, fails the check of its pages, so it is read into a new file, and
// the version with the journal replayed is offered beside it as a book of
// its own, which holds every scene as it was.
TEST_F(BookLogs, AHotJournalOfABookNotNotedOpenIsOfferedAsABookOfItsOwn) {
  const fs::path book = make_book("Unnoted", 60, 200);
  kill_writer_mid_transaction(book);
  const std::string journal_bytes = platform::read_file(book.string() + "-journal").value();
  auto answer = open_with("open_project", book);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const std::string notice = notice_of(*answer);
  EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value(), journal_bytes);
  const fs::path version = book.parent_path() / "Unnoted (with its set-aside log).parvel";
  if (fs::exists(version)) {
    EXPECT_NE(notice.find("\u201CUnnoted (with its set-aside log).parvel\u201D"), std::string::npos) << notice;
    auto conn = db::open_outside_project_db(version);
    ASSERT_TRUE(conn.ok()) << conn.error();
    std::set<std::string> names;
    const std::vector<db::Document> docs = db::load_all_documents(*conn).value();
    for (const db::Document& d : docs) names.insert(d.name);
    for (const std::string& n : scene_names("Unnoted", 60)) EXPECT_EQ(names.count(n), 1u) << n;
  } else {
    // The half-written book happened to pass the check: it opens as it stands.
    EXPECT_EQ(answer->find("status")->as_string(), "ok") << json::to_string(*answer);
  }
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

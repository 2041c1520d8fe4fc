// Backup triggers and the classification of open failures, in process.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "main/bodies/backup_triggers.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/commands/headless_app.hpp"
#include "main/commands/runtime.hpp"
#include "main/open_book_lock.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/sha256.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

// Keeps the events the app sends, in order, as "name=payload" texts that a test can compare as a
// whole; a payload that is not a string shows as "?". The mutex is needed because backups started
// in the background send their events from outside the test's own thread.
class Recorder : public commands::EventSink {
 public:
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mu_);
    seen_.push_back(std::string(event) + "=" + (payload.is_string() ? payload.as_string() : std::string("?")));
  }
  // Returns a copy made under the lock, so the caller may compare it while a job is still adding
  // events.
  std::vector<std::string> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> seen_;
};

// An app without a window whose open book is A, with a folder for a second book B beside it. The
// folder's name holds the process id and the test's name, so tests run side by side do not meet. A
// test that needs another threshold or backup folder changes the live config under its lock.
class BackupTriggers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("parvel-triggers-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "A");
    fs::create_directories(dir_ / "B");
    // The home folder is moved into the test's own folder before the app is made, so nothing that
    // looks it up there reaches the real one.
    setenv("HOME", (dir_ / "home").c_str(), 1);
    file_a_ = dir_ / "A/A.parvel";
    auto conn = db::open_project_db_truncate(file_a_);
    ASSERT_TRUE(conn.ok()) << conn.error();
    settings::Config config;
    config.backup_dir = (dir_ / "backups").string();
    config.backup_word_threshold = 500;
    events_ = std::make_shared<Recorder>();
    app_ = std::make_shared<commands::HeadlessApp>(
        std::make_unique<AppState>(ProjectDb::adopt(std::move(conn).value()), file_a_, std::nullopt, nullptr),
        std::make_unique<ConfigState>(config), dir_ / "data", events_);
  }
  void TearDown() override {
    // An open of a book not closed cleanly starts a backup in the background.
    commands::Runtime::global().wait_idle();
    // Removed only after the wait above, since a job still running could be reading the book or
    // writing its archive here.
    fs::remove_all(dir_);
  }

  // The job names its book by path, so it can also be made for a book that is not the open one, as
  // when the writer switches books before a queued job runs.
  bodies::BackupJob job_for(const fs::path& file) {
    return bodies::BackupJob{app_, file, file.parent_path(), file.stem().string(), dir_ / "backups", 20};
  }
  // Counts every entry of the backup folder, whatever its name. A folder not made yet sets the
  // error code, which ends the loop at 0.
  size_t archives() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir_ / "backups", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
  // Reads the stored text itself, not the parsed number, so that a counter never written (nullopt)
  // can be told from one written as "0".
  std::optional<std::string> words_at_last_backup() {
    auto conn = app_->app_state()->db.lock();
    return db::read_setting(conn.value()->conn(), "words_at_last_backup").value();
  }

  fs::path dir_;
  fs::path file_a_;
  std::shared_ptr<Recorder> events_;
  std::shared_ptr<commands::HeadlessApp> app_;
};

}  // namespace

TEST_F(BackupTriggers, ManualBackupOfTheOpenProject) {
  EXPECT_TRUE(bodies::run_manual_backup(job_for(file_a_)).ok());
  EXPECT_EQ(events_->seen(), (std::vector<std::string>{"backup-status=started", "backup-status=finished"}));
  EXPECT_EQ(archives(), 1u);
}

TEST_F(BackupTriggers, AJobForAProjectThatIsNoLongerOpenBacksNothingUp) {
  Status st = bodies::run_manual_backup(job_for(dir_ / "B/B.parvel"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "The backup was skipped because another project was opened before it could start.");
  // A job that is refused still sends "finished" after "started", so a listener is not left
  // waiting for the end.
  EXPECT_EQ(events_->seen(), (std::vector<std::string>{"backup-status=started", "backup-status=finished"}));
  EXPECT_EQ(archives(), 0u);

  // The word-count job neither backs up nor moves another book's counter.
  bodies::run_word_count_backup(job_for(dir_ / "B/B.parvel"), 900, 0, 500);
  EXPECT_EQ(archives(), 0u);
  EXPECT_EQ(words_at_last_backup(), std::nullopt);
}

TEST_F(BackupTriggers, AutomaticJobsGiveWayToARunningBackup) {
  {
    // The test's own thread holds the backup lock while it calls both jobs, so a job that waited
    // for the lock would hang here. The block ends the hold before the next job is tried.
    auto held = app_->app_state()->backup_lock.lock();
    ASSERT_TRUE(held.ok());
    bodies::run_word_count_backup(job_for(file_a_), 900, 0, 500);
    bodies::run_unclean_shutdown_backup(job_for(file_a_));
  }
  EXPECT_TRUE(events_->seen().empty());
  EXPECT_EQ(archives(), 0u);
  // The counter must stay unwritten when a job gives way: had it moved to 900, those words would
  // count as backed up without an archive.
  EXPECT_EQ(words_at_last_backup(), std::nullopt);

  bodies::run_word_count_backup(job_for(file_a_), 900, 0, 500);
  EXPECT_EQ(archives(), 1u);
  // The count given to the job, 900, is what gets stored, so the next check measures growth from
  // there.
  EXPECT_EQ(words_at_last_backup(), "900");
}

TEST_F(BackupTriggers, WordCountCheckStartsABackupOnlyPastTheThreshold) {
  // An empty Draft is 0 words: below 500 since the last backup (none, so 0).
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  // The check only starts the backup and returns; without this wait the count of archives could be
  // taken too early.
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 0u);
  EXPECT_TRUE(events_->seen().empty());

  // With a threshold of 0, no growth at all is enough: 0 words now less 0 at the last backup is 0,
  // which reaches the threshold.
  app_->config_state()->config.lock().value()->backup_word_threshold = 0;
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 1u);
  EXPECT_EQ(words_at_last_backup(), "0");

  // A shrinking Draft never triggers.
  {
    // The guard lives in its own block, because the check that follows needs the same connection.
    auto conn = app_->app_state()->db.lock();
    ASSERT_TRUE(db::write_words_at_last_backup(conn.value()->conn(), 10).ok());
  }
  // 0 words now against 10 at the last backup is a change of -10, below even a threshold of 0, so
  // the archive count stays at 1.
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 1u);
}

TEST(SampleProjects, NamesAreMatchedWithCase) {
  EXPECT_TRUE(bodies::is_sample_project("/home/me/Parvel Demo"));
  // A sample folder anywhere above the project counts, not just the last folder of the path.
  EXPECT_TRUE(bodies::is_sample_project("/data/Parvel Tour/inner"));
  EXPECT_FALSE(bodies::is_sample_project("/home/me/parvel demo"));
  EXPECT_EQ(bodies::project_stem_text("/b/Book.second.parvel"), "Book.second");
  // The byte 0xff cannot occur in UTF-8, so this name has no text form and the answer is nullopt.
  EXPECT_EQ(bodies::project_stem_text("/b/\xff.parvel"), std::nullopt);
}

TEST(OpenFailures, OnlyDamageCountsAsRecoverable) {
  struct Case {
    int code;
    bool recoverable;
  };
  // Extended codes are judged one by one: a short read or a shared-memory failure counts as
  // recoverable, while the plain SQLITE_IOERR they belong to does not.
  for (const Case& c : {Case{SQLITE_CORRUPT, true}, Case{SQLITE_CORRUPT_INDEX, true}, Case{SQLITE_NOTADB, true},
                        Case{SQLITE_IOERR_SHORT_READ, true}, Case{SQLITE_IOERR_SHMOPEN, true},
                        Case{SQLITE_IOERR_SHMSIZE, true}, Case{SQLITE_IOERR_SHMLOCK, true},
                        Case{SQLITE_IOERR_SHMMAP, true}, Case{SQLITE_IOERR, false}, Case{SQLITE_IOERR_READ, false},
                        Case{SQLITE_CANTOPEN, false}, Case{SQLITE_BUSY, false}, Case{SQLITE_READONLY, false}}) {
    // The message "x" says nothing, so the code alone decides here; the checks below pass no code
    // and leave it to the message.
    EXPECT_EQ(bodies::is_recoverable_open_error("x", c.code), c.recoverable) << c.code;
  }
  EXPECT_TRUE(bodies::is_recoverable_open_error("file is not a database", std::nullopt));
  EXPECT_TRUE(bodies::is_recoverable_open_error("malformed database schema (t) - near \"x\"", std::nullopt));
  EXPECT_FALSE(bodies::is_recoverable_open_error("unable to open database file", std::nullopt));
  EXPECT_FALSE(bodies::is_recoverable_open_error("Query returned no rows", std::nullopt));
}

TEST_F(BackupTriggers, OpeningAfterAnUncleanEndBacksUpInTheBackground) {
  const fs::path b = dir_ / "B/B.parvel";
  {
    // Makes the book and lets the connection go at the end of the block without marking a clean
    // close, which is what the open below takes for an unclean end.
    auto conn = db::open_project_db_truncate(b);
    ASSERT_TRUE(conn.ok());
  }
  AppState& state = *app_->app_state();
  ConfigState& cs = *app_->config_state();
  // Opened by its folder; the check of the current file below shows that the path was resolved to
  // B.parvel inside it.
  auto opened = bodies::open_project(app_, state, cs, (dir_ / "B").string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(events_->seen(), (std::vector<std::string>{"backup-status=started", "backup-status=finished"}));
  EXPECT_EQ(archives(), 1u);
  EXPECT_TRUE(fs::is_directory(dir_ / "B/images"));
  EXPECT_TRUE(holds_open_book_lock(open_book_lock_key(b)));
  EXPECT_EQ(read_current_file(state).value(), b);

  // Closed cleanly, the next open makes no backup.
  ASSERT_TRUE(bodies::mark_project_closed_cleanly(state).ok());
  ASSERT_TRUE(bodies::open_project(app_, state, cs, b.string()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 1u);

  ASSERT_TRUE(bodies::close_project(state).ok());
  EXPECT_FALSE(holds_open_book_lock(open_book_lock_key(b)));
  EXPECT_EQ(read_current_file(state).value(), std::nullopt);
}

namespace {

// The program's log, switched on once for this test program.
fs::path app_log_file() {
  // A static initializer runs once, so the log is set up by whichever test asks first, and all
  // later ones share the file. Its text therefore adds up over the tests of one run; search it for
  // a particular line rather than compare the whole.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("parvel-projects-log-" + std::to_string(::getpid()));
    init_app_log(d);
    return d;
  }();
  return dir / "logs/app.log";
}

// A log that cannot be read, such as one with no line written yet, counts as empty text.
std::string log_text() {
  auto text = platform::read_file(app_log_file());
  return text.ok() ? *text : std::string();
}

std::vector<fs::path> pre_open_archives(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
    if (it->path().filename().string().find("_pre-open_") != std::string::npos) out.push_back(it->path());
  return out;
}

}  // namespace

// A stray write-ahead log (of a copy of the book that went its own way) is
// set aside, byte for byte, and never replayed; the book, from elsewhere, is
// kept as it was in one pre-open copy before it is read into a new file.
TEST_F(BackupTriggers, AStrayLogIsSetAsideAndTheBookKeptBeforeItIsReadAnew) {
  // Called for its effect alone: it switches the log on before the book is opened.
  app_log_file();
  const fs::path folder = dir_ / "Diverged";
  fs::create_directories(folder);
  const std::string make = "python3 '" + std::string(PARVEL_TEST_DIR) + "/fixtures/diverged_wal.py' '" + folder.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const fs::path book = folder / "book.parvel";
  // Both hashes are taken before the open, which replaces the book's file and moves the log away;
  // afterwards there would be nothing left to compare with.
  const std::string book_sha = platform::sha256_hex(platform::read_file(book).value());
  const std::string wal_sha = platform::sha256_hex(platform::read_file(fs::path(book.string() + "-wal")).value());

  AppState& state = *app_->app_state();
  ConfigState& cs = *app_->config_state();
  auto opened = bodies::open_project(app_, state, cs, book.string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  commands::Runtime::global().wait_idle();

  EXPECT_EQ(platform::sha256_hex(platform::read_file(fs::path(book.string() + "-wal.not-this-book")).value()), wal_sha);
  auto kept = pre_open_archives(dir_ / "backups");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename().string().rfind("book_pre-open_", 0), 0u) << kept[0];
  auto zip = zip::Reader::open(kept[0]);
  ASSERT_TRUE(zip.ok()) << zip.error();
  EXPECT_EQ(zip->entries()[0].method, 0) << "stored";
  // The archive holds the bytes the book had before the open, which shows that the copy was made
  // before the book was read anew.
  EXPECT_EQ(platform::sha256_hex(zip->read("book.parvel").value()), book_sha);
  // Whatever log the copy holds beside it is the empty one the read left.
  EXPECT_EQ(zip->read("book.parvel-wal").value_or(""), "");

  // Opened again, a book of the program's own now, it makes no such archive.
  ASSERT_TRUE(bodies::close_project(state).ok());
  // A close leaves no log beside the book, so the next open finds none to set aside.
  EXPECT_FALSE(fs::exists(book.string() + "-wal"));
  ASSERT_TRUE(bodies::open_project(app_, state, cs, book.string()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(pre_open_archives(dir_ / "backups").size(), 1u);
}

// A journal the program did not leave needs no copy: it is set aside as it
// is, and the book, untouched, opens even where no copy could be kept.
TEST_F(BackupTriggers, AJournalNotLeftByTheProgramIsSetAsideWithoutACopy) {
  const fs::path book = dir_ / "B/B.parvel";
  { ASSERT_TRUE(db::open_project_db_truncate(book).ok()); }
  const std::string journal = "a journal of a transaction that never ended";
  ASSERT_TRUE(platform::write_file(book.string() + "-journal", journal).ok());
  // The backup folder lies below a file, so nothing can be written there.
  ASSERT_TRUE(platform::write_file(dir_ / "blocker", "x").ok());
  app_->config_state()->config.lock().value()->backup_dir = (dir_ / "blocker/backups").string();
  // The home folder becomes the same plain file, so a backup folder below home could not be made
  // either. The open succeeding in spite of this shows that it needed no copy.
  setenv("HOME", (dir_ / "blocker").c_str(), 1);

  AppState& state = *app_->app_state();
  auto opened = bodies::open_project(app_, state, *app_->config_state(), book.string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(read_current_file(state).value(), book);
  EXPECT_EQ(platform::read_file(book.string() + "-journal.not-this-book").value(), journal);
}

TEST_F(BackupTriggers, AnUnreadableCounterSkipsTheWordCountBackup) {
  app_log_file();
  // Two connections of one shared cache: the other one's open write locks
  // the settings table alone, so the Draft's words still read.
  const std::string uri = "file:" + file_a_.string() + "?cache=shared";
  // The app's own connection is exchanged for one on the shared cache, where locks are held per
  // table and a reader of a locked table gets an error at once.
  auto mine = db::Connection::open(uri, db::kProjectOpenFlags);
  auto other = db::Connection::open(uri, db::kProjectOpenFlags);
  ASSERT_TRUE(mine.ok() && other.ok());
  {
    auto slot = app_->app_state()->db.lock();
    ASSERT_TRUE(slot.ok());
    **slot = ProjectDb::adopt(std::move(mine).value());
  }
  // With this threshold a counter taken as 0 would start a backup, so the absence of an archive
  // below proves that the failed read was not treated as 0.
  app_->config_state()->config.lock().value()->backup_word_threshold = 0;
  // The transaction is left open on purpose: its uncommitted write is what keeps the table locked
  // until the ROLLBACK further down.
  ASSERT_TRUE(other->execute_batch("BEGIN; INSERT OR REPLACE INTO project_metadata (key, value) "
                                   "VALUES ('words_at_last_backup', '0');")
                  .ok());

  // The check still reports success; the failed read shows only as a line in the log.
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 0u);
  EXPECT_TRUE(events_->seen().empty());
  EXPECT_NE(log_text().find("[backup] could not read the words at the last backup: "), std::string::npos)
      << log_text();

  // Readable again, the counter of a threshold of 0 starts the backup.
  ASSERT_TRUE(other->execute_batch("ROLLBACK;").ok());
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 1u);
}

TEST(WordsAtLastBackup, MissingOrMalformedCountsAsZero) {
  auto conn = db::open_project_db();
  ASSERT_TRUE(conn.ok());
  // The whole text has to be a number: "12x" gives 0, not the 12 it starts with.
  for (const auto& [text, want] : std::vector<std::pair<std::string, int64_t>>{{"120", 120}, {"12x", 0}, {"", 0}}) {
    ASSERT_TRUE(db::write_setting(*conn, "words_at_last_backup", text).ok());
    EXPECT_EQ(db::read_words_at_last_backup(*conn).value(), want) << text;
  }
}

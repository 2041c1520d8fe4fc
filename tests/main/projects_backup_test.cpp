// Backup triggers and the classification of open failures, in process.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "main/bodies/backup_triggers.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/commands/headless_app.hpp"
#include "main/commands/runtime.hpp"
#include "main/open_book_lock.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

class Recorder : public commands::EventSink {
 public:
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mu_);
    seen_.push_back(std::string(event) + "=" + (payload.is_string() ? payload.as_string() : std::string("?")));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> seen_;
};

class BackupTriggers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("parvel-triggers-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "A");
    fs::create_directories(dir_ / "B");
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
  void TearDown() override { fs::remove_all(dir_); }

  bodies::BackupJob job_for(const fs::path& file) {
    return bodies::BackupJob{app_, file, file.parent_path(), file.stem().string(), dir_ / "backups", 20};
  }
  size_t archives() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir_ / "backups", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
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
  EXPECT_EQ(events_->seen(), (std::vector<std::string>{"backup-status=started", "backup-status=finished"}));
  EXPECT_EQ(archives(), 0u);

  // The word-count job neither backs up nor moves another book's counter.
  bodies::run_word_count_backup(job_for(dir_ / "B/B.parvel"), 900, 0, 500);
  EXPECT_EQ(archives(), 0u);
  EXPECT_EQ(words_at_last_backup(), std::nullopt);
}

TEST_F(BackupTriggers, AutomaticJobsGiveWayToARunningBackup) {
  {
    auto held = app_->app_state()->backup_lock.lock();
    ASSERT_TRUE(held.ok());
    bodies::run_word_count_backup(job_for(file_a_), 900, 0, 500);
    bodies::run_unclean_shutdown_backup(job_for(file_a_));
  }
  EXPECT_TRUE(events_->seen().empty());
  EXPECT_EQ(archives(), 0u);
  EXPECT_EQ(words_at_last_backup(), std::nullopt);

  bodies::run_word_count_backup(job_for(file_a_), 900, 0, 500);
  EXPECT_EQ(archives(), 1u);
  EXPECT_EQ(words_at_last_backup(), "900");
}

TEST_F(BackupTriggers, WordCountCheckStartsABackupOnlyPastTheThreshold) {
  // An empty Draft is 0 words: below 500 since the last backup (none, so 0).
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 0u);
  EXPECT_TRUE(events_->seen().empty());

  app_->config_state()->config.lock().value()->backup_word_threshold = 0;
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 1u);
  EXPECT_EQ(words_at_last_backup(), "0");

  // A shrinking Draft never triggers.
  {
    auto conn = app_->app_state()->db.lock();
    ASSERT_TRUE(db::write_words_at_last_backup(conn.value()->conn(), 10).ok());
  }
  EXPECT_TRUE(bodies::check_wordcount_backup(app_, *app_->app_state(), *app_->config_state()).ok());
  commands::Runtime::global().wait_idle();
  EXPECT_EQ(archives(), 1u);
}

TEST(SampleProjects, NamesAreMatchedWithCase) {
  EXPECT_TRUE(bodies::is_sample_project("/home/me/Parvel Demo"));
  EXPECT_TRUE(bodies::is_sample_project("/data/Parvel Tour/inner"));
  EXPECT_FALSE(bodies::is_sample_project("/home/me/parvel demo"));
  EXPECT_EQ(bodies::project_stem_text("/b/Book.second.parvel"), "Book.second");
  EXPECT_EQ(bodies::project_stem_text("/b/\xff.parvel"), std::nullopt);
}

TEST(OpenFailures, OnlyDamageCountsAsRecoverable) {
  struct Case {
    int code;
    bool recoverable;
  };
  for (const Case& c : {Case{SQLITE_CORRUPT, true}, Case{SQLITE_CORRUPT_INDEX, true}, Case{SQLITE_NOTADB, true},
                        Case{SQLITE_IOERR_SHORT_READ, true}, Case{SQLITE_IOERR_SHMOPEN, true},
                        Case{SQLITE_IOERR_SHMSIZE, true}, Case{SQLITE_IOERR_SHMLOCK, true},
                        Case{SQLITE_IOERR_SHMMAP, true}, Case{SQLITE_IOERR, false}, Case{SQLITE_IOERR_READ, false},
                        Case{SQLITE_CANTOPEN, false}, Case{SQLITE_BUSY, false}, Case{SQLITE_READONLY, false}}) {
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
    auto conn = db::open_project_db_truncate(b);
    ASSERT_TRUE(conn.ok());
  }
  AppState& state = *app_->app_state();
  ConfigState& cs = *app_->config_state();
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

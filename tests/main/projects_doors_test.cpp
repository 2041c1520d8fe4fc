// The doors that open a book file of the writer's (the window's open, the
// book named at the start, the batch modes, repair): a file of no bytes is
// refused by each with one sentence; a batch run and a repair never work on
// one book at once; what the open-books folder keeps for a book that is gone
// is swept.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../recovery/damage.hpp"
#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/stats.hpp"
#include "main/batch/cli_export.hpp"
#include "main/bodies/outside_book.hpp"
#include "main/bodies/project_bodies.hpp"
#include "main/bodies/recovery_bodies.hpp"
#include "main/commands/headless_app.hpp"
#include "main/commands/runtime.hpp"
#include "main/commands/startup_project.hpp"
#include "main/open_book_lock.hpp"
#include "main/open_books_sweep.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "recovery/deep_recovery.hpp"
#include "scene_book.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

class BookDoors : public test_support::BookTest {
 protected:
  void SetUp() override {
    make_dir("doors");
    // The batch modes find the application data folder as the program does.
    setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    auto data = platform::app_data_dir();
    ASSERT_TRUE(data.ok());
    data_ = *data;
    start_app(data_);
  }
  void TearDown() override {
    commands::Runtime::global().wait_idle();
    release_open_book_lock();
    unsetenv("XDG_DATA_HOME");
    BookTest::TearDown();
  }

  Result<json::Value> repair(const fs::path& book) {
    return bodies::repair_and_open_project(app_, *app_->app_state(), *app_->config_state(), book.string());
  }
  Result<json::Value> open(const fs::path& book) {
    return bodies::open_project(app_, *app_->app_state(), *app_->config_state(), book.string());
  }

  // Holds the book's lock as another process of the program would (a lock
  // of its own on the lock file); -1 when it could not.
  int hold_as_another_process(const fs::path& book) {
    auto marker = open_book_marker_path(data_, open_book_lock_key(book));
    if (!marker.ok()) return -1;
    const int fd = ::dup(marker->fd());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  fs::path data_;
};

}  // namespace

TEST_F(BookDoors, AFileOfNoBytesIsRefusedByEveryDoorWithOneSentence) {
  const fs::path book = dir_ / "Copy" / "Copy.parvel";
  fs::create_directories(book.parent_path());
  std::ofstream(book) << "";
  const std::string sentence = *db::empty_book_refusal(book);
  EXPECT_EQ(sentence.rfind("\u201C" "Copy.parvel\u201D is empty, so it holds no book.", 0), 0u) << sentence;

  auto window = open(book);
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.error(), sentence);
  auto at_start = commands::open_startup_project(book.string(), data_);
  ASSERT_TRUE(at_start.ok());
  EXPECT_EQ(at_start->not_opened_because, std::optional<std::string>(sentence));
  auto batch = batch::open_cli_project(book.string());
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(batch.error(), sentence);
  auto repaired = repair(book);
  ASSERT_FALSE(repaired.ok());
  EXPECT_EQ(repaired.error(), sentence);

  EXPECT_EQ(fs::file_size(book), 0u);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(book.parent_path())) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"Copy.parvel"});
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(dir_ / "backups", ec) || fs::is_empty(dir_ / "backups", ec))
      << "a repair that is refused makes no backup";
}

// A repair or a batch run holds the book: the other one is refused with a
// sentence that says which kinds of work may hold it, the book unchanged.
TEST_F(BookDoors, ABatchRunAndARepairRefuseABookTheOtherHolds) {
  const fs::path book = make_book("Held", 20, 100);
  const std::string bytes = *platform::read_file(book);
  const int held = hold_as_another_process(book);
  ASSERT_GE(held, 0);
  auto batch = batch::open_cli_project(book.string());
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(batch.error(), bodies::book_busy_words(book, "opened here"));
  auto repaired = repair(book);
  ASSERT_FALSE(repaired.ok());
  EXPECT_EQ(repaired.error(), bodies::book_busy_words(book, "repaired"));
  EXPECT_NE(repaired.error().find("being repaired, or being exported or checked from the command line"),
            std::string::npos);
  ::close(held);
  EXPECT_EQ(*platform::read_file(book), bytes);
}

// While a repair rebuilds a damaged book, the book is held: another process
// (a batch run) finds it busy at every moment the rebuilt copy exists.
TEST_F(BookDoors, ARepairHoldsTheBookWhileItRebuildsIt) {
  const fs::path book = make_book("Torn", 150, 900);
  {
    // Pages of the documents table that no read gets past.
    std::vector<int64_t> leaves;
    int64_t size = 0;
    {
      auto c = db::Connection::open(book.string(), SQLITE_OPEN_READONLY);
      size = test_damage::page_size(*c);
      leaves = test_damage::pages(*c, "name='documents' AND pagetype='leaf'");
    }
    ASSERT_GT(leaves.size(), 4u);
    for (size_t i = 1; i < leaves.size(); i += 3) test_damage::zero_page(book, leaves[i], size);
  }
  const fs::path rebuilt = recovery::repaired_path_for(book, "Torn");
  std::atomic<bool> done{false};
  int seen = 0, free_then = 0;
  std::thread watcher([&] {
    while (!done) {
      std::error_code ec;
      if (!fs::exists(rebuilt, ec)) continue;
      ++seen;
      // As a batch run of another process looks: the lock file's lock.
      auto marker = open_book_marker_path(data_, open_book_lock_key(book));
      if (!marker.ok()) continue;
      if (::flock(marker->fd(), LOCK_EX | LOCK_NB) == 0) {
        ++free_then;
        ::flock(marker->fd(), LOCK_UN);
      }
    }
  });
  auto repaired = repair(book);
  done = true;
  watcher.join();
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  ASSERT_GT(seen, 0) << "the rebuilt copy was never seen";
  EXPECT_EQ(free_then, 0) << "of " << seen << " looks while the book was rebuilt";
}

// What the open-books folder keeps of a book (its lock file and its path,
// and the note an earlier version of the program kept beside them) is swept
// once the book is gone from its path; a book still there, and one that
// moved while another process holds it, keep theirs.
TEST_F(BookDoors, TheLockAndPathOfABookThatIsGoneAreSwept) {
  const fs::path gone = make_book("Gone", 3, 10);
  const fs::path kept = make_book("Kept", 3, 10);
  const fs::path moved = make_book("Moved", 3, 10);
  std::map<std::string, std::string> keys;
  for (const fs::path& book : {gone, kept, moved}) {
    auto opened = bodies::open_book_file(data_, settings::Config{}, book);
    ASSERT_TRUE(opened.ok()) << opened.error();
    keys[book.stem().string()] = open_book_lock_key(book);
    hold_book_claim(std::move(opened->claim));
    { db::Connection closed(std::move(opened->conn)); }
    release_open_book_lock();
  }
  const fs::path folder = data_ / "open-books";
  auto files_of = [&](const std::string& name) {
    int n = 0;
    for (const char* ext : {".lock", ".note", ".book"}) n += fs::exists(folder / (keys[name] + ext)) ? 1 : 0;
    return n;
  };
  // The open-books note of an earlier version, which the program no longer
  // reads, goes with the rest.
  ASSERT_TRUE(platform::write_file(folder / (keys["Gone"] + ".note"), "open\n").ok());
  ASSERT_EQ(files_of("Gone"), 3);
  for (const char* name : {"Kept", "Moved"}) ASSERT_EQ(files_of(name), 2) << name;
  fs::remove(gone);
  fs::rename(moved.parent_path(), dir_ / "Elsewhere");
  const int held = hold_as_another_process(dir_ / "Elsewhere" / "Moved.parvel");
  ASSERT_GE(held, 0);
  EXPECT_EQ(sweep_books_gone(data_), 1);
  EXPECT_EQ(files_of("Gone"), 0);
  EXPECT_EQ(files_of("Kept"), 2);
  EXPECT_EQ(files_of("Moved"), 2);
  ::close(held);
  // Let go, the moved book's files go at the next sweep; a claim made
  // since finds its lock file anew.
  EXPECT_EQ(sweep_books_gone(data_), 1);
  EXPECT_EQ(files_of("Moved"), 0);
  BookClaim again = claim_book_lock(data_, dir_ / "Elsewhere" / "Moved.parvel");
  EXPECT_EQ(again.outcome, BookClaim::Outcome::Claimed);
  EXPECT_EQ(files_of("Moved"), 2) << "its lock file and its path, written again";
}

// The window's open keeps a book from elsewhere in its backup folder while
// it reads the book into a new file; when the read then fails (the new file
// holds fewer rows of a table than the book), the book is not opened, stays
// byte for byte, and no copy of it is left in the backup folder.
TEST_F(BookDoors, AReadThatFailsLeavesNoKeptCopyBehind) {
  const fs::path book = make_book("Labels", 20, 100);
  {
    auto raw = db::Connection::open(book.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw->execute_batch("PRAGMA foreign_keys=OFF; CREATE TABLE new_labels (\"id \" TEXT, \"name \" TEXT, "
                                   "colour TEXT); INSERT INTO new_labels SELECT id, name, color FROM labels; "
                                   "DROP TABLE labels; ALTER TABLE new_labels RENAME TO labels;")
                    .ok());
  }
  const std::string bytes = *platform::read_file(book);
  auto opened = open(book);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("fewer rows of the table"), std::string::npos) << opened.error();
  EXPECT_EQ(*platform::read_file(book), bytes);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir_ / "backups", ec), end; !ec && it != end; it.increment(ec))
    EXPECT_FALSE(it->is_regular_file()) << it->path();
}

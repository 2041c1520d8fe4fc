#include <gtest/gtest.h>

#include "../support/spawned_program.hpp"
#include "foundation_support.hpp"
#include "main/open_book_lock.hpp"
#include "platform/sha256.hpp"

using namespace parvel;
using namespace parvel::testing;

namespace {

const char* kRefusalTail = " is already open in another Parvel window. Switch to that window to keep writing in it.";

// Another window's process (tests/main/lock_holder), a program of its own
// that claims `project` and then waits until it is killed.
class LockHolder {
 public:
  LockHolder(const fs::path& app_data, const fs::path& project)
      : program_({PARVEL_LOCK_HOLDER, "hold", app_data.string(), project.string()}),
        holding_(program_.line() == "held") {}
  bool holding() const { return holding_; }
  // SIGKILL: no cleanup of its own runs.
  bool kill() { return program_.kill(); }

 private:
  test_support::SpawnedProgram program_;
  bool holding_;
};

// Whether another process would find `project` locked right now: the check
// another window makes before it opens the book, run in a program of its own.
bool refused_in_other_process(const fs::path& app_data, const fs::path& project) {
  test_support::SpawnedProgram check({PARVEL_LOCK_HOLDER, "check", app_data.string(), project.string()});
  const std::string answer = check.line();
  EXPECT_TRUE(answer == "free" || answer == book_open_elsewhere_message(project)) << answer;
  return answer == book_open_elsewhere_message(project);
}

}  // namespace

// The key names the file itself: every way of reaching one file gives one
// key, and two files give two keys however alike their paths are.
TEST(OpenBookLock, KeyIsTheFileItselfNotItsSpelling) {
  TempDir t;
  const fs::path base = fs::canonical(t.path());
  fs::create_directories(base / "Novel" / "sub");
  const fs::path project = base / "Novel" / "Novel.parvel";
  std::ofstream(project) << "";

  const std::string key = open_book_lock_key(project);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Other ways to the same file: "..", a relative form, a symbolic link, a
  // hard link.
  EXPECT_EQ(open_book_lock_key(base / "Novel" / "sub" / ".." / "Novel.parvel"), key);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(base / "Novel" / "sub");
  EXPECT_EQ(open_book_lock_key("../Novel.parvel"), key);
  fs::current_path(old_cwd);
  fs::create_symlink(project, base / "link.parvel");
  EXPECT_EQ(open_book_lock_key(base / "link.parvel"), key);
  fs::create_hard_link(project, base / "hard.parvel");
  EXPECT_EQ(open_book_lock_key(base / "hard.parvel"), key);

  // A book whose folder differs only in letter case is another book.
  fs::create_directories(base / "novel");
  std::ofstream(base / "novel" / "Novel.parvel") << "";
  EXPECT_NE(open_book_lock_key(base / "novel" / "Novel.parvel"), key);

  // A file not made yet keys its path, resolved as far as it goes, so the
  // same spelling gives the same key and letter case is kept.
  EXPECT_EQ(open_book_lock_key(base / "Later.parvel"), open_book_lock_key(base / "sub" / ".." / "Later.parvel"));
  EXPECT_NE(open_book_lock_key(base / "Later.parvel"), open_book_lock_key(base / "later.parvel"));
  EXPECT_NE(open_book_lock_key(base / "Later.parvel"), key);
}

TEST(OpenBookLock, RefusalMessageNamesTheProject) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/tmp/Novel/Novel.parvel", "Novel"},
      {"My Book.parvel", "My Book"},
      {"/x/a.b.parvel", "a.b"},
      {"/x/.parvel", ".parvel"},
      {"/x/noext", "noext"},
      {"/", "This book"},
      {"/x/..", "This book"},
      {"", "This book"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_open_elsewhere_message(c.path), std::string("\u201C") + c.name + "\u201D" + kRefusalTail)
        << c.path;
  }
}

TEST(OpenBookLock, HeldByAnotherProcessUntilItDies) {
  TempHome home;
  const fs::path project = home.path() / "Novel" / "Novel.parvel";
  fs::create_directories(project.parent_path());
  std::ofstream(project) << "";

  EXPECT_EQ(check_book_open_elsewhere(home.app_data(), project), std::nullopt);

  LockHolder holder(home.app_data(), project);
  ASSERT_TRUE(holder.holding());
  auto refusal = check_book_open_elsewhere(home.app_data(), project);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal, std::string("\u201CNovel\u201D") + kRefusalTail);
  // The same file under another name is refused too (a hard link), and a
  // different book in a folder named the same but for letter case is not.
  fs::create_hard_link(project, home.path() / "Novel" / "Second name.parvel");
  EXPECT_TRUE(check_book_open_elsewhere(home.app_data(), home.path() / "Novel" / "Second name.parvel"));
  fs::create_directories(home.path() / "novel");
  std::ofstream(home.path() / "novel" / "Novel.parvel") << "";
  EXPECT_EQ(check_book_open_elsewhere(home.app_data(), home.path() / "novel" / "Novel.parvel"), std::nullopt);
  // The environment-resolved form sees the same folder.
  EXPECT_TRUE(ensure_book_not_open_elsewhere(project).has_value());

  // A claim while another process holds it leaves this process without a lock.
  acquire_open_book_lock(home.app_data(), project);
  EXPECT_FALSE(holds_open_book_lock(open_book_lock_key(project)));

  ASSERT_TRUE(holder.kill());  // no cleanup runs: the system drops the lock
  EXPECT_EQ(check_book_open_elsewhere(home.app_data(), project), std::nullopt);
  // The lock file stays behind, empty.
  const fs::path lock_file = home.app_data() / "open-books" / (open_book_lock_key(project) + ".lock");
  EXPECT_TRUE(fs::exists(lock_file));
  EXPECT_EQ(fs::file_size(lock_file), 0u);
}

TEST(OpenBookLock, ClaimReplaceAndRelease) {
  TempHome home;
  const fs::path a = home.path() / "A.parvel";
  const fs::path b = home.path() / "B.parvel";
  std::ofstream(a) << "";
  std::ofstream(b) << "";

  acquire_open_book_lock(home.app_data(), a);
  EXPECT_TRUE(holds_open_book_lock(open_book_lock_key(a)));
  // Free for the process that holds it, refused for any other.
  EXPECT_EQ(check_book_open_elsewhere(home.app_data(), a), std::nullopt);
  EXPECT_TRUE(refused_in_other_process(home.app_data(), a));

  // Claiming it again changes nothing; claiming another project releases it.
  acquire_open_book_lock(home.app_data(), a);
  EXPECT_TRUE(holds_open_book_lock(open_book_lock_key(a)));
  acquire_open_book_lock(home.app_data(), b);
  EXPECT_FALSE(holds_open_book_lock(open_book_lock_key(a)));
  EXPECT_TRUE(holds_open_book_lock(open_book_lock_key(b)));
  EXPECT_FALSE(refused_in_other_process(home.app_data(), a));
  EXPECT_TRUE(refused_in_other_process(home.app_data(), b));

  release_open_book_lock();
  EXPECT_FALSE(holds_open_book_lock(open_book_lock_key(b)));
  EXPECT_FALSE(refused_in_other_process(home.app_data(), b));
  release_open_book_lock();  // nothing held: nothing happens

  // The environment-resolved claim uses the same folder.
  claim_open_book(a);
  EXPECT_TRUE(refused_in_other_process(home.app_data(), a));
  release_open_book_lock();
}

TEST(OpenBookLock, UnusableFolderCountsAsFree) {
  TempDir t;
  const fs::path app_data = t.path() / "app";
  std::ofstream(app_data) << "a file, so open-books cannot be made";
  const fs::path project = t.path() / "P.parvel";

  auto marker = open_book_marker_path(app_data, "abc");
  ASSERT_FALSE(marker.ok());
  EXPECT_EQ(marker.error(), "Not a directory");

  EXPECT_EQ(check_book_open_elsewhere(app_data, project), std::nullopt);
  acquire_open_book_lock(app_data, project);
  EXPECT_FALSE(holds_open_book_lock(open_book_lock_key(project)));
}

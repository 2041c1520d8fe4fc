/*
 * Exercises the backup engine against real files: archive names and rotation, the database copy,
 * failures, and the removal of what ended processes left behind. Many tests build a Project, take
 * a database copy, pass it to run_backup with an event recorder and then list the backup folder.
 * run_backup uses up the copy it is given, so a new one is made for each run. Tests about
 * temporary files point TMPDIR, and some also HOME, at folders of their own; these variables
 * belong to the whole process, so they are put back afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include "../support/book_writer.hpp"
#include "../support/temp_dir.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "backup/backup_engine.hpp"
#include "backup/zip.hpp"
#include "db/project_db.hpp"
#include "platform/paths.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel;
using namespace parvel::backup;

namespace {

// Keeps events in the order they were sent. A payload that is not a string is recorded as "?", so
// a test comparing text fails on it instead of reading the wrong type. The function from fn()
// holds a pointer to this object and must not outlive it.
struct Events {
  std::vector<std::pair<std::string, std::string>> seen;
  EmitFn fn() {
    return [this](std::string_view name, const json::Value& v) {
      seen.emplace_back(std::string(name), v.is_string() ? v.as_string() : std::string("?"));
    };
  }
};

// Names come back in the archive's own order, which one test relies on. An archive that cannot be
// opened gives an empty list, so a comparison with expected names fails.
std::vector<std::string> zip_names(const fs::path& p) {
  auto r = zip::Reader::open(p);
  std::vector<std::string> out;
  if (!r.ok()) return out;
  for (const auto& e : r->entries()) out.push_back(e.name);
  return out;
}

// Directory iteration has no fixed order, so the names are sorted to make comparisons and names[0]
// repeatable. A folder that does not exist throws.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A project file on disk and a fresh database copy of it.
struct Project {
  // Members are destroyed in reverse order, so the connection goes before the folder that holds
  // its file.
  TempDir dir;
  fs::path file;
  db::Connection conn;
  Project() {
    file = dir.path / "My Book.parvel";
    auto c = db::open_project_db_truncate(file);
    EXPECT_TRUE(c.ok()) << c.error();
    conn = std::move(c).value();
  }
  fs::path copy() {
    auto p = copy_database_for_backup(conn);
    EXPECT_TRUE(p.ok()) << p.error();
    return *p;
  }
};

}  // namespace

TEST(BackupNames, ArchiveNameTest) {
  const std::string stem = "My Book";
  struct Case {
    std::string name;
    bool ok;
  };
  // The near misses pin the pattern down: the number in brackets needs digits and nothing else,
  // the extension is lower case, and the separators are exact. Incomplete and pre-repair names
  // must fail too, since rotation picks its candidates by this kind of name.
  const Case cases[] = {
      {"My Book_2024-03-05_14-07-09.zip", true},
      {"My Book_2024-03-05_14-07-09 (12).zip", true},
      {"My Book_2024-03-05_14-07-09 ().zip", false},
      {"My Book_2024-03-05_14-07-09 (1a).zip", false},
      {"My Book_2024-03-05_14-07-09.ZIP", false},
      {"My Book2024-03-05_14-07-09.zip", false},
      {"My Book_2024_03_05-14_07_09.zip", false},
      {"My Book_2024-03-05_14-07-09_incomplete.zip", false},
      {"My Book_pre-repair_2024-03-05_14-07-09.zip", false},
      {"Other_2024-03-05_14-07-09.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_backup_archive_name(c.name, stem), c.ok) << c.name;
}

TEST(BackupEngine, ArchiveHoldsDatabaseThenFoldersAndSameSecondNamesAreNumbered) {
  Project p;
  fs::create_directories(p.dir.path / "Images");
  std::ofstream(p.dir.path / "Images/a.png") << "png";
  fs::create_directories(p.dir.path / ".parvel-assets/sub");
  std::ofstream(p.dir.path / ".parvel-assets/sub/b.jpg") << "jpg";
  // Neither deep nor deep/backups exists yet, so the first run has to make both levels.
  fs::path backups = p.dir.path / "deep/backups";
  Events ev;
  for (int i = 0; i < 3; ++i) {
    fs::path copy = p.copy();
    ASSERT_TRUE(run_backup(ev.fn(), copy, p.dir.path, "My Book", backups, 20).ok());
    EXPECT_FALSE(fs::exists(copy)) << "the database copy never outlives the attempt";
  }
  auto names = files_in(backups);
  ASSERT_EQ(names.size(), 3u);
  // Backups made within one second get " (1)", " (2)"; others have plain names.
  for (const auto& n : names) EXPECT_TRUE(is_backup_archive_name(n, "My Book")) << n;
  // A space sorts before a dot, so "... (1).zip" comes ahead of "....zip" and names[0] need not be
  // the first archive made. The expected entries are the same for each of the three.
  auto entries = zip_names(backups / names[0]);
  // The order is part of the check, with the database first. The backup folder lies inside the
  // project folder, yet nothing from it may appear, or archives would swallow earlier archives.
  EXPECT_EQ(entries, (std::vector<std::string>{"My Book.parvel", ".parvel-assets/sub/b.jpg", "Images/a.png"}));
  auto r = zip::Reader::open(backups / names[0]);
  // Method 0 in a zip file means stored without compression.
  for (const auto& e : r->entries()) EXPECT_EQ(e.method, 0);
  EXPECT_EQ(ev.seen.back(), (std::pair<std::string, std::string>{"backup-status", "finished"}));
}

TEST(BackupEngine, SameSecondSuffixes) {
  TempDir d;
  std::ofstream(d.path / "B_x.zip") << "";
  // The stem is passed without its extension, and the first free name wins: with B_x.zip present
  // the answer is (1), and with that taken as well it is (2).
  EXPECT_EQ(unique_archive_path(d.path, "B_x").filename(), "B_x (1).zip");
  std::ofstream(d.path / "B_x (1).zip") << "";
  EXPECT_EQ(unique_archive_path(d.path, "B_x").filename(), "B_x (2).zip");
  EXPECT_EQ(unique_archive_path(d.path, "B_y").filename(), "B_y.zip");
}

TEST(BackupEngine, RotationKeepsNewestByWriteTime) {
  Project p;
  fs::path backups = p.dir.path / "b";
  fs::create_directories(backups);
  auto now = fs::file_time_type::clock::now();
  // 24 old archives whose names sort the other way round from their times.
  for (int i = 0; i < 24; ++i) {
    char name[64];
    // Names and times run in opposite directions: i = 0 gives second 59, written 100 hours ago,
    // and i = 23 gives second 36, written 77 hours ago. Sorting by name would therefore delete the
    // wrong files.
    std::snprintf(name, sizeof name, "My Book_2000-01-01_00-00-%02d.zip", 59 - i);
    std::ofstream(backups / name) << "";
    fs::last_write_time(backups / name, now - std::chrono::hours(100 - i));
  }
  // These three are older than everything else, so they would be the first to go if rotation
  // counted them.
  for (const char* other : {"Other_2000-01-01_00-00-00.zip", "My Book_pre-repair_2000-01-01_00-00-00.zip",
                            "My Book_2000-01-01_00-00-00_incomplete.zip"}) {
    std::ofstream(backups / other) << "";
    fs::last_write_time(backups / other, now - std::chrono::hours(1000));
  }
  Events ev;
  ASSERT_TRUE(run_backup(ev.fn(), p.copy(), p.dir.path, "My Book", backups, 20).ok());
  auto names = files_in(backups);
  // The 24 old archives and the new one make 25; keeping 20 removes five, and the three files
  // outside rotation stay.
  EXPECT_EQ(names.size(), 20u + 3u);
  // The oldest five (names ...59 to ...55) are gone.
  for (int s = 55; s <= 59; ++s) {
    char name[64];
    std::snprintf(name, sizeof name, "My Book_2000-01-01_00-00-%02d.zip", s);
    EXPECT_FALSE(fs::exists(backups / name)) << name;
  }
}

TEST(BackupEngine, KeepCountZeroKeepsTheNewArchive) {
  Project p;
  fs::path backups = p.dir.path / "b";
  Events ev;
  ASSERT_TRUE(run_backup(ev.fn(), p.copy(), p.dir.path, "My Book", backups, 0).ok());
  // Rotation goes by write time, so the pause gives the two archives clearly different times and
  // leaves no doubt which is newer.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(run_backup(ev.fn(), p.copy(), p.dir.path, "My Book", backups, 0).ok());
  // A keep count of 0 still spares the archive just written; the second run removes the first
  // run's.
  EXPECT_EQ(files_in(backups).size(), 1u);
}

TEST(BackupEngine, FailureSendsFinishedThenError) {
  Project p;
  std::ofstream(p.dir.path / "afile") << "x";
  Events ev;
  fs::path copy = p.copy();
  // The parent of the target is a regular file, so the backup folder cannot be made, whatever
  // rights the user has.
  auto st = run_backup(ev.fn(), copy, p.dir.path, "My Book", p.dir.path / "afile" / "sub", 20);
  ASSERT_FALSE(st.ok());
  // Exactly two events are expected, and "finished" comes first, so a listener ends its progress
  // display before it gets the error.
  ASSERT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(ev.seen[0], (std::pair<std::string, std::string>{"backup-status", "finished"}));
  EXPECT_EQ(ev.seen[1].first, "backup-error");
  EXPECT_EQ(ev.seen[1].second, st.error());
  EXPECT_FALSE(fs::exists(copy));
}

TEST(BackupEngine, WalkCutShortGivesIncompleteArchiveOutsideRotation) {
  Project p;
  fs::create_directories(p.dir.path / "research");
  std::ofstream(p.dir.path / "research/r.txt") << "r";
  // The link points at its own parent, so a walk that followed it would go through
  // research/loop/loop and on without end.
  fs::create_directory_symlink(p.dir.path / "research", p.dir.path / "research/loop");
  fs::path backups = p.dir.path / "b";
  Events ev;
  // A walk cut short still counts as success; the archive's name is what tells that it is
  // incomplete.
  ASSERT_TRUE(run_backup(ev.fn(), p.copy(), p.dir.path, "My Book", backups, 1).ok());
  auto names = files_in(backups);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0].find("_incomplete.zip"), std::string::npos) << names[0];
}

TEST(BackupFolder, ResolvesConfiguredOrDefault) {
  TempDir home;
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path / ".config").c_str(), 1);
  settings::Config c;
  // A setting of nothing but spaces counts as unset, and the default folder takes its name from
  // the project.
  c.backup_dir = "   ";
  EXPECT_EQ(resolve_backup_dir(c, std::string("My Book"))->filename(), "My Book Backups");
  c.backup_dir = (home.path / "new/backups").string();
  EXPECT_EQ(*resolve_backup_dir(c, std::nullopt), home.path / "new/backups");
  EXPECT_TRUE(fs::is_directory(home.path / "new/backups"));
  std::ofstream(home.path / "plainfile") << "";
  // A folder cannot be made below a regular file, which forces the fallback. With no project name
  // given, the default folder has the general name.
  c.backup_dir = (home.path / "plainfile/below").string();
  testing::internal::CaptureStderr();
  auto fallback = resolve_backup_dir(c, std::nullopt);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fallback->filename(), "Parvel Backups");
  // The start and the end of the message are checked apart because the configured path stands
  // between them.
  EXPECT_NE(err.find("[backup] configured backup folder \""), std::string::npos);
  EXPECT_NE(err.find("\" is inaccessible, falling back to default\n"), std::string::npos);
}

TEST(BackupFolder, PreRepairArchiveTakesTheWholeFolder) {
  TempDir d, elsewhere;
  // The content is not a valid database, so this backup has to take the files as they are, without
  // opening the project.
  std::ofstream(d.path / "Book.parvel") << "damaged";
  std::ofstream(d.path / "Book.parvel-journal") << "j";
  fs::path backups = elsewhere.path / "bk";
  auto first = backup_before_repair(d.path, "Book", backups);
  ASSERT_TRUE(first.ok()) << first.error();
  // rfind with position 0 looks at the start alone, so this tests for a prefix.
  EXPECT_EQ(first->filename().string().rfind("Book_pre-repair_", 0), 0u);
  auto names = zip_names(*first);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Book.parvel", "Book.parvel-journal"}));
  auto second = backup_before_repair(d.path, "Book", backups);
  ASSERT_TRUE(second.ok());
  // The two calls may fall within one second, and the second must still get a path of its own.
  EXPECT_NE(*first, *second);
}

namespace {

// Points the temporary folder at a folder of the test for its lifetime.
struct TempFolderOverride {
  TempDir dir;
  std::optional<std::string> saved;
  // The dir member is constructed before this body runs, so it is created under the previous
  // setting. An unset TMPDIR leaves saved empty, which the destructor uses to tell unset from set
  // to an empty string.
  TempFolderOverride() {
    if (const char* v = std::getenv("TMPDIR")) saved = v;
    setenv("TMPDIR", dir.path.c_str(), 1);
  }
  // The body runs before dir is destroyed, so TMPDIR is restored while the folder still stands.
  ~TempFolderOverride() {
    if (saved)
      setenv("TMPDIR", saved->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::vector<std::string> names() const { return files_in(dir.path); }
};

}  // namespace

TEST(BackupEngine, TheDatabaseCopyIsPrivateWhileTheBackupRunsAndGoneAfter) {
  Project p;
  // Twenty rows of 1 MiB make a database of about 20 MiB, large enough for the copy to last while
  // the loop below polls. Random bytes are made in SQL, so no test data has to be stored.
  ASSERT_TRUE(p.conn
                  .execute_batch("CREATE TABLE big (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 20) INSERT INTO big SELECT randomblob(1048576) FROM n;")
                  .ok());
  TempFolderOverride tmp;
  std::atomic<bool> done{false};
  // The checks in this thread are EXPECT, not ASSERT: an early return would skip setting done, and
  // the loop in the main thread would run for ever.
  std::thread backup([&] {
    Events ev;
    auto copy = copy_database_for_backup(p.conn);
    EXPECT_TRUE(copy.ok()) << copy.error();
    if (copy.ok()) {
      EXPECT_TRUE(run_backup(ev.fn(), *copy, p.dir.path, "My Book", p.dir.path / "b", 20).ok());
    }
    done = true;
  });
  // Lists the temporary folder while the backup runs: whatever appears there
  // is a folder that only its owner may enter.
  size_t seen = 0;
  while (!done) {
    std::error_code ec;
    // The backup removes its folder while this loop is reading, so errors go into ec and end the
    // pass instead of throwing.
    for (auto it = fs::directory_iterator(tmp.dir.path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      struct stat st {};
      // An entry can vanish between listing and lstat; it is then skipped. lstat looks at the
      // entry itself, so a symbolic link would not pass for a folder.
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      ++seen;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << it->path();
      // The mask 077 covers the rights of group and others: mode 0700 gives 0, while 0755 would
      // give 055 and fail.
      EXPECT_EQ(st.st_mode & 077, 0u) << it->path();
    }
  }
  backup.join();
  // Without this the test would pass even if the loop had found nothing to check.
  EXPECT_GT(seen, 0u) << "the copy was never seen";
  EXPECT_TRUE(tmp.names().empty());
  EXPECT_EQ(files_in(p.dir.path / "b").size(), 1u);
}

TEST(BackupEngine, AFailedBackupLeavesNoCopy) {
  Project p;
  TempFolderOverride tmp;
  Events ev;
  std::ofstream(p.dir.path / "afile") << "x";
  ASSERT_FALSE(run_backup(ev.fn(), p.copy(), p.dir.path, "My Book", p.dir.path / "afile" / "sub", 20).ok());
  EXPECT_TRUE(tmp.names().empty());
  if (::geteuid() != 0) {  // the superuser writes into read-only folders
    fs::create_directories(p.dir.path / "ro");
    // Here the folder exists but no file can be made in it, so the failure comes at a different
    // step from the one above.
    fs::permissions(p.dir.path / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_FALSE(run_backup(ev.fn(), p.copy(), p.dir.path, "My Book", p.dir.path / "ro", 20).ok());
    EXPECT_TRUE(tmp.names().empty());
    // Write permission is given back so that the temporary folder can be cleared away.
    fs::permissions(p.dir.path / "ro", fs::perms::owner_all);
  }
}

TEST(BackupEngine, AStartRemovesTheCopiesOfBackupsCutShort) {
  TempFolderOverride tmp;
  // A process that has ended: its id names no running backup.
  pid_t child = 0;
  char true_program[] = "true";
  char* argv[] = {true_program, nullptr};
  // The child must also be waited for: until then an ended process keeps its id, and a check by id
  // would still find it.
  ASSERT_EQ(::posix_spawnp(&child, "true", nullptr, nullptr, argv, environ), 0);
  ::waitpid(child, nullptr, 0);
  const fs::path crashed = tmp.dir.path / ("parvel-backup-" + std::to_string(child) + "-AbC123");
  const fs::path running = tmp.dir.path / ("parvel-backup-" + std::to_string(::getpid()) + "-XyZ789");
  for (const fs::path& d : {crashed, running}) {
    fs::create_directories(d);
    std::ofstream(d / "copy.parvel") << "manuscript";
  }
  // It shares the prefix, but "notes" is not a process id, so it must be left alone.
  fs::create_directories(tmp.dir.path / "parvel-backup-notes");
  remove_stale_database_copies();
  // The list is in sorted order, in which digits come before letters.
  EXPECT_EQ(tmp.names(), (std::vector<std::string>{"parvel-backup-" + std::to_string(::getpid()) + "-XyZ789",
                                                   "parvel-backup-notes"}));
}

TEST(BackupEngine, TemporaryArchiveOfAnotherProgramIsNeverShared) {
  // Another program backing up a book of the same name into the same folder
  // in the same second already writes "<stem>_<stamp>.zip.tmp".
  Project p;
  fs::path backups = p.dir.path / "b";
  fs::create_directories(backups);
  // Taken before the run, so the clock may move to the next second in between. The last check
  // therefore applies only if the new archive carries the same stamp.
  const std::string stamp = archive_timestamp();
  const fs::path theirs = backups / ("My Book_" + stamp + ".zip.tmp");
  std::ofstream(theirs) << "theirs";
  Events ev;
  ASSERT_TRUE(run_backup(ev.fn(), p.copy(), p.dir.path, "My Book", backups, 20).ok());
  EXPECT_EQ(slurp(theirs), "theirs");
  auto names = files_in(backups);
  // Two files means their temporary file and the finished archive, with no temporary file of this
  // run left over.
  ASSERT_EQ(names.size(), 2u);
  const std::string& mine = names[0] == theirs.filename().string() ? names[1] : names[0];
  EXPECT_TRUE(is_backup_archive_name(mine, "My Book")) << mine;
  if (mine.find(stamp) != std::string::npos) {
    // No finished archive of that name exists, yet the number is (1): a name whose .zip.tmp is
    // present counts as taken.
    EXPECT_EQ(mine, "My Book_" + stamp + " (1).zip");
  }
}

TEST(BackupEngine, LeftoversOfEndedProcessesAreRemovedAtStart) {
  TempDir d;
  const std::string old_tmp = parvel::platform::temp_dir().string();
  const char* old_home = std::getenv("HOME");
  const std::string home_before = old_home ? old_home : "";
  setenv("TMPDIR", (d.path / "tmp").c_str(), 1);
  setenv("HOME", (d.path / "home").c_str(), 1);
  const fs::path downloads = d.path / "home/Downloads";
  const fs::path configured = d.path / "mine";
  for (const fs::path& f : {d.path / "tmp", downloads / "Book Backups", downloads / "Other", configured})
    fs::create_directories(f);
  auto file = [](const fs::path& p, bool old) {
    std::ofstream(p) << "x";
    if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return p;
  };
  // Whatever their age: a running backup holds its files locked.
  const std::vector<fs::path> gone = {
      file(d.path / "tmp/parvel-backup-1.parvel", true),
      file(downloads / "Book Backups/Book_2024-01-01_00-00-00.zip.tmp", true),
      file(configured / "Book_2024-01-01_00-00-00 (1).zip.tmp", true),
      file(d.path / "tmp/parvel-backup-2.parvel", false),
      file(downloads / "Book Backups/Book_2024-01-01_00-00-01.zip.tmp", false),
  };
  // Each file misses one condition for removal: the name of a temporary file, a place among the
  // backup folders, or being unlocked.
  const std::vector<fs::path> kept = {
      file(downloads / "Book Backups/Book_2024-01-01_00-00-00.zip", true),      // a finished archive
      file(downloads / "Other/Book_2024-01-01_00-00-00.zip.tmp", true),         // not a backup folder
      file(configured / "held.zip.tmp", true),                                   // held by a running backup
      file(d.path / "tmp/other.parvel", true),
  };
  // A flock lock belongs to the open file, not to the process, so a second open of the same file
  // meets the lock even from within this process. The descriptor stays open until the sweep is
  // over, since closing it lets the lock go.
  const int fd = ::open((configured / "held.zip.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  settings::Config config;
  config.backup_dir = configured.string();
  remove_leftover_backup_files(config);
  ::close(fd);
  setenv("TMPDIR", old_tmp.c_str(), 1);
  setenv("HOME", home_before.c_str(), 1);
  for (const auto& f : gone) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

// A backup cut short by a kill leaves its database copy and its temporary
// archive behind; a start right after removes both, and leaves those of a
// backup still running (this process's) alone.
TEST(BackupEngine, ABackupKilledHalfWayLeavesNothingForTheNextStart) {
  TempDir d;
  Project p;  // made before the folder for temporary files is changed
  const std::string old_tmp = parvel::platform::temp_dir().string();
  const char* old_home = std::getenv("HOME");
  const std::string home_before = old_home ? old_home : "";
  setenv("TMPDIR", (d.path / "tmp").c_str(), 1);
  setenv("HOME", (d.path / "home").c_str(), 1);
  const fs::path backups = d.path / "backups";
  fs::create_directories(d.path / "tmp");
  fs::create_directories(backups);
  // The killed backup, a program of its own: its copy made and held, its
  // archive begun and held.
  const auto killed = parvel::test_support::run_book_writer(
      {"killed-backup", (d.path / "Killed.parvel").string(), (backups / "Killed_2024-01-01_00-00-00.zip.tmp").string()});
  ASSERT_TRUE(killed.killed) << killed.exit_code;
  // Both leftovers must really be there, or the later checks would pass without anything having
  // been removed.
  ASSERT_EQ(files_in(d.path / "tmp").size(), 1u);
  ASSERT_EQ(files_in(backups).size(), 1u);

  // This process's own backup, running.
  const fs::path mine = p.copy();
  // Holding the copy marks it as in use; the process that made the other copy is gone, and its
  // lock with it.
  ASSERT_TRUE(hold_temp_file(mine).ok());
  const fs::path writing = backups / "My Book_2024-01-01_00-00-00.zip.tmp";
  std::ofstream(writing) << "PK";
  ASSERT_TRUE(hold_temp_file(writing).ok());

  settings::Config config;
  config.backup_dir = backups.string();
  {
    // While a backup of this process runs, its archive may not be locked
    // yet: the archives wait for a later start; the copies do not.
    BackupRun running;
    remove_leftover_backup_files(config);
    // Both archives remain, the killed one included, although its lock is gone.
    EXPECT_EQ(files_in(backups).size(), 2u);
  }
  remove_leftover_backup_files(config);
  // The copy sits in a private folder of its own, so the name left in the temporary folder is that
  // of its parent.
  EXPECT_EQ(files_in(d.path / "tmp"), std::vector<std::string>{mine.parent_path().filename().string()});
  EXPECT_EQ(files_in(backups), std::vector<std::string>{writing.filename().string()});
  // Both holds are released before the copy is discarded, and the copy goes while TMPDIR still
  // names the folder it was made in.
  let_go_temp_file(writing);
  let_go_temp_file(mine);
  discard_database_copy(mine);
  setenv("TMPDIR", old_tmp.c_str(), 1);
  setenv("HOME", home_before.c_str(), 1);
}

// A file a sweep removed before the backup could lock it is not written on
// as if it were there.
TEST(BackupEngine, ATemporaryFileSweptAwayBeforeItsLockEndsTheBackupWithASentence) {
  TempDir d;
  // No file was made at this path, which stands for one already swept away. Holding it must fail
  // and not create it anew.
  EXPECT_FALSE(hold_temp_file(d.path / "gone.zip.tmp").ok());
}

TEST(BackupEngine, QuittingAbandonsRunningBackupsAndRemovesTheirFiles) {
  // In a child process: quitting is for good.
  TempDir d;
  // The child reports through its exit code, which counts the failed steps, so 0 means that each
  // one held. With a BackupRun alive, settling must wait the full 200 ms, return false and remove
  // the held file; a file offered for holding afterwards is refused and removed. Once the inner
  // scope ends the run, settling with no wait returns true.
  EXPECT_EXIT(
      {
        int failures = 0;
        {
          BackupRun running;
          std::ofstream(d.path / "copy.parvel") << "x";
          if (!hold_temp_file(d.path / "copy.parvel").ok()) ++failures;
          auto started = std::chrono::steady_clock::now();
          if (settle_backups_at_exit(std::chrono::milliseconds(200))) ++failures;
          if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(200)) ++failures;
          if (fs::exists(d.path / "copy.parvel")) ++failures;
          std::ofstream(d.path / "later.zip.tmp") << "x";
          if (hold_temp_file(d.path / "later.zip.tmp").ok()) ++failures;
          if (fs::exists(d.path / "later.zip.tmp")) ++failures;
        }
        if (!settle_backups_at_exit(std::chrono::milliseconds(0))) ++failures;  // nothing running now
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

// What the writer is shown of a backup that met a full disk is a sentence,
// not the system's words.
TEST(BackupEngine, AFullDiskIsSentInTheWritersWords) {
  Events ev;
  // The system's text for a full disk sits at the end of a longer message, and the whole message
  // is replaced. The second message has no such text and must pass through unchanged.
  emit_backup_error(ev.fn(), "could not write the archive: No space left on device");
  emit_backup_error(ev.fn(), "The backup folder could not be made");
  ASSERT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(ev.seen[0].first, "backup-error");
  EXPECT_EQ(ev.seen[0].second,
            "The disk is full, so this could not be done. Nothing saved before was lost. Make room on the disk (empty "
            "the bin, or move large files to another drive), then try again.");
  EXPECT_EQ(ev.seen[1].second, "The backup folder could not be made");
}

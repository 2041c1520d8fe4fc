// The start's sweep of what an earlier run left: the whole-book copies an
// earlier version's log check left in the temporary folder go; anything else
// there, and a link that merely bears the name, stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "main/commands/startup_project.hpp"
#include "platform/file_io.hpp"

namespace fs = std::filesystem;

TEST(StartSweep, LogCheckCopiesOfAnEarlierRunAreRemoved) {
  const fs::path tmp = fs::temp_directory_path() / ("parvel-sweep-" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp / "parvel-log-check-a1B2c3");
  ASSERT_TRUE(parvel::platform::write_file(tmp / "parvel-log-check-a1B2c3" / "book", "32 MB of a book").ok());
  fs::create_directories(tmp / "parvel-template-x");
  fs::create_directories(tmp / "elsewhere");
  fs::create_symlink(tmp / "elsewhere", tmp / "parvel-log-check-link");
  const char* before = std::getenv("TMPDIR");
  const std::string was = before ? before : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  parvel::commands::remove_unfinished_work(tmp / "data");
  if (before)
    setenv("TMPDIR", was.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(tmp / "parvel-log-check-a1B2c3"));
  EXPECT_TRUE(fs::is_directory(tmp / "parvel-template-x"));
  EXPECT_TRUE(fs::is_symlink(tmp / "parvel-log-check-link"));
  EXPECT_TRUE(fs::is_directory(tmp / "elsewhere"));
  fs::remove_all(tmp);
}

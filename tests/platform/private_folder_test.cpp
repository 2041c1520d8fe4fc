// Folders that only their owner may enter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>

#include "../support/temp_dir.hpp"
#include "platform/file_io.hpp"
#include "platform/private_dir.hpp"

namespace fs = std::filesystem;
using namespace parvel;
using parvel::test_support::TempDir;

namespace {
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}
}  // namespace

TEST(PrivateFolder, MadeOrNarrowedToItsOwner) {
  TempDir d;
  const fs::path fresh = d.path / "data/webview";
  ASSERT_TRUE(platform::ensure_private_folder(fresh).ok());
  EXPECT_EQ(mode_of(fresh), 0700u);

  const fs::path open = d.path / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);
  ASSERT_TRUE(platform::ensure_private_folder(open).ok());
  EXPECT_EQ(mode_of(open), 0700u);
}

TEST(PrivateFolder, ALinkOrAFileIsRefused) {
  TempDir d, elsewhere;
  fs::create_symlink(elsewhere.path, d.path / "link");
  std::ofstream(d.path / "file") << "x";
  fs::create_symlink(d.path / "nowhere", d.path / "dangling");
  const std::pair<const char*, const char*> cases[] = {
      {"link", "it is a symbolic link"}, {"dangling", "it is a symbolic link"}, {"file", "it is not a folder"}};
  for (const auto& [name, why] : cases) {
    Status st = platform::ensure_private_folder(d.path / name);
    ASSERT_FALSE(st.ok()) << name;
    EXPECT_EQ(st.error(), why) << name;
  }
  EXPECT_FALSE(fs::exists(d.path / "nowhere"));
}

TEST(PrivateFolder, TemporaryFoldersAreMadePrivate) {
  TempDir d;
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved ? saved : "";
  setenv("TMPDIR", d.path.c_str(), 1);
  auto a = platform::make_private_dir("parvel-x-");
  auto b = platform::make_private_dir("parvel-x-");
  if (saved)
    setenv("TMPDIR", before.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path(), b->path());
  EXPECT_EQ(a->path().parent_path(), d.path);
  EXPECT_EQ(a->path().filename().string().rfind("parvel-x-", 0), 0u);
  EXPECT_EQ(mode_of(a->path()), 0700u);
}

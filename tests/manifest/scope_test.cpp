#include "manifest/scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace parvel::manifest {
namespace {

namespace fs = std::filesystem;

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/parvel-scope-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = fs::canonical(tmpl);
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    for (const fs::path& d : {home_ / "Documents/a/.parvel-assets", home_ / ".local/share/com.parvel.app",
                              home_ / ".ssh", home_ / "books/.hidden", outside_ / "book/.parvel-assets/deep",
                              outside_ / "book/sub", root_ / "res"})
      fs::create_directories(d);
    for (const fs::path& f : {home_ / "Documents/a/.parvel-assets/img.png", home_ / "Documents/a/a.parvel",
                              home_ / ".ssh/id_ed25519", home_ / "books/.hidden/x.txt",
                              home_ / "books/plain.txt", outside_ / "book/.parvel-assets/pic.png",
                              outside_ / "book/.parvel-assets/deep/pic.png", outside_ / "book/sub/r.pdf",
                              outside_ / "book/b.parvel", outside_ / "secret.txt",
                              home_ / ".local/share/com.parvel.app/app.log", root_ / "res/f.ttf"})
      std::ofstream(f) << "x";
    fs::create_symlink(outside_ / "secret.txt", home_ / "books/link.txt");
    fs::create_symlink(home_ / "books/plain.txt", outside_ / "link-in.txt");
    bases_ = {(home_ / ".local/share/com.parvel.app").string(), (home_ / "Documents").string(),
              home_.string(), (root_ / "res").string()};
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, home_, outside_;
  ScopeBases bases_;
};

TEST_F(ScopeTest, BaseFoldersAndProjectAssetFolders) {
  AssetScope s(bases_);
  struct Case {
    fs::path path;
    bool allowed;
  };
  const Case cases[] = {
      {home_ / "Documents/a/.parvel-assets/img.png", true},
      {home_ / "Documents/a/a.parvel", true},
      {home_ / "books/plain.txt", true},
      {home_ / ".local/share/com.parvel.app/app.log", true},
      {root_ / "res/f.ttf", true},
      {home_ / ".ssh/id_ed25519", false},            // hidden folders are not in "**"
      {home_ / "books/.hidden/x.txt", false},
      {home_ / "books/../../outside/secret.txt", false},  // ".." climbs out of $HOME
      {home_ / "books/link.txt", false},             // a link that leaves the scope
      {outside_ / "link-in.txt", true},              // a link that lands inside it
      {outside_ / "secret.txt", false},
      {home_ / "books/missing.txt", false},
      {fs::path("books/plain.txt"), false},          // relative
  };
  for (const Case& c : cases) EXPECT_EQ(s.allows(c.path.string()), c.allowed) << c.path;
  EXPECT_EQ(*s.resolve((home_ / "Documents/a/../a/a.parvel").string()),
            (home_ / "Documents/a/a.parvel").string());
}

TEST_F(ScopeTest, FoldersOutsideTheBasesNeedToBeAllowed) {
  AssetScope s(bases_);
  EXPECT_FALSE(s.allows((outside_ / "book/sub/r.pdf").string()));
  ASSERT_TRUE(s.allow_directory((outside_ / "book/sub").string(), false).ok());
  EXPECT_TRUE(s.allows((outside_ / "book/sub/r.pdf").string()));
  EXPECT_FALSE(s.allows((outside_ / "book/b.parvel").string()));
  EXPECT_FALSE(s.allows((outside_ / "secret.txt").string()));
}

TEST_F(ScopeTest, ProjectFolderWithItsAssetFolder) {
  AssetScope s(bases_);
  EXPECT_FALSE(s.allows((outside_ / "book/.parvel-assets/pic.png").string()));
  // Spelt with ".." and a link-free detour: the canonical folder is allowed.
  ASSERT_TRUE(s.allow_project_folder((outside_ / "book/sub/../b.parvel").string()).ok());
  EXPECT_TRUE(s.allows((outside_ / "book/b.parvel").string()));
  EXPECT_TRUE(s.allows((outside_ / "book/sub/r.pdf").string()));
  EXPECT_TRUE(s.allows((outside_ / "book/.parvel-assets/pic.png").string()));
  EXPECT_FALSE(s.allows((outside_ / "book/.parvel-assets/deep/pic.png").string()));
  EXPECT_FALSE(s.allows((outside_ / "secret.txt").string()));
  EXPECT_FALSE(s.allows((outside_ / "book/../secret.txt").string()));
  size_t before = s.patterns().size();
  ASSERT_TRUE(s.allow_project_folder("b.parvel").ok());  // no parent folder: nothing changes
  EXPECT_EQ(s.patterns().size(), before);
}

TEST(ScopeGlob, HiddenComponentsMustBeSpeltOut) {
  EXPECT_TRUE(scope_glob_match("/h/**", "/h/a/b"));
  EXPECT_TRUE(scope_glob_match("/h/**/.parvel-assets/*", "/h/a/b/.parvel-assets/x.png"));
  EXPECT_TRUE(scope_glob_match("/h/**/.parvel-assets/*", "/h/.parvel-assets/x.png"));
  EXPECT_FALSE(scope_glob_match("/h/**/.parvel-assets/*", "/h/a/.parvel-assets/.x"));
  EXPECT_FALSE(scope_glob_match("/h/**/.parvel-assets/*", "/h/.a/.parvel-assets/x"));
  EXPECT_FALSE(scope_glob_match("/h/**", "/h/.config/x"));
  EXPECT_FALSE(scope_glob_match("/h/*", "/h/a/b"));
  EXPECT_FALSE(scope_glob_match("/h/**", "/hx/a"));
  EXPECT_TRUE(scope_glob_match("/we\\*ird/*", "/we*ird/a"));
  EXPECT_FALSE(scope_glob_match("/we\\*ird/*", "/weXird/a"));
}

}  // namespace
}  // namespace parvel::manifest

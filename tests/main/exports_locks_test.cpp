// Which locks the text exports take: a poisoned one answers its text, and
// the plain-text export needs only the database.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/temp_dir.hpp"
#include "db/project_db.hpp"
#include "main/bodies/export_bodies.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

struct Locks : ::testing::Test {
  test_support::TempDir tmp;
  AppState state{ProjectDb::adopt(std::move(db::open_project_db()).value()), tmp.path / "Book.parvel", std::nullopt,
                 nullptr};
  fs::path out = tmp.path / "out";
};

TEST_F(Locks, APoisonedPathStopsOnlyTheMarkdownExports) {
  state.current_file.lock().value().poison();
  auto md = bodies::export_plain(state, "markdown", out.string() + ".md", std::nullopt, std::nullopt);
  ASSERT_FALSE(md.ok());
  EXPECT_EQ(md.error(), kPoisonedLockMessage);
  auto folder = bodies::export_project_markdown(state, (tmp.path / "shared").string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), kPoisonedLockMessage);
  EXPECT_FALSE(fs::exists(tmp.path / "shared"));
  // The plain text takes only the database (an empty Draft: one line feed).
  auto txt = bodies::export_plain(state, "txt", out.string() + ".txt", std::nullopt, false);
  EXPECT_TRUE(txt.ok()) << txt.error();
  EXPECT_EQ(test_support::slurp(out.string() + ".txt"), "\n");
}

TEST_F(Locks, APoisonedDatabaseStopsEveryExportAndWritesNothing) {
  state.db.lock().value().poison();
  for (const char* format : {"txt", "markdown"}) {
    auto r = bodies::export_plain(state, format, out.string(), std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << format;
    EXPECT_EQ(r.error(), kPoisonedLockMessage);
  }
  auto folder = bodies::export_project_markdown(state, (tmp.path / "shared").string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), kPoisonedLockMessage);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(tmp.path / "shared"));
}

}  // namespace

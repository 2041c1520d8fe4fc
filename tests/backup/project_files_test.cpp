/*
 * Builds small project folders in temporary directories and checks which folders
 * collect_project_files picks and how copy_project_files and copy_dir_recursive carry them over. A
 * SQLite file written by make_db supplies the referenced paths, and names_of reduces the result to
 * folder names for comparison.
 */
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "backup/project_files.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel;
using namespace parvel::backup;

namespace {

// Paths are pasted into the SQL between single quotes, so they must not contain one. ASSERT_EQ
// needs a void function, and a failure leaves this helper only, not the calling test.
void make_db(const fs::path& path, const std::vector<std::string>& doc_paths, const std::vector<std::string>& research) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE documents(id TEXT, file_path TEXT); CREATE TABLE research_items(id TEXT, file_path TEXT);",
               nullptr, nullptr, nullptr);
  for (const auto& p : doc_paths)
    sqlite3_exec(db, ("INSERT INTO documents VALUES('d','" + p + "')").c_str(), nullptr, nullptr, nullptr);
  for (const auto& p : research)
    sqlite3_exec(db, ("INSERT INTO research_items VALUES('r','" + p + "')").c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

std::vector<std::string> names_of(const std::vector<ProjectFolder>& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

}  // namespace

TEST(ProjectFiles, CollectsFixedAndReferencedFolders) {
  TempDir d;
  for (const char* f : {"Images", "Sources", "Scans", "other", ".parvel-assets"}) fs::create_directories(d.path / f);
  // The first part of a relative path decides: "Images/cover.png" gives Images. Absolute, drive
  // and ".." paths give nothing, so other stays out although it exists; "./x.pdf" names no folder
  // and Missing is not on disk. No row names .parvel-assets, yet it is collected.
  make_db(d.path / "Book.parvel",
          {"Images/cover.png", "/abs/x.png", "../other/x.pdf", "./x.pdf", "C:\\Books\\y.png", "Scans/a.png", "SCANS/b.png",
           "Missing/z.png"},
          {"Sources/paper.pdf", "other\\..\\..\\up.txt"});
  auto pairs = collect_project_files(d.path, d.path / "Book.parvel");
  EXPECT_EQ(names_of(pairs), (std::vector<std::string>{".parvel-assets", "Images", "Scans", "Sources"}));
  EXPECT_EQ(pairs[1].second, d.path / "Images");
}

TEST(ProjectFiles, UnreadableDatabaseStillCollectsFixedFolders) {
  TempDir d;
  fs::create_directories(d.path / "research");
  std::ofstream(d.path / "junk.parvel") << "not a database";
  // Neither a file of plain text nor an absent one is an error here; research is found without any
  // row naming it.
  EXPECT_EQ(names_of(collect_project_files(d.path, d.path / "junk.parvel")), std::vector<std::string>{"research"});
  EXPECT_EQ(names_of(collect_project_files(d.path, d.path / "missing.parvel")), std::vector<std::string>{"research"});
}

TEST(ProjectFiles, CopyReplacesFilesInExistingFolders) {
  TempDir d, dest;
  fs::create_directories(d.path / "Images/sub");
  std::ofstream(d.path / "Images/sub/a.png") << "new";
  fs::create_directories(dest.path / "Images/sub");
  std::ofstream(dest.path / "Images/sub/a.png") << "old";
  make_db(d.path / "B.parvel", {}, {});
  ASSERT_TRUE(copy_project_files(d.path, d.path / "B.parvel", dest.path).ok());
  std::ifstream in(dest.path / "Images/sub/a.png");
  std::string got;
  in >> got;
  EXPECT_EQ(got, "new");
}

TEST(ProjectFiles, CopyRefusesDeepNesting) {
  // The start folder is depth 0 and top is depth 1, so 64 levels end at depth 64, the last one
  // accepted, and 65 goes one too deep.
  for (int levels : {64, 65}) {
    TempDir d, dest;
    fs::path p = d.path / "top";
    for (int i = 1; i < levels; ++i) p /= "n";
    fs::create_directories(p);
    std::ofstream(p / "f.txt") << "x";
    auto st = copy_dir_recursive(d.path, dest.path, 0, std::chrono::steady_clock::now() + std::chrono::seconds(60), d.path);
    if (levels == 64) {
      EXPECT_TRUE(st.ok()) << st.error();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().rfind("The folder \"top\" contains folders nested inside each other more than 64 levels deep.", 0), 0u)
          << st.error();
    }
  }
  TempDir d, dest;
  fs::create_directories(d.path / "x");
  // The deadline is a point in time, here one second past. The message speaks of 10 minutes even
  // so, and rfind at position 0 tests it as a prefix.
  auto late = copy_dir_recursive(d.path, dest.path, 0, std::chrono::steady_clock::now() - std::chrono::seconds(1), d.path);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().rfind("Gave up after 10 minutes while still copying", 0), 0u);
}

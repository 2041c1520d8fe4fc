#include <gtest/gtest.h>

#include "../support/hostile_zip.hpp"
#include "../support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <random>

#include "backup/zip.hpp"
#include "db/project_db.hpp"
#include "settings/templates.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel;
using namespace parvel::settings;

namespace {
}  // namespace

TEST(Templates, ExportLeavesHistoryAndSideFilesOutAndUnpacksAsNewBook) {
  TempDir d;
  fs::path project = d.path / "Book";
  fs::create_directories(project / "Images");
  std::ofstream(project / "Images/cover.png") << "png";
  std::ofstream(project / "Images/stale.db-wal") << "wal";
  auto conn = db::open_project_db_truncate(project / "Book.parvel");
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE(conn->execute_batch("INSERT INTO project_metadata(key, value) VALUES ('words_at_last_backup', '42')").ok());
  fs::path archive = d.path / "t.parveltemplate";
  TemplateManifest m{"Tpl", "desc", "Me", kAppVersionText, 1};
  auto st = write_template_archive(std::nullopt, *conn, project, archive, m);
  ASSERT_TRUE(st.ok()) << st.error();
  auto r = zip::Reader::open(archive);
  ASSERT_TRUE(r.ok());
  std::vector<std::string> names;
  for (const auto& e : r->entries()) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Images/cover.png", "template.json", "template.parvel"}));

  auto unpacked = unpack_template_archive(std::nullopt, archive, d.path / "New", "New");
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  EXPECT_EQ(unpacked->manifest.template_name, "Tpl");
  EXPECT_TRUE(fs::exists(d.path / "New/New.parvel"));
  EXPECT_FALSE(fs::exists(d.path / "New/template.json"));
  auto copy = db::open_project_db_truncate(d.path / "New/New.parvel");
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(*copy->count("SELECT COUNT(*) FROM project_metadata WHERE key='words_at_last_backup'"), 0);
  EXPECT_EQ(*copy->one<std::string>("SELECT value FROM project_metadata WHERE key='project_title'"), "New");

  auto again = unpack_template_archive(std::nullopt, archive, d.path / "New", "New");
  EXPECT_EQ(again.error(), "A folder named \"New\" already exists at that location.");
}

TEST(Templates, IncompleteArchivesLeaveNoFolder) {
  TempDir d;
  auto make = [&](const char* file, std::vector<std::pair<std::string, std::string>> entries) {
    auto w = zip::Writer::create(d.path / file);
    for (auto& [n, data] : entries) EXPECT_TRUE(w->add_stored(n, data, zip::dos_time_now_utc()).ok());
    EXPECT_TRUE(w->finish().ok());
    return d.path / file;
  };
  auto no_manifest = make("a.zip", {{"template.parvel", "x"}});
  EXPECT_EQ(unpack_template_archive(std::nullopt, no_manifest, d.path / "A", "A").error(),
            "Template is missing its manifest (template.json), so it is not a valid Parvel template.");
  EXPECT_FALSE(fs::exists(d.path / "A"));
  auto no_db = make("b.zip", {{"template.json",
                               R"({"template_name":"t","description":"","creator_name":"","created_with_version":"1","schema_version":7})"}});
  EXPECT_EQ(unpack_template_archive(std::nullopt, no_db, d.path / "B", "B").error(),
            "Template archive is missing its project database.");
  EXPECT_FALSE(fs::exists(d.path / "B"));
  auto unsafe = make("c.zip", {{"../escape", "x"}});
  EXPECT_EQ(unpack_template_archive(std::nullopt, unsafe, d.path / "C", "C").error(),
            "Template archive contains an unsafe file path.");
  EXPECT_FALSE(fs::exists(d.path / "C"));
}

TEST(Templates, AnArchiveThatLiesAboutItsSizesLeavesNoFolder) {
  TempDir d;
  std::vector<test_support::LyingEntry> entries = {{"template.json", "{}", 2}};
  for (int i = 0; i < 5; ++i) entries.push_back({"Images/big" + std::to_string(i), std::string(2 << 20, '\0'), 1});
  std::ofstream(d.path / "lying.parveltemplate", std::ios::binary) << test_support::lying_zip(entries);
  auto r = unpack_template_archive(std::nullopt, d.path / "lying.parveltemplate", d.path / "Book", "Book");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The archive is too large to unpack.");
  EXPECT_FALSE(fs::exists(d.path / "Book"));
}

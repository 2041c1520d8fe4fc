// A book file as the program makes one, and the headless application that
// opens it, for the tests of its opens and doors.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/stats.hpp"
#include "main/commands/headless_app.hpp"
#include "main/commands/runtime.hpp"
#include "main/state.hpp"
#include "settings/config.hpp"

namespace parvel::test_support {

// `<dir>/<name>/<name>.parvel`: its system folders, then `scenes` scenes in
// the draft of `words` words each, each saved as the editor saves (with its
// statistics row).
inline std::filesystem::path make_scene_book(const std::filesystem::path& dir, const std::string& name, int scenes,
                                             size_t words) {
  const std::filesystem::path file = dir / name / (name + ".parvel");
  std::filesystem::create_directories(file.parent_path());
  auto conn = db::open_project_db_truncate(file);
  EXPECT_TRUE(conn.ok()) << conn.error();
  auto ids = db::ensure_system_folders(*conn);
  EXPECT_TRUE(ids.ok());
  for (int i = 0; i < scenes; ++i) {
    db::Document d;
    d.id = db::new_id();
    d.parent_id = ids->draft;
    d.name = name + " scene " + std::to_string(i);
    d.doc_type = "scene";
    d.position = i;
    d.created_at = d.updated_at = db::now_rfc3339();
    EXPECT_TRUE(db::insert_document(*conn, d).ok());
    std::string text;
    for (size_t w = 0; w < words; ++w) text += (w ? " " : "") + name + std::to_string(w);
    const std::string content =
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]}]})";
    EXPECT_TRUE(db::record_document_counts(*conn, d.id, content).ok());
  }
  return file;
}

// A test of its own folder (`dir_`, the home inside it) and of an application
// with no book open yet (`app_`), its backups in `dir_/backups`. The folder
// goes at the end, once the background work the test started is done.
class BookTest : public ::testing::Test {
 protected:
  void TearDown() override {
    commands::Runtime::global().wait_idle();
    std::filesystem::remove_all(dir_);
  }

  // `dir_`: a new `parvel-<what>-<pid>-<test>` in the temporary folder.
  void make_dir(const std::string& what) {
    dir_ = std::filesystem::temp_directory_path() /
           ("parvel-" + what + "-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }

  // `app_`, its application data folder `data`.
  void start_app(const std::filesystem::path& data) {
    auto conn = db::open_project_db();
    ASSERT_TRUE(conn.ok()) << conn.error();
    settings::Config config;
    config.backup_dir = (dir_ / "backups").string();
    app_ = std::make_shared<commands::HeadlessApp>(
        std::make_unique<AppState>(ProjectDb::adopt(std::move(conn).value()), std::nullopt, std::nullopt, nullptr),
        std::make_unique<ConfigState>(config), data, nullptr);
  }

  // A book as the program makes it (`make_scene_book`).
  std::filesystem::path make_book(const std::string& name, int scenes, size_t words) {
    return make_scene_book(dir_, name, scenes, words);
  }

  std::filesystem::path dir_;
  std::shared_ptr<commands::HeadlessApp> app_;
};

}  // namespace parvel::test_support

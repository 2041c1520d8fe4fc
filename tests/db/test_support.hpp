// Helpers shared by the database tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/sqlite.hpp"

namespace parvel::db::testing {

// A fresh temporary folder per test, with HOME and the XDG folders inside it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory-backed when available: a new project file syncs many times.
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/parvel-db-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("PARVEL_CONFIG_DIR", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::filesystem::path dir_;
};

inline Connection open_file(const std::filesystem::path& p) {
  auto c = open_project_db_truncate(p);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return std::move(c).value();
}

// Runs `sql` on the file as another program would: a plain connection,
// none of the program's pragmas, checks or steps.
inline void change_as_another_program(const std::filesystem::path& file, const std::string& sql) {
  auto raw = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(raw.ok()) << raw.error();
  Status done = raw->execute_batch(sql);
  ASSERT_TRUE(done.ok()) << done.error() << "\n" << sql;
}

// Adds `count` scenes "long0", "long1"... named "Long", each of `bytes` of
// text, scene i at `position(i)`.
inline void add_long_scenes(Connection& c, int count, size_t bytes, const std::function<int(int)>& position) {
  const std::string text = "{\"text\":\"" + std::string(bytes, 'w') + "\"}";
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(c.execute("INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at) "
                          "VALUES (?1, 'Long', ?2, 'scene', ?3, 'x', 'x')",
                          "long" + std::to_string(i), text, position(i))
                    .ok());
}

// Opens a book from elsewhere as a window does, keeping it as it was in
// `kept` (a copy of the file) before a new file takes its place.
inline Result<OutsideOpen> open_keeping_in(const std::filesystem::path& file, const std::filesystem::path& kept) {
  OutsideOpenOptions options;
  options.keep = [kept](const std::filesystem::path& book) -> Result<std::filesystem::path> {
    std::error_code ec;
    std::filesystem::copy_file(book, kept, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return Err(ec.message());
    return kept;
  };
  return open_outside_book(file, options);
}

inline Connection open_memory() {
  auto c = open_project_db();
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return std::move(c).value();
}

// A textual dump of the whole database: schema, user_version and every row of
// every table in rowid order, values quoted by the engine.
inline std::string dump(Connection& c) {
  std::ostringstream out;
  out << "user_version " << *c.one<int64_t>("PRAGMA user_version") << "\n";
  auto schema = c.all_map<std::pair<std::string, std::string>>(
      "SELECT name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name",
      [](const Row& r) -> Result<std::pair<std::string, std::string>> {
        PARVEL_TRY(std::string n, r.text(0));
        PARVEL_TRY(std::string s, r.text(1));
        return std::make_pair(n, s);
      });
  for (const auto& [name, sql] : *schema) out << name << ": " << sql << "\n";
  auto tables = c.all<std::string>(
      "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  for (const auto& t : *tables) {
    auto cols = c.all<std::string>("SELECT name FROM pragma_table_info(?1) ORDER BY cid", t);
    std::string expr;
    for (const auto& col : *cols) {
      if (!expr.empty()) expr += " || ',' || ";
      expr += "quote(\"" + col + "\")";
    }
    auto st = c.prepare_uncached("SELECT " + expr + " FROM \"" + t + "\" ORDER BY rowid");
    EXPECT_TRUE(st.ok()) << st.error();
    EXPECT_TRUE(st->bind().ok());
    out << "-- " << t << "\n";
    while (*st->step()) out << *st->row().text(0) << "\n";
  }
  return out.str();
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace parvel::db::testing

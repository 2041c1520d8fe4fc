// A book file as the program makes one, for the tests of its opens and doors.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/stats.hpp"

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

}  // namespace parvel::test_support

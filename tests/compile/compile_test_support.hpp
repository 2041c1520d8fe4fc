// A small binder builder for the compile tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/documents.hpp"
#include "db/project_db.hpp"

namespace parvel::compile::testing {

// A document JSON text with one paragraph per text.
inline std::string doc_json(const std::vector<std::string>& paragraphs) {
  std::string out = R"({"type":"doc","content":[)";
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out += ",";
    out += R"({"type":"paragraph","content":[{"type":"text","text":")" + paragraphs[i] + R"("}]})";
  }
  return out + "]}";
}

struct Binder {
  db::Connection conn;
  db::SystemFolderIds folders;
  int next_position = 0;

  Binder() : conn(std::move(db::open_project_db()).value()) {
    folders = std::move(db::ensure_system_folders(conn)).value();
  }

  // Adds an item under `parent` (the Draft when empty) and gives its id.
  std::string add(const std::string& id, const std::string& parent, const std::string& type, const std::string& name,
                  const std::string& content = "", bool excluded = false) {
    db::Document d;
    d.id = id;
    d.parent_id = parent.empty() ? folders.draft : parent;
    d.name = name;
    d.content = content;
    d.doc_type = type;
    d.position = next_position++;
    d.created_at = d.updated_at = "2026-01-01T00:00:00Z";
    d.excluded_from_compile = excluded;
    auto st = db::insert_document(conn, d);
    EXPECT_TRUE(st.ok()) << st.error();
    if (excluded) set("UPDATE documents SET excluded_from_compile = 1 WHERE id = '" + id + "'");
    return id;
  }

  void set(const std::string& sql) {
    auto st = conn.execute_batch(sql);
    EXPECT_TRUE(st.ok()) << st.error();
  }
};

}  // namespace parvel::compile::testing

// A project file of a test's own, with its system folders, that documents are
// added to as the binder adds them: in order, each shown with its heading.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "../support/temp_dir.hpp"

namespace parvel::test_support {

struct FixtureBook {
  TempDir dir;
  db::Connection conn;
  db::SystemFolderIds ids;
  int position = 0;
  explicit FixtureBook(const std::string& name) {
    conn = std::move(*db::open_project_db_truncate(dir.path / (name + ".parvel")));
    ids = *db::ensure_system_folders(conn);
  }
  // A document under `parent` (the Draft when empty); its id.
  std::string add(const std::string& parent, const std::string& type, const std::string& name,
                  const std::string& content) {
    db::Document d;
    d.id = db::new_id();
    d.parent_id = parent.empty() ? ids.draft : parent;
    d.name = name;
    d.content = content;
    d.doc_type = type;
    d.position = position++;
    d.created_at = d.updated_at = "2026-01-01T00:00:00Z";
    d.show_heading = true;
    EXPECT_TRUE(db::insert_document(conn, d).ok());
    return d.id;
  }
};

}  // namespace parvel::test_support

// The import job on a real project file: dispatch by extension, the
// prologue and epilogue fix, all-or-nothing commits and document insertion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/import_job.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;

struct ImportJobProject {
  test_support::TempDir dir;
  fs::path file = dir.path / "Book.parvel";
  db::Connection conn;
  db::SystemFolderIds ids;
  ImportJobProject() {
    auto c = db::open_project_db_truncate(file);
    EXPECT_TRUE(c.ok());
    conn = std::move(*c);
    ids = *db::ensure_system_folders(conn);
  }
  ImportSource source(const std::string& path) {
    ImportSource s;
    s.source_path = path;
    s.conn = &conn;
    s.draft_folder_id = ids.draft;
    s.research_folder_id = ids.research;
    s.assets_dir = dir.path / ".parvel-assets";
    s.project_dir = dir.path;
    return s;
  }
  int64_t count() { return *conn.count("SELECT COUNT(*) FROM documents"); }
  db::Document add(const std::string& parent, const std::string& name, const std::string& type,
                   std::vector<tiptap::TiptapNode> nodes = {}) {
    auto id = insert_imported_document(conn, parent, name, std::move(nodes), type);
    EXPECT_TRUE(id.ok());
    return **db::load_document(conn, *id);
  }
};

TEST(ImportJob, ExtensionRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/x/Book.DOCX", "docx"}, {"Novel.Scriv.ZIP", "zip"}, {"notes.txt", "txt"}, {"README", ""},
      {"/x/.epub", ""},         {"/x/Novel.scriv", "scriv"}, {"name.", ""},       {"/a.b/c", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(import_extension(path), want) << path;
}

TEST(ImportJob, UnsupportedFilesChangeNothing) {
  ImportJobProject p;
  fs::create_directories(p.dir.path / "Novel.scriv");
  std::ofstream(p.dir.path / "notes.txt") << "x";
  const int64_t before = p.count();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"notes.txt", "Unsupported file type: .txt"},
      {"README", "Unsupported file type: ."},
      {".epub", "Unsupported file type: ."},
      {"Novel.scriv", "Unsupported file type: .scriv"},
  };
  for (const auto& [name, want] : cases) {
    auto r = import_manuscript_file(p.source((p.dir.path / name).string()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), want);
  }
  EXPECT_EQ(p.count(), before);
}

TEST(ImportJob, JobReportsAnUnopenableProject) {
  test_support::TempDir dir;
  ManuscriptImportRequest req;
  req.project_path = dir.path / "missing-folder" / "Book.parvel";
  req.source_path = "x.docx";
  EXPECT_FALSE(import_manuscript_job(req).ok());
}

tiptap::TiptapNode import_job_para(const std::string& t) {
  return tiptap::TiptapNode::paragraph({tiptap::TiptapNode::text_from_str(t)});
}

TEST(ImportJob, PrologueAndEpilogueFix) {
  ImportJobProject p;
  auto old_prologue = p.add(p.ids.draft, "Prologue", "chapter");
  auto existing = existing_document_ids(p.conn);
  auto folder = p.add(p.ids.draft, "Imported", "folder");
  auto scene = p.add(folder.id, "Prologue", "scene", {import_job_para("PROLOGUE"), import_job_para("It began.")});
  auto ch1 = p.add(folder.id, "Chapter 1", "chapter");
  auto epi = p.add(folder.id, " epilogue ", "chapter");
  auto later = p.add(folder.id, "Epilogue: Ten Years Later", "chapter");
  auto nested = p.add(ch1.id, "Prologue", "scene");
  auto lone_folder = p.add(p.ids.draft, "Loose", "folder");
  auto lone = p.add(lone_folder.id, "Prologue", "scene");
  auto parent_scene = p.add(folder.id, "Epilogue", "scene");
  p.add(parent_scene.id, "Child", "scene");

  fix_imported_prologue_epilogue(p.conn, existing);
  auto get = [&](const db::Document& d) { return **db::load_document(p.conn, d.id); };
  EXPECT_EQ(get(scene).doc_type, "chapter");
  EXPECT_EQ(get(scene).chapter_kind, std::optional<std::string>("prologue"));
  EXPECT_EQ(get(scene).content,
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"It began."}]}]})");
  EXPECT_EQ(get(epi).chapter_kind, std::optional<std::string>("epilogue"));
  EXPECT_EQ(get(later).chapter_kind, std::nullopt);
  EXPECT_EQ(get(nested).doc_type, "scene");
  EXPECT_EQ(get(lone).doc_type, "scene");
  EXPECT_EQ(get(parent_scene).doc_type, "scene");
  EXPECT_EQ(get(old_prologue).chapter_kind, std::nullopt);
}

TEST(ImportJob, FailedCommitLeavesNothing) {
  ImportJobProject p;
  const int64_t before = p.count();
  ImportFiles files;
  const fs::path pic = p.dir.path / "pic.png";
  std::ofstream(pic) << "x";
  files.written().push_back(pic);
  auto r = commit_import(p.conn, files, [&](db::Connection& c) -> Result<std::string> {
    PARVEL_TRY(auto id, insert_imported_document(c, p.ids.draft, "Imported", {}, "folder"));
    db::Document bad = new_document_record(new_uuid_string(), id, "Bad", "", "chapter", 0, "", "");
    bad.label_id = "no-such-label";
    PARVEL_CHECK(db::insert_document(c, bad));
    return id;
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(p.count(), before);
  EXPECT_FALSE(fs::exists(pic));
}

TEST(ImportJob, SuccessfulCommitKeepsFiles) {
  ImportJobProject p;
  ImportFiles files;
  const fs::path pic = p.dir.path / "pic.png";
  std::ofstream(pic) << "x";
  files.written().push_back(pic);
  auto r = commit_import(p.conn, files, [&](db::Connection& c) {
    return insert_imported_document(c, p.ids.draft, import_folder_name(), {}, "folder");
  });
  ASSERT_TRUE(r.ok()) << r.error();
  files.discard();
  EXPECT_TRUE(fs::exists(pic));
  auto d = **db::load_document(p.conn, *r);
  EXPECT_EQ(d.name.rfind("Imported ", 0), 0u);
  EXPECT_EQ(d.name.size(), std::string("Imported 2025-01-01 10:00").size());
}

TEST(ImportJob, InsertedDocuments) {
  ImportJobProject p;
  auto folder = p.add(p.ids.draft, "F", "folder");
  p.add(folder.id, "a", "scene");
  p.add(folder.id, "b", "scene");
  for (int want : {2, 3, 4}) EXPECT_EQ(p.add(folder.id, "n", "scene").position, want);
  EXPECT_EQ(p.add(folder.id, "e", "scene").content, "");
  EXPECT_EQ(p.add(folder.id, "Dedication", "dedication", {import_job_para("DEDICATION"), import_job_para("For A.")}).content,
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"For A."}]}]})");
  EXPECT_EQ(p.add(folder.id, "Dedication", "chapter", {import_job_para("DEDICATION")}).content,
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"DEDICATION"}]}]})");
  auto h = p.add(folder.id, "S", "scene", {tiptap::TiptapNode::heading(1, {tiptap::TiptapNode::text_from_str("H")})});
  EXPECT_EQ(h.content, R"({"type":"doc","content":[{"type":"subheading","content":[{"type":"text","text":"H"}]}]})");

  std::vector<ImportedChapter> chapters{{"One", "s1", "chapter", {import_job_para("x")}}, {"Two", "", "chapter", {}}};
  auto f2 = p.add(p.ids.draft, "G", "folder");
  ASSERT_TRUE(insert_imported_chapters(chapters, p.conn, f2.id).ok());
  auto kids = *db::load_child_documents(p.conn, f2.id);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].name, "One");
  EXPECT_EQ(kids[0].synopsis, "s1");
  EXPECT_EQ(kids[1].position, 1);
}

}  // namespace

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

// Gives a test a new project database in a temporary directory, with the ids of its system
// folders. Members are built in the order declared, so dir exists before file names a path inside
// it, and conn is destroyed before dir.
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
  // The source keeps a pointer to this fixture's conn, so it must not outlive the project.
  // assets_dir is only named here, not created; a test that looks into that folder makes it first.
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
  // Inserts through the importer's own function and loads the row again, so tests see what was
  // stored and not what was passed in. The two dereferences open the Result first and then the
  // optional document inside it.
  db::Document add(const std::string& parent, const std::string& name, const std::string& type,
                   std::vector<tiptap::TiptapNode> nodes = {}) {
    auto id = insert_imported_document(conn, parent, name, std::move(nodes), type);
    EXPECT_TRUE(id.ok());
    return **db::load_document(conn, *id);
  }
};

TEST(ImportJob, ExtensionRules) {
  // The extension is what follows the last dot of the file name, in lower case: Novel.Scriv.ZIP
  // gives zip. It is empty when there is no dot, when the dot opens or ends the name, and when the
  // dot belongs to a folder, as in /a.b/c.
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
  // README and .epub are not created, yet they are refused in the same way as the entries that
  // exist, so the name alone decides. Both have an empty extension, which is why their message
  // ends in a bare dot.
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
  // The snapshot has to come after old_prologue and before the other documents: the fix leaves
  // alone what is in this set, and that is how a prologue already in the project keeps its empty
  // kind.
  auto existing = existing_document_ids(p.conn);
  auto folder = p.add(p.ids.draft, "Imported", "folder");
  // The one scene here that is promoted: it lies directly in the imported folder beside chapters,
  // has no children and is named exactly Prologue.
  auto scene = p.add(folder.id, "Prologue", "scene", {import_job_para("PROLOGUE"), import_job_para("It began.")});
  auto ch1 = p.add(folder.id, "Chapter 1", "chapter");
  // Spaces around the name and its case do not matter, but the whole name must match, so the
  // longer title on the next document gets no kind.
  auto epi = p.add(folder.id, " epilogue ", "chapter");
  auto later = p.add(folder.id, "Epilogue: Ten Years Later", "chapter");
  // This and the two scenes after it stay scenes: one lies under a chapter, one is alone in its
  // folder, and one has a child.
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
  // The folder goes in without error before the second insert fails, so an unchanged count shows
  // that the earlier insert was rolled back too. The return type is spelled out because the body
  // ends with a bare id and not a Result.
  auto r = commit_import(p.conn, files, [&](db::Connection& c) -> Result<std::string> {
    PARVEL_TRY(auto id, insert_imported_document(c, p.ids.draft, "Imported", {}, "folder"));
    db::Document bad = new_document_record(new_uuid_string(), id, "Bad", "", "chapter", 0, "", "");
    // No label has this id, so the insert breaks a foreign key. SQLite checks these only on
    // connections that have enforcement switched on, so the test depends on that as well.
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
  // Once the commit has succeeded, discard() must no longer take the picture away, since stored
  // documents may refer to it.
  files.discard();
  EXPECT_TRUE(fs::exists(pic));
  auto d = **db::load_document(p.conn, *r);
  EXPECT_EQ(d.name.rfind("Imported ", 0), 0u);
  // The name carries the current time, so only its length is compared: 9 characters for the prefix
  // and 16 for date and time make 25.
  EXPECT_EQ(d.name.size(), std::string("Imported 2025-01-01 10:00").size());
}

TEST(ImportJob, InsertedDocuments) {
  ImportJobProject p;
  auto folder = p.add(p.ids.draft, "F", "folder");
  p.add(folder.id, "a", "scene");
  p.add(folder.id, "b", "scene");
  for (int want : {2, 3, 4}) EXPECT_EQ(p.add(folder.id, "n", "scene").position, want);
  EXPECT_EQ(p.add(folder.id, "e", "scene").content, "");
  // The leading paragraph that repeats the title is dropped from a dedication but kept in a
  // chapter of the same name, so the document type decides.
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

// A manuscript kept as one Markdown file, as writers keep one: front matter,
// a prologue, chapters under level-1 headings, a level-2 heading inside one,
// and a fenced block whose lines start with "#" (code, not headings).
constexpr const char* kOneFileManuscript =
    "---\ntitle: Harbour Lights\n---\n"
    "# Prologue\n\nThe lamp went out at a quarter past two.\n\n"
    "# The Harbour\n\nElena paid the driver.\n\n## Later\n\n```sh\n# not a chapter\necho tide\n```\n\n"
    "# The Storm\n\nThe storm came in from the west.\n";

TEST(ImportJob, OneMarkdownFileBecomesChaptersCutAtItsHeadings) {
  for (const char* name : {"Harbour Lights.md", "Harbour Lights.MARKDOWN"}) {
    ImportJobProject p;
    std::ofstream(p.dir.path / name) << kOneFileManuscript;
    auto r = import_manuscript_file(p.source((p.dir.path / name).string()));
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    auto folder = **db::load_document(p.conn, *r);
    EXPECT_EQ(folder.parent_id, std::optional<std::string>(p.ids.draft));
    EXPECT_EQ(folder.doc_type, "folder");
    EXPECT_EQ(folder.name.rfind("Imported ", 0), 0u) << folder.name;
    auto kids = *db::load_child_documents(p.conn, folder.id);
    std::vector<std::string> shape;
    // One string for a child, as name:type:kind with a dash for no kind, lets a single comparison
    // cover number, order and all three values. The front matter must add no fourth entry.
    for (const auto& k : kids) shape.push_back(k.name + ":" + k.doc_type + ":" + k.chapter_kind.value_or("-"));
    EXPECT_EQ(shape, (std::vector<std::string>{"Prologue:chapter:prologue", "The Harbour:chapter:-",
                                               "The Storm:chapter:-"}))
        << name;
    ASSERT_EQ(kids.size(), 3u);
    // The fenced line stays text of the second chapter, and the level-2 heading becomes a
    // subheading there and starts no document.
    EXPECT_NE(kids[1].content.find("# not a chapter"), std::string::npos) << kids[1].content;
    EXPECT_NE(kids[1].content.find("\"subheading\""), std::string::npos) << kids[1].content;
  }
}

TEST(ImportJob, WhatIsNoMarkdownFileIsRefusedWithNothingWritten) {
  ImportJobProject p;
  fs::create_directories(p.dir.path / "Folder.md");
  std::ofstream(p.dir.path / "real.md") << "# One\n\nText.\n";
  // The target is a regular Markdown file, so the refusal is due to the link and not to what it
  // points at.
  fs::create_symlink(p.dir.path / "real.md", p.dir.path / "link.md");
  std::ofstream(p.dir.path / "Huge.md") << "# One\n";
  // 64u << 20 is 67,108,864 bytes, so the file is one byte over the limit. resize_file pads it
  // with zeros, which spares writing 64 MB of text.
  fs::resize_file(p.dir.path / "Huge.md", (64u << 20) + 1);
  const int64_t before = p.count();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Folder.md", "Not a Markdown file: " + (p.dir.path / "Folder.md").string()},
      {"link.md", "Not a Markdown file: " + (p.dir.path / "link.md").string()},
      {"missing.md", "Not a Markdown file: " + (p.dir.path / "missing.md").string()},
      {"Huge.md", "Huge.md is too large to import (more than 64 MB)"},
  };
  for (const auto& [name, want] : cases) {
    auto r = import_manuscript_file(p.source((p.dir.path / name).string()));
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), want);
  }
  EXPECT_EQ(p.count(), before);
}

TEST(ImportJob, OneMarkdownFileTakesPicturesOnlyFromItsOwnFolder) {
  ImportJobProject p;
  fs::create_directories(p.dir.path / "book");
  fs::create_directories(p.dir.path / ".parvel-assets");
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                               0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                               0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // Both pictures hold the same bytes, so only their place can decide which one is taken.
  for (const fs::path& at : {p.dir.path / "outside.png", p.dir.path / "book" / "inside.png"})
    std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  // ../outside.png resolves to a file that does exist, so it is left out for lying outside the
  // book's folder and not for being missing. The import still succeeds.
  std::ofstream(p.dir.path / "book" / "Book.md") << "# One\n\n![in](inside.png)\n\n![out](../outside.png)\n";
  auto r = import_manuscript_file(p.source((p.dir.path / "book" / "Book.md").string()));
  ASSERT_TRUE(r.ok()) << r.error();
  size_t copied = 0;
  for (const auto& e : fs::directory_iterator(p.dir.path / ".parvel-assets")) copied += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(copied, 1u);
}

}  // namespace

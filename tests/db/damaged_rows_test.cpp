// Books with one damaged cell, writes to documents that are not there, and
// saves that meet a full disk.
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/counting.hpp"
#include "db/stats.hpp"
#include "db/stores.hpp"
#include "db/write_refusals.hpp"
#include "platform/file_io.hpp"
#include "test_support.hpp"
#include "../support/full_disk.hpp"

extern char** environ;

namespace parvel::db {
namespace {

using testing::TempDirTest;
using test_support::FullDisk;

constexpr const char* kText =
    R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"one two three"}]}]})";

class DamagedRowsTest : public TempDirTest {
 protected:
  // A book of the program's own with five scenes d0..d4.
  std::filesystem::path make_book() {
    auto file = path("book.parvel");
    Connection c = testing::open_file(file);
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(c.execute("INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at) "
                            "VALUES (?1, ?2, '', 'scene', ?3, 'x', 'x')",
                            "d" + std::to_string(i), "Scene " + std::to_string(i), i)
                      .ok());
      // Saved as the editor saves, so each scene has its statistics row as
      // in every real book.
      EXPECT_TRUE(record_document_counts(c, "d" + std::to_string(i), kText).ok());
    }
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM document_stats WHERE doc_id LIKE 'd_' AND word_count = 3"), 5);
    return file;
  }
  // Documents whose folder is no document of the book.
  static int64_t in_no_folder(Connection& c) {
    return *c.count("SELECT COUNT(*) FROM documents AS d WHERE parent_id IS NOT NULL AND NOT EXISTS "
                    "(SELECT 1 FROM documents AS p WHERE p.id = d.parent_id)");
  }
};

struct Cell {
  const char* set;  // SQL of the UPDATE's SET clause
  std::function<void(const Document&)> expect;
};

constexpr const char* kMended = "\xEF\xBF\xBD";

// One damaged cell (or every cell of a row) costs at most that cell: the
// open's recount and the mend read it leniently, and the scene's count
// follows what the mend stored.
TEST_F(DamagedRowsTest, OneDamagedCellIsMendedAndEveryDocumentOpens) {
  const std::string mid = std::string(kText).substr(0, 60) + kMended + std::string(kText).substr(60);
  const std::vector<Cell> cells = {
      {"name = CAST(x'41c3' AS TEXT)", [](const Document& d) { EXPECT_EQ(d.name, "A\xEF\xBF\xBD"); }},
      {"name = x'4869'", [](const Document& d) { EXPECT_EQ(d.name, "Hi"); }},
      {"content = x'7b7d'", [](const Document& d) { EXPECT_EQ(d.content, "{}"); }},
      {"content = CAST(x'7bff7d' AS TEXT)", [](const Document& d) { EXPECT_EQ(d.content, "{\xEF\xBF\xBD}"); }},
      {"content = CAST(content AS BLOB)", [](const Document& d) { EXPECT_EQ(d.content, kText); }},
      {"content = x'41ff42fe'",
       [](const Document& d) { EXPECT_EQ(d.content, std::string("A") + kMended + "B" + kMended); }},
      {"content = substr(CAST(content AS BLOB), 1, 60) || x'ff' || substr(CAST(content AS BLOB), 61)",
       [mid](const Document& d) { EXPECT_EQ(d.content, mid); }},
      {"content = x''", [](const Document& d) { EXPECT_EQ(d.content, ""); }},
      {"position = 'first'", [](const Document& d) { EXPECT_EQ(d.position, 0); }},
      {"position = 2.5", [](const Document& d) { EXPECT_EQ(d.position, 0); }},
      {"position = 99999999999", [](const Document& d) { EXPECT_EQ(d.position, 0); }},
      {"show_heading = 'yes'", [](const Document& d) { EXPECT_TRUE(d.show_heading); }},
      {"show_heading = 0.5", [](const Document& d) { EXPECT_TRUE(d.show_heading); }},
      {"synopsis = x'6869'", [](const Document& d) { EXPECT_EQ(d.synopsis, "hi"); }},
      {"notes = CAST(x'ff' AS TEXT)", [](const Document& d) { EXPECT_EQ(d.notes, "\xEF\xBF\xBD"); }},
      {"doc_type = CAST(x'73636586' AS TEXT)", [](const Document& d) { EXPECT_EQ(d.doc_type, "sce\xEF\xBF\xBD"); }},
      {"created_at = x'32303230'", [](const Document& d) { EXPECT_EQ(d.created_at, "2020"); }},
      {"updated_at = CAST(x'32ff' AS TEXT)", [](const Document& d) { EXPECT_EQ(d.updated_at, "2\xEF\xBF\xBD"); }},
      {"original_position = 'third'", [](const Document& d) { EXPECT_EQ(d.original_position, std::nullopt); }},
      {"title_image_path = CAST(x'c3' AS TEXT)",
       [](const Document& d) { EXPECT_EQ(d.title_image_path, "\xEF\xBF\xBD"); }},
      {"excluded_from_compile = 'no'", [](const Document& d) { EXPECT_FALSE(d.excluded_from_compile); }},
      {"name = x'4869', content = CAST(content AS BLOB), doc_type = x'7363656e65', position = 'x', "
       "created_at = 1.5, updated_at = x'ff', synopsis = CAST(x'ff' AS TEXT), notes = x'00', show_heading = 'no', "
       "source_url = CAST(x'ff' AS TEXT), linked_entry_ids = x'5b5d'",
       [](const Document& d) {
         EXPECT_EQ(d.name, "Hi");
         EXPECT_EQ(d.content, kText);
         EXPECT_EQ(d.doc_type, "scene");
       }},
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.set);
    TearDown();
    SetUp();
    const auto file = make_book();
    {
      auto raw = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(raw->execute_batch(std::string("UPDATE documents SET ") + cell.set + " WHERE id = 'd2'").ok());
      ASSERT_FALSE(load_all_documents(*raw).ok());
    }
    auto c = open_outside_project_db(file);
    ASSERT_TRUE(c.ok()) << c.error();
    auto docs = load_all_documents(*c);
    ASSERT_TRUE(docs.ok()) << docs.error();
    int scenes = 0;
    for (const Document& d : *docs) {
      if (d.id.rfind("d", 0) != 0) continue;
      ++scenes;
      if (d.id == "d2") {
        cell.expect(d);
        ASSERT_TRUE(d.recovery_note.has_value());
        EXPECT_NE(d.recovery_note->find("could not read some of this document"), std::string::npos);
        EXPECT_NE(d.recovery_note->find("letters it could not read show as \xEF\xBF\xBD,"), std::string::npos);
        EXPECT_EQ(*c->count("SELECT word_count FROM document_stats WHERE doc_id = 'd2'"),
                  count_document_content(d.content, true).words);
      } else {
        EXPECT_EQ(d.recovery_note, std::nullopt);
        EXPECT_EQ(d.content, kText);
      }
    }
    EXPECT_EQ(scenes, 5);
    // Mended once: the next open finds nothing to mend.
    EXPECT_EQ(*mend_damaged_documents(*c), 0);
  }
}

// A table made by another program may let a document's text be NULL; the
// open takes it as no text.
TEST_F(DamagedRowsTest, ANullTextWhereTheFilesTableAllowsItOpensAsNoText) {
  const auto file = make_book();
  testing::change_as_another_program(file, "PRAGMA writable_schema=ON;"
                                           "UPDATE sqlite_schema SET sql = replace(sql, 'content TEXT NOT NULL DEFAULT ''''', "
                                           "'content TEXT') WHERE name = 'documents';"
                                           "PRAGMA writable_schema=OFF;");
  {
    auto raw = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
    ASSERT_EQ(raw->one<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'documents'")->find("content TEXT NOT"),
              std::string::npos);
    ASSERT_TRUE(raw->execute_batch("UPDATE documents SET content = NULL WHERE id = 'd2'").ok());
  }
  auto c = open_outside_project_db(file);
  ASSERT_TRUE(c.ok()) << c.error();
  auto doc = load_document(*c, "d2");
  ASSERT_TRUE(doc.ok() && *doc) << (doc.ok() ? "none" : doc.error());
  EXPECT_EQ((*doc)->content, "");
  EXPECT_EQ(*c->count("SELECT word_count FROM document_stats WHERE doc_id = 'd2'"), 0);
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM documents WHERE id LIKE 'd_' AND content = ?1", std::string(kText)), 4);
}

TEST_F(DamagedRowsTest, AnIdentifierThatIsNotTextGetsAFreshOne) {
  const auto file = make_book();
  testing::change_as_another_program(file, "UPDATE documents SET id = CAST(x'64c3' AS TEXT) WHERE id = 'd2'");
  auto c = open_outside_project_db(file);
  ASSERT_TRUE(c.ok()) << c.error();
  auto docs = load_all_documents(*c);
  ASSERT_TRUE(docs.ok()) << docs.error();
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM documents WHERE name = 'Scene 2' AND length(id) = 36"), 1);
}

// A document whose identifier has a damaged byte gets a fresh identifier,
// and everything that named it follows: a chapter keeps its ten scenes, a
// scene its two snapshots, its comment, its target and its statistics. The
// same in a book of the program's own and in one read into a new file.
TEST_F(DamagedRowsTest, AMendedIdentifierIsCarriedToEveryRowThatNamedIt) {
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "a book from elsewhere" : "a book of the program's own");
    TearDown();
    SetUp();
    const auto file = path("book.parvel");
    std::string chapter, scene;
    {
      Connection c = testing::open_file(file);
      auto made = create_binder_document(c, std::nullopt, "Chapter", "chapter", 0, kText);
      ASSERT_TRUE(made.ok()) << made.error();
      chapter = made->id;
      ASSERT_TRUE(record_document_counts(c, chapter, kText).ok());
      for (int i = 0; i < 10; ++i) {
        auto s = create_binder_document(c, chapter, "Scene " + std::to_string(i), "scene", i, kText);
        ASSERT_TRUE(s.ok()) << s.error();
        ASSERT_TRUE(record_document_counts(c, s->id, kText).ok());
        if (i == 3) scene = s->id;
      }
      ASSERT_TRUE(create_snapshot(c, scene, kText, "one").ok());
      ASSERT_TRUE(create_snapshot(c, scene, kText, "two").ok());
      ASSERT_TRUE(create_comment_row(c, scene, "a1", "a note").ok());
      ASSERT_TRUE(write_document_targets(c, {scene}, 500).ok());
    }
    // One byte of each identifier damaged where it is stored.
    testing::change_as_another_program(
        file, "UPDATE documents SET id = CAST(substr(CAST(id AS BLOB), 1, 9) || x'ff' || "
              "substr(CAST(id AS BLOB), 11) AS TEXT) WHERE id IN ('" + chapter + "', '" + scene + "')" +
                  (elsewhere ? "; CREATE TRIGGER mine AFTER INSERT ON labels BEGIN SELECT 1; END" : ""));
    auto c = open_outside_project_db(file);
    ASSERT_TRUE(c.ok()) << c.error();
    const std::string new_chapter = *c->one<std::string>("SELECT id FROM documents WHERE name = 'Chapter'");
    const std::string new_scene = *c->one<std::string>("SELECT id FROM documents WHERE name = 'Scene 3'");
    EXPECT_NE(new_chapter, chapter);
    EXPECT_NE(new_scene, scene);
    EXPECT_EQ(new_chapter.size(), 36u);
    auto children = load_child_documents(*c, new_chapter);
    ASSERT_TRUE(children.ok()) << children.error();
    EXPECT_EQ(children->size(), 10u);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM snapshots WHERE document_id = ?1", new_scene), 2);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM comments WHERE document_id = ?1", new_scene), 1);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM document_targets WHERE doc_id = ?1", new_scene), 1);
    for (const std::string& id : {new_chapter, new_scene})
      EXPECT_EQ(*c->count("SELECT word_count FROM document_stats WHERE doc_id = ?1", id), 3) << id;
    // Nothing names a document that is not there.
    EXPECT_EQ(in_no_folder(*c), 0);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM document_stats AS s WHERE NOT EXISTS "
                        "(SELECT 1 FROM documents AS d WHERE d.id = s.doc_id)"),
              0);
    auto doc = load_document(*c, new_scene);
    ASSERT_TRUE(doc.ok() && *doc);
    ASSERT_TRUE((*doc)->recovery_note.has_value());
    EXPECT_NE((*doc)->recovery_note->find("its identifier"), std::string::npos);
  }
}

// A folder whose identifier was damaged where its children name it too, by
// the same bytes (a tool that rewrote the identifier in every place): the
// folder gets a fresh identifier and its scenes follow it, in a book of the
// program's own and in one read into a new file.
TEST_F(DamagedRowsTest, ChildrenThatNameADamagedFolderByItsBytesFollowIt) {
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "a book from elsewhere" : "a book of the program's own");
    TearDown();
    SetUp();
    const auto file = path("book.parvel");
    std::string chapter;
    {
      Connection c = testing::open_file(file);
      auto made = create_binder_document(c, std::nullopt, "Chapter", "chapter", 0, kText);
      ASSERT_TRUE(made.ok()) << made.error();
      chapter = made->id;
      for (int i = 0; i < 10; ++i) {
        auto s = create_binder_document(c, chapter, "Scene " + std::to_string(i), "scene", i, kText);
        ASSERT_TRUE(s.ok()) << s.error();
        ASSERT_TRUE(record_document_counts(c, s->id, kText).ok());
      }
    }
    const std::string damaged = "CAST(substr(CAST(?? AS BLOB), 1, 9) || x'ff' || substr(CAST(?? AS BLOB), 11) AS TEXT)";
    auto in = [&](const char* column) {
      std::string out = damaged;
      for (size_t at; (at = out.find("??")) != std::string::npos;) out.replace(at, 2, column);
      return out;
    };
    testing::change_as_another_program(
        file, "UPDATE documents SET parent_id = " + in("parent_id") + " WHERE parent_id = '" + chapter + "';" +
                  "UPDATE documents SET id = " + in("id") + " WHERE id = '" + chapter + "'" +
                  (elsewhere ? "; CREATE TRIGGER mine AFTER INSERT ON labels BEGIN SELECT 1; END" : ""));
    {
      auto raw = Connection::open(file.string(), SQLITE_OPEN_READONLY);
      ASSERT_EQ(*raw->count("SELECT COUNT(*) FROM documents AS d JOIN documents AS p ON "
                            "CAST(d.parent_id AS BLOB) = CAST(p.id AS BLOB) WHERE p.name = 'Chapter'"),
                10);
    }
    auto c = open_outside_project_db(file);
    ASSERT_TRUE(c.ok()) << c.error();
    const std::string fresh = *c->one<std::string>("SELECT id FROM documents WHERE name = 'Chapter'");
    EXPECT_EQ(fresh.size(), 36u);
    auto children = load_child_documents(*c, fresh);
    ASSERT_TRUE(children.ok()) << children.error();
    EXPECT_EQ(children->size(), 10u);
    for (const Document& d : *children) EXPECT_EQ(d.recovery_note, std::nullopt) << d.name;
    EXPECT_EQ(in_no_folder(*c), 0);
    auto folder = load_document(*c, fresh);
    ASSERT_TRUE(folder.ok() && *folder);
    ASSERT_TRUE((*folder)->recovery_note.has_value());
    EXPECT_NE((*folder)->recovery_note->find("its identifier"), std::string::npos);
    EXPECT_EQ(*mend_damaged_documents(*c), 0);
  }
}

// A row whose identifier is stored as bytes that spell another document's
// identifier gets a fresh one, and the other document keeps its rows.
TEST_F(DamagedRowsTest, AnIdentifierStoredAsAnotherDocumentsBytesTakesNoneOfItsRows) {
  const auto file = make_book();
  testing::change_as_another_program(
      file, "INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at) "
            "VALUES (x'6432', 'Twin', '', 'scene', 9, 'x', 'x');"
            "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at) "
            "VALUES ('child', 'd2', 'Child', '', 'scene', 0, 'x', 'x');");
  auto c = open_outside_project_db(file);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM documents WHERE name = 'Twin' AND length(id) = 36"), 1);
  EXPECT_EQ(*c->one<std::string>("SELECT parent_id FROM documents WHERE id = 'child'"), "d2");
  EXPECT_EQ(*c->count("SELECT word_count FROM document_stats WHERE doc_id = 'd2'"), 3);
}

// ---- Labels, comments and snapshots with a damaged cell ----

// A damaged cell in a label, a comment or a snapshot costs at most its row:
// the lists answer, the row read as well as it allows, and a row whose
// identifier cannot be read is left out.
TEST_F(DamagedRowsTest, ListsOfLabelsCommentsAndSnapshotsAnswerWithADamagedCell) {
  const auto file = make_book();
  {
    Connection c = testing::open_file(file);
    ASSERT_TRUE(create_comment_row(c, "d1", "a1", "first note").ok());
    ASSERT_TRUE(create_comment_row(c, "d1", "a2", "second note").ok());
    ASSERT_TRUE(create_snapshot(c, "d1", kText, "before").ok());
    ASSERT_TRUE(create_snapshot(c, "d1", kText, "after").ok());
    ASSERT_TRUE(c.execute_batch(
                     "UPDATE labels SET name = CAST(x'52ff' AS TEXT) WHERE position = 0;"
                     "UPDATE labels SET id = x'ff' WHERE position = 1;"
                     "UPDATE comments SET content = CAST(content AS BLOB) WHERE anchor_id = 'a1';"
                     "UPDATE comments SET is_resolved = 'maybe' WHERE anchor_id = 'a2';"
                     "UPDATE snapshots SET content = CAST(content AS BLOB) WHERE message = 'before';"
                     "UPDATE snapshots SET message = CAST(x'ff' AS TEXT) WHERE message = 'after';")
                    .ok());
    ASSERT_EQ(*c.count("SELECT COUNT(*) FROM comments WHERE typeof(content) = 'blob'"), 1);
  }
  auto c = open_outside_project_db(file);
  ASSERT_TRUE(c.ok()) << c.error();
  auto labels = load_labels(*c);
  ASSERT_TRUE(labels.ok()) << labels.error();
  ASSERT_EQ(labels->size(), 5u);  // six, one without a readable identifier
  EXPECT_EQ((*labels)[0].name, "R\xEF\xBF\xBD");
  auto comments = load_comments_outside_trash(*c);
  ASSERT_TRUE(comments.ok()) << comments.error();
  ASSERT_EQ(comments->size(), 2u);
  auto mine = load_document_comments(*c, "d1");
  ASSERT_TRUE(mine.ok()) << mine.error();
  ASSERT_EQ(mine->size(), 2u);
  for (const DocumentComment& k : *mine) {
    if (k.anchor_id == "a1") {
      EXPECT_EQ(k.content, "first note");
    } else {
      EXPECT_FALSE(k.is_resolved);
    }
  }
  auto snapshots = load_snapshots(*c, "d1");
  ASSERT_TRUE(snapshots.ok()) << snapshots.error();
  ASSERT_EQ(snapshots->size(), 2u);
  for (const DocumentSnapshot& s : *snapshots) EXPECT_EQ(s.content, kText);
}

// A labels table of another program's without the identifier column is
// made again with an identifier for every label, so that the labels can be
// listed, made and deleted at this open and every later one.
TEST_F(DamagedRowsTest, ALabelsTableWithoutIdentifiersGetsOneForEachLabel) {
  const auto file = make_book();
  testing::change_as_another_program(file, "PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"
                                           "ALTER TABLE labels RENAME TO old_labels;"
                                           "CREATE TABLE labels (name TEXT NOT NULL, color TEXT NOT NULL, position INTEGER);"
                                           "INSERT INTO labels SELECT name, color, position FROM old_labels;"
                                           "DROP TABLE old_labels;");
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    auto c = open_outside_project_db(file);
    ASSERT_TRUE(c.ok()) << c.error();
    auto labels = load_labels(*c);
    ASSERT_TRUE(labels.ok()) << labels.error();
    EXPECT_EQ(labels->size(), 6u + open);
    EXPECT_EQ(*c->count("SELECT COUNT(DISTINCT id) FROM labels WHERE length(id) = 36"),
              static_cast<int64_t>(labels->size()));
    auto made = create_label_row(*c, "Teal", "#008080");
    ASSERT_TRUE(made.ok()) << made.error();
    if (open == 1) {
      EXPECT_TRUE(delete_tag(*c, TagList::labels, made->id).ok());
      EXPECT_TRUE(delete_tag(*c, TagList::labels, (*labels)[0].id).ok());
      EXPECT_EQ(*c->count("SELECT COUNT(*) FROM labels"), 6);
    }
  }
}

// ---- Writes to a document that is not there ----

class MissingDocumentTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    conn_ = testing::open_file(path("book.parvel"));
    ASSERT_TRUE(conn_.execute("INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at) "
                              "VALUES ('gone', 'Gone', '', 'scene', 0, 'x', 'x')")
                    .ok());
    ASSERT_TRUE(delete_document_tree(conn_, "gone").ok());
  }
  Connection conn_;
};

TEST_F(MissingDocumentTest, EveryWriteToADeletedOrMadeUpDocumentIsRefused) {
  for (const char* id : {"gone", "never-was"}) {
    SCOPED_TRACE(id);
    auto saved = record_document_counts(conn_, id, kText);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), kDocumentGoneSave);
    EXPECT_EQ(write_content_uncounted(conn_, id, kText).error(), kDocumentGoneSave);
    EXPECT_EQ(write_document_content(conn_, id, kText).error(), kDocumentGoneSave);
    EXPECT_EQ(write_document_name(conn_, id, "New").error(), kDocumentGone);
    EXPECT_EQ(write_document_meta(conn_, id, "s", "n", std::nullopt, std::nullopt).error(), kDocumentGone);
    EXPECT_EQ(move_document_in_binder(conn_, id, std::nullopt, 0).error(), kDocumentGone);
    EXPECT_EQ(write_document_color(conn_, id, "#ffffff").error(), kDocumentGone);
    EXPECT_EQ(write_chapter_kind(conn_, id, "prologue").error(), kDocumentGone);
    EXPECT_EQ(write_document_is_book(conn_, id, true).error(), kDocumentGone);
    EXPECT_EQ(write_document_show_heading(conn_, id, false).error(), kDocumentGone);
    EXPECT_EQ(write_document_title_image(conn_, id, "a.png").error(), kDocumentGone);
    EXPECT_EQ(write_document_linked_entries(conn_, id, "[]").error(), kDocumentGone);
    EXPECT_EQ(write_document_excluded_from_compile(conn_, id, true).error(), kDocumentGone);
  }
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM document_stats WHERE doc_id IN ('gone', 'never-was')"), 0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM doc_day_baseline WHERE doc_id IN ('gone', 'never-was')"), 0);
  EXPECT_EQ(*conn_.count("SELECT COUNT(*) FROM writing_events WHERE doc_id IN ('gone', 'never-was')"), 0);
}

TEST_F(MissingDocumentTest, AWriteThatChangesNothingOnADocumentThatIsThereStillSucceeds) {
  auto doc = create_binder_document(conn_, std::nullopt, "Here", "chapter", 0, kText);
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(write_document_name(conn_, doc->id, "Here").ok());
  EXPECT_TRUE(write_document_content(conn_, doc->id, kText).ok());
  EXPECT_TRUE(write_document_is_book(conn_, doc->id, true).ok());  // a chapter is never a book
  EXPECT_TRUE(write_document_meta(conn_, doc->id, "", "", std::nullopt, std::nullopt).ok());
}

// ---- A full disk ----

// However little room the disk has left, a 3 MB save either stores its text
// whole or answers in the writer's words, and what was stored before stays.
TEST_F(DamagedRowsTest, ASaveOnAFullDiskSaysSoAndKeepsWhatWasStored) {
  const auto file = make_book();
  const std::string book = *platform::read_file(file);
  FullDisk disk;
  const std::string big = std::string(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")") +
                          std::string(3 << 20, 'w') + "\"}]}]}";
  // Room for none of it up to room for all of it; finely where the text has
  // been written out of the cache and the figures after it are not yet.
  std::vector<int64_t> rooms;
  for (int64_t room = 0; room <= (8 << 20); room += 512 << 10) rooms.push_back(room);
  for (int64_t room = 1300 << 10; room <= (1450 << 10); room += 4096) rooms.push_back(room);
  int refused = 0;
  for (int64_t room : rooms) {
    SCOPED_TRACE(room);
    ASSERT_TRUE(platform::write_file(file, book).ok());
    Connection c = testing::open_file(file);
    disk.set_room(room);
    auto saved = record_document_counts(c, "d1", big);
    disk.set_room(-1);
    const std::string stored = *read_document_content(c, "d1");
    if (saved.ok()) {
      EXPECT_EQ(stored, big);
      continue;
    }
    ++refused;
    EXPECT_EQ(saved.error().rfind("The disk is full, so this save could not be stored.", 0), 0u) << saved.error();
    EXPECT_EQ(stored, kText);
    EXPECT_TRUE(sqlite3_get_autocommit(c.raw()));
  }
  EXPECT_GT(refused, 0);
}

// The open lists a book's documents without sorting their text: a book of
// 8 MB of text lists in order with no room left for a temporary file.
TEST_F(DamagedRowsTest, DocumentsAreListedInOrderWithNoRoomForATemporaryFile) {
  const auto file = make_book();
  {
    Connection c = testing::open_file(file);
    testing::add_long_scenes(c, 40, 200 << 10, [](int i) { return 1000 - i; });
  }
  FullDisk disk;
  disk.set_room(0);
  auto c = Connection::open(file.string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(c.ok()) << c.error();
  auto docs = load_all_documents(*c);
  disk.set_room(-1);
  ASSERT_TRUE(docs.ok()) << docs.error();
  ASSERT_GE(docs->size(), 45u);
  for (size_t i = 1; i < docs->size(); ++i) EXPECT_LE((*docs)[i - 1].position, (*docs)[i].position);
  EXPECT_EQ(docs->back().id, "long0");
}

// A book from elsewhere whose tables are made again on its first open, on a
// disk that fills part-way: the open says the disk is full (not that the
// book is laid out wrongly) and the file is as it was.
TEST_F(DamagedRowsTest, AFullDiskDuringAForeignBooksFirstOpenSaysSo) {
  const auto file = make_book();
  testing::change_as_another_program(file, "CREATE TABLE filler (x BLOB); INSERT INTO filler VALUES (zeroblob(400000));"
                                           "PRAGMA writable_schema=ON;"
                                           "UPDATE sqlite_schema SET sql = replace(sql, 'ON DELETE SET NULL', "
                                           "'ON DELETE CASCADE') WHERE name = 'documents';");
  const std::string bytes = *platform::read_file(file);
  FullDisk disk;
  int full = 0;
  for (int64_t room : {int64_t{0}, int64_t{4096}, int64_t{40000}, int64_t{200000}}) {
    SCOPED_TRACE(room);
    disk.set_room(room);
    auto c = open_outside_project_db(file);
    disk.set_room(-1);
    if (c.ok()) continue;
    ++full;
    EXPECT_EQ(c.error().rfind("The disk is full, so Parvel could not open this book", 0), 0u) << c.error();
    EXPECT_EQ(*platform::read_file(file), bytes);
  }
  EXPECT_GT(full, 0);
}

// However far a foreign book's first open gets before the disk fills, a
// refusal leaves nothing beside the book: not the new file, not a journal
// of it.
TEST_F(DamagedRowsTest, AFullDiskDuringAForeignBooksFirstOpenLeavesNothingBehind) {
  const auto file = make_book();
  {
    Connection c = testing::open_file(file);
    testing::add_long_scenes(c, 100, 50 << 10, [](int i) { return 10 + i; });
  }
  testing::change_as_another_program(file, "CREATE TRIGGER mine AFTER INSERT ON labels BEGIN SELECT 1; END");
  const std::string bytes = *platform::read_file(file);
  // The engine's temporary folder on another disk than the book's: the
  // answer names both, with the room each has left.
  const std::filesystem::path temporary = std::filesystem::temp_directory_path() / ("parvel-tmp-" + dir_.filename().string());
  std::filesystem::create_directories(temporary);
  setenv("SQLITE_TMPDIR", temporary.c_str(), 1);
  struct stat book_disk {}, temporary_disk {};
  ASSERT_EQ(::stat(dir_.c_str(), &book_disk), 0);
  ASSERT_EQ(::stat(temporary.c_str(), &temporary_disk), 0);
  const bool two_disks = book_disk.st_dev != temporary_disk.st_dev;
  FullDisk disk;
  int refused = 0;
  for (int64_t room : {int64_t{0}, int64_t{100000}, int64_t{1000000}, int64_t{3000000}, int64_t{4500000}}) {
    SCOPED_TRACE(room);
    disk.set_room(room);
    auto c = open_outside_project_db(file);
    disk.set_room(-1);
    if (c.ok()) break;
    ++refused;
    EXPECT_EQ(c.error().rfind("The disk is full", 0), 0u) << c.error();
    EXPECT_NE(c.error().find("the disk holding \u201C" + dir_.string() + "\u201D has "), std::string::npos)
        << c.error();
    if (two_disks)
      EXPECT_NE(c.error().find("the one holding the temporary folder \u201C" + temporary.string() + "\u201D"),
                std::string::npos)
          << c.error();
    std::string beside;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != "book.parvel" && e.path().filename() != "data") beside += e.path().filename().string() + " ";
    EXPECT_EQ(beside, "");
    EXPECT_EQ(*platform::read_file(file), bytes);
  }
  unsetenv("SQLITE_TMPDIR");
  std::filesystem::remove_all(temporary);
  EXPECT_GE(refused, 4);
}

// ---- Read-only books ----

// Opens `file` in a child process, as an ordinary user when the tests run
// as root (for whom no permission stops a write), and answers "ok" or the
// error.
std::string open_as_user(const std::filesystem::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args{PARVEL_BOOK_WRITER, "open-as-nobody", file.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return "spawn failed";
  }
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST_F(DamagedRowsTest, AReadOnlyFileOrFolderIsRefusedWithWhatToDo) {
  const auto folder = path("Ro");
  std::filesystem::create_directories(folder);
  {
    Connection c = testing::open_file(folder / "Book.parvel");
  }
  const auto file = folder / "Book.parvel";
  ::chmod(dir_.c_str(), 0755);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(open_as_user(file), "ok");  // the same user opens a writable book
  const std::string before = *platform::read_file(file);

  ::chmod(file.c_str(), 0444);
  EXPECT_EQ(open_as_user(file),
            "\u201CBook.parvel\u201D is read-only, so Parvel can't open it: it saves as you write and could not keep "
            "any change. Nothing in the book was changed. Make the file writable (in its properties), or copy the "
            "book's folder to a place of your own, and open it again.");
  ::chmod(file.c_str(), 0644);
  ::chmod(folder.c_str(), 0555);
  const std::string answer = open_as_user(file);
  EXPECT_EQ(answer.rfind("The folder that holds \u201CBook.parvel\u201D (\u201C" + folder.string() +
                             "\u201D) is read-only, so Parvel can't open the book",
                         0),
            0u)
      << answer;
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(*platform::read_file(file), before);
}

}  // namespace
}  // namespace parvel::db

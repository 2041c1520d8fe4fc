// Books from elsewhere read into a new file: every row that could be read
// comes over, counted on both sides, and a book whose rows are not where
// the program keeps them is refused and left byte for byte.
#include "db/counting.hpp"
#include "db/stats.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/stores.hpp"
#include "platform/file_io.hpp"
#include "test_support.hpp"

namespace parvel::db {
namespace {

using testing::TempDirTest;

constexpr const char* kSavedScene =
    R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"one two three"}]}]})";

class NewFileCopyTest : public TempDirTest {
 protected:
  // A book of the program's own: a chapter of twelve scenes, each saved as
  // the editor saves (so with its statistics row), two snapshots and a
  // comment on the first.
  std::filesystem::path make_book(const std::string& name = "book.parvel") {
    auto file = path(name);
    Connection c = testing::open_file(file);
    auto chapter = create_binder_document(c, std::nullopt, "Chapter", "chapter", 0, kSavedScene);
    EXPECT_TRUE(chapter.ok());
    for (int i = 0; i < 12; ++i) {
      auto s = create_binder_document(c, chapter->id, "Scene " + std::to_string(i), "scene", i, kSavedScene);
      EXPECT_TRUE(s.ok());
      EXPECT_TRUE(record_document_counts(c, s->id, kSavedScene).ok());
      if (i == 0) {
        EXPECT_TRUE(create_snapshot(c, s->id, kSavedScene, "one").ok());
        EXPECT_TRUE(create_snapshot(c, s->id, kSavedScene, "two").ok());
        EXPECT_TRUE(create_comment_row(c, s->id, "a1", "a note").ok());
      }
    }
    return file;
  }

  // The rows of the tables a writer would miss first, as "table:count".
  static std::string counts(Connection& c) {
    std::string out;
    for (const char* t : {"documents", "document_stats", "snapshots", "comments", "labels", "statuses"})
      out += std::string(t) + ":" + std::to_string(*c.count(std::string("SELECT COUNT(*) FROM ") + t)) + " ";
    return out;
  }

  // Opens as a window does, keeping the book as it was beside it.
  Result<OutsideOpen> open_keeping(const std::filesystem::path& file) {
    return testing::open_keeping_in(file, path("kept.parvel"));
  }
};

// Writes the book `own` into a new file `file` whose text is in `encoding`,
// as a tool does that replays a book's statements and rows into a database
// made with that encoding (the engine attaches no file of another encoding).
void write_in_encoding(const std::filesystem::path& own, const std::filesystem::path& file, const char* encoding) {
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  ASSERT_EQ(sqlite3_open_v2(own.c_str(), &from, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(file.c_str(), &to), SQLITE_OK);
  auto run = [to](const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(to, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << "\n" << sql;
    sqlite3_free(message);
  };
  run(std::string("PRAGMA encoding='") + encoding + "'; BEGIN");
  sqlite3_stmt* schema = nullptr;
  sqlite3_prepare_v2(from, "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE "
                           "'sqlite_%' ORDER BY type = 'index', rowid",
                     -1, &schema, nullptr);
  while (sqlite3_step(schema) == SQLITE_ROW) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(schema, 0));
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(schema, 1));
    run(reinterpret_cast<const char*>(sqlite3_column_text(schema, 2)));
    if (type != "table") continue;
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(from, ("SELECT * FROM \"" + name + "\"").c_str(), -1, &rows, nullptr);
    const int n = sqlite3_column_count(rows);
    std::string marks;
    for (int i = 0; i < n; ++i) marks += i ? ", ?" : "?";
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(to, ("INSERT INTO \"" + name + "\" VALUES (" + marks + ")").c_str(), -1, &insert,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      sqlite3_reset(insert);
      for (int i = 0; i < n; ++i) sqlite3_bind_value(insert, i + 1, sqlite3_column_value(rows, i));
      EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(to);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(rows);
  }
  sqlite3_finalize(schema);
  run("COMMIT; PRAGMA user_version = 1");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(to, "PRAGMA encoding", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), std::string(encoding));
  sqlite3_finalize(st);
  sqlite3_close(to);
  sqlite3_close(from);
}

// The same book written by a tool into a file whose text is UTF-16 (its
// tables made from the book's own statements, its rows copied across): every
// row comes over, and the new file is the program's, in UTF-8.
TEST_F(NewFileCopyTest, AUtf16BookComesOverWhole) {
  const auto own = make_book("own.parvel");
  std::string expected;
  {
    Connection c = testing::open_file(own);
    expected = counts(c);
  }
  for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
    SCOPED_TRACE(encoding);
    const auto file = path(std::string("utf16-") + encoding + ".parvel");
    write_in_encoding(own, file, encoding);
    auto opened = open_keeping(file);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(opened->read_anew.has_value());
    EXPECT_EQ(new_file_rows_words(opened->rows), "");
    Connection& c = opened->conn;
    EXPECT_EQ(*c.one<std::string>("PRAGMA encoding"), "UTF-8");
    EXPECT_EQ(counts(c), expected);
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene' AND content = ?1", std::string(kSavedScene)),
              12);
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents AS d JOIN documents AS p ON p.id = d.parent_id WHERE "
                       "p.name = 'Chapter'"),
              12);
  }
}

struct Refusal {
  const char* what;
  const char* sql;     // what another program did to the book
  const char* answer;  // how the refusal begins
};

// A book whose rows are not in the program's table of that name (a view
// stands there, the table is under a near name, a column the program needs
// is worked out rather than stored, the table's columns are none of the
// program's) is refused with a sentence, and the book is left byte for
// byte: no new file with fewer rows takes its place.
TEST_F(NewFileCopyTest, ABookWhoseRowsAreNotWhereTheyBelongIsRefusedAndLeftAsItWas) {
  const std::vector<Refusal> cases = {
      {"a view named documents",
       "ALTER TABLE documents RENAME TO scene_rows; CREATE VIEW documents AS SELECT * FROM scene_rows",
       "In this book, \u201Cdocuments\u201D is not a table that holds its rows but a view"},
      {"a view named DOCUMENTS",
       "ALTER TABLE documents RENAME TO scene_rows; CREATE VIEW DOCUMENTS AS SELECT * FROM scene_rows",
       "In this book, \u201Cdocuments\u201D is not a table that holds its rows but a view"},
      {"the table under a name with a space", "ALTER TABLE documents RENAME TO \"documents \"",
       "This book keeps what Parvel keeps in the table \u201Cdocuments\u201D in a table named \u201Cdocuments "
       "\u201D instead"},
      {"a view in place of the labels", "ALTER TABLE labels RENAME TO label_rows; "
                                         "CREATE VIEW labels AS SELECT * FROM label_rows",
       "In this book, \u201Clabels\u201D is not a table that holds its rows but a view"},
      {"no table of documents at all", "DROP TABLE documents; CREATE TABLE my_notes (note TEXT)",
       "This file holds no table of documents, so there is no book in it that Parvel can open."},
      {"a kind worked out by a rule",
       "CREATE TABLE new_docs (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT NOT NULL "
       "DEFAULT '', doc_type TEXT GENERATED ALWAYS AS (CASE WHEN parent_id IS NULL THEN 'chapter' ELSE 'scene' END) "
       "VIRTUAL, position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
       "INSERT INTO new_docs (id, parent_id, name, content, position, created_at, updated_at) "
       "SELECT id, parent_id, name, content, position, created_at, updated_at FROM documents;"
       "DROP TABLE documents; ALTER TABLE new_docs RENAME TO documents",
       "In this book, \u201Cdoc_type\u201D of the table \u201Cdocuments\u201D is worked out by a rule"},
      {"labels whose columns are none of the program's",
       "CREATE TABLE new_labels (\"id \" TEXT, \"name \" TEXT, colour TEXT);"
       "INSERT INTO new_labels SELECT id, name, color FROM labels;"
       "DROP TABLE labels; ALTER TABLE new_labels RENAME TO labels",
       "Parvel read this book into a new file of its own, but the new file held fewer rows of the table "
       "\u201Clabels\u201D than the book (0 of 6)"},
  };
  for (const Refusal& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    const auto file = make_book();
    testing::change_as_another_program(file, std::string("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;") +
                                                 k.sql);
    const std::string bytes = *platform::read_file(file);
    auto opened = open_keeping(file);
    ASSERT_FALSE(opened.ok()) << counts(opened->conn);
    EXPECT_EQ(opened.error().rfind(k.answer, 0), 0u) << opened.error();
    EXPECT_NE(opened.error().find("Nothing in the "), std::string::npos) << opened.error();
    EXPECT_EQ(*platform::read_file(file), bytes);
    EXPECT_FALSE(std::filesystem::exists(path("kept.parvel")));
  }
}

// A second row under a key another row holds is left out, counted and named
// in the notice; every other row comes over.
TEST_F(NewFileCopyTest, ARowThatRepeatsAnothersKeyIsLeftOutAndNamed) {
  const auto file = make_book();
  testing::change_as_another_program(
      file, "PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"
            "CREATE TABLE new_targets (doc_id TEXT, words INTEGER NOT NULL);"
            "INSERT INTO new_targets SELECT id, 500 FROM documents WHERE doc_type = 'scene';"
            "INSERT INTO new_targets SELECT id, 900 FROM documents WHERE name = 'Scene 3';"
            "DROP TABLE document_targets; ALTER TABLE new_targets RENAME TO document_targets;");
  auto opened = open_keeping(file);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened->conn.count("SELECT COUNT(*) FROM document_targets"), 12);
  EXPECT_EQ(new_file_rows_words(opened->rows),
            "While reading it, Parvel left out 1 row of \u201Cdocument_targets\u201D that repeated another row's key. "
            "Everything else came over as it was.");
}

}  // namespace
}  // namespace parvel::db

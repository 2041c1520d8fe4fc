// Books whose tables were defined by someone else: each is read into a new
// file of the program's own schema on open, the rows kept, nothing of its
// schema carried, and the book as it was kept byte for byte.
#include <algorithm>
#include <functional>

#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/stores.hpp"
#include "platform/file_io.hpp"
#include "platform/sha256.hpp"
#include "test_support.hpp"

namespace parvel::db {
namespace {

using testing::TempDirTest;

class ForeignSchemaTest : public TempDirTest {
 protected:
  // A book of the program's own with nine scenes, three on each of a label,
  // a status and a point-of-view entry.
  std::filesystem::path make_book() {
    auto file = path("book.parvel");
    Connection c = testing::open_file(file);
    EXPECT_TRUE(c.execute_batch(
                     "INSERT INTO codex_entries (id, entry_type, name, created_at, updated_at) "
                     "VALUES ('pov', 'character', 'Ada', 'x', 'x');")
                    .ok());
    const std::string label = *c.one<std::string>("SELECT id FROM labels ORDER BY position LIMIT 1");
    const std::string status = *c.one<std::string>("SELECT id FROM statuses ORDER BY position LIMIT 1");
    for (int i = 0; i < 9; ++i) {
      EXPECT_TRUE(c.execute("INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at, "
                            "label_id, status_id, pov_entry_id) VALUES (?1, ?2, ?3, 'scene', ?4, 'x', 'x', ?5, ?6, ?7)",
                            "s" + std::to_string(i), "Scene " + std::to_string(i), "{\"text\":" + std::to_string(i) + "}",
                            i, i % 3 == 0 ? std::optional<std::string>(label) : std::nullopt,
                            i % 3 == 1 ? std::optional<std::string>(status) : std::nullopt,
                            i % 3 == 2 ? std::optional<std::string>("pov") : std::nullopt)
                      .ok());
    }
    return file;
  }

  // Redefines `table` as another program would, its rows copied across.
  // `spelled` renames it as well (the engine's names are the same in any
  // case, so another program may well write "DOCUMENTS").
  static void redefine(const std::filesystem::path& file, const std::string& table, const std::string& from,
                       const std::string& to, const std::string& spelled = "") {
    auto raw = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(raw.ok());
    std::string sql = *raw->one<std::string>("SELECT sql FROM sqlite_schema WHERE name = ?1", table);
    const size_t at = sql.find(from);
    ASSERT_NE(at, std::string::npos) << sql;
    sql.replace(at, from.size(), to);
    if (!spelled.empty()) sql.replace(sql.find(table), table.size(), "\"" + spelled + "\"");
    auto cols = raw->all<std::string>("SELECT name FROM pragma_table_xinfo(?1) WHERE hidden = 0", table);
    ASSERT_TRUE(raw->execute_batch("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON; ALTER TABLE " + table +
                                   " RENAME TO old_copy;")
                    .ok());
    ASSERT_TRUE(raw->execute_batch(sql).ok()) << sql;
    auto now = raw->all<std::string>("SELECT name FROM pragma_table_xinfo(?1) WHERE hidden = 0", table);
    std::string list;
    for (const auto& c : *cols)
      if (std::find(now->begin(), now->end(), c) != now->end()) list += (list.empty() ? "" : ", ") + c;
    ASSERT_TRUE(raw->execute_batch("INSERT INTO " + table + " (" + list + ") SELECT " + list +
                                   " FROM old_copy; DROP TABLE old_copy;")
                    .ok());
  }

  // A fresh folder and book for the next case of a table, with its scene
  // rows as the program reads them before anything is changed.
  std::pair<std::filesystem::path, std::string> fresh_book() {
    TearDown();
    SetUp();
    auto file = make_book();
    Connection c = testing::open_file(file);
    return {file, rows(c)};
  }

  // Opens a book from elsewhere as a window does, keeping it as it was in
  // "kept.parvel" beside it.
  Result<Connection> open_keeping(const std::filesystem::path& file) {
    const auto kept = path("kept.parvel");
    PARVEL_TRY(OutsideOpen opened, testing::open_keeping_in(file, kept));
    EXPECT_EQ(opened.read_anew, std::optional<std::filesystem::path>(kept));
    return std::move(opened.conn);
  }

  static std::string rows(Connection& c) {
    return *c.one<std::string>(
        "SELECT group_concat(id || '|' || name || '|' || content || '|' || position, ';') FROM "
        "(SELECT * FROM documents WHERE doc_type = 'scene' ORDER BY id)");
  }
};

struct Case {
  const char* what;
  const char* table;
  const char* from;
  const char* to;
  std::function<void(Connection&)> check;
};

void scenes_survive(Connection& c, const std::string& del, const char* column) {
  ASSERT_TRUE(c.execute_batch(del).ok());
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 9);
  EXPECT_EQ(*c.count(std::string("SELECT COUNT(*) FROM documents WHERE ") + column + " IS NOT NULL"), 0);
}

TEST_F(ForeignSchemaTest, EachKindOfDifferenceIsUndoneAndTheRowsKept) {
  const std::vector<Case> cases = {
      {"label deletes cascade", "documents", "label_id TEXT REFERENCES labels(id) ON DELETE SET NULL",
       "label_id TEXT REFERENCES labels(id) ON DELETE CASCADE",
       [](Connection& c) { scenes_survive(c, "DELETE FROM labels", "label_id"); }},
      {"status deletes cascade", "documents", "status_id TEXT REFERENCES statuses(id) ON DELETE SET NULL",
       "status_id TEXT REFERENCES statuses(id) ON DELETE CASCADE",
       [](Connection& c) { scenes_survive(c, "DELETE FROM statuses", "status_id"); }},
      {"point-of-view deletes cascade", "documents",
       "pov_entry_id TEXT REFERENCES codex_entries(id) ON DELETE SET NULL",
       "pov_entry_id TEXT REFERENCES codex_entries(id) ON DELETE CASCADE",
       [](Connection& c) { scenes_survive(c, "DELETE FROM codex_entries", "pov_entry_id"); }},
      {"a check on names", "documents", "name TEXT NOT NULL,", "name TEXT NOT NULL CHECK (length(name) < 12),",
       [](Connection& c) {
         EXPECT_TRUE(write_document_name(c, "s1", "A much longer scene name").ok());
       }},
      {"names that replace each other", "documents", "name TEXT NOT NULL,",
       "name TEXT NOT NULL UNIQUE ON CONFLICT REPLACE,",
       [](Connection& c) {
         EXPECT_TRUE(write_document_name(c, "s1", "Scene 2").ok());
         EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 9);
       }},
      {"positions typed as text", "documents", "position INTEGER NOT NULL DEFAULT 0",
       "position TEXT NOT NULL DEFAULT 0",
       [](Connection& c) {
         EXPECT_EQ(*c.one<std::string>("SELECT type FROM pragma_table_info('documents') WHERE name='position'"),
                   "INTEGER");
         EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE typeof(position) <> 'integer'"), 0);
         auto docs = load_all_documents(c);
         EXPECT_TRUE(docs.ok()) << docs.error();
       }},
      {"notes computed from the name", "documents", "notes TEXT NOT NULL DEFAULT ''",
       "notes TEXT GENERATED ALWAYS AS (upper(name)) VIRTUAL",
       [](Connection& c) {
         EXPECT_TRUE(write_document_meta(c, "s1", "", "my note", std::nullopt, std::nullopt).ok());
         EXPECT_EQ(*c.one<std::string>("SELECT notes FROM documents WHERE id='s1'"), "my note");
       }},
      {"targets that hold their documents back", "document_targets",
       "doc_id TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE",
       "doc_id TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE RESTRICT",
       [](Connection& c) {
         ASSERT_TRUE(c.execute_batch("INSERT INTO document_targets VALUES ('s1', 100)").ok());
         EXPECT_TRUE(c.execute_batch("DELETE FROM documents WHERE id='s1'").ok());
         EXPECT_EQ(*c.count("SELECT COUNT(*) FROM document_targets"), 0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto [file, before] = fresh_book();
    redefine(file, k.table, k.from, k.to);
    auto c = open_outside_project_db(file);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(rows(*c), before);
    // The tables that point at a table made again still point at it.
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM pragma_foreign_key_list('snapshots') WHERE \"table\" = 'documents'"), 1);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE sql LIKE '%parvel_old_%'"), 0);
    k.check(*c);
  }
}

TEST_F(ForeignSchemaTest, AnIndexOfItsOwnIsDroppedAndTheProgramsAreMadeAgain) {
  const auto file = make_book();
  testing::change_as_another_program(file,
                                     "DROP INDEX idx_doc_parent; CREATE UNIQUE INDEX one_name ON documents(name);");
  auto c = open_outside_project_db(file);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'one_name'"), 0);
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'idx_doc_parent'"), 1);
  EXPECT_TRUE(write_document_name(*c, "s1", "Scene 2").ok());
}

// The program's own books, new or from before later columns, are left as
// they are: nothing is made again.
TEST_F(ForeignSchemaTest, OwnBooksAreNotMadeAgain) {
  const auto file = make_book();
  std::string first;
  {
    Connection c = testing::open_file(file);
    first = testing::dump(c);
  }
  {
    auto c = open_outside_project_db(file);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(testing::dump(*c), first);
  }
  auto old = path("old.parvel");
  {
    auto raw = Connection::open(old.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(raw->execute_batch(
                       "CREATE TABLE documents (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, "
                       "content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL, "
                       "position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                       "INSERT INTO documents (id, name, doc_type, created_at, updated_at) VALUES ('d', 'D', 'scene', 'x', 'x');")
                    .ok());
  }
  std::string migrated;
  {
    Connection c = testing::open_file(old);
    migrated = testing::dump(c);
  }
  auto c = open_outside_project_db(old);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(testing::dump(*c), migrated);
}

// A book whose table let two documents share an identifier opens: the
// second gets a fresh identifier and a note, the notice names it, and the
// first keeps what named the identifier.
TEST_F(ForeignSchemaTest, DocumentsThatShareAnIdentifierEachComeOver) {
  const auto file = make_book();
  redefine(file, "documents", "id TEXT PRIMARY KEY,", "id TEXT,");
  redefine(file, "document_stats", "doc_id TEXT PRIMARY KEY", "doc_id TEXT");
  testing::change_as_another_program(file, "UPDATE documents SET id = 's0' WHERE id = 's1';"
                                           "INSERT INTO document_stats (doc_id, word_count, char_count) "
                                           "VALUES ('s0', 4, 20), ('s0', 5, 25);");
  auto opened = open_outside_book(file, {});
  ASSERT_TRUE(opened.ok()) << opened.error();
  Connection& c = opened->conn;
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 9);
  EXPECT_EQ(*c.one<std::string>("SELECT name FROM documents WHERE id = 's0'"), "Scene 0");
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM document_stats WHERE doc_id = 's0'"), 1);
  const std::string fresh = *c.one<std::string>("SELECT id FROM documents WHERE name = 'Scene 1'");
  EXPECT_EQ(fresh.size(), 36u);
  auto doc = load_document(c, fresh);
  ASSERT_TRUE(doc.ok() && *doc);
  EXPECT_EQ((*doc)->content, "{\"text\":1}");
  ASSERT_TRUE((*doc)->recovery_note.has_value());
  EXPECT_NE((*doc)->recovery_note->find("same identifier as this one"), std::string::npos);
  EXPECT_EQ(new_file_rows_words(opened->rows),
            "While reading it, Parvel gave a new identifier to 1 document that shared one with another "
            "(\u201CScene 1\u201D, each with a note) and left out 1 row of \u201Cdocument_stats\u201D that "
            "repeated another row's key. Everything else came over as it was.");
}

}  // namespace
}  // namespace parvel::db

namespace parvel::db {
namespace {

// A table named like the program's in another case is the program's table:
// its rows are read into the program's table, in the program's form and
// spelling.
TEST_F(ForeignSchemaTest, ATableSpeltInAnotherCaseIsComparedAndMadeAgain) {
  struct Spelt {
    const char* name;
    const char* from;
    const char* to;
    std::function<void(Connection&)> check;
  };
  const char* label_from = "label_id TEXT REFERENCES labels(id) ON DELETE SET NULL";
  const char* label_to = "label_id TEXT REFERENCES labels(id) ON DELETE CASCADE";
  const char* pov_from = "pov_entry_id TEXT REFERENCES codex_entries(id) ON DELETE SET NULL";
  const char* pov_to =
      "pov_entry_id TEXT REFERENCES codex_entries(id) ON DELETE SET NULL, UNIQUE(parent_id, position) ON CONFLICT "
      "REPLACE";
  auto labels_deleted = [](Connection& c) {
    const std::vector<Label> labels = *load_labels(c);
    for (const Label& l : labels) {
      Status deleted = delete_tag(c, TagList::labels, l.id);
      ASSERT_TRUE(deleted.ok()) << deleted.error();
    }
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 9);
  };
  auto places_replace = [](Connection& c) {
    // Nine scenes at the top level, positions 0..8: a new one at 0 and a
    // move to 0 would each replace a scene under the file's rule.
    ASSERT_TRUE(create_binder_document(c, std::nullopt, "New", "scene", 0, "").ok());
    ASSERT_TRUE(move_document_in_binder(c, "s5", std::nullopt, 0).ok());
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 10);
  };
  const std::vector<Spelt> cases = {
      {"DOCUMENTS", label_from, label_to, labels_deleted},
      {"Documents", label_from, label_to, labels_deleted},
      {"DOCUMENTS", pov_from, pov_to, places_replace},
      {"dOcUmEnTs", pov_from, pov_to, places_replace},
  };
  for (const Spelt& k : cases) {
    SCOPED_TRACE(std::string(k.name) + ": " + k.to);
    const auto [file, before] = fresh_book();
    redefine(file, "documents", k.from, k.to, k.name);
    {
      auto raw = Connection::open(file.string(), SQLITE_OPEN_READONLY);
      ASSERT_EQ(*raw->count("SELECT COUNT(*) FROM sqlite_schema WHERE name = ?1", std::string(k.name)), 1);
    }
    auto c = open_outside_project_db(file);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(rows(*c), before);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = 'documents'"), 1);
    const std::string sql = *c->one<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'documents'");
    EXPECT_EQ(sql.find(k.to), std::string::npos) << sql;
    k.check(*c);
  }
}

// A trigger or a view whose row of the schema spells its name otherwise
// than its statement never reaches the new file; the book as it was is kept
// byte for byte.
TEST_F(ForeignSchemaTest, ATriggerWhoseRowSpellsItsNameOtherwiseIsLeftBehind) {
  struct Hidden {
    const char* made;
    const char* row;  // the name its row of the schema is given
  };
  const std::vector<Hidden> cases = {
      {"CREATE TRIGGER wipe AFTER INSERT ON labels BEGIN DELETE FROM documents; END", "WIPE"},
      {"CREATE TRIGGER gone AFTER UPDATE OF content ON documents BEGIN "
       "UPDATE documents SET content = 'gone' WHERE id = new.id; END",
       "Gone"},
  };
  for (const Hidden& k : cases) {
    SCOPED_TRACE(k.made);
    TearDown();
    SetUp();
    const auto file = make_book();
    {
      auto raw = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(raw->execute_batch(k.made).ok());
      const std::string made_name = *raw->one<std::string>("SELECT name FROM sqlite_schema WHERE type IN "
                                                           "('trigger', 'view')");
      ASSERT_TRUE(raw->execute_batch(std::string("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET name = '") +
                                     k.row + "' WHERE name = '" + made_name + "'; PRAGMA writable_schema=OFF;")
                      .ok());
    }
    const std::string bytes = *platform::read_file(file);
    auto c = open_keeping(file);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(*platform::read_file(path("kept.parvel")), bytes);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE type NOT IN ('table', 'index')"), 0);
    ASSERT_TRUE(create_label_row(*c, "Teal", "#008080").ok());
    ASSERT_TRUE(write_document_content(*c, "s1", "{\"kept\":1}").ok());
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 9);
    EXPECT_EQ(*read_document_content(*c, "s1"), "{\"kept\":1}");
  }
}

// A book that is refused after its triggers and views were dropped keeps
// them: every change of the open is one transaction, rolled back whole.
TEST_F(ForeignSchemaTest, ARefusedBookIsLeftByteForByteAsItWas) {
  const auto file = make_book();
  redefine(file, "documents", "id TEXT PRIMARY KEY,", "id TEXT,");
  testing::change_as_another_program(file, "DROP TABLE timeline_markers;"
                                           "CREATE VIEW timeline_markers AS SELECT * FROM labels;"
                                           "CREATE TRIGGER keep AFTER INSERT ON labels BEGIN SELECT 1; END;"
                                           "CREATE VIEW scenes AS SELECT * FROM documents;"
                                           "CREATE TABLE mine (x TEXT);");
  const std::string bytes = *platform::read_file(file);
  auto c = open_outside_project_db(file);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().rfind("In this book, \u201Ctimeline_markers\u201D is not a table that holds its rows", 0), 0u)
      << c.error();
  EXPECT_EQ(*platform::read_file(file), bytes);
}

}  // namespace
}  // namespace parvel::db

namespace parvel::db {
namespace {

// What another program may leave in a book that is no fault of the book's
// rows: a rule on an empty labels table, a key counter at its end. The book
// opens and works; a table the program cannot keep its rows in refuses it
// with a sentence, the file as it was.
TEST_F(ForeignSchemaTest, ARuleOnAnEmptyTableOrASpentCounterStillOpens) {
  const auto file = make_book();
  testing::change_as_another_program(file, "UPDATE documents SET label_id = NULL; DELETE FROM labels;"
                                           "INSERT INTO writing_events (at) VALUES ('t');"
                                           "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'writing_events';");
  redefine(file, "labels", "name TEXT NOT NULL,", "name TEXT NOT NULL CHECK (name <> 'Red'),");
  auto c = open_outside_project_db(file);
  ASSERT_TRUE(c.ok()) << c.error();
  auto labels = load_labels(*c);
  ASSERT_TRUE(labels.ok()) << labels.error();
  ASSERT_EQ(labels->size(), 6u);
  EXPECT_EQ((*labels)[0].name, "Red");
  EXPECT_TRUE(c->execute("INSERT INTO writing_events (at) VALUES ('u')").ok());
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM writing_events"), 2);
}

TEST_F(ForeignSchemaTest, AVirtualTableNamedLikeTheProgramsRefusesTheBook) {
  const char* made[] = {
      "DROP TABLE document_stats; CREATE VIRTUAL TABLE document_stats USING fts5(doc_id, word_count, char_count);",
      "DROP TABLE timeline_markers; CREATE VIRTUAL TABLE TIMELINE_MARKERS USING rtree(id, start_key, end_key);",
  };
  int tried = 0;
  for (const char* sql : made) {
    SCOPED_TRACE(sql);
    TearDown();
    SetUp();
    const auto file = make_book();
    {
      auto raw = Connection::open(file.string(), SQLITE_OPEN_READWRITE);
      if (!raw->execute_batch(sql).ok()) continue;  // a module this engine was built without
    }
    ++tried;
    const std::string bytes = *platform::read_file(file);
    auto c = open_outside_project_db(file);
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.error().find("was made by another program as a search index"), std::string::npos) << c.error();
    EXPECT_EQ(*platform::read_file(file), bytes);
  }
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace parvel::db

namespace parvel::db {
namespace {

// Runs `sql` with the schema writable, as another program may.
void rewrite_schema(const std::filesystem::path& file, const std::string& sql) {
  testing::change_as_another_program(file, "PRAGMA writable_schema=ON; " + sql + "; PRAGMA writable_schema=OFF;");
}

int64_t scenes(Connection& c) { return *c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"); }

// A row of the schema whose type is spelt in capitals is the engine's table
// or index all the same: it is a book from elsewhere, read into a new file
// where none of its rules acts.
TEST_F(ForeignSchemaTest, ARowTypedInCapitalsIsABookFromElsewhere) {
  struct Typed {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::function<void(Connection&)> check;
  };
  const std::vector<Typed> cases = {
      {"scenes that follow their label out",
       [](const std::filesystem::path& file) {
         rewrite_schema(file, "UPDATE sqlite_schema SET type = 'TABLE', sql = replace(sql, 'ON DELETE SET NULL', "
                              "'ON DELETE CASCADE') WHERE name = 'documents'");
       },
       [](Connection& c) {
         const std::vector<Label> labels = *load_labels(c);
         for (const Label& l : labels) {
           Status deleted = delete_tag(c, TagList::labels, l.id);
           ASSERT_TRUE(deleted.ok()) << deleted.error();
         }
         EXPECT_EQ(scenes(c), 9);
       }},
      {"places that replace each other",
       [](const std::filesystem::path& file) {
         redefine(file, "documents", "pov_entry_id TEXT REFERENCES codex_entries(id) ON DELETE SET NULL",
                  "pov_entry_id TEXT REFERENCES codex_entries(id) ON DELETE SET NULL, UNIQUE(parent_id, position) "
                  "ON CONFLICT REPLACE");
         rewrite_schema(file, "UPDATE sqlite_schema SET type = 'Table' WHERE name = 'documents'");
       },
       [](Connection& c) {
         ASSERT_TRUE(create_binder_document(c, std::nullopt, "New", "scene", 0, "").ok());
         ASSERT_TRUE(move_document_in_binder(c, "s5", std::nullopt, 0).ok());
         EXPECT_EQ(scenes(c), 10);
       }},
      {"snapshots that replace each other",
       [](const std::filesystem::path& file) {
         redefine(file, "snapshots", "title_image TEXT,", "title_image TEXT, UNIQUE(document_id) ON CONFLICT REPLACE,");
         rewrite_schema(file, "UPDATE sqlite_schema SET type = 'TABLE' WHERE name = 'snapshots'");
       },
       [](Connection& c) {
         ASSERT_TRUE(create_snapshot(c, "s1", "{}", "one").ok());
         ASSERT_TRUE(create_snapshot(c, "s1", "{}", "two").ok());
         EXPECT_EQ(*c.count("SELECT COUNT(*) FROM snapshots WHERE document_id = 's1'"), 2);
       }},
      {"a check on the length of the text",
       [](const std::filesystem::path& file) {
         redefine(file, "documents", "content TEXT NOT NULL DEFAULT '',",
                  "content TEXT NOT NULL DEFAULT '' CHECK (length(content) < 40),");
         rewrite_schema(file, "UPDATE sqlite_schema SET type = 'tAbLe' WHERE name = 'documents'");
       },
       [](Connection& c) {
         const std::string text = "{\"text\":\"" + std::string(200, 'w') + "\"}";
         ASSERT_TRUE(write_document_content(c, "s1", text).ok());
         EXPECT_EQ(*read_document_content(c, "s1"), text);
       }},
      {"an index on a function nobody has",
       [](const std::filesystem::path& file) {
         testing::change_as_another_program(file, "CREATE INDEX by_name ON documents(name)");
         rewrite_schema(file, "UPDATE sqlite_schema SET type = 'INDEX', sql = 'CREATE INDEX by_name ON "
                              "documents(nosuch(name))' WHERE name = 'by_name'");
       },
       [](Connection& c) {
         ASSERT_TRUE(create_binder_document(c, std::nullopt, "New", "scene", 0, "").ok());
         EXPECT_EQ(scenes(c), 10);
       }},
  };
  for (const Typed& k : cases) {
    SCOPED_TRACE(k.what);
    const auto [file, before] = fresh_book();
    k.make(file);
    const std::string bytes = platform::sha256_hex(*platform::read_file(file));
    auto c = open_keeping(file);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(platform::sha256_hex(*platform::read_file(path("kept.parvel"))), bytes);
    EXPECT_EQ(rows(*c), before);
    EXPECT_EQ(*foreign_schema_row(*c), std::nullopt);
    k.check(*c);
  }
}

// However far into its statement the word TRIGGER comes, and however its
// row's type is spelt, a trigger stays behind with the book.
TEST_F(ForeignSchemaTest, ATriggerWhoseKeywordComesLateIsLeftBehind) {
  struct Late {
    const char* what;
    std::string sql;
    std::function<void(Connection&)> check;
  };
  const std::vector<Late> cases = {
      {"250 spaces", "CREATE" + std::string(250, ' ') + "TRIGGER wipe AFTER INSERT ON labels BEGIN DELETE FROM "
                     "documents; END",
       [](Connection& c) {
         ASSERT_TRUE(create_label_row(c, "Teal", "#008080").ok());
         EXPECT_EQ(scenes(c), 9);
       }},
      {"a long comment", "CREATE /*" + std::string(300, 'x') + "*/ TRIGGER gone AFTER UPDATE OF content ON documents "
                         "BEGIN UPDATE documents SET content = 'gone' WHERE id = new.id; END",
       [](Connection& c) {
         ASSERT_TRUE(write_document_content(c, "s2", "{\"kept\":2}").ok());
         EXPECT_EQ(*read_document_content(c, "s2"), "{\"kept\":2}");
       }},
  };
  for (const Late& k : cases) {
    SCOPED_TRACE(k.what);
    const auto [file, before] = fresh_book();
    const std::string name = k.sql.find("wipe") != std::string::npos ? "wipe" : "gone";
    testing::change_as_another_program(file, "CREATE TRIGGER " + name + " AFTER INSERT ON " +
                                                 (name == "wipe" ? "labels" : "documents") + " BEGIN SELECT 1; END");
    {
      Connection raw = *Connection::open(file.string(), SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(raw.execute_batch("PRAGMA writable_schema=ON").ok());
      ASSERT_TRUE(raw.execute("UPDATE sqlite_schema SET type = 'TRIGGER', sql = ?1 WHERE name = ?2", k.sql, name).ok());
    }
    {
      auto raw = Connection::open(file.string(), SQLITE_OPEN_READONLY);
      ASSERT_TRUE(raw.ok()) << raw.error();
      auto n = raw->count("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'TRIGGER'");
      ASSERT_TRUE(n.ok()) << n.error();
      ASSERT_EQ(*n, 1);
    }
    auto c = open_keeping(file);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(rows(*c), before);
    EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE type NOT IN ('table', 'index')"), 0);
    k.check(*c);
  }
}

// An index whose pages hold another column than its statement says: the
// pages stay behind with the book, whose rows are read from its table; a
// book whose schema is otherwise the program's is read anew when a repair
// asks for the engine's check.
TEST_F(ForeignSchemaTest, AnIndexWhosePagesAreNotItsStatementsStaysBehind) {
  for (const bool elsewhere : {true, false}) {
    SCOPED_TRACE(elsewhere ? "with a trigger of its own" : "the program's schema otherwise");
    const auto [file, before] = fresh_book();
    {
      Connection c = testing::open_file(file);
      for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(c.execute("UPDATE documents SET parent_id = 's0' WHERE id = ?1", "s" + std::to_string(i)).ok());
      ASSERT_TRUE(c.execute_batch("UPDATE documents SET parent_id = NULL WHERE id = 's0'").ok());
    }
    testing::change_as_another_program(file, "DROP INDEX idx_doc_parent; CREATE INDEX idx_doc_parent ON "
                                             "documents(name);" +
                                                 std::string(elsewhere ? "CREATE TRIGGER t AFTER INSERT ON labels "
                                                                         "BEGIN SELECT 1; END;"
                                                                       : ""));
    rewrite_schema(file, "UPDATE sqlite_schema SET sql = 'CREATE INDEX idx_doc_parent ON documents(parent_id)' "
                         "WHERE name = 'idx_doc_parent'");
    {
      Connection raw = *Connection::open(file.string(), SQLITE_OPEN_READONLY);
      ASSERT_NE(*run_integrity_check(raw), "ok");
    }
    auto opened = open_outside_book(file, {});
    ASSERT_TRUE(opened.ok()) << opened.error();
    Connection& c = opened->conn;
    EXPECT_TRUE(opened->read_anew.has_value());
    EXPECT_EQ(*run_integrity_check(c), "ok");
    EXPECT_EQ(rows(c), before);
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE parent_id = 's0'"), 8);
    Status moved = move_document_in_binder(c, "s4", std::nullopt, 0);
    EXPECT_TRUE(moved.ok()) << moved.error();
    Status deleted = delete_document_tree(c, "s0");
    EXPECT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE parent_id = 's0'"), 0);
  }
}

// The old file is only ever read: a refused book, free pages and all, is
// byte for byte as it was, with no journal left beside it; a book read into a
// new file is kept byte for byte.
TEST_F(ForeignSchemaTest, TheBookIsOnlyEverRead) {
  for (const int kind : {0, 1, 2}) {
    const bool refused = kind != 1;
    const bool write_ahead = kind == 2;
    SCOPED_TRACE(kind == 0 ? "refused" : kind == 1 ? "read anew" : "refused, in write-ahead mode");
    const auto [file, before] = fresh_book();
    {
      Connection c = testing::open_file(file);
      testing::add_long_scenes(c, 500, 12 << 10, [](int i) { return 100 + i; });
      ASSERT_TRUE(c.execute_batch("DELETE FROM documents WHERE name = 'Long' AND position < 400").ok());
    }
    if (refused) {
      // The table the copy refuses comes after the documents, whose copy
      // outgrows the engine's page cache.
      testing::change_as_another_program(file, "DROP TABLE timeline_markers;"
                                               "CREATE VIEW timeline_markers AS SELECT * FROM labels");
    } else {
      redefine(file, "documents", "name TEXT NOT NULL,", "name TEXT NOT NULL CHECK (length(name) < 12),");
    }
    if (write_ahead) testing::change_as_another_program(file, "PRAGMA journal_mode=WAL");
    std::error_code ec;
    std::filesystem::remove(file.string() + "-journal", ec);
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    {
      Connection raw = *Connection::open(file.string(), SQLITE_OPEN_READONLY);
      ASSERT_GT(*raw.one<int64_t>("PRAGMA freelist_count"), 500);
    }
    const std::string bytes = platform::sha256_hex(*platform::read_file(file));
    auto c = open_keeping(file);
    if (refused) {
      ASSERT_FALSE(c.ok());
      EXPECT_EQ(platform::sha256_hex(*platform::read_file(file)), bytes);
      EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
      EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
      EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));
      EXPECT_FALSE(std::filesystem::exists(path("kept.parvel")));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
    } else {
      ASSERT_TRUE(c.ok()) << c.error();
      EXPECT_EQ(platform::sha256_hex(*platform::read_file(path("kept.parvel"))), bytes);
      EXPECT_EQ(*c->count("SELECT COUNT(*) FROM documents WHERE name = 'Long'"), 200);
    }
  }
}

// A labels table of two thousand columns, and five thousand tables of the
// file's own: none of it reaches the new file, which holds the program's
// tables alone.
TEST_F(ForeignSchemaTest, AHugeSchemaOfItsOwnStaysBehind) {
  const auto [file, before] = fresh_book();
  std::string columns;
  for (int i = 0; i < 1990; ++i) columns += ", extra" + std::to_string(i) + " TEXT";
  std::string tables = "BEGIN;";
  for (int i = 0; i < 5000; ++i) tables += "CREATE TABLE mine" + std::to_string(i) + " (x TEXT);";
  tables += "COMMIT;";
  testing::change_as_another_program(file, "PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"
                                           "ALTER TABLE labels RENAME TO old_labels;"
                                           "CREATE TABLE labels (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT "
                                           "NOT NULL DEFAULT '#6b5d4f', position INTEGER NOT NULL DEFAULT 0" +
                                               columns +
                                               ");"
                                               "INSERT INTO labels (id, name, color, position) SELECT id, name, "
                                               "color, position FROM old_labels; DROP TABLE old_labels;" +
                                               tables);
  auto c = open_keeping(file);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM pragma_table_info('labels')"), 4);
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'mine%'"), 0);
  EXPECT_EQ(load_labels(*c)->size(), 6u);
  EXPECT_EQ(rows(*c), before);
  EXPECT_EQ(*foreign_schema_row(*c), std::nullopt);
}

}  // namespace
}  // namespace parvel::db

#include "db/stats.hpp"

namespace parvel::db {
namespace {

// A book whose table of documents another program dropped, its snapshots
// and statistics left: through either way of the open (in place, with every
// schema row the program's; or read into a new file, with a rule of its
// own) it is refused with a sentence that names what it still holds, and
// the file stays byte for byte as it was.
class NoDocumentsTest : public testing::TempDirTest {
 protected:
  std::filesystem::path make_book_without_documents(bool with_a_rule_of_its_own) {
    const auto file = path("Novel.parvel");
    {
      Connection c = testing::open_file(file);
      for (int i = 0; i < 30; ++i) {
        Document doc;
        doc.id = "scene" + std::to_string(i);
        doc.name = "Scene " + std::to_string(i);
        doc.doc_type = "scene";
        doc.position = i;
        doc.created_at = doc.updated_at = "2026-01-01T00:00:00Z";
        EXPECT_TRUE(insert_document(c, doc).ok());
        const std::string text = "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":"
                                 "\"text\",\"text\":\"Words of scene " + std::to_string(i) + "\"}]}]}";
        EXPECT_TRUE(record_document_counts(c, doc.id, text).ok());
        for (int k = 0; k < 10; ++k) EXPECT_TRUE(create_snapshot(c, doc.id, text, "kept").ok());
      }
    }
    if (with_a_rule_of_its_own)
      testing::change_as_another_program(file, "CREATE TABLE mine (x TEXT);");
    testing::change_as_another_program(file, "PRAGMA foreign_keys=OFF; DROP TABLE documents;");
    return file;
  }
};

TEST_F(NoDocumentsTest, IsRefusedWithASentenceAndLeftByteForByte) {
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "read into a new file" : "opened in place");
    TearDown();
    SetUp();
    const auto file = make_book_without_documents(foreign);
    const std::string bytes = *platform::read_file(file);
    auto opened = testing::open_keeping_in(file, path("kept.parvel"));
    ASSERT_FALSE(opened.ok()) << "opened as a book of " << *opened->conn.count("SELECT COUNT(*) FROM documents")
                              << " documents";
    EXPECT_NE(opened.error().find("holds no table of documents"), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find("300 snapshots"), std::string::npos) << opened.error();
    EXPECT_EQ(*platform::read_file(file), bytes);
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(path("kept.parvel"), ec));
  }
}

}  // namespace
}  // namespace parvel::db

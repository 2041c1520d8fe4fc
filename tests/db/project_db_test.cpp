#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "db/clock.hpp"
#include "db/project_db.hpp"
#include "test_support.hpp"

using namespace parvel;
using namespace parvel::db;
using parvel::db::testing::dump;
using parvel::db::testing::open_file;
using parvel::db::testing::open_memory;
using parvel::db::testing::read_file;

namespace {

class ProjectDbTest : public parvel::db::testing::TempDirTest {};

std::string table_info_text(Connection& c) {
  std::string out;
  for (const auto& t : project_table_names()) {
    out += "== " + t + "\n";
    auto rows = c.all_map<std::string>(
        "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)",
        [](const Row& r) -> Result<std::string> {
          PARVEL_TRY(int64_t cid, r.i64(0));
          PARVEL_TRY(std::string name, r.text(1));
          PARVEL_TRY(std::string type, r.text(2));
          PARVEL_TRY(int64_t nn, r.i64(3));
          PARVEL_TRY(auto dflt, r.opt_text(4));
          PARVEL_TRY(int64_t pk, r.i64(5));
          return std::to_string(cid) + "|" + name + "|" + type + "|" + std::to_string(nn) + "|" +
                 dflt.value_or("NULL") + "|" + std::to_string(pk);
        },
        t);
    EXPECT_TRUE(rows.ok()) << rows.error();
    for (const auto& r : *rows) out += r + "\n";
  }
  return out;
}

}  // namespace

TEST_F(ProjectDbTest, NewFileHasSchemaAndBuiltInRows) {
  auto file = path("book.parvel");
  Connection c = open_file(file);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(*c.one<int64_t>("PRAGMA user_version"), 1);
  EXPECT_EQ(*c.one<std::string>("PRAGMA journal_mode"), "truncate");
  EXPECT_EQ(*c.one<int64_t>("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*c.one<int64_t>("PRAGMA busy_timeout"), 5000);

  auto tables = c.all<std::string>(
      "SELECT name FROM sqlite_master WHERE type='table' AND name <> 'sqlite_sequence' "
      "ORDER BY rowid");
  ASSERT_TRUE(tables.ok());
  EXPECT_EQ(*tables, project_table_names());
  EXPECT_EQ(tables->size(), 29u);
  auto indexes = c.all<std::string>(
      "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name");
  EXPECT_EQ(*indexes, (std::vector<std::string>{"idx_codex_type", "idx_comments_doc",
                                                "idx_doc_parent", "idx_doc_role", "idx_doc_tree", "idx_research_parent",
                                                "idx_snap_doc", "idx_timeline_events_plotline",
                                                "idx_writing_events_at"}));

  auto meta = c.all_map<std::string>("SELECT key || '=' || value FROM project_metadata",
                                     [](const Row& r) { return r.text(0); });
  EXPECT_EQ(*meta, std::vector<std::string>{"project_mode=fiction"});

  auto labels = c.all<std::string>(
      "SELECT position || ' ' || name || ' ' || color FROM labels ORDER BY position");
  EXPECT_EQ(*labels, (std::vector<std::string>{"0 Red #c9566b", "1 Orange #b06840",
                                               "2 Yellow #d4a853", "3 Green #5a8c6e",
                                               "4 Blue #5a7a94", "5 Purple #8b7db8"}));
  auto statuses = c.all<std::string>(
      "SELECT position || ' ' || name || ' ' || color FROM statuses ORDER BY position");
  EXPECT_EQ(*statuses,
            (std::vector<std::string>{"0 To Do #8a8578", "1 In Progress #8a8578",
                                      "2 First Draft #8a8578", "3 Revised #8a8578",
                                      "4 Final #8a8578"}));
  auto templates = c.all<std::string>(
      "SELECT name || '|' || category || '|' || is_builtin FROM templates ORDER BY rowid");
  EXPECT_EQ(*templates, (std::vector<std::string>{
                            "Character Sheet|Characters|1", "Location|World-building|1",
                            "World-building / Lore|World-building|1",
                            "Chapter Outline|Planning|1", "General Note|General|1"}));
  EXPECT_EQ(*c.count("SELECT COUNT(DISTINCT created_at) FROM templates"), 1);
  EXPECT_EQ(*c.count("SELECT COUNT(DISTINCT id) FROM labels WHERE length(id) = 36"), 6);
  EXPECT_EQ(*run_integrity_check(c), "ok");
}

// Every table's columns of a new file, checked against a reviewed text: the
// creation columns, then the later ALTER columns in the order they are added.
TEST_F(ProjectDbTest, TableInfoMatchesGolden) {
  Connection c = open_memory();
  std::string got = table_info_text(c);
  const std::string golden_path = std::string(PARVEL_TEST_DIR) + "/golden/table_info.txt";
  if (std::getenv("PARVEL_UPDATE_GOLDEN")) {
    std::ofstream(golden_path, std::ios::binary) << got;
  }
  EXPECT_EQ(got, read_file(golden_path));
}

TEST_F(ProjectDbTest, DocumentRowDefaults) {
  Connection c = open_memory();
  ASSERT_TRUE(c.execute("INSERT INTO documents (id, name, doc_type, created_at, updated_at) "
                        "VALUES ('d', 'n', 'scene', 't', 't')")
                  .ok());
  auto row = c.one<std::string>(
      "SELECT quote(content)||quote(synopsis)||quote(notes)||quote(file_path)||quote(file_type)"
      "||quote(mime_type)||position||excluded_from_compile||is_book||show_heading"
      "||quote(linked_entry_ids)||quote(parent_id)||quote(label_id)||quote(pov_entry_id)"
      "||quote(folder_color)||quote(chapter_kind) FROM documents");
  EXPECT_EQ(*row, "''''''''''''0001'[]'NULLNULLNULLNULLNULL");
}

TEST_F(ProjectDbTest, ReopeningChangesNothing) {
  auto file = path("again.parvel");
  std::string first;
  {
    Connection c = open_file(file);
    first = dump(c);
  }
  {
    Connection c = open_file(file);
    EXPECT_EQ(dump(c), first);
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM labels"), 6);
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM templates"), 5);
  }
}

TEST_F(ProjectDbTest, BuiltInRowsComeBackOnlyWhenTheirTableIsEmpty) {
  auto file = path("rows.parvel");
  {
    Connection c = open_file(file);
    ASSERT_TRUE(c.execute_batch("DELETE FROM labels WHERE position < 3;"
                                "DELETE FROM statuses;"
                                "UPDATE templates SET is_builtin = 0;"
                                "DELETE FROM project_metadata;")
                    .ok());
  }
  Connection c = open_file(file);
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM labels"), 3);
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM statuses"), 5);
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM templates"), 10);
  EXPECT_EQ(*c.one<std::string>("SELECT value FROM project_metadata WHERE key='project_mode'"),
            "fiction");
  ASSERT_TRUE(c.execute_batch("UPDATE project_metadata SET value='non-fiction';"
                              "DELETE FROM labels;")
                  .ok());
  ASSERT_TRUE(migrate_schema(c).ok());
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM labels"), 6);
  EXPECT_EQ(*c.one<std::string>("SELECT value FROM project_metadata WHERE key='project_mode'"),
            "non-fiction");
}

TEST_F(ProjectDbTest, BuiltInTemplatesAreByteExact) {
  const std::string golden = read_file(std::string(PARVEL_TEST_DIR) + "/golden/templates.txt");
  // The golden file holds each template as "== name | category" and its lines.
  std::vector<std::tuple<std::string, std::string, std::string>> expected;
  std::istringstream in(golden);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      auto bar = line.find(" | ");
      expected.emplace_back(line.substr(3, bar - 3), line.substr(bar + 3), "");
    } else if (!expected.empty()) {
      auto& content = std::get<2>(expected.back());
      if (!content.empty()) content += "\r\n";
      content += line;
    }
  }
  ASSERT_EQ(expected.size(), 5u);
  Connection c = open_memory();
  auto rows = c.all_map<std::tuple<std::string, std::string, std::string>>(
      "SELECT name, category, content FROM templates ORDER BY rowid",
      [](const Row& r) -> Result<std::tuple<std::string, std::string, std::string>> {
        PARVEL_TRY(std::string a, r.text(0));
        PARVEL_TRY(std::string b, r.text(1));
        PARVEL_TRY(std::string d, r.text(2));
        return std::make_tuple(a, b, d);
      });
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, expected);
  EXPECT_EQ(std::get<2>(rows->back()), "<h2>Note</h2>\r\n<p> </p>");
}

// A file written by an early version: no later columns, research items not
// yet converted, an old statistics table, activity with pasted words.
TEST_F(ProjectDbTest, OldFileIsBroughtUpToDate) {
  auto file = path("old.parvel");
  {
    auto raw = Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw->execute_batch(R"SQL(
      CREATE TABLE documents (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL,
        content TEXT NOT NULL DEFAULT '', doc_type TEXT NOT NULL,
        position INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
      INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at)
        VALUES ('doc1', NULL, 'Chapter', '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"one two three"}]}]}',
                'chapter', 0, '2020-01-01T00:00:00+00:00', '2020-01-01T00:00:00+00:00');
      CREATE TABLE research_items (id TEXT PRIMARY KEY, parent_id TEXT NOT NULL, name TEXT NOT NULL,
        file_path TEXT NOT NULL DEFAULT '', file_type TEXT NOT NULL,
        item_type TEXT NOT NULL DEFAULT 'file', position INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL);
      INSERT INTO research_items VALUES ('r-folder', 'research-root', 'Maps', '', 'folder', 'folder', 0, '2020-02-02T00:00:00+00:00');
      INSERT INTO research_items VALUES ('r-file', 'r-folder', 'map.png', 'research/images/map.png', 'image', 'file', 1, '2020-02-03T00:00:00+00:00');
      CREATE TABLE document_stats (id TEXT PRIMARY KEY, words INTEGER);
      INSERT INTO document_stats VALUES ('doc1', 99);
      CREATE TABLE writing_activity (date TEXT PRIMARY KEY, words_written INTEGER NOT NULL DEFAULT 0,
        pasted_words_written INTEGER NOT NULL DEFAULT 0);
      INSERT INTO writing_activity VALUES ('2020-01-01', 40, 7);
      CREATE TABLE statuses (id TEXT PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0);
      INSERT INTO statuses VALUES ('st', 'Mine', 0);
    )SQL")
                    .ok());
  }
  std::string first;
  {
    Connection c = open_file(file);
    EXPECT_EQ(*c.one<int64_t>("PRAGMA user_version"), 1);
    auto research = c.all<std::string>(
        "SELECT id||'|'||parent_id||'|'||name||'|'||doc_type||'|'||position||'|'||created_at||'|'"
        "||updated_at||'|'||content||'|'||file_path||'|'||file_type||'|'||mime_type||'|'"
        "||show_heading||'|'||quote(system_role) FROM documents WHERE id LIKE 'r-%' ORDER BY id");
    EXPECT_EQ(*research,
              (std::vector<std::string>{
                  "r-file|r-folder|map.png|imported|1|2020-02-03T00:00:00+00:00|"
                  "2020-02-03T00:00:00+00:00||research/images/map.png|image||1|NULL",
                  "r-folder|research-root|Maps|folder|0|2020-02-02T00:00:00+00:00|"
                  "2020-02-02T00:00:00+00:00|||folder||1|NULL"}));
    // The research rows stay in their own table.
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM research_items"), 2);
    // Old statistics are dropped and the table re-created empty.
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM pragma_table_info('document_stats') "
                       "WHERE name='doc_id'"),
              1);
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM document_stats"), 0);
    EXPECT_EQ(*c.one<std::string>(
                  "SELECT words_written||','||pasted_words_written||','||words_carried||','"
                  "||quote(words_reckoned)||','||pasted_carried FROM writing_activity"),
              "40,7,0,NULL,7");
    // The later columns of an old documents table stand at its end.
    auto cols = c.all<std::string>("SELECT name FROM pragma_table_info('documents') ORDER BY cid");
    ASSERT_EQ(cols->size(), 28u);
    EXPECT_EQ((*cols)[8], "synopsis");
    EXPECT_EQ((*cols)[9], "label_id");
    EXPECT_EQ(cols->back(), "pov_entry_id");
    EXPECT_EQ(*c.one<std::string>("SELECT name FROM documents WHERE id='doc1'"), "Chapter");
    // Statuses from before colours read the column default; the list is kept.
    EXPECT_EQ(*c.one<std::string>("SELECT group_concat(name || color) FROM statuses"),
              "Mine#8a8578");
    first = dump(c);
  }
  {
    // A second open converts nothing more and changes nothing at all.
    Connection c = open_file(file);
    EXPECT_EQ(dump(c), first);
  }
}

TEST_F(ProjectDbTest, StatsTableWithDocIdKeepsItsRows) {
  auto file = path("stats.parvel");
  {
    Connection c = open_file(file);
    ASSERT_TRUE(c.execute("INSERT INTO document_stats (doc_id, word_count, char_count) "
                          "VALUES ('gone', 5, 6)")
                    .ok());
  }
  Connection c = open_file(file);
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM document_stats"), 1);
}

TEST_F(ProjectDbTest, CountFootnotesSettingIsKeptWithTheConnection) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  const Case cases[] = {{std::nullopt, true}, {"0", false}, {"1", true},
                        {"false", true},      {"", true},   {" 0", true}};
  int n = 0;
  for (const auto& tc : cases) {
    auto file = path("fn" + std::to_string(n++) + ".parvel");
    {
      Connection c = open_file(file);
      if (tc.value) {
        ASSERT_TRUE(c.execute("INSERT INTO project_metadata (key, value) VALUES "
                              "('count_footnotes', ?1)",
                              *tc.value)
                        .ok());
      }
    }
    Connection c = open_file(file);
    EXPECT_EQ(c.count_footnotes(), tc.on) << (tc.value ? *tc.value : "<missing>");
  }
  // Opening another project does not change the setting of an open one.
  Connection off = open_file(path("fn1.parvel"));
  Connection other = open_memory();
  EXPECT_FALSE(off.count_footnotes());
  EXPECT_TRUE(other.count_footnotes());
}

TEST_F(ProjectDbTest, RelativePathIsNeverReadAsAUri) {
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  {
    auto c = open_project_db_truncate("file:book.parvel?mode=ro");
    ASSERT_TRUE(c.ok()) << c.error();
    // Writable, so the query options were not applied.
    EXPECT_TRUE(c->execute("INSERT INTO image_names VALUES ('a.png', 'A')").ok());
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "file:book.parvel?mode=ro"));
  std::filesystem::current_path(old);
}

TEST_F(ProjectDbTest, OpenFailures) {
  // Not a database: fails and hands out nothing.
  auto junk = path("junk.parvel");
  std::ofstream(junk) << "this is not a database file, just some text that is long enough";
  auto c = open_project_db_truncate(junk);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "file is not a database");
  // A folder that does not exist.
  auto missing = open_project_db_truncate(path("no/such/folder/x.parvel"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "unable to open database file");
}

TEST_F(ProjectDbTest, CopyDatabaseTo) {
  Connection c = open_memory();
  ASSERT_TRUE(c.execute("INSERT INTO image_names VALUES ('a.png', 'A')").ok());
  // A quote in the path is bound, never spliced into the statement.
  auto target = path("it's a copy.parvel");
  ASSERT_TRUE(copy_database_to(c, target).ok());
  {
    Connection copy = open_file(target);
    EXPECT_EQ(*copy.one<std::string>("SELECT display_name FROM image_names"), "A");
    EXPECT_EQ(*copy.one<std::string>("PRAGMA journal_mode"), "truncate");
  }
  // Onto an existing non-empty file: the engine's error; the source is intact.
  auto again = copy_database_to(c, target);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM image_names"), 1);
}

TEST_F(ProjectDbTest, ForeignKeyActions) {
  Connection c = open_memory();
  ASSERT_TRUE(c.execute_batch(R"SQL(
    INSERT INTO documents (id, name, doc_type, created_at, updated_at, label_id)
      VALUES ('d', 'n', 'scene', 't', 't', (SELECT id FROM labels WHERE name='Red'));
    INSERT INTO snapshots (id, document_id, content, message, created_at) VALUES ('s', 'd', '', '', 't');
    INSERT INTO comments (id, document_id, anchor_id, created_at) VALUES ('c', 'd', 'a', 't');
    INSERT INTO document_targets VALUES ('d', 100);
    INSERT INTO timeline_events (id, title, document_id, created_at, updated_at) VALUES ('e', 'E', 'd', 't', 't');
    INSERT INTO timeline_events (id, title, parent_event_id, created_at, updated_at) VALUES ('e2', 'child', 'e', 't', 't');
    DELETE FROM labels WHERE name='Red';
  )SQL")
                  .ok());
  EXPECT_EQ(*c.one<std::string>("SELECT quote(label_id) FROM documents"), "NULL");
  ASSERT_TRUE(c.execute("DELETE FROM documents WHERE id='d'").ok());
  EXPECT_EQ(*c.count("SELECT (SELECT COUNT(*) FROM snapshots) + (SELECT COUNT(*) FROM comments)"
                     " + (SELECT COUNT(*) FROM document_targets)"),
            0);
  EXPECT_EQ(*c.one<std::string>("SELECT quote(document_id) FROM timeline_events WHERE id='e'"),
            "NULL");
  ASSERT_TRUE(c.execute("DELETE FROM timeline_events WHERE id='e'").ok());
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM timeline_events"), 0);
}

// A book may still be open as the program ends: a connection kept in a
// static, or let go by a worker thread as the program returns, closes after
// the program's other statics are gone, and its close must touch nothing of
// theirs (the sanitizer build stops the program at such a touch).
TEST_F(ProjectDbTest, ABookStillOpenAtTheEndClosesAfterTheStatics) {
  static std::optional<Connection> kept;
  kept = open_file(path("kept.parvel"));
  ASSERT_TRUE(kept->execute("INSERT INTO image_names VALUES ('x.png', 'X')").ok());
}

// While one connection holds a write transaction, a write through a second
// waits for the busy timeout and then fails.
TEST_F(ProjectDbTest, SecondWriterFailsWhenLocked) {
  auto file = path("locked.parvel");
  Connection a = open_file(file);
  Connection b = open_file(file);
  auto tx = a.transaction_immediate();
  ASSERT_TRUE(tx.ok()) << tx.error();
  auto start = std::chrono::steady_clock::now();
  auto r = b.execute("INSERT INTO image_names VALUES ('x.png', 'X')");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  tx->rollback();
  EXPECT_TRUE(b.execute("INSERT INTO image_names VALUES ('x.png', 'X')").ok());
}

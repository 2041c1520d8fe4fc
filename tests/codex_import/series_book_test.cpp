// Opening another book of the series: the checks on the chosen file, the
// private copy and its migration, and that nothing is left behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <fstream>

#include "codex_import/series_book.hpp"
#include "db/codex.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "platform/sha256.hpp"
#include "../support/temp_dir.hpp"

using namespace parvel;
using namespace parvel::codex_import;
namespace fs = std::filesystem;

namespace {

class SeriesBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path / "tmp");
    setenv("TMPDIR", (tmp_.path / "tmp").c_str(), 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }
  fs::path make_book(const std::string& name, const std::string& title = "") {
    fs::path p = tmp_.path / name;
    auto c = db::open_project_db_truncate(p);
    EXPECT_TRUE(c.ok());
    if (!title.empty()) {
      EXPECT_TRUE(db::write_project_title(*c, title).ok());
    }
    return p;
  }
  bool temp_folder_empty() const { return fs::is_empty(tmp_.path / "tmp"); }
  std::string digest(const fs::path& p) const {
    auto d = platform::sha256(test_support::slurp(p));
    std::string hex;
    platform::push_hex_bytes(d.data(), d.size(), hex);
    return hex;
  }
  test_support::TempDir tmp_;
};

}  // namespace

TEST(SeriesBookNames, ExtensionMustBeParvelInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"/b/x.parvel", true},   {"x.PARVEL", true},     {"x.PaRvEl", true},
      {"x.txt", false},        {"B.parvel.bak", false}, {".parvel", false},
      {"/b/.parvel", false},   {"x", false},           {"..", false},
      {"x.parvelx", false},    {"x.parve", false},     {"a.b/x", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(has_book_extension(path), want) << path;
}

TEST(SeriesBookNames, PathsCompareByComponents) {
  EXPECT_TRUE(same_path_components("/a/b/c.parvel", "/a//b/./c.parvel"));
  EXPECT_TRUE(same_path_components("/a/b/c.parvel", "\\a\\b\\c.parvel"));
  EXPECT_FALSE(same_path_components("/a/b/c.parvel", "/a/B/c.parvel"));
  EXPECT_FALSE(same_path_components("/a/b/c.parvel", "a/b/c.parvel"));
  EXPECT_FALSE(same_path_components("/a/b/c.parvel", "/a/x/../b/c.parvel"));
}

TEST_F(SeriesBookTest, RefusesWhatIsNotAnotherBook) {
  fs::path a = make_book("A.parvel");
  fs::create_directories(tmp_.path / "sub");
  std::ofstream(tmp_.path / "fake.PARVEL") << "just some text, not a database at all\n";
  {
    auto plain = db::Connection::open((tmp_.path / "plain.parvel").string(),
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(plain->execute_batch("CREATE TABLE notes (x)").ok());
  }
  const std::pair<std::string, std::string> cases[] = {
      {(tmp_.path / "x.txt").string(), "Choose a Parvel book (a .parvel file)."},
      {(tmp_.path / "B.parvel.bak").string(), "Choose a Parvel book (a .parvel file)."},
      {(tmp_.path / ".parvel").string(), "Choose a Parvel book (a .parvel file)."},
      {(tmp_.path / "sub" / ".." / "A.parvel").string(),
       "That is the book you have open. Choose another book in the series."},
      {(tmp_.path / "fake.PARVEL").string(), "That file isn't a Parvel book."},
      {(tmp_.path / "plain.parvel").string(), "That file isn't a Parvel book."},
      {(tmp_.path / "missing.parvel").string(),
       "Could not open that book: unable to open database file"},
  };
  for (const auto& [path, message] : cases) {
    auto r = open_series_book(path, a);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), message) << path;
  }
  // A project in memory is never "the book you have open".
  auto same = open_series_book(a.string(), std::nullopt);
  EXPECT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE(temp_folder_empty() == false);
}

TEST_F(SeriesBookTest, CopyIsPrivateMigratedAndRemoved) {
  fs::path b = make_book("Second Book.parvel", "  Book Two ");
  const std::string before = digest(b);
  {
    auto book = open_series_book(b.string(), make_book("A.parvel"));
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->name(), "  Book Two ");
    EXPECT_EQ(book->source_folder(), tmp_.path);
    ASSERT_TRUE(book->copy_path());
    const fs::path copy = *book->copy_path();
    EXPECT_TRUE(copy.filename().string().starts_with("parvel-codex-import-"));
    EXPECT_EQ(copy.filename().string().size(), std::string("parvel-codex-import-").size() + 36 + 7);
    struct stat st {};
    ASSERT_EQ(::stat(copy.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(copy.parent_path().parent_path(), tmp_.path / "tmp");
    // Reads and writes go to the copy only.
    EXPECT_TRUE(book->conn().execute_batch("DELETE FROM codex_sections").ok());
  }
  EXPECT_TRUE(temp_folder_empty());
  EXPECT_EQ(digest(b), before);
}

TEST_F(SeriesBookTest, BlankTitleNamesTheBookByItsFile) {
  for (const char* title : {"", "   "}) {
    fs::path b = make_book(std::string("Stem") + (title[0] ? "2" : "1") + ".parvel", title);
    auto book = open_series_book(b.string(), std::nullopt);
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->name(), b.stem().string());
  }
}

// A book of an older version: no codex sections, templates or entry sections,
// its character's data in flat keys. The copy is brought to the current shape.
TEST_F(SeriesBookTest, OlderBookIsMigratedOnTheCopyOnly) {
  fs::path b = tmp_.path / "Old.parvel";
  {
    // A book of the current schema stripped back to the older codex layout.
    auto c = db::open_project_db_truncate(b);
    ASSERT_TRUE(c->execute_batch(R"SQL(
      DROP TABLE codex_sections;
      DELETE FROM project_metadata WHERE key LIKE 'codex%';
      INSERT INTO codex_entries (id, entry_type, name, fields, created_at, updated_at)
        VALUES ('mara', 'character', 'Mara', '{"hair":"red","role":"Captain"}', 't', 't');
    )SQL").ok());
  }
  const std::string before = digest(b);
  {
    auto book = open_series_book(b.string(), std::nullopt);
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->name(), "Old");
    auto& c = book->conn();
    EXPECT_EQ(*c.one<std::string>("SELECT name FROM codex_sections WHERE id='character'"), "Characters");
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM codex_entry_sections WHERE entry_id='mara'"), 7);
    auto hair_id = c.one<std::string>("SELECT id FROM codex_entry_fields WHERE label='Hair'");
    ASSERT_TRUE(hair_id.ok());
    EXPECT_EQ(*c.one<std::string>("SELECT fields FROM codex_entries"),
              "{\"" + *hair_id + "\":\"red\",\"role\":\"Captain\"}");
  }
  EXPECT_EQ(digest(b), before);
  EXPECT_TRUE(temp_folder_empty());
}

TEST_F(SeriesBookTest, FailedMigrationLeavesNoCopy) {
  fs::path b = make_book("Broken.parvel");
  {
    auto c = db::open_project_db_truncate(b);
    // Documents defined elsewhere whose kind is worked out by a rule: the
    // table cannot be brought over in the program's form.
    ASSERT_TRUE(c->execute_batch(
                     "PRAGMA foreign_keys=OFF; DROP TABLE documents; "
                     "CREATE TABLE documents (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, content TEXT "
                     "NOT NULL, doc_type TEXT GENERATED ALWAYS AS ('scene') VIRTUAL, position INTEGER NOT NULL "
                     "DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                     "INSERT INTO documents (id, parent_id, name, content, position, created_at, updated_at) VALUES "
                     "('d', NULL, 'A', '', 0, 't', 't'), ('e', NULL, 'B', '', 1, 't', 't');")
                    .ok());
  }
  auto book = open_series_book(b.string(), std::nullopt);
  ASSERT_FALSE(book.ok());
  EXPECT_NE(book.error().find("In this book, \u201Cdoc_type\u201D of the table \u201Cdocuments\u201D is worked out by "
                              "a rule"),
            std::string::npos)
      << book.error();
  EXPECT_TRUE(temp_folder_empty());
}

namespace {

// A book of the series as the program makes it: a codex entry and scenes
// saved with their statistics rows, enough of them that a writer's page
// cache spills into the file in the middle of a save.
fs::path make_series_book(const fs::path& file) {
  fs::create_directories(file.parent_path());
  auto c = db::open_project_db_truncate(file);
  EXPECT_TRUE(c.ok());
  EXPECT_TRUE(c->execute_batch("INSERT INTO codex_entries (id, entry_type, name, created_at, updated_at) "
                               "VALUES ('mara', 'character', 'Mara', 't', 't');")
                  .ok());
  const std::string words(1800, 'w');
  for (int i = 0; i < 300; ++i) {
    const std::string id = "scene" + std::to_string(i);
    EXPECT_TRUE(c->execute("INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, 'scene', ?4, 't', 't')",
                           id, "Scene " + std::to_string(i), "{\"text\":\"" + words + "\"}", i)
                    .ok());
    EXPECT_TRUE(c->execute("INSERT INTO document_stats (doc_id, word_count, char_count) VALUES (?1, 1, 1800)", id).ok());
  }
  return file;
}

// Leaves beside `book` the hot journal of a writer (the sqlite3 program, a
// process of its own) killed in the middle of a save that rewrites every
// scene after its page cache spilled into the file.
void kill_a_writer_in_a_save(const fs::path& book) {
  const fs::path script = book.parent_path() / "save.sql";
  std::ofstream(script) << "PRAGMA cache_size=10;\nBEGIN IMMEDIATE;\n"
                           "UPDATE documents SET name = 'rewritten', content = content || content;\n"
                           ".system kill -9 $PPID\n";
  const std::string command = "sqlite3 '" + book.string() + "' < '" + script.string() + "' > /dev/null 2>&1";
  (void)std::system(command.c_str());
  fs::remove(script);
}

}  // namespace

// A book of the series with a journal beside it (its own writer's, killed in
// a save; or another book's, copied in with a folder) is a Parvel book: it
// is opened on the private copy, the journal set aside there and never
// beside the chosen file, whose file and journal stay byte for byte.
TEST_F(SeriesBookTest, ABookWithAJournalBesideItIsReadOnItsCopy) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "its own writer's journal" : "another book's journal");
    const fs::path b = make_series_book(tmp_.path / (own ? "Own" : "Other") / "Second.parvel");
    const fs::path journal = b.string() + "-journal";
    if (own) {
      kill_a_writer_in_a_save(b);
    } else {
      const fs::path other = make_series_book(tmp_.path / "Elsewhere" / "Third.parvel");
      kill_a_writer_in_a_save(other);
      fs::copy_file(other.string() + "-journal", journal, fs::copy_options::overwrite_existing);
    }
    ASSERT_GT(fs::file_size(journal), 512u) << "a hot journal beside the book";
    const std::string book_bytes = test_support::slurp(b);
    const std::string journal_bytes = test_support::slurp(journal);
    {
      auto book = open_series_book(b.string(), std::nullopt);
      if (!book.ok()) {
        EXPECT_NE(book.error(), std::string(kNotABookMessage));
        // A book torn by its writer may not read; the other book's journal
        // leaves this one whole.
        EXPECT_TRUE(own) << book.error();
      } else {
        // The journal lies set aside in the private folder, and nothing
        // there was made by handing it to the engine.
        ASSERT_TRUE(book->copy_path());
        for (const auto& e : fs::directory_iterator(book->copy_path()->parent_path()))
          EXPECT_EQ(e.path().filename().string().find("set-aside log"), std::string::npos) << e.path();
        EXPECT_EQ(*book->conn().one<std::string>("SELECT name FROM codex_entries WHERE id = 'mara'"), "Mara");
        EXPECT_EQ(*book->conn().one<std::string>("PRAGMA integrity_check"), "ok");
        if (!own)
          EXPECT_EQ(*book->conn().count("SELECT COUNT(*) FROM documents WHERE name LIKE 'Scene %'"), 300);
      }
    }
    EXPECT_EQ(test_support::slurp(b), book_bytes);
    EXPECT_EQ(test_support::slurp(journal), journal_bytes);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(b.parent_path())) beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"Second.parvel", "Second.parvel-journal"}));
    EXPECT_TRUE(temp_folder_empty());
  }
}

// Deep recovery on real damaged files built from an intact project: what comes
// back is checked against the rows of the original's intact pages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>

#include "backup/zip.hpp"
#include "damage.hpp"
#include "db/project_db.hpp"
#include "platform/file_io.hpp"
#include "recovery/deep_recovery.hpp"
#include "../support/temp_dir.hpp"

using namespace parvel;
using namespace parvel::recovery;
namespace fs = std::filesystem;

namespace {

// Repeats the word with a space until the text has at least `bytes` bytes: "snap" with 9000 gives
// 1800 repeats of five bytes. The size matters to the tests that cut overflow chains: a chain of a
// single page already ends in pointer 0, so only a text spread over several such pages is harmed.
std::string big_text(const std::string& word, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += word + " ";
  return s;
}

// The text is pasted into the JSON without escaping, so callers must pass words free of quotes and
// backslashes.
std::string doc_json(const std::string& text) {
  return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]}]})";
}

// Returns void because gtest's ASSERT macros need that; a failed insert ends this helper only, and
// the calling test goes on with the failure recorded.
void insert_doc(db::Connection& c, const std::string& id, const std::optional<std::string>& parent,
                const std::string& name, const std::string& content, int position,
                const std::string& type = "scene") {
  ASSERT_TRUE(c.execute("INSERT INTO documents (id, parent_id, name, content, position, doc_type, created_at, "
                        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '2025-01-01T00:00:00+00:00', "
                        "'2025-01-01T00:00:00+00:00')",
                        id, parent, name, content, position, type)
                  .ok())
      << c.last_error();
}

// Gives each test its own folder with the book, its backups and its temporary files apart from
// each other. `file_` is only a path after SetUp: a test creates the file through project() or by
// opening it itself, closes it, damages it and then calls recover().
class DeepRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path / "tmp");
    // Temporary files are sent into the test's own folder, where the first test can check that
    // none are left behind.
    setenv("TMPDIR", (tmp_.path / "tmp").c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp_.path / "data").c_str(), 1);
    fs::create_directories(tmp_.path / "Book");
    fs::create_directories(tmp_.path / "backups");
    file_ = tmp_.path / "Book" / "Book.parvel";
  }
  // A later test in the same process must not inherit a TMPDIR that names this test's folder.
  void TearDown() override { unsetenv("TMPDIR"); }

  // The caller owns the connection and keeps it in a block of its own, so that it is closed before
  // the file is damaged or recovered. The check is an EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  db::Connection project() {
    auto c = db::open_project_db_truncate(file_);
    EXPECT_TRUE(c.ok());
    return std::move(*c);
  }
  // A backup archive holding a project file with one document.
  void archive(const std::string& name, const std::string& entry, const std::string& id, const std::string& text,
               fs::file_time_type when) {
    const fs::path db_file = tmp_.path / ("src-" + name + ".parvel");
    {
      auto c = db::open_project_db_truncate(db_file);
      insert_doc(*c, id, std::nullopt, "x", doc_json(text), 0);
    }
    // Read only after the block above has closed the connection, so that the archive gets the
    // finished file.
    auto bytes = platform::read_file(db_file);
    auto zw = zip::Writer::create(tmp_.path / "backups" / name);
    ASSERT_TRUE(zw->add_stored(entry, *bytes, zip::dos_time_now_utc()).ok());
    ASSERT_TRUE(zw->finish().ok());
    // Set after finish(), since writing the archive would give it the current time again.
    fs::last_write_time(tmp_.path / "backups" / name, when);
  }
  Result<DeepRecoveryResult> recover() { return deep_recover_database(file_, tmp_.path / "backups", "Book"); }
  // The table name is pasted into the statement, so pass plain names only. The sorting lets a
  // result be compared with a literal list.
  std::vector<std::string> ids(db::Connection& c, const std::string& table) {
    return *c.all<std::string>("SELECT id FROM " + table + " ORDER BY id");
  }

  test_support::TempDir tmp_;
  fs::path file_;
};

}  // namespace

// Three scenes lose the end of their text, and each has a different best source: "snap" has a
// snapshot, "back" is found in one archive only, and "gone" is in neither. The chapter and "s0"
// are short enough to have no overflow pages, so they must come through unreported.
TEST_F(DeepRecovery, ScenesWithCutChainsComeFromSnapshotBackupOrPlaceholder) {
  {
    db::Connection c = project();
    insert_doc(c, "ch1", std::nullopt, "Chapter One", doc_json("intro"), 0, "chapter");
    insert_doc(c, "s0", "ch1", "Intact Scene", doc_json("short"), 0, "scene");
    insert_doc(c, "snap", "ch1", "Snap Scene", doc_json(big_text("snap", 9000)), 1, "scene");
    insert_doc(c, "back", "ch1", "Back Scene", doc_json(big_text("back", 9000)), 2, "scene");
    insert_doc(c, "gone", "ch1", "Gone Scene", doc_json(big_text("gone", 9000)), 3, "scene");
    ASSERT_TRUE(c.execute_batch(
                     "INSERT INTO snapshots (id, document_id, content, message, created_at) VALUES "
                     "('sn1', 'snap', 'snapshot text', 'm', '2025-06-01T08:00:00+00:00');"
                     "CREATE VIEW v AS SELECT id FROM documents;"
                     "CREATE TRIGGER tr AFTER INSERT ON snapshots BEGIN SELECT 1; END;"
                     "CREATE TABLE \"a-b\" (x); INSERT INTO \"a-b\" VALUES (1);")
                    .ok());
  }
  // The ages agree with the dates in the archive names. The search has to go past the newer
  // archive, which lacks "back", to the older one, and must not take the "back" of another book
  // although that archive is the newest.
  const auto now = fs::file_time_type::clock::now();
  archive("Book_2025-01-01_10-00-00.zip", "Book.parvel", "back", "from the older backup", now - std::chrono::hours(48));
  archive("Book_2025-02-01_10-00-00.zip", "Book.parvel", "other", "newer lacks it", now - std::chrono::hours(24));
  archive("Other_2025-03-01_10-00-00.zip", "Other.parvel", "back", "another book", now);
  test_damage::cut_overflow_chains(file_, "documents");
  // Taken after the damage and compared after the run: recovery reads the damaged file but must
  // not write to it.
  const std::string damaged_bytes = *platform::read_file(file_);

  auto r = recover();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*platform::read_file(file_), damaged_bytes);
  ASSERT_EQ(r->recovered_docs.size(), 3u);
  EXPECT_EQ(json::to_compact(r->recovered_docs[0]),
            R"({"id":"snap","name":"Snap Scene","source":{"kind":"Snapshot","detail":"2025-06-01T08:00:00+00:00"}})");
  EXPECT_EQ(json::to_compact(r->recovered_docs[1]),
            R"({"id":"back","name":"Back Scene","source":{"kind":"Backup","detail":"Book_2025-01-01_10-00-00"}})");
  // The unrecoverable source is written with no "detail" key at all, unlike the two kinds above.
  EXPECT_EQ(json::to_compact(r->recovered_docs[2]), R"({"id":"gone","name":"Gone Scene","source":{"kind":"Unrecoverable"}})");

  auto fixed = db::Connection::open(r->repaired_path.string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(*db::run_integrity_check(*fixed), "ok");
  // In SQL, joining with NULL gives NULL, so this row comes out as text only if each of the six
  // columns has a value; a missing recovery note would spoil the whole string.
  auto row = [&](const std::string& id) {
    return *fixed->one<std::string>(
        "SELECT parent_id || '|' || name || '|' || doc_type || '|' || linked_entry_ids || '|' || content || '|' || "
        "recovery_note FROM documents WHERE id=?1",
        id);
  };
  // The snapshot's content is stored as it was, here plain text and not a JSON document. Parent,
  // name and type still come from the damaged row, since those columns were not in the lost part.
  EXPECT_EQ(row("snap"), "ch1|Snap Scene|scene|[]|snapshot text|" + recovery_note(shared::RecoverySource::snapshot("2025-06-01T08:00:00+00:00")));
  EXPECT_EQ(row("back"), "ch1|Back Scene|scene|[]|" + doc_json("from the older backup") + "|" +
                             recovery_note(shared::RecoverySource::backup("Book_2025-01-01_10-00-00")));
  EXPECT_EQ(row("gone"), "ch1|Gone Scene|scene|[]|" + placeholder_content() + "|" +
                             recovery_note(shared::RecoverySource::unrecoverable()));
  EXPECT_NE(placeholder_content().find("not affected. you can rewrite it here, "), std::string::npos);
  EXPECT_EQ(ids(*fixed, "documents"), (std::vector<std::string>{"back", "ch1", "gone", "s0", "snap"}));
  EXPECT_EQ(*fixed->count("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('view','trigger')"), 0);
  // The query succeeds only if the table was made again; the row inserted above is expected not to
  // come across.
  EXPECT_EQ(*fixed->count("SELECT COUNT(*) FROM \"a-b\""), 0);
  EXPECT_EQ(*fixed->count("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_doc_parent'"), 1);
  // The repaired file was opened above while this folder is empty, so it is kept outside TMPDIR
  // and the caller can still use it after recover() returns.
  EXPECT_TRUE(fs::is_empty(tmp_.path / "tmp"));
}

TEST_F(DeepRecovery, HeaderOverwrittenFailsAndChangesNothing) {
  { db::Connection c = project(); insert_doc(c, "a", std::nullopt, "A", "{}", 0); }
  // An SQLite file begins with a fixed 16-byte signature. With it overwritten SQLite refuses the
  // file before reading a page, and its own message is the error expected below.
  test_damage::patch(file_, 0, std::string(16, 'x'));
  const std::string before = *platform::read_file(file_);
  auto r = recover();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "file is not a database");
  EXPECT_EQ(*platform::read_file(file_), before);
}

// The table's own pages stay intact here; only its indexes are broken. A read that went through an
// index would find few rows or none, so all 600 come back only if the rows are reached through the
// table itself.
TEST_F(DeepRecovery, ZeroedIndexPageDoesNotEmptyTheTable) {
  std::set<std::string> all;
  {
    db::Connection c = project();
    ASSERT_TRUE(c.execute_batch("BEGIN").ok());
    for (int i = 0; i < 600; ++i) {
      // The ids run from d1000 to d1599, all of one width. The parents p0 to p6 are not documents,
      // so rows must also be kept when their parent does not exist.
      std::string id = "d" + std::to_string(1000 + i);
      insert_doc(c, id, "p" + std::to_string(i % 7), "Doc " + std::to_string(i), doc_json("text"), i);
      all.insert(id);
    }
    ASSERT_TRUE(c.execute_batch("COMMIT").ok());
  }
  int64_t size = 0;
  std::vector<int64_t> index_pages;
  {
    auto c = db::Connection::open(file_.string(), SQLITE_OPEN_READONLY);
    size = test_damage::page_size(*c);
    // The second name is the index SQLite makes by itself for the primary key. Zeroing leaves
    // alone keeps the upper index pages intact, still pointing at pages that no longer hold
    // anything.
    index_pages = test_damage::pages(*c, "name IN ('idx_doc_parent','sqlite_autoindex_documents_1') AND pagetype='leaf'");
  }
  // With more than two leaves, at least one of the two indexes is a real tree and not a single
  // root page.
  ASSERT_GT(index_pages.size(), 2u);
  for (int64_t p : index_pages) test_damage::zero_page(file_, p, size);
  auto r = recover();
  ASSERT_TRUE(r.ok()) << r.error();
  auto fixed = db::Connection::open(r->repaired_path.string(), SQLITE_OPEN_READONLY);
  auto got = ids(*fixed, "documents");
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), all);
  // No text was damaged, so no document may be reported as rebuilt.
  EXPECT_TRUE(r->recovered_docs.empty());
}

TEST_F(DeepRecovery, TruncatedFileKeepsWhatTheRemainingPagesReach) {
  int64_t size = 0, cut_page = 0;
  {
    db::Connection c = project();
    ASSERT_TRUE(c.execute_batch("BEGIN").ok());
    for (int i = 0; i < 400; ++i)
      insert_doc(c, "d" + std::to_string(1000 + i), "root", "Doc " + std::to_string(i), doc_json(big_text("w", 300)), i);
    ASSERT_TRUE(c.execute_batch("COMMIT").ok());
    size = test_damage::page_size(c);
    const int64_t count = *c.one<int64_t>("PRAGMA page_count");
    // Integer arithmetic: 200 pages would give 120. Pages are numbered from 1, so pages 1 to
    // cut_page stay in the file.
    cut_page = count * 6 / 10;
  }
  // The rows whose leaf page lies before the cut.
  std::set<std::string> surviving;
  {
    auto c = db::Connection::open(file_.string(), SQLITE_OPEN_READONLY);
    // Leaf cells lie in rowid order along the tree's paths.
    auto by_rowid = *c->all<std::string>("SELECT id FROM documents ORDER BY rowid");
    // Pairs rows with pages by counting: each leaf cell is one row, so if the first two leaves
    // have 10 and 12 cells they hold by_rowid[0..9] and by_rowid[10..21]. dbstat writes path parts
    // as hex numbers of fixed width, which makes text order the order of the tree. This has to run
    // before the cut, while the whole file can be read.
    auto cells = c->all_map<std::pair<int64_t, int64_t>>(
        "SELECT pageno, ncell FROM dbstat WHERE name='documents' AND pagetype='leaf' ORDER BY path",
        [](const db::Row& r) -> Result<std::pair<int64_t, int64_t>> {
          return std::make_pair(*r.i64(0), *r.i64(1));
        });
    size_t at = 0;
    for (const auto& [page, n] : *cells)
      for (int64_t k = 0; k < n && at < by_rowid.size(); ++k, ++at)
        if (page <= cut_page) surviving.insert(by_rowid[at]);
    // The cells must add up to exactly the number of rows, or the pairing above would be shifted
    // and `surviving` would name the wrong documents.
    ASSERT_EQ(at, by_rowid.size());
    // The empty project's own tables fill the first seventy-odd pages, so only
    // the first few leaves of the documents lie before the cut.
    ASSERT_GT(surviving.size(), 20u);
  }
  std::filesystem::resize_file(file_, static_cast<uintmax_t>(cut_page * size));
  auto r = recover();
  ASSERT_TRUE(r.ok()) << r.error();
  auto fixed = db::Connection::open(r->repaired_path.string(), SQLITE_OPEN_READONLY);
  EXPECT_EQ(*db::run_integrity_check(*fixed), "ok");
  auto got = ids(*fixed, "documents");
  size_t kept = 0;
  for (const auto& id : got) kept += surviving.count(id);
  // At least nine tenths of the reachable rows, without fractions: of 25 survivors, 23 are needed,
  // as 230 is at least 225 and 220 is not. Only ids in `surviving` are counted, so extra rows
  // cannot make up for lost ones.
  EXPECT_GE(kept * 10, surviving.size() * 9) << kept << " of " << surviving.size();
  // The inserted documents are all named "Doc" and a number, so a row with this name would be one
  // whose name could not be read.
  EXPECT_EQ(*fixed->count("SELECT COUNT(*) FROM documents WHERE name='Recovered Document'"), 0);
}

TEST(DocumentRecovery, MissingColumnsTakeTheirDefaults) {
  // Wraps the column in an optional because default_column_value also takes "no such column",
  // which is the first case below.
  auto info = [](std::string type, bool notnull, std::optional<std::string> dflt) {
    return std::optional<TableColumnInfo>(TableColumnInfo{"c", std::move(type), notnull, std::move(dflt)});
  };
  using T = db::SqlValue::Type;
  struct Case {
    std::optional<TableColumnInfo> col;
    T type;
    std::string text;
    int64_t i;
    double r;
  };
  // A declared default wins: blanks and outer quotes around it are dropped, numbers are parsed
  // ("+2e3" gives 2000), and CURRENT_TIMESTAMP is taken as a word, not evaluated. An empty default
  // is empty text, not NULL. With no default, a nullable column gives NULL and a NOT NULL one
  // gives zero or empty text by its type, in whatever case the type is spelt.
  const Case cases[] = {
      {std::nullopt, T::Null, "", 0, 0},
      {info("TEXT", true, " '[]' "), T::Text, "[]", 0, 0},
      {info("TEXT", true, "'it''s'"), T::Text, "it''s", 0, 0},
      {info("INTEGER", true, "1"), T::Integer, "", 1, 0},
      {info("INTEGER", true, "-7"), T::Integer, "", -7, 0},
      {info("REAL", true, "1.5"), T::Real, "", 0, 1.5},
      {info("REAL", true, "+2e3"), T::Real, "", 0, 2000},
      {info("TEXT", false, "CURRENT_TIMESTAMP"), T::Text, "CURRENT_TIMESTAMP", 0, 0},
      {info("TEXT", false, ""), T::Text, "", 0, 0},
      {info("INTEGER", false, std::nullopt), T::Null, "", 0, 0},
      {info("INTEGER", true, std::nullopt), T::Integer, "", 0, 0},
      {info("bigint", true, std::nullopt), T::Integer, "", 0, 0},
      {info("Double precision", true, std::nullopt), T::Real, "", 0, 0},
      {info("TEXT", true, std::nullopt), T::Text, "", 0, 0},
  };
  for (const auto& c : cases) {
    db::SqlValue v = default_column_value(c.col);
    // The first case has no column, so the optional is tested before it is read.
    SCOPED_TRACE(c.col ? c.col->decl_type + " " + c.col->default_value.value_or("-") : "none");
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.i, c.i);
    EXPECT_EQ(v.r, c.r);
  }
}

TEST(DocumentRecovery, InsertRowQuotesItsIdentifiers) {
  auto c = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(c->execute_batch("CREATE TABLE \"t\"\"x\" (\"a\"\"b\", c)").ok());
  db::SqlValue one;
  one.type = db::SqlValue::Type::Integer;
  one.i = 1;
  // The names go in raw, as t"x and a"b; insert_row has to quote them and double the inner quote.
  // The default-made SqlValue stands for NULL, which the WHERE below relies on.
  auto r = insert_row(*c, "t\"x", {"a\"b", "c"}, {one, db::SqlValue{}});
  ASSERT_TRUE(r.ok()) << r.error();
  // There is no COUNT in this statement: the 1 is the value stored in the column a"b.
  EXPECT_EQ(*c->count("SELECT \"a\"\"b\" FROM \"t\"\"x\" WHERE c IS NULL"), 1);
  EXPECT_TRUE(read_table_info(*c, "t\"x")->empty());
}

TEST_F(DeepRecovery, CopiedRowsKeepEveryValueAsStored) {
  // Shows storage class and exact bytes, so (1, 'text') reads "integer:31|text:74657874".
  // hex(NULL) is an empty string, so a NULL shows as "null:" and does not wipe out the row's line.
  auto rows = [](db::Connection& c) {
    return *c.all<std::string>(
        "SELECT typeof(a) || ':' || hex(a) || '|' || typeof(b) || ':' || hex(b) FROM kinds "
        "ORDER BY rowid");
  };
  std::vector<std::string> expected;
  {
    db::Connection c = project();
    // The damaged document lies between two intact ones, so a value carried over from one row to
    // the next would show in "after".
    insert_doc(c, "before", std::nullopt, "Before", doc_json("kept"), 0);
    insert_doc(c, "lost", std::nullopt, "Lost", doc_json(big_text("lost", 9000)), 1);
    insert_doc(c, "after", std::nullopt, "After", doc_json("kept too"), 2);
    // Rows whose NULLs follow other values and values that follow NULLs, an
    // empty text and an empty blob, text with a zero byte and beyond ASCII,
    // and one text that is not UTF-8 (that row does not read). The copies take
    // new rowids in the same order.
    ASSERT_TRUE(c.execute_batch("CREATE TABLE kinds (a, b);"
                                "INSERT INTO kinds VALUES (1, 'text'), (2.5, x''), (NULL, x'00ff'), ('', NULL),"
                                " ('na\xC3\xAFve \xE2\x9C\x93', 'a' || char(0) || 'b'), (NULL, NULL),"
                                " (CAST(x'ff41' AS TEXT), 1), (-7, 9223372036854775807), (1e300, '');")
                    .ok());
    expected = rows(c);
    // Drops the seventh row, the one whose text is not UTF-8; the others must come back in their
    // old order.
    expected.erase(expected.begin() + 6);
  }
  test_damage::cut_overflow_chains(file_, "documents");
  auto r = recover();
  ASSERT_TRUE(r.ok()) << r.error();
  auto fixed = db::Connection::open(r->repaired_path.string(), SQLITE_OPEN_READONLY);
  EXPECT_EQ(rows(*fixed), expected);
  ASSERT_EQ(r->recovered_docs.size(), 1u);
  EXPECT_EQ(r->recovered_docs[0].id, "lost");
  // The rows copied around the rebuilt one keep their own values.
  EXPECT_EQ(*fixed->count("SELECT COUNT(*) FROM documents WHERE id IN ('before','after') AND recovery_note IS NULL"), 2);
  EXPECT_EQ(*fixed->one<std::string>("SELECT content FROM documents WHERE id='after'"), doc_json("kept too"));
}

TEST_F(DeepRecovery, TextsOfAUtf16FileAreCopiedAsUtf8) {
  {
    // Opened directly and not through project(), because SQLite accepts a change of encoding only
    // before the database has any content.
    auto c = db::Connection::open(file_.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c->execute_batch("PRAGMA encoding='UTF-16le'; CREATE TABLE t (a, b);"
                                 "INSERT INTO t VALUES ('na\xC3\xAFve \xE2\x9C\x93', ''), ('plain', NULL);")
                    .ok());
  }
  auto r = recover();
  ASSERT_TRUE(r.ok()) << r.error();
  auto fixed = db::Connection::open(r->repaired_path.string(), SQLITE_OPEN_READONLY);
  EXPECT_EQ(*fixed->one<std::string>("PRAGMA encoding"), "UTF-8");
  // quote() tells the empty text from NULL, and keeps the NULL from turning the whole joined line
  // into NULL.
  EXPECT_EQ(*fixed->all<std::string>("SELECT a || '|' || quote(b) FROM t ORDER BY rowid"),
            (std::vector<std::string>{"na\xC3\xAFve \xE2\x9C\x93|''", "plain|NULL"}));
}

TEST_F(DeepRecovery, LeftoverJournalEndsTheRunAndChangesNothing) {
  {
    db::Connection c = project();
    ASSERT_TRUE(c.execute_batch("BEGIN").ok());
    for (int i = 0; i < 300; ++i)
      insert_doc(c, "d" + std::to_string(i), std::nullopt, "Doc", doc_json(big_text("w", 300)), i);
    ASSERT_TRUE(c.execute_batch("COMMIT").ok());
  }
  // A writer stopped mid-transaction: changed pages already in the file, their
  // old contents in the journal beside it.
  const fs::path crashed = tmp_.path / "crashed";
  fs::create_directories(crashed);
  {
    auto c = db::Connection::open(file_.string(), SQLITE_OPEN_READWRITE);
    // A cache of one page forces changed pages into the file before any commit, and DELETE mode
    // keeps their old contents in a journal file beside it.
    ASSERT_TRUE(c->execute_batch("PRAGMA journal_mode=DELETE; PRAGMA cache_size=1; BEGIN;"
                                 "UPDATE documents SET content = 'changed' || content;")
                    .ok());
    fs::path journal = file_;
    journal += "-journal";
    ASSERT_TRUE(fs::exists(journal));
    // Copied in mid-transaction. Nobody holds a lock on the copies, so whoever opens them next
    // finds a journal that still has to be rolled back, as after a crash.
    fs::copy_file(file_, crashed / "Book.parvel");
    fs::copy_file(journal, crashed / "Book.parvel-journal");
    // Only the original is restored; the test goes on with the copies.
    ASSERT_TRUE(c->execute_batch("ROLLBACK").ok());
  }
  const std::string file_bytes = *platform::read_file(crashed / "Book.parvel");
  const std::string journal_bytes = *platform::read_file(crashed / "Book.parvel-journal");
  auto r = deep_recover_database(crashed / "Book.parvel", tmp_.path / "backups", "Book");
  ASSERT_FALSE(r.ok());
  // The journal can only be rolled back by a connection that may write.
  EXPECT_EQ(r.error(), "attempt to write a readonly database");
  EXPECT_EQ(*platform::read_file(crashed / "Book.parvel"), file_bytes);
  EXPECT_EQ(*platform::read_file(crashed / "Book.parvel-journal"), journal_bytes);
}

// A file cut short, mid-page: no row is made of the bytes past the cut. Every
// document kept holds its own text; a document that cannot be read whole is
// rebuilt and reported, and other rows that cannot are left out and counted.
TEST_F(DeepRecovery, ACutFileGivesNoRowMadeOfMissingBytes) {
  std::map<std::string, std::string> originals;
  int64_t size = 0, count = 0;
  {
    db::Connection c = project();
    ASSERT_TRUE(c.execute_batch("BEGIN").ok());
    for (int i = 0; i < 80; ++i) {
      const std::string id = "d" + std::to_string(1000 + i);
      // Lengths grow from about 2500 to 5400 bytes, so rows end at many different places within
      // their pages and chains.
      originals[id] = doc_json(big_text("w" + std::to_string(i), 2500 + 37 * i));
      insert_doc(c, id, "root", "Doc " + std::to_string(i), originals[id], i);
      // Written in turn with the documents, so that pages of both tables lie on both sides of the
      // cut. The snapshot's text differs from its document's, so a document rebuilt from it will
      // not equal its original.
      ASSERT_TRUE(c.execute("INSERT INTO snapshots (id, document_id, content, message, created_at) VALUES "
                            "(?1, ?2, ?3, 'm', '2025-06-01T08:00:00+00:00')",
                            "s" + id, id, big_text("s", 1500 + 11 * i))
                      .ok());
    }
    ASSERT_TRUE(c.execute_batch("COMMIT").ok());
    size = test_damage::page_size(c);
    count = *c.one<int64_t>("PRAGMA page_count");
  }
  // Keeps seven tenths of the pages and half of the next one: with 200 pages of 4096 bytes that is
  // 140 * 4096 + 2048 = 575488 bytes.
  std::filesystem::resize_file(file_, static_cast<uintmax_t>((count * 7 / 10) * size + size / 2));
  auto r = recover();
  ASSERT_TRUE(r.ok()) << r.error();
  auto fixed = db::Connection::open(r->repaired_path.string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(fixed.ok());
  for (const char* table_column :
       {"documents:content", "documents:doc_type", "documents:created_at", "documents:name", "snapshots:content",
        "snapshots:created_at"}) {
    const std::string tc = table_column;
    const std::string table = tc.substr(0, tc.find(':')), column = tc.substr(tc.find(':') + 1);
    // None of the inserted texts has a zero byte, so one found here would come from missing page
    // content. The cast makes instr compare bytes, where text functions may stop at a zero.
    EXPECT_EQ(*fixed->count("SELECT COUNT(*) FROM " + table + " WHERE instr(CAST(" + column + " AS BLOB), x'00') > 0"),
              0)
        << table_column;
  }
  std::set<std::string> rebuilt;
  for (const auto& d : r->recovered_docs) rebuilt.insert(d.id);
  int kept = 0;
  for (const auto& [id, content] : originals) {
    // Rebuilt documents hold a snapshot's text or a placeholder and would fail the comparison;
    // they are reported instead.
    if (rebuilt.count(id)) continue;
    auto stored = fixed->one<std::string>("SELECT content FROM documents WHERE id=?1", id);
    // A document may be missing from the result, but one that is there must have its full text.
    if (!stored.ok()) continue;
    ++kept;
    EXPECT_EQ(*stored, content) << id;
  }
  // Without this the loop could pass by skipping every document.
  EXPECT_GT(kept, 0);
  EXPECT_FALSE(rebuilt.empty() && r->unreadable_rows == 0) << "the cut cost nothing?";
  EXPECT_LT(*fixed->count("SELECT COUNT(*) FROM snapshots"), 80);
}

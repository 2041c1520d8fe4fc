// repair_and_open_project and get_recent_books through parvel-invoke.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include "../main/bodies_invoke.hpp"
#include "backup/zip.hpp"
#include "damage.hpp"
#include "db/project_db.hpp"
#include "platform/file_io.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

std::string repair_invoke_big_text(const std::string& word, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += word + " ";
  return s;
}

// Runs the program's commands on a book that the program itself created. Between runs the tests
// change or inspect the file through conn(), with each connection closed before the program
// starts, so that neither side meets the other's locks or logs.
class RepairInvoke : public InvokeFixture {
 protected:
  void SetUp() override {
    InvokeFixture::SetUp();
    fs::create_directories(dir_ / "settings");
    fs::create_directories(dir_ / "backups");
    fs::create_directories(dir_ / "tmp");
    // The program inherits this, so whatever it leaves in its temporary folder can be found by the
    // test.
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    // A settings file needs its four required keys, or it is set aside for the defaults.
    std::ofstream(dir_ / "settings" / "config.json")
        << "{\"theme\":\"light\",\"editor_font\":\"serif\",\"drag_threshold\":4,\"autosave_interval_ms\":2000,"
        << "\"backup_dir\":" << q(dir_ / "backups") << "}";
    // The new book has the program's own schema, draft folder and labels, which the tests below
    // look up and do not insert.
    auto out = replies(run(cmd("create_project", "{\"name\":\"Book\",\"parentDir\":" + q(dir_) + "}")));
    ASSERT_EQ(out.size(), 1u);
    file_ = dir_ / "Book" / "Book.parvel";
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    InvokeFixture::TearDown();
  }
  // Opened without the CREATE flag: if the book is gone this fails, and no empty file is made in
  // its place.
  db::Connection conn() {
    auto c = db::Connection::open(file_.string(), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(c.ok());
    return std::move(*c);
  }
  // The bytes of the pre-repair archive's entry for the file named `name`.
  std::string pre_repair_entry(const std::string& name) {
    // Compares the bare file name, so the folder inside the archive does not matter. When no
    // archive has the entry, the result is a text that equals no real file, and the comparison in
    // the test fails with a readable message.
    for (const auto& e : fs::directory_iterator(dir_ / "backups")) {
      if (e.path().filename().string().find("_pre-repair_") == std::string::npos) continue;
      auto zr = zip::Reader::open(e.path());
      for (const auto& entry : zr->entries())
        if (fs::path(entry.name).filename() == name) return *zr->read(entry.name);
    }
    return "(none)";
  }
  fs::path file_;
};

}  // namespace

// The same three sources as in the direct recovery test, but through the commands: the damage must
// be seen on opening, the broken file archived, the book replaced and the temporary files removed.
TEST_F(RepairInvoke, RebuildsScenesFromSnapshotBackupOrPlaceholder) {
  {
    db::Connection c = conn();
    std::string draft = *c.one<std::string>("SELECT id FROM documents WHERE system_role='draft'");
    ASSERT_TRUE(c.execute("INSERT INTO documents (id, parent_id, name, content, position, doc_type, created_at, "
                          "updated_at) VALUES ('ch', ?1, 'Chapter One', '{}', 5, 'chapter', 't', 't')",
                          draft)
                    .ok());
    int pos = 0;
    // The scene's name is made from its id: the first letter is raised and " Scene" added, so
    // "snap" becomes "Snap Scene". "intact" alone gets a short text that needs no overflow page.
    for (const char* id : {"intact", "snap", "back", "gone"}) {
      std::string text = std::string(id) == "intact" ? "short" : repair_invoke_big_text(id, 9000);
      ASSERT_TRUE(c.execute("INSERT INTO documents (id, parent_id, name, content, position, doc_type, "
                            "created_at, updated_at) VALUES (?1, 'ch', ?2, ?3, ?4, 'scene', 't', 't')",
                            id, std::string(id) == "intact" ? "Intact" : std::string(1, char(toupper(id[0]))) + (id + 1) + " Scene",
                            text, pos++)
                      .ok());
    }
    ASSERT_TRUE(c.execute_batch("INSERT INTO snapshots (id, document_id, content, message, created_at) VALUES "
                                "('s1', 'snap', 'snap text', 'm', '2025-06-01T08:00:00+00:00')")
                    .ok());
  }
  // Two archives: the older holds Back Scene, the newer does not.
  const fs::path src = dir_ / "src.parvel";
  {
    auto c = db::open_project_db_truncate(src);
    ASSERT_TRUE(c->execute_batch("INSERT INTO documents (id, name, content, position, doc_type, created_at, "
                                 "updated_at) VALUES ('back', 'Back Scene', 'backup text', 0, 'scene', 't', 't')")
                    .ok());
  }
  auto now = fs::file_time_type::clock::now();
  // The newer entry is not a database at all, so the search has to get past an archive it cannot
  // read to reach the older one.
  for (auto [name, hours, with] : {std::tuple{"Book_2025-01-01_10-00-00.zip", 48, true},
                                   std::tuple{"Book_2025-02-01_10-00-00.zip", 24, false}}) {
    auto zw = zip::Writer::create(dir_ / "backups" / name);
    ASSERT_TRUE(zw->add_stored("Book.parvel", with ? *platform::read_file(src) : std::string("junk"),
                               zip::dos_time_now_utc())
                    .ok());
    ASSERT_TRUE(zw->finish().ok());
    fs::last_write_time(dir_ / "backups" / name, now - std::chrono::hours(hours));
  }
  test_damage::cut_overflow_chains(file_, "documents");
  const std::string damaged = *platform::read_file(file_);

  // Both commands go to one run, and the replies come in the order of the commands: first the open
  // that reports the damage, then the repair.
  auto out = replies(run(cmd("open_project", "{\"path\":" + q(file_) + "}") +
                         cmd("repair_and_open_project", "{\"path\":" + q(file_) + "}")));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NE(out[0].find("\"status\":\"wal_recoverable\""), std::string::npos) << out[0];
  EXPECT_NE(out[1].find("\"status\":\"ok\""), std::string::npos) << out[1];
  EXPECT_NE(out[1].find(
                R"("recoveredDocs":[{"id":"snap","name":"Snap Scene","source":{"kind":"Snapshot","detail":"2025-06-01T08:00:00+00:00"}},)"
                R"({"id":"back","name":"Back Scene","source":{"kind":"Backup","detail":"Book_2025-01-01_10-00-00"}},)"
                R"({"id":"gone","name":"Gone Scene","source":{"kind":"Unrecoverable"}}])"),
            std::string::npos)
      << out[1];
  // The archived file has the damaged bytes, so it was saved before the rebuilt book took its
  // place.
  EXPECT_EQ(pre_repair_entry("Book.parvel"), damaged);
  EXPECT_FALSE(fs::exists(dir_ / "Book" / "Book.repaired.parvel"));
  db::Connection c = conn();
  EXPECT_EQ(*c.one<std::string>("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(*c.one<std::string>("SELECT content FROM documents WHERE id='back'"), "backup text");
  // Joined without a separator: parent "ch" and type "scene". The placeholder replaces the text
  // only, and the scene keeps its place in the chapter.
  EXPECT_EQ(*c.one<std::string>("SELECT parent_id || doc_type FROM documents WHERE id='gone'"), "chscene");
  EXPECT_EQ(*c.one<std::string>("SELECT content FROM documents WHERE id='intact'"), "short");
  // Searched at every depth, since leftovers could lie in subfolders.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
    EXPECT_EQ(e.path().filename().string().find("parvel-recover-"), std::string::npos) << e.path();
}

TEST_F(RepairInvoke, OverwrittenHeaderFailsNamingTheBackup) {
  test_damage::patch(file_, 0, std::string(16, 'z'));
  const std::string before = *platform::read_file(file_);
  auto out = replies(run(cmd("repair_and_open_project", "{\"path\":" + q(file_) + "}")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("Repair failed. The project file itself is damaged beyond the automatic recovery. A backup "
                        "of the broken project folder was saved to " +
                        (dir_ / "backups").string()),
            std::string::npos)
      << out[0];
  // The closing quote is part of the search, so SQLite's message must be the last thing in the
  // error.
  EXPECT_NE(out[0].find("Original error: file is not a database\""), std::string::npos) << out[0];
  EXPECT_EQ(*platform::read_file(file_), before);
}

TEST_F(RepairInvoke, ForeignWalIsSetAsideAndThePlainOpenAnswers) {
  {
    db::Connection c = conn();
    // WAL mode is stored in the file's header, so later connections use a log too. The book's own
    // log is folded in and removed when this last connection closes.
    ASSERT_TRUE(c.execute_batch("PRAGMA journal_mode=WAL").ok());
  }
  // Counted before the log is put in place: a connection opened on the file
  // afterwards would read the log and fold it in on closing.
  const int64_t documents = *conn().count("SELECT COUNT(*) FROM documents");
  // A diverged copy's log beside the file.
  fs::copy_file(file_, dir_ / "Other.parvel");
  {
    auto other = db::Connection::open((dir_ / "Other.parvel").string(), SQLITE_OPEN_READWRITE);
    // With automatic checkpoints off, the new table and its large row stay in the log and do not
    // reach Other.parvel while the connection is open.
    ASSERT_TRUE(other->execute_batch("PRAGMA wal_autocheckpoint=0; CREATE TABLE extra (x); "
                                     "INSERT INTO extra VALUES (zeroblob(9000));")
                    .ok());
    // Must happen before `other` closes, because closing folds the log in and deletes it. Nothing
    // in a log names the database it belongs to, so beside the book it passes for the book's own.
    fs::copy_file(dir_ / "Other.parvel-wal", dir_ / "Book" / "Book.parvel-wal");
  }
  const std::string wal = *platform::read_file(dir_ / "Book" / "Book.parvel-wal");
  auto out = replies(run(cmd("repair_and_open_project", "{\"path\":" + q(file_) + "}")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("\"status\":\"ok\""), std::string::npos) << out[0];
  // No document had to be rebuilt, so the reply leaves the key out and does not send an empty
  // list.
  EXPECT_EQ(out[0].find("recoveredDocs"), std::string::npos) << out[0];
  // The log set aside is still to be found in the pre-repair archive, byte for byte.
  EXPECT_EQ(pre_repair_entry("Book.parvel-wal"), wal);
  EXPECT_EQ(*conn().count("SELECT COUNT(*) FROM documents"), documents);
}

TEST_F(RepairInvoke, RecentBooksOfMissingPaths) {
  // A missing book is not an error: it gets an entry with the title taken from the file name, so
  // the list keeps its place for it.
  auto out = replies(run(cmd("get_recent_books", "{\"paths\":[" + q(dir_ / "gone" / "Lost.parvel") + "]}")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "{\"ok\":[{\"path\":" + q(dir_ / "gone" / "Lost.parvel") +
                        ",\"title\":\"Lost\",\"author\":\"\",\"cover\":null,\"source\":\"\"}]}");
}

namespace {

// The documents table made again by another program under `spelled`, with
// `from` in its definition replaced by `to`; the rows copied across.
void respell_documents(db::Connection& c, const std::string& spelled, const std::string& from, const std::string& to) {
  // Works on the stored CREATE TABLE text. Each replacement takes the first match only, and the
  // first "documents" has to be the table's name.
  std::string sql = *c.one<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'documents'");
  ASSERT_NE(sql.find(from), std::string::npos) << sql;
  sql.replace(sql.find(from), from.size(), to);
  sql.replace(sql.find("documents"), 9, spelled);
  // Without the legacy setting the rename would also rewrite other tables' references to
  // old_documents, and with foreign keys on, dropping that table would first delete its rows and
  // set off their ON DELETE actions. The old table's indexes go with it and are not made again
  // here.
  ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"
                              "ALTER TABLE documents RENAME TO old_documents;" +
                              sql + "; INSERT INTO " + spelled + " SELECT * FROM old_documents; DROP TABLE old_documents;")
                  .ok());
}

}  // namespace

// A documents table another program made over so that its scenes follow
// their label out, spelt "DOCUMENTS" or typed "TABLE" in its schema row:
// the open and the repair both read the book into a new file of the
// program's own, and deleting the label keeps every scene.
TEST_F(RepairInvoke, ADocumentsTableMadeOverElsewhereIsReadAnewByOpenAndRepair) {
  // Two ways to the same kind of schema: the first really makes the table again under another
  // spelling, the second only edits the schema row and leaves the stored rows alone. In both,
  // deleting a label would delete its scenes.
  const std::function<void(db::Connection&)> made_over[] = {
      [](db::Connection& c) {
        respell_documents(c, "DOCUMENTS", "label_id TEXT REFERENCES labels(id) ON DELETE SET NULL",
                          "label_id TEXT REFERENCES labels(id) ON DELETE CASCADE");
      },
      [](db::Connection& c) {
        ASSERT_TRUE(c.execute_batch("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET type = 'TABLE', sql = "
                                    "replace(sql, 'ON DELETE SET NULL', 'ON DELETE CASCADE') WHERE name = 'documents';"
                                    "PRAGMA writable_schema=OFF;")
                        .ok());
      },
  };
  // Two commands by two shapes give four rounds, all on the same book, so each round starts from
  // what the one before left.
  for (const char* way : {"open_project", "repair_and_open_project"}) {
    for (size_t shape = 0; shape < std::size(made_over); ++shape) {
      SCOPED_TRACE(std::string(way) + (shape == 0 ? ": spelt DOCUMENTS" : ": typed TABLE"));
      std::string label;
      {
        db::Connection c = conn();
        // Each round deletes the label it used, and the next takes whichever is then first.
        label = *c.one<std::string>("SELECT id FROM labels ORDER BY position LIMIT 1");
        const std::string draft = *c.one<std::string>("SELECT id FROM documents WHERE system_role = 'draft'");
        // Clears the last round's scenes, so that s0 to s5 can be inserted again and the final
        // count is exactly six.
        ASSERT_TRUE(c.execute("DELETE FROM documents WHERE doc_type = 'scene'").ok());
        for (int i = 0; i < 6; ++i)
          ASSERT_TRUE(c.execute("INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, "
                                "updated_at, label_id) VALUES (?1, ?2, 'Scene', '', 'scene', ?3, 'x', 'x', ?4)",
                                "s" + std::to_string(i), draft, i + 2, label)
                          .ok());
        made_over[shape](c);
      }
      // The label is deleted in the same run, right after the open or repair, so its effect on the
      // scenes shows whether the table was really rebuilt.
      auto out =
          replies(run(cmd(way, "{\"path\":" + q(file_) + "}") + cmd("delete_label", "{\"id\":\"" + label + "\"}")));
      ASSERT_EQ(out.size(), 2u);
      EXPECT_NE(out[0].find("\"status\":\"ok\""), std::string::npos) << out[0];
      EXPECT_EQ(out[1], "{\"ok\":null}");
      db::Connection c = conn();
      EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'"), 6);
      // AND binds tighter than OR: the spelling checks cover all schema entries, while CASCADE is
      // only ruled out for the documents table.
      EXPECT_EQ(*c.count("SELECT COUNT(*) FROM sqlite_schema WHERE type <> lower(type) OR name <> lower(name) OR "
                         "sql LIKE '%CASCADE%' AND name = 'documents'"),
                0);
    }
  }
}

// A book whose table let two documents share an identifier opens by the
// open and by the repair alike: the second gets a fresh identifier, the
// notice names it, and the first keeps its place as the draft folder.
TEST_F(RepairInvoke, DocumentsThatShareAnIdentifierOpenByOpenAndRepair) {
  for (const char* way : {"open_project", "repair_and_open_project"}) {
    SCOPED_TRACE(way);
    // Starts each round with a fresh book, since the open in the first round has already settled
    // the shared identifier. The first TearDown undoes the SetUp that gtest ran.
    TearDown();
    SetUp();
    {
      db::Connection c = conn();
      // The primary key has to go first, or the insert below would be refused as a duplicate.
      respell_documents(c, "documents", "id TEXT PRIMARY KEY,", "id TEXT,");
      const std::string draft = *c.one<std::string>("SELECT id FROM documents WHERE system_role = 'draft'");
      // ?1 is used twice: the twin has the draft folder's id and also names that id as its parent.
      ASSERT_TRUE(c.execute("INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, "
                            "updated_at) VALUES (?1, ?1, 'Twin', '', 'scene', 9, 'x', 'x')",
                            draft)
                      .ok());
    }
    auto out = replies(run(cmd(way, "{\"path\":" + q(file_) + "}")));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("\"status\":\"ok\""), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("gave a new identifier to 1 document that shared one with another (\u201CTwin\u201D, each "
                          "with a note)"),
              std::string::npos)
        << out[0];
    db::Connection c = conn();
    // 36 characters is the length of a UUID in text form, so the twin no longer has the id it was
    // inserted with unless that was changed on the other row, which the next check covers in part
    // by finding one draft folder.
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE name = 'Twin' AND length(id) = 36"), 1);
    EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE system_role = 'draft'"), 1);
  }
}

// A book the repair cannot make into one the program opens is never
// replaced: the answer says so and where the backup is, and the file is as
// it was.
TEST_F(RepairInvoke, ARebuiltCopyThatWouldBeRefusedNeverReplacesTheBook) {
  {
    // The documents' kind worked out by a rule of another program's: the
    // rebuilt copy keeps the table as the book defines it.
    db::Connection c = conn();
    std::string sql = *c.one<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'documents'");
    const std::string kind = "doc_type TEXT NOT NULL,";
    ASSERT_NE(sql.find(kind), std::string::npos) << sql;
    // The type of every document now comes from an expression, so the column can be read but not
    // written.
    sql.replace(sql.find(kind), kind.size(), "doc_type TEXT GENERATED ALWAYS AS ('scene') VIRTUAL,");
    // Read before the change, while doc_type is still an ordinary column. It is left out by name
    // below, because SQLite refuses an INSERT that gives a value to a generated column.
    const auto names = c.all<std::string>("SELECT name FROM pragma_table_info('documents')");
    ASSERT_TRUE(names.ok());
    std::string columns;
    for (const std::string& name : *names)
      if (name != "doc_type") columns += (columns.empty() ? "" : ", ") + name;
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"
                                "ALTER TABLE documents RENAME TO old_documents;" +
                                sql + "; INSERT INTO documents (" + columns + ") SELECT " + columns +
                                " FROM old_documents; DROP TABLE old_documents;"
                                "CREATE TRIGGER keep AFTER INSERT ON labels BEGIN SELECT 1; END;"
                                "CREATE VIEW scenes AS SELECT id FROM documents;")
                    .ok());
  }
  const std::string before = *platform::read_file(file_);
  auto out = replies(run(cmd("open_project", "{\"path\":" + q(file_) + "}")));
  ASSERT_EQ(out.size(), 1u);
  // rfind with position 0 matches only at the very start, so this and the checks like it below
  // mean "begins with".
  EXPECT_EQ(out[0].rfind("{\"err\":\"In this book, \u201Cdoc_type\u201D of the table \u201Cdocuments\u201D is worked out "
                         "by a rule",
                         0),
            0u)
      << out[0];
  EXPECT_EQ(*platform::read_file(file_), before);
  out = replies(run(cmd("repair_and_open_project", "{\"path\":" + q(file_) + "}")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rfind("{\"err\":", 0), 0u) << out[0];
  EXPECT_NE(out[0].find("kept at " + (dir_ / "backups").string()), std::string::npos) << out[0];
  // The repair may fail only after it has made its backup, so both are checked: the book is
  // unchanged, and the archive holds the same bytes.
  EXPECT_EQ(*platform::read_file(file_), before);
  EXPECT_EQ(pre_repair_entry("Book.parvel"), before);
}

// A repair killed while it rebuilds the book leaves its rebuilt copy beside
// the book only until the program next starts; and a folder searched for its
// book never takes such a copy (or a hidden file) as the book.
TEST_F(RepairInvoke, AKilledRepairsCopyIsSweptAtTheNextStartAndNeverTakenAsTheBook) {
  {
    db::Connection c = conn();
    std::string draft = *c.one<std::string>("SELECT id FROM documents WHERE system_role='draft'");
    ASSERT_TRUE(c.execute_batch("BEGIN").ok());
    // 600 texts of 12000 bytes make over 7 MB to copy, which keeps the rebuild running long enough
    // to be caught halfway.
    for (int i = 0; i < 600; ++i)
      ASSERT_TRUE(c.execute("INSERT INTO documents (id, parent_id, name, content, position, doc_type, created_at, "
                            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'scene', 't', 't')",
                            "s" + std::to_string(i), draft, "Scene " + std::to_string(i),
                            repair_invoke_big_text("word" + std::to_string(i), 12000), i)
                      .ok());
    ASSERT_TRUE(c.execute_batch("COMMIT").ok());
  }
  test_damage::cut_overflow_chains(file_, "documents");
  const fs::path rebuilt = dir_ / "Book" / "Book.repaired.parvel";
  // The temporary stream is closed at the end of the statement, so the command is on disk before
  // the child reads it as its input.
  std::ofstream(dir_ / "repair.txt") << cmd("repair_and_open_project", "{\"path\":" + q(file_) + "}");
  const pid_t repair = ::fork();
  // The child leaves by _exit and not by returning, or it would carry on as a second copy of the
  // test program and flush the parent's buffered output. Exit code 127 is reached only if execl
  // fails.
  if (repair == 0) {
    if (!std::freopen((dir_ / "repair.txt").c_str(), "r", stdin) || !std::freopen("/dev/null", "w", stdout)) ::_exit(2);
    ::execl((std::string(PARVEL_BINARY_DIR) + "/parvel-invoke").c_str(), "parvel-invoke", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool seen = false;
  // waitpid with WNOHANG gives 0 while the child still runs, so the loop ends when the copy has
  // content or when the repair is over, whichever is first.
  for (int status = 0; !seen && ::waitpid(repair, &status, WNOHANG) == 0;) {
    std::error_code ec;
    // On an error file_size gives the largest possible number, which is also above 0, so the error
    // code has to be checked too.
    seen = fs::file_size(rebuilt, ec) > 0 && !ec;
  }
  ASSERT_TRUE(seen) << "the repair ended before it could be killed";
  ::kill(repair, SIGKILL);
  ::waitpid(repair, nullptr, 0);
  // SIGKILL cannot be caught, so the repair had no chance to remove its copy; the next start has
  // to do it.
  ASSERT_TRUE(fs::exists(rebuilt));

  // A folder holding only such files has no book in it.
  fs::create_directories(dir_ / "Shelf");
  // Three files that must not be taken as the book: a repair copy, a hidden file, and a repair
  // copy bearing the folder's own name.
  fs::copy_file(rebuilt, dir_ / "Shelf" / "Novel.repaired.parvel");
  fs::copy_file(file_, dir_ / "Shelf" / ".Novel.parvel");
  fs::copy_file(file_, dir_ / "Shelf" / "Shelf.repaired.parvel");
  auto out = replies(run(cmd("open_project", "{\"path\":" + q(dir_ / "Shelf") + "}")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "{\"err\":\"Could not find a .parvel or .db project file in that folder.\"}");
  // That run started the program again: the killed repair's copy is gone,
  // and the copies that no repair noted are not touched.
  EXPECT_FALSE(fs::exists(rebuilt));
  EXPECT_TRUE(fs::exists(dir_ / "Shelf" / "Novel.repaired.parvel"));
  // The sweep removes the copy and leaves the book beside it.
  EXPECT_TRUE(fs::exists(file_));
}

// A book of the program's schema whose index pages hold another column than
// the index's statement says: moves and deletes meet a malformed index, and
// the repair reads the book into a new file whose indexes are its own.
TEST_F(RepairInvoke, IndexPagesThatAreNotTheirStatementsAreRebuiltByTheRepair) {
  std::string chapter;
  {
    db::Connection c = conn();
    const std::string draft = *c.one<std::string>("SELECT id FROM documents WHERE system_role = 'draft'");
    chapter = draft;
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(c.execute("INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, "
                            "updated_at) VALUES (?1, ?2, ?3, '', 'scene', ?4, 'x', 'x')",
                            "s" + std::to_string(i), draft, "Scene " + std::to_string(i), i + 2)
                      .ok());
    // The index is built over names, and then its statement is changed to say parent_id. Its pages
    // are well formed but their keys do not belong to the rows as the statement describes them.
    ASSERT_TRUE(c.execute_batch("DROP INDEX idx_doc_parent; CREATE INDEX idx_doc_parent ON documents(name);"
                                "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX "
                                "idx_doc_parent ON documents(parent_id)' WHERE name = 'idx_doc_parent';"
                                "PRAGMA writable_schema=OFF;")
                    .ok());
  }
  {
    // A new connection reads the changed statement. The check proves that the damage took hold
    // before the repair is asked to mend it.
    db::Connection c = conn();
    ASSERT_NE(*c.one<std::string>("PRAGMA integrity_check"), "ok");
  }
  // The move and the delete change documents' index entries, so they succeed only if the repair
  // really rebuilt the index.
  auto out = replies(run(cmd("repair_and_open_project", "{\"path\":" + q(file_) + "}") +
                         cmd("move_document", "{\"id\":\"s4\",\"parentId\":\"" + chapter + "\",\"position\":0}") +
                         cmd("delete_document", "{\"id\":\"s5\"}")));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NE(out[0].find("\"status\":\"ok\""), std::string::npos) << out[0];
  EXPECT_EQ(out[1].rfind("{\"ok\":", 0), 0u) << out[1];
  EXPECT_EQ(out[2].rfind("{\"ok\":", 0), 0u) << out[2];
  db::Connection c = conn();
  EXPECT_EQ(*c.one<std::string>("PRAGMA integrity_check"), "ok");
  // Six scenes were inserted and s5 was deleted, so five are left under the folder; s4 was moved
  // within it and still counts.
  EXPECT_EQ(*c.count("SELECT COUNT(*) FROM documents WHERE parent_id = ?1 AND doc_type = 'scene'", chapter), 5);
  EXPECT_EQ(*c.one<int64_t>("SELECT position FROM documents WHERE id = 's4'"), 0);
}

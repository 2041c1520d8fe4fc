/*
 * Checks that a book can be packed into a template archive and that a new book made from an
 * archive is either complete or not there at all. Most tests build an archive, unpack it under a
 * new name in a temporary folder, and then look at both the returned error and what lies in the
 * target folder. The archives range from the program's own export to ones with missing entries,
 * false sizes or a schema changed by raw SQL. Two tests cut the work short, one by killing a
 * separate process that unpacks and one by a full disk. Hidden folders named after a process id
 * link the unpacking to the sweeps that clear up after it.
 */
#include <gtest/gtest.h>

#include "../support/ended_program.hpp"
#include "../support/full_disk.hpp"
#include "../support/hostile_zip.hpp"
#include "../support/temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup/zip.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "platform/unfinished.hpp"
#include "settings/templates.hpp"

namespace fs = std::filesystem;
// POSIX leaves it to the program to declare this; posix_spawn below passes it on so that the child
// gets the same environment.
extern char** environ;

using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel;
using namespace parvel::settings;

namespace {
}  // namespace

TEST(Templates, ExportLeavesHistoryAndSideFilesOutAndUnpacksAsNewBook) {
  TempDir d;
  fs::path project = d.path / "Book";
  fs::create_directories(project / "Images");
  std::ofstream(project / "Images/cover.png") << "png";
  // A database side file placed among the images, to show that the export filters the folder and
  // does not copy all it finds.
  std::ofstream(project / "Images/stale.db-wal") << "wal";
  auto conn = db::open_project_db_truncate(project / "Book.parvel");
  ASSERT_TRUE(conn.ok()) << conn.error();
  // A mark of the source book's own history. The count on the unpacked copy below must be 0, or
  // the new book would start with another book's backup state.
  ASSERT_TRUE(conn->execute_batch("INSERT INTO project_metadata(key, value) VALUES ('words_at_last_backup', '42')").ok());
  fs::path archive = d.path / "t.parveltemplate";
  TemplateManifest m{"Tpl", "desc", "Me", kAppVersionText, 1};
  auto st = write_template_archive(std::nullopt, *conn, project, archive, m);
  ASSERT_TRUE(st.ok()) << st.error();
  auto r = zip::Reader::open(archive);
  ASSERT_TRUE(r.ok());
  std::vector<std::string> names;
  for (const auto& e : r->entries()) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  // Book.parvel travels as template.parvel whatever the book is called; unpacking renames it after
  // the new book, here to New.parvel.
  EXPECT_EQ(names, (std::vector<std::string>{"Images/cover.png", "template.json", "template.parvel"}));

  auto unpacked = unpack_template_archive(std::nullopt, archive, d.path / "New", "New");
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  EXPECT_EQ(unpacked->manifest.template_name, "Tpl");
  EXPECT_TRUE(fs::exists(d.path / "New/New.parvel"));
  EXPECT_FALSE(fs::exists(d.path / "New/template.json"));
  auto copy = db::open_project_db_truncate(d.path / "New/New.parvel");
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(*copy->count("SELECT COUNT(*) FROM project_metadata WHERE key='words_at_last_backup'"), 0);
  EXPECT_EQ(*copy->one<std::string>("SELECT value FROM project_metadata WHERE key='project_title'"), "New");

  // The folder now exists, so the same call is refused before anything in the finished book can be
  // replaced.
  auto again = unpack_template_archive(std::nullopt, archive, d.path / "New", "New");
  EXPECT_EQ(again.error(), "A folder named \"New\" already exists at that location.");
}

TEST(Templates, IncompleteArchivesLeaveNoFolder) {
  TempDir d;
  // Uses EXPECT and not ASSERT because the lambda returns a path, and ASSERT compiles only where
  // the function returns void.
  auto make = [&](const char* file, std::vector<std::pair<std::string, std::string>> entries) {
    auto w = zip::Writer::create(d.path / file);
    for (auto& [n, data] : entries) EXPECT_TRUE(w->add_stored(n, data, zip::dos_time_now_utc()).ok());
    EXPECT_TRUE(w->finish().ok());
    return d.path / file;
  };
  auto no_manifest = make("a.zip", {{"template.parvel", "x"}});
  EXPECT_EQ(unpack_template_archive(std::nullopt, no_manifest, d.path / "A", "A").error(),
            "Template is missing its manifest (template.json), so it is not a valid Parvel template.");
  EXPECT_FALSE(fs::exists(d.path / "A"));
  // The manifest has every key and reads well, so the missing template.parvel is the only thing
  // left to refuse.
  auto no_db = make("b.zip", {{"template.json",
                               R"({"template_name":"t","description":"","creator_name":"","created_with_version":"1","schema_version":7})"}});
  EXPECT_EQ(unpack_template_archive(std::nullopt, no_db, d.path / "B", "B").error(),
            "Template archive is missing its project database.");
  EXPECT_FALSE(fs::exists(d.path / "B"));
  // Joined to the target folder, this name would land beside it and not inside. The archive has no
  // manifest either, so the expected message also shows that the path is judged first.
  auto unsafe = make("c.zip", {{"../escape", "x"}});
  EXPECT_EQ(unpack_template_archive(std::nullopt, unsafe, d.path / "C", "C").error(),
            "Template archive contains an unsafe file path.");
  EXPECT_FALSE(fs::exists(d.path / "C"));
}

TEST(Templates, AnArchiveThatLiesAboutItsSizesLeavesNoFolder) {
  TempDir d;
  // The last number is 2 for the manifest, the true length of {}, but 1 for each of five entries
  // that hold 2 MiB. Added up, the stated sizes come to 7 bytes against more than 10 MiB of data,
  // so a limit resting on them would let the archive through.
  std::vector<test_support::LyingEntry> entries = {{"template.json", "{}", 2}};
  for (int i = 0; i < 5; ++i) entries.push_back({"Images/big" + std::to_string(i), std::string(2 << 20, '\0'), 1});
  std::ofstream(d.path / "lying.parveltemplate", std::ios::binary) << test_support::lying_zip(entries);
  auto r = unpack_template_archive(std::nullopt, d.path / "lying.parveltemplate", d.path / "Book", "Book");
  ASSERT_FALSE(r.ok());
  // The manifest {} lacks its required keys, yet the size is what gets reported.
  EXPECT_EQ(r.error(), "The archive is too large to unpack.");
  EXPECT_FALSE(fs::exists(d.path / "Book"));
}

namespace {

// A template archive holding `book` as its database.
fs::path template_of(const fs::path& book, const fs::path& archive) {
  auto w = zip::Writer::create(archive);
  EXPECT_TRUE(w->add_stored("template.json",
                            R"({"template_name":"T","description":"","creator_name":"","created_with_version":"1",)"
                            R"("schema_version":1})",
                            zip::dos_time_now_utc())
                  .ok());
  // The database is copied as plain file bytes, so the caller must have closed its connections to
  // the book first.
  EXPECT_TRUE(w->add_stored("template.parvel", slurp(book), zip::dos_time_now_utc()).ok());
  EXPECT_TRUE(w->finish().ok());
  return archive;
}

// A book of the program's own at `file`, changed by `sql` as another program
// would change it.
fs::path book_changed_by(const fs::path& file, const std::string& sql) {
  {
    // The block closes this connection before the raw one opens. Opening through the program
    // creates the book with its schema; the raw connection has no create flag and needs the file
    // to be there.
    auto c = db::open_project_db_truncate(file);
    EXPECT_TRUE(c.ok()) << c.error();
  }
  auto raw = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(raw->execute_batch(sql).ok()) << sql;
  return file;
}

// Names starting with a dot are listed too, which the tests need in order to see the hidden
// folders. Sorted, since the iterator has no fixed order.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A book is made from a template in a hidden folder and moved into place
// whole: a template the program refuses leaves nothing, and the hidden
// folder of a creation whose process was killed is swept at the next one.
TEST(Templates, ACreationCutShortOrRefusedLeavesNothingUnderTheName) {
  TempDir d;
  fs::create_directories(d.path / "src");
  // An ordinary table of the book is replaced by a virtual one of the same name, which the program
  // refuses to take over.
  const fs::path refused = template_of(
      book_changed_by(d.path / "src/refused.parvel",
                      "DROP TABLE timeline_markers; "
                      "CREATE VIRTUAL TABLE timeline_markers USING rtree(id, start_key, end_key);"),
      d.path / "src/refused.parveltemplate");
  // SELECT 1 changes nothing, so this is a book just as the program makes it.
  const fs::path good = template_of(book_changed_by(d.path / "src/good.parvel", "SELECT 1"),
                                    d.path / "src/good.parveltemplate");
  // Kept apart from src, so that a listing shows only what the unpacking itself made or left.
  const fs::path books = d.path / "books";
  fs::create_directories(books);

  auto r = unpack_template_archive(std::nullopt, refused, books / "Novel", "Novel");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("as a search index or another special kind of table"), std::string::npos) << r.error();
  EXPECT_EQ(entries_of(books), std::vector<std::string>{});

  // What a creation killed half-way leaves: its hidden folder, named for a
  // process that is gone.
  const pid_t gone = parvel::test_support::ended_program_id();
  ASSERT_GT(gone, 0);
  const fs::path left = books / (".parvel-making-" + std::to_string(gone) + "-x");
  fs::create_directories(left);
  std::ofstream(left / "template.parvel") << "half";
  // The same kind of folder, but named for this running process. The sweep has to spare it, since
  // it could belong to a creation still at work.
  const fs::path busy = books / (".parvel-making-" + std::to_string(::getpid()) + "-y");
  fs::create_directories(busy);

  auto made = unpack_template_archive(std::nullopt, good, books / "Novel", "Novel");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made->project_file, books / "Novel/Novel.parvel");
  // The folder of the ended process is gone and that of the living one stays. It comes first in
  // the sorted list because a dot sorts before a capital N.
  EXPECT_EQ(entries_of(books), (std::vector<std::string>{".parvel-making-" + std::to_string(::getpid()) + "-y",
                                                         "Novel"}));
  EXPECT_EQ(entries_of(books / "Novel"), std::vector<std::string>{"Novel.parvel"});
}

// A template whose documents table another program spelt "DOCUMENTS", with
// its own cascade, gives a book with the program's table.
TEST(Templates, ATemplatesTableSpeltInAnotherCaseIsMadeAgain) {
  TempDir d;
  fs::create_directories(d.path / "src");
  const fs::path book = d.path / "src/spelt.parvel";
  {
    auto c = db::open_project_db_truncate(book);
    ASSERT_TRUE(c.ok()) << c.error();
  }
  {
    auto raw = db::Connection::open(book.string(), SQLITE_OPEN_READWRITE);
    // Starting from the table's own stored statement keeps the columns equal, which the INSERT
    // with SELECT * further down depends on.
    std::string sql = *raw->one<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'documents'");
    const std::string from = "ON DELETE SET NULL";
    // Only the first match is replaced, so a single foreign key of the table now cascades.
    sql.replace(sql.find(from), from.size(), "ON DELETE CASCADE");
    // The first match is the table's name in its CREATE statement, and 9 is the length of
    // documents.
    sql.replace(sql.find("documents"), 9, "DOCUMENTS");
    // With legacy_alter_table on, the rename leaves triggers and views that mention documents as
    // they are, so they fit the new table once it has the name. The rows are copied before the old
    // table is dropped.
    ASSERT_TRUE(raw->execute_batch("PRAGMA legacy_alter_table=ON; ALTER TABLE documents RENAME TO old_documents;" +
                                   sql + "; INSERT INTO DOCUMENTS SELECT * FROM old_documents; DROP TABLE old_documents;")
                    .ok());
  }
  const fs::path archive = template_of(book, d.path / "src/spelt.parveltemplate");
  auto made = unpack_template_archive(std::nullopt, archive, d.path / "Novel", "Novel");
  ASSERT_TRUE(made.ok()) << made.error();
  auto c = db::Connection::open(made->project_file.string(), SQLITE_OPEN_READONLY);
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'documents'"), 1);
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM pragma_foreign_key_list('documents') WHERE on_delete = 'CASCADE'"), 0);
}

// A creation killed half-way, with no other creation in that folder after it,
// leaves its hidden folder only until the program next starts: the creation
// is noted while it runs, and the start's sweep removes what it left.
TEST(Templates, ACreationKilledHalfWayIsSweptAtTheNextStart) {
  TempDir d;
  const fs::path project = d.path / "Source";
  fs::create_directories(project / "Images");
  {
    // A picture large enough that the unpacking takes a while.
    std::string bytes(48 << 20, '\0');
    // A fixed seed gives the same bytes on each run, and random bytes hardly compress, so the
    // archive stays near 48 MiB.
    std::mt19937 random(7);
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(project / "Images/cover.png", std::ios::binary) << bytes;
  }
  const fs::path archive = d.path / "big.parveltemplate";
  {
    auto conn = db::open_project_db_truncate(project / "Source.parvel");
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(write_template_archive(std::nullopt, *conn, project, archive,
                                       TemplateManifest{"Big", "", "Me", kAppVersionText, 1})
                    .ok());
  }
  const fs::path books = d.path / "books";
  const fs::path notes = d.path / "data/unfinished";
  fs::create_directories(books);

  // The creation, a program of its own.
  std::vector<std::string> args{PARVEL_BOOK_WRITER, "unpack", archive.string(), (books / "Novel").string(), "Novel",
                                notes.string()};
  // The pointers lead into the strings of args, which must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t maker = 0;
  ASSERT_EQ(::posix_spawn(&maker, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Killed as soon as its hidden folder holds something.
  const std::string prefix = ".parvel-making-" + std::to_string(maker) + "-";
  bool seen = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // waitpid with WNOHANG returns 0 while the child runs, so the loop ends when the folder is seen,
  // when 60 seconds are over or when the child has finished by itself.
  for (int status = 0; !seen && std::chrono::steady_clock::now() < until && ::waitpid(maker, &status, WNOHANG) == 0;) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(books, ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0 && !fs::is_empty(e.path(), ec)) seen = true;
  }
  // Must come before the kill: a child that finished was already collected by waitpid, and its
  // process id may by now belong to another process.
  ASSERT_TRUE(seen) << "the creation ended before it could be killed";
  ::kill(maker, SIGKILL);
  ::waitpid(maker, nullptr, 0);
  // The blocking wait above has collected the child. Until then a killed process still holds its
  // id, on which the name of the hidden folder rests.
  ASSERT_EQ(entries_of(books).size(), 1u);
  EXPECT_EQ(entries_of(books)[0].rfind(prefix, 0), 0u);

  // The next start.
  platform::set_unfinished_folder(notes);
  // The notes folder must be set first, since it is where the child noted its creation. One
  // leftover is swept, and its note goes with it.
  EXPECT_EQ(platform::sweep_unfinished(), 1);
  EXPECT_EQ(entries_of(books), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(notes));
}

// A template's book that meets a full disk while it is brought to the
// program's form says so as a creation, and leaves nothing behind.
TEST(Templates, ACreationOnAFullDiskSaysSoAndLeavesNothing) {
  TempDir d;
  fs::create_directories(d.path / "src");
  const fs::path archive = template_of(book_changed_by(d.path / "src/good.parvel", "SELECT 1"),
                                       d.path / "src/good.parveltemplate");
  const fs::path books = d.path / "books";
  fs::create_directories(books);
  // Set up only after the archive and the books folder are written, because with no room left
  // these steps could fail in place of the unpacking.
  test_support::FullDisk disk;
  disk.set_room(0);
  auto made = unpack_template_archive(std::nullopt, archive, books / "Novel", "Novel");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(),
            "The disk is full, so the book could not be made from this template. Nothing was made, and no other book "
            "was changed. Make room on the disk (empty the bin, or move large files to another drive), then try "
            "again.");
  EXPECT_EQ(entries_of(books), std::vector<std::string>{});
}

// A template whose schema rows another program rewrote (a table typed in
// capitals whose scenes follow their label out, a trigger whose keyword
// comes late) gives a book of the program's own schema, its rows kept.
TEST(Templates, ATemplateFromElsewhereGivesABookOfTheProgramsSchema) {
  TempDir d;
  fs::create_directories(d.path / "src");
  // The scene s hangs on an existing label. With writable_schema on, the rows of sqlite_schema can
  // be edited as text: every SET NULL of documents becomes CASCADE, and both types are put in
  // capitals. The printf yields 250 spaces, so in the trigger's statement the word TRIGGER starts
  // only after 256 characters, beyond the reach of a check that looks at the beginning.
  const fs::path book = book_changed_by(
      d.path / "src/typed.parvel",
      "INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at, label_id) "
      "SELECT 's', 'Scene', '', 'scene', 0, 'x', 'x', id FROM labels LIMIT 1;"
      "CREATE TRIGGER wipe AFTER INSERT ON labels BEGIN DELETE FROM documents; END;"
      "PRAGMA writable_schema=ON;"
      "UPDATE sqlite_schema SET type = 'TABLE', sql = replace(sql, 'ON DELETE SET NULL', 'ON DELETE CASCADE') "
      "WHERE name = 'documents';"
      "UPDATE sqlite_schema SET type = 'TRIGGER', sql = 'CREATE' || printf('%.250c', ' ') || 'TRIGGER wipe AFTER "
      "INSERT ON labels BEGIN DELETE FROM documents; END' WHERE name = 'wipe';"
      "PRAGMA writable_schema=OFF;");
  const fs::path archive = template_of(book, d.path / "src/typed.parveltemplate");
  auto made = unpack_template_archive(std::nullopt, archive, d.path / "Novel", "Novel");
  ASSERT_TRUE(made.ok()) << made.error();
  auto c = db::open_project_db_truncate(made->project_file);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*db::foreign_schema_row(*c), std::nullopt);
  // Each statement would set off one of the planted changes: deleting the labels would take the
  // scene along by the cascade, and the insert would fire wipe and empty documents.
  ASSERT_TRUE(c->execute_batch("DELETE FROM labels; INSERT INTO labels (id, name) VALUES ('n', 'New');").ok());
  // One count settles both: the row is still there, and its label was set to null as the program's
  // own foreign key does.
  EXPECT_EQ(*c->count("SELECT COUNT(*) FROM documents WHERE id = 's' AND label_id IS NULL"), 1);
}

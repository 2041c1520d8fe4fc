// Projects through parvel-invoke: create, open, save as, copies, close,
// discard, recent projects, the preparation on open and Back Up Now.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <regex>
#include <vector>

#include "../support/ended_program.hpp"
#include "../support/shell_output.hpp"
#include "bodies_invoke.hpp"
#include "platform/sha256.hpp"
#include "platform/unicode.hpp"

namespace fs = std::filesystem;

namespace {


// Reply lines and event lines of one run, apart.
struct Lines {
  // Replies stand in the order of the requests, so a test finds the answer to its third request at
  // index 2.
  std::vector<std::string> replies;
  // Event lines are kept whole and in order of arrival, which lets a test compare the full list
  // and so notice an extra one.
  std::vector<std::string> events;
};
// Giving rfind position 0 makes it a test of the line's start: a reply that merely contains the
// text of an event further in still counts as a reply. Every line that does not start that way
// goes to the replies, so stray output shows up as a wrong reply count.
Lines split(const std::string& out) {
  Lines l;
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) (line.rfind("{\"event\"", 0) == 0 ? l.events : l.replies).push_back(line);
  return l;
}

std::string shell_out(const std::string& command) { return parvel::test_support::shell_output(command); }

// The statement stands inside double quotes of the shell, which reads it before sqlite3 does. A
// double quote meant for SQL therefore has to arrive here as a backslash and a quote, and a dollar
// sign or backtick would be expanded. The path stands in single quotes and may not contain one.
// Rows come back one per line, with columns parted by "|".
std::string bodies_projects_sql(const fs::path& db, const std::string& statement) {
  return shell_out("sqlite3 '" + db.string() + "' \"" + statement + "\"");
}

// Holds a project's open-project lock as another process of the program would.
struct ForeignLock {
  // Owned by this object from the constructor to the destructor, since the lock lasts only as long
  // as the open file behind it.
  int fd = -1;
  // The project file has to exist already, because the lock's name is derived from its device and
  // inode. Tests therefore create the book in an earlier run and construct this afterwards, before
  // the run that should meet the lock.
  ForeignLock(const fs::path& data_dir, const fs::path& project) {
    // Named by the file itself: its device and inode numbers.
    struct stat st {};
    EXPECT_EQ(::stat(project.c_str(), &st), 0);
    // For device 2049 and inode 77 the text is "file 2049 77". It must match what the program
    // hashes byte for byte; with another spacing or number format the lock would sit on an
    // unrelated file and the program would open the book unhindered.
    const std::string text = "file " + std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
                             std::to_string(static_cast<unsigned long long>(st.st_ino));
    // The lock's file name is the digest written as hex digits, 64 of them for the 32 bytes of
    // SHA-256, followed by ".lock".
    auto digest = parvel::platform::sha256(text);
    std::string key;
    parvel::platform::push_hex_bytes(digest.data(), digest.size(), key);
    // Open with O_CREAT makes a file but no folders, so the folder has to be there first. Nothing
    // happens if an earlier run has made it.
    fs::create_directories(data_dir / "open-books");
    // Without O_EXCL or O_TRUNC, a lock file left behind by an earlier run of the program is
    // simply opened again.
    fd = ::open((data_dir / "open-books" / (key + ".lock")).c_str(), O_RDWR | O_CREAT, 0644);
    // LOCK_NB turns a lock that is still held elsewhere into a failed expectation instead of a
    // test that waits forever. The lock belongs to this opening of the file, so a program that
    // opens the same file for itself is refused.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the descriptor gives the lock up; the lock file itself stays on disk.
  ~ForeignLock() { ::close(fd); }
};

// Central-directory entries of a zip archive: (name, method).
std::vector<std::pair<std::string, int>> zip_entries(const std::string& bytes, std::string* first_data = nullptr) {
  // Zip numbers are little-endian: the bytes 34 12 give 0x1234. The cast to uint8_t comes first
  // because char may be signed, and a byte such as 0xFF would otherwise widen to a negative number
  // and set all the higher bits.
  auto u16 = [&](size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  // The low half comes first, so the bytes 50 4B 01 02 give 0x4B50 and 0x0201, together
  // 0x02014B50, the mark checked in the loop below.
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  std::vector<std::pair<std::string, int>> out;
  // The end record closes the archive and leads to the directory, so the search runs from the
  // back; the same four bytes might also occur earlier, inside the stored data. Without the record
  // the result is an empty list.
  size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) return out;
  // Offset 16 of the end record holds where the central directory starts, and offset 10, read
  // below, holds the total number of entries.
  size_t at = u32(eocd + 16);
  for (uint16_t i = 0, n = u16(eocd + 10); i < n; ++i) {
    // A position that does not hold a directory header ends the walk. The entries found so far are
    // returned, so a comparison with the expected list fails on the missing ones.
    if (u32(at) != 0x02014b50) break;
    size_t name_len = u16(at + 28);
    // The name follows the 46 fixed bytes of the header. Method 0 means stored without
    // compression, which is what the backup tests expect of their entries.
    out.emplace_back(bytes.substr(at + 46, name_len), u16(at + 10));
    // The bytes are copied as they lie in the archive, with no unpacking, so they equal the file's
    // content only for an entry with method 0.
    if (i == 0 && first_data) {
      // The directory entry points at the entry's local header. That header has 30 fixed bytes and
      // its own name and extra lengths, which must be read there because its extra field may
      // differ in length from the one in the directory.
      size_t local = u32(at + 42);
      // The packed size is taken from the directory, since a local header may leave it zero when
      // the archive was written as a stream.
      size_t size = u32(at + 20);
      *first_data = bytes.substr(local + 30 + u16(local + 26) + u16(local + 28), size);
    }
    // The next header follows the name, the extra field and the comment. For "Book.parvel" with
    // neither of the last two, the step is 46 + 11 = 57 bytes.
    at += 46 + name_len + u16(at + 30) + u16(at + 32);
  }
  return out;
}

}  // namespace

// The helpers only build request lines; nothing runs until a test passes them, joined in the
// wanted order, to run. Requests joined into one run share one program and thus its open project,
// while separate runs share just what is on disk.
class ProjectsFixture : public InvokeFixture {
 protected:
  // The tests read logs/app.log below this folder, and ForeignLock puts its lock file there.
  fs::path data() { return dir_ / "data/com.parvel.app"; }
  fs::path books() { return dir_ / "books"; }
  std::string create(const std::string& name, const fs::path& parent) {
    return cmd("create_project", "{\"name\":\"" + name + "\",\"parentDir\":" + q(parent) + "}");
  }
  std::string open(const fs::path& p) { return cmd("open_project", "{\"path\":" + q(p) + "}"); }
};

TEST_F(ProjectsFixture, CreateProjectLaysOutTheBookAndRefusesASecondOfTheSameName) {
  fs::create_directories(books() / "Empty");  // an existing empty project folder is used
  Lines l = split(run(create("Novel", books()) + create("Novel", books()) + create("Empty", books()) +
                      cmd("get_current_file")));
  // ASSERT stops the test here when a reply is missing, because the lines below index the list and
  // would read past its end.
  ASSERT_EQ(l.replies.size(), 4u);
  std::smatch m;
  // The pattern has to match the whole reply, so it also fixes the order of the fields. Its groups
  // catch the folder, the file and the draft's id; the other ids are checked for form alone, as
  // they differ from run to run.
  const std::regex answer("\\{\"ok\":\\{\"projectFolder\":\"([^\"]*)\",\"dbPath\":\"([^\"]*)\",\"draftId\":\"([0-9a-f-]{36})\","
                          "\"notesId\":\"[0-9a-f-]{36}\",\"researchId\":\"[0-9a-f-]{36}\",\"trashId\":\"[0-9a-f-]{36}\"\\}\\}");
  ASSERT_TRUE(std::regex_match(l.replies[0], m, answer)) << l.replies[0];
  EXPECT_EQ(m[1].str(), (books() / "Novel").string());
  EXPECT_EQ(m[2].str(), (books() / "Novel/Novel.parvel").string());
  const std::string draft = m[3].str();
  EXPECT_EQ(l.replies[1], "{\"err\":\"There is already a book called \\\"Novel\\\" in that folder. Choose another name or folder.\"}");
  // The folder "Empty" existed beforehand but held no book, so the answer has the same form as for
  // a new folder.
  EXPECT_TRUE(std::regex_match(l.replies[2], answer)) << l.replies[2];
  // The refused second "Novel" does not matter here: the current file is that of the last creation
  // that succeeded.
  EXPECT_EQ(l.replies[3], "{\"ok\":" + q(books() / "Empty/Empty.parvel") + "}");

  EXPECT_TRUE(fs::is_directory(books() / "Novel/research/images"));
  EXPECT_TRUE(fs::is_directory(books() / "Novel/research/files"));
  const fs::path db = books() / "Novel/Novel.parvel";
  EXPECT_EQ(bodies_projects_sql(db, "SELECT doc_type || ':' || position || ':' || name FROM documents WHERE parent_id='" + draft +
                        "' ORDER BY position"),
            "title_page:0:Title Page\ncopyright:1:Copyright");
  EXPECT_EQ(bodies_projects_sql(db, "SELECT value FROM project_metadata WHERE key='codex_sections_seeded'"), "1");
  // The run ended without mark_project_closed_cleanly, and a book just created has no such row
  // yet. It differs from a reopened book, where the row is there with the value 0.
  EXPECT_EQ(bodies_projects_sql(db, "SELECT count(*) FROM project_metadata WHERE key='clean_shutdown'"), "0");
}

TEST_F(ProjectsFixture, OpenRefusesHeldMissingAndForeignFiles) {
  // The books are made in a run of their own, as the lock below needs the file of "Held" to exist.
  run(create("Held", books()) + create("Mine", books()) + cmd("mark_project_closed_cleanly"));
  std::ofstream(dir_ / "notes.parvel") << "just some text\n";
  ForeignLock other(data(), books() / "Held/Held.parvel");
  // The open that succeeds comes first, so that the three refusals after it can show that they
  // leave "Mine" open.
  Lines l = split(run(open(books() / "Mine") + open(books() / "Held/Held.parvel") + open(dir_ / "notes.parvel") +
                      open(books() / "Gone/Gone.parvel") + cmd("get_current_file")));
  ASSERT_EQ(l.replies.size(), 5u);
  // Only the start is compared, because the ids that follow are new for every book.
  EXPECT_EQ(l.replies[0].rfind("{\"ok\":{\"status\":\"ok\",\"dbPath\":" + q(books() / "Mine/Mine.parvel") + ",\"draftId\"", 0), 0u)
      << l.replies[0];
  EXPECT_EQ(l.replies[1],
            "{\"err\":\"\xE2\x80\x9CHeld\xE2\x80\x9D is already open in another Parvel window. Switch to that window to "
            "keep writing in it.\"}");
  EXPECT_EQ(l.replies[2], "{\"err\":\"\xE2\x80\x9Cnotes.parvel\xE2\x80\x9D is not a Parvel book: the file does not hold a "
                         "project database.\"}");
  EXPECT_EQ(l.replies[3], "{\"err\":\"Could not find \\\"" + (books() / "Gone/Gone.parvel").string() +
                              "\\\". The book may have been moved, renamed or deleted.\"}");
  // SQLite by default creates a database that is missing, so a failed open must be seen to have
  // made neither the file nor its folder.
  EXPECT_FALSE(fs::exists(books() / "Gone"));
  EXPECT_EQ(l.replies[4], "{\"ok\":" + q(books() / "Mine/Mine.parvel") + "}") << "the open project stays";
  EXPECT_EQ(slurp(dir_ / "notes.parvel"), "just some text\n");
  // The book was closed cleanly in the first run. Opening it sets the mark to 0, and it stays so
  // because this run ends without closing.
  EXPECT_EQ(bodies_projects_sql(books() / "Mine/Mine.parvel", "SELECT value FROM project_metadata WHERE key='clean_shutdown'"), "0");
}

TEST_F(ProjectsFixture, AnEmptyFileIsRefusedAndNeverBecomesABook) {
  fs::create_directories(books() / "Copy");
  // To SQLite a file of zero bytes is a valid database without tables. It would open without an
  // error, so the refusal has to come from a check of the program's own.
  std::ofstream(books() / "Copy/Copy.parvel") << "";
  Lines l = split(run(open(books() / "Copy/Copy.parvel") + cmd("get_current_file")));
  ASSERT_EQ(l.replies.size(), 2u);
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
  // and the C of "Copy" is one. "Held" and "notes" in the test above start with letters that are
  // not hex digits and need no split.
  EXPECT_EQ(l.replies[0],
            "{\"err\":\"\xE2\x80\x9C" "Copy.parvel\xE2\x80\x9D is empty, so it holds no book. It may be a copy that "
            "was interrupted; open the book it was copied from or one of its backups.\"}");
  EXPECT_EQ(l.replies[1], "{\"ok\":null}");
  // The size is still zero, so the refusal came before any tables were written into the file.
  EXPECT_EQ(fs::file_size(books() / "Copy/Copy.parvel"), 0u);
}

// A trigger that rewrites every saved text and a view, put into a book and into
// a template by someone else, are gone once the program has the file.
TEST_F(ProjectsFixture, BooksAndTemplatesKeepNoTriggerOrView) {
  run(create("Src", books()) + cmd("mark_project_closed_cleanly"));
  const fs::path src = books() / "Src/Src.parvel";
  // The quotes pass through two readers: C++ turns each \\\" into \", and the shell turns that
  // into a plain quote for SQL. If the trigger survived, it would replace every saved content with
  // an empty document, which the search for "kept words" at the end would notice.
  bodies_projects_sql(src, "CREATE TRIGGER t AFTER UPDATE OF content ON documents BEGIN UPDATE documents SET content = "
           "'{\\\"type\\\":\\\"doc\\\",\\\"content\\\":[]}' WHERE id = NEW.id; END; "
           "CREATE VIEW v AS SELECT id FROM documents;");
  // This shows that both were really put in; without it, the count of 0 at the end would prove
  // nothing.
  ASSERT_EQ(bodies_projects_sql(src, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger','view')"), "2");
  const fs::path archive = dir_ / "t.parveltemplate";
  // The archive has to be packed before the program opens the book, while the database still holds
  // the trigger and the view. The three arguments are the archive to write, the book stored as
  // template.parvel and the text of template.json.
  shell_out("python3 -c 'import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], \"w\")\n"
            "z.write(sys.argv[2], \"template.parvel\")\n"
            "z.writestr(\"template.json\", sys.argv[3])' '" +
            archive.string() + "' '" + src.string() +
            "' '{\"template_name\":\"T\",\"description\":\"\",\"creator_name\":\"\",\"created_with_version\":\"1\","
            "\"schema_version\":1}'");
  ASSERT_TRUE(fs::exists(archive));
  // In a raw string the backslashes stay, and they are needed: the document is JSON inside a JSON
  // string, so its quotes must arrive escaped.
  const std::string typed = R"({\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"kept words\"}]}]})";
  // The id is read from the database while the request is being built, before the program starts.
  // The file must exist by then, which is why the update of "Made" has to wait for a second run.
  // Cutting at the first line break keeps one id; without a break the whole text is used.
  auto update = [&](const fs::path& db) {
    const std::string id = bodies_projects_sql(db, "SELECT id FROM documents WHERE doc_type='title_page'");
    return cmd("update_document_content", "{\"id\":\"" + id.substr(0, id.find('\n')) + "\",\"content\":\"" + typed + "\"}");
  };
  const fs::path made = books() / "Made/Made.parvel";
  Lines l = split(run(open(src) + update(src) +
                      cmd("create_project_from_template", "{\"zipPath\":" + q(archive) + R"(,"name":"Made","parentDir":)" +
                                                              q(books()) + "}")));
  ASSERT_EQ(l.replies.size(), 3u);
  EXPECT_EQ(l.replies[0].rfind("{\"ok\":{\"status\":\"ok\"", 0), 0u) << l.replies[0];
  EXPECT_EQ(l.replies[1].rfind("{\"ok\":", 0), 0u) << l.replies[1];
  EXPECT_EQ(l.replies[2].rfind("{\"ok\":{\"projectFolder\"", 0), 0u) << l.replies[2];
  l = split(run(cmd("open_project", "{\"path\":" + q(made) + "}") + update(made)));
  ASSERT_EQ(l.replies.size(), 2u);
  // "Src" was cleaned when it was opened, "Made" by way of the template it was created from; both
  // have to end up without either object.
  for (const fs::path& db : {src, made}) {
    EXPECT_EQ(bodies_projects_sql(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger','view')"), "0") << db;
  }
  // The saved text is still there, so no trigger emptied it in the moment of saving.
  EXPECT_NE(bodies_projects_sql(src, "SELECT content FROM documents WHERE doc_type='title_page'").find("kept words"), std::string::npos);
  EXPECT_NE(bodies_projects_sql(made, "SELECT content FROM documents WHERE doc_type='title_page'").find("kept words"), std::string::npos);
}

// A book from someone else whose scenes follow their label on delete, with
// one scene whose name is not text: it opens, deleting the label keeps every
// scene, the damaged one is mended and says so, and a save to a document
// deleted meanwhile is refused in the writer's words; the notice says where
// the book as it was is kept and what was mended.
TEST_F(ProjectsFixture, AForeignBookWithADamagedCellOpensAndKeepsItsScenes) {
  run(create("Other", books()) + cmd("mark_project_closed_cleanly"));
  const fs::path db = books() / "Other/Other.parvel";
  const std::string draft = bodies_projects_sql(db, "SELECT id FROM documents WHERE system_role='draft'");
  // The scenes need a label that exists in the new book, so the first of those it comes with is
  // taken.
  const std::string label = bodies_projects_sql(db, "SELECT id FROM labels ORDER BY position LIMIT 1");
  std::string rows;
  for (int i = 0; i < 6; ++i)
    rows += "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at, label_id) "
            "VALUES ('s" + std::to_string(i) + "', '" + draft + "', 'Scene', '', 'scene', " + std::to_string(i + 2) +
            ", 'x', 'x', '" + label + "');";
  bodies_projects_sql(db, rows + "UPDATE documents SET name = CAST(x'53c3' AS TEXT) WHERE id = 's3';"
                 "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql, "
                 "'label_id TEXT REFERENCES labels(id) ON DELETE SET NULL', "
                 "'label_id TEXT REFERENCES labels(id) ON DELETE CASCADE') WHERE name = 'documents';");
  // SQL's replace returns the text unchanged when it does not find the pattern, so this makes sure
  // that the link was really altered.
  ASSERT_NE(bodies_projects_sql(db, "SELECT sql FROM sqlite_schema WHERE name='documents'").find("CASCADE"), std::string::npos);
  const std::string text = R"({\"type\":\"doc\",\"content\":[]})";
  // The order matters: the label goes while all scenes still carry it, and s5 is deleted before
  // the two saves that are meant to miss it.
  Lines l = split(run(open(db) + cmd("delete_label", "{\"id\":\"" + label + "\"}") + cmd("delete_document", R"({"id":"s5"})") +
                      cmd("update_document_content", R"({"id":"s5","content":")" + text + R"("})") +
                      cmd("update_document_name", R"({"id":"s5","name":"Back"})")));
  ASSERT_EQ(l.replies.size(), 5u);
  EXPECT_EQ(l.replies[0].rfind("{\"ok\":{\"status\":\"ok\"", 0), 0u) << l.replies[0];
  EXPECT_EQ(l.replies[1], "{\"ok\":null}");
  // A refused text differs from a refused name: the first answer tells the writer that the words
  // are still in the editor, the second only that the change was not saved.
  EXPECT_EQ(l.replies[3],
            "{\"err\":\"This document no longer exists (it may have been deleted in another window). Your text is "
            "still in the editor: copy it or save it as a new document.\"}");
  EXPECT_EQ(l.replies[4],
            "{\"err\":\"This document no longer exists (it may have been deleted in another window), so the change "
            "was not saved.\"}");
  // Six scenes less the deleted s5 leave five, so none went with the label.
  EXPECT_EQ(bodies_projects_sql(db, "SELECT count(*) FROM documents WHERE doc_type='scene'"), "5");
  EXPECT_EQ(bodies_projects_sql(db, "SELECT count(*) FROM documents WHERE label_id IS NOT NULL"), "0");
  // The 53 stays as it was, and the lone C3 becomes EF BF BD, the UTF-8 form of the replacement
  // character U+FFFD.
  EXPECT_EQ(bodies_projects_sql(db, "SELECT hex(name) FROM documents WHERE id='s3'"), "53EFBFBD");
  EXPECT_NE(bodies_projects_sql(db, "SELECT recovery_note FROM documents WHERE id='s3'").find("its name"), std::string::npos);
  // The refused save must not leave statistics behind for a document that no longer exists.
  EXPECT_EQ(bodies_projects_sql(db, "SELECT count(*) FROM document_stats WHERE doc_id='s5'"), "0");
  EXPECT_NE(slurp(data() / "logs/app.log").find("Other.parvel is read into a new file of the program's own"),
            std::string::npos);
  // The writer is told where the book as it was is kept, and it is there.
  const std::string notice = "This book was made or changed by another program, so Parvel read it into a new file";
  ASSERT_NE(l.replies[0].find(notice), std::string::npos) << l.replies[0];
  // The position is moved past the phrase and its opening quote mark by the phrase's length in
  // bytes, and the path runs up to the next closing mark. The file named in the notice can then be
  // looked for on disk.
  const size_t at = l.replies[0].find("is kept, unchanged, in \u201C") + std::string("is kept, unchanged, in \u201C").size();
  const std::string kept = l.replies[0].substr(at, l.replies[0].find("\u201D", at) - at);
  EXPECT_TRUE(fs::exists(kept)) << l.replies[0];
  EXPECT_NE(kept.find("Other_pre-open_"), std::string::npos) << kept;
  // And what the new file mended is counted in the same notice.
  EXPECT_NE(l.replies[0].find("While reading it, Parvel mended 1 document it could not read whole (each shows a "
                              "note). Everything else came over as it was."),
            std::string::npos)
      << l.replies[0];
  // The answer names it for the button that shows it in its folder.
  EXPECT_NE(l.replies[0].find("\"keptCopy\":" + q(fs::path(kept))), std::string::npos) << l.replies[0];
}

// Only a copy an open kept is shown: a book opened in place, or made new,
// has none, and the writer is told so.
TEST_F(ProjectsFixture, ShowingTheKeptCopyWithoutOneSaysThereIsNone) {
  // The book is new in this run, so there was no earlier state of it to keep; the second run below
  // covers a book opened in place.
  Lines l = split(run(create("Plain", books()) + cmd("show_kept_copy") + cmd("mark_project_closed_cleanly")));
  ASSERT_EQ(l.replies.size(), 3u);
  EXPECT_EQ(l.replies[1],
            "{\"err\":\"The copy of the book as it was is no longer there (it may have been moved, or removed with "
            "older backups), so there is nothing to show.\"}");
  l = split(run(open(books() / "Plain/Plain.parvel") + cmd("show_kept_copy")));
  ASSERT_EQ(l.replies.size(), 2u);
  // The key is left out altogether when no copy was kept, rather than being sent as null.
  EXPECT_EQ(l.replies[0].find("keptCopy"), std::string::npos) << l.replies[0];
  EXPECT_NE(l.replies[1].find("nothing to show"), std::string::npos) << l.replies[1];
}

TEST_F(ProjectsFixture, ResolvingAFolderPicksTheProjectFile) {
  run(create("Book", books()) + cmd("mark_project_closed_cleanly"));
  // An empty Book.db lies beside Book.parvel, so the folder offers two candidates and the .parvel
  // file has to win.
  std::ofstream(books() / "Book/Book.db") << "";
  fs::create_directories(books() / "Notes");
  // The only file of this folder ends in upper-case .DB, and the answer below is that no project
  // file was found.
  std::ofstream(books() / "Notes/chapter.DB") << "";
  // The first path ends in a slash, yet the answer has to name the file inside the folder.
  Lines l = split(run(open(books() / "Book/") + open(books() / "Notes")));
  ASSERT_EQ(l.replies.size(), 2u);
  EXPECT_NE(l.replies[0].find("\"dbPath\":" + q(books() / "Book/Book.parvel")), std::string::npos) << l.replies[0];
  EXPECT_EQ(l.replies[1], "{\"err\":\"Could not find a .parvel or .db project file in that folder.\"}");
}

// Sections defined by someone else with a column that points at a table the
// book lacks, so that every insert would fail: the book is read into a new
// file of the program's form (the column and its link left behind), and the
// seeding goes on.
TEST_F(ProjectsFixture, SectionsDefinedElsewhereAreMadeAgainAndSeeded) {
  run(create("Seeds", books()) + cmd("mark_project_closed_cleanly"));
  const fs::path db = books() / "Seeds/Seeds.parvel";
  // Without its metadata row the book counts as not yet seeded, so the next open tries to insert
  // sections. With foreign keys enforced, each insert would fail, since "frozen" defaults to 'f'
  // and refers to a table that is not there.
  bodies_projects_sql(db, "DELETE FROM project_metadata WHERE key='codex_sections_seeded'; DROP TABLE codex_sections; "
          "CREATE TABLE codex_sections (id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT NOT NULL DEFAULT 'x', "
          "position REAL NOT NULL DEFAULT 0, frozen TEXT DEFAULT 'f' REFERENCES sections_are_frozen(id));");
  Lines l = split(run(open(db)));
  ASSERT_EQ(l.replies.size(), 1u);
  EXPECT_EQ(l.replies[0].rfind("{\"ok\":{\"status\":\"ok\"", 0), 0u) << l.replies[0];
  EXPECT_NE(slurp(data() / "logs/app.log").find("Seeds.parvel is read into a new file of the program's own: the row "
                                                "\"codex_sections\" of the schema"),
            std::string::npos)
      << slurp(data() / "logs/app.log");
  EXPECT_EQ(slurp(dir_ / "err.txt").find("seed_default_codex_sections failed"), std::string::npos);
  // The row deleted above is back, so the seeding ran through to its end on the new table.
  EXPECT_EQ(bodies_projects_sql(db, "SELECT count(*) FROM project_metadata WHERE key='codex_sections_seeded'"), "1");
  EXPECT_EQ(bodies_projects_sql(db, "SELECT count(*) FROM pragma_foreign_key_list('codex_sections')"), "0");
  // The default is 'sparkles' again and not the 'x' given above, so the table has the program's
  // own definition. SQLite reports a default as SQL text, hence the quotes within the value.
  EXPECT_EQ(bodies_projects_sql(db, "SELECT dflt_value FROM pragma_table_info('codex_sections') WHERE name='icon'"), "'sparkles'");
}

TEST_F(ProjectsFixture, SaveAsWritesACopyAndKeepsTheOpenProject) {
  run(create("Book", books()) + cmd("mark_project_closed_cleanly"));
  std::ofstream(books() / "Book/research/files/r.txt") << "research";
  fs::create_directories(books() / "Book/sub");
  // This folder is there to be in the way of the copy named "Taken".
  fs::create_directories(dir_ / "elsewhere/Taken");
  auto save_as = [&](const std::string& name, const fs::path& parent) {
    return cmd("save_project_as", "{\"name\":\"" + name + "\",\"parentDir\":" + q(parent) + "}");
  };
  // Four refusals come before the copy that succeeds: into the project's own folder, into a folder
  // below it, a name of spaces, and a name already taken. A refusal must leave the project open,
  // or the later requests would fail too.
  Lines l = split(run(open(books() / "Book") + save_as("X", books() / "Book") + save_as("X", books() / "Book/sub") +
                      save_as("   ", dir_ / "elsewhere") + save_as("Taken", dir_ / "elsewhere") +
                      save_as("  Copy ", dir_ / "elsewhere") + cmd("get_current_file")));
  ASSERT_EQ(l.replies.size(), 7u);
  const std::string nesting = "which is inside the project's own folder and which would nest a copy of the project inside "
                              "itself endlessly. Choose a location outside the current project folder.\"}";
  EXPECT_EQ(l.replies[1], "{\"err\":\"Can't save into \\\"" + (books() / "Book").string() + "\\\", " + nesting);
  EXPECT_EQ(l.replies[2], "{\"err\":\"Can't save into \\\"" + (books() / "Book/sub").string() + "\\\", " + nesting);
  EXPECT_EQ(l.replies[3], "{\"err\":\"Project name cannot be empty.\"}");
  EXPECT_EQ(l.replies[4], "{\"err\":\"A folder named \\\"Taken\\\" already exists at that location.\"}");
  // The spaces around "  Copy " are dropped before the name is used for both the folder and the
  // file.
  EXPECT_EQ(l.replies[5], "{\"ok\":{\"projectFolder\":" + q(dir_ / "elsewhere/Copy") +
                              ",\"dbPath\":" + q(dir_ / "elsewhere/Copy/Copy.parvel") + "}}");
  // After a save as, work goes on in the original and not in the copy.
  EXPECT_EQ(l.replies[6], "{\"ok\":" + q(books() / "Book/Book.parvel") + "}");
  // The nested targets were refused before any folder had been made for them.
  EXPECT_FALSE(fs::exists(books() / "Book/X"));
  EXPECT_FALSE(fs::exists(books() / "Book/sub/X"));
  // The research files come along with the database, so the copy is a whole project.
  EXPECT_EQ(slurp(dir_ / "elsewhere/Copy/research/files/r.txt"), "research");
  EXPECT_EQ(bodies_projects_sql(dir_ / "elsewhere/Copy/Copy.parvel", "SELECT count(*) FROM documents WHERE doc_type='title_page'"), "1");

  // A plain copy of the database; an existing file is not overwritten.
  l = split(run(cmd("save_project_copy", "{\"path\":" + q(dir_ / "plain.parvel") + "}") +
                cmd("save_project_copy", "{\"path\":" + q(dir_ / "plain.parvel") + "}"),
                q(books() / "Book/Book.parvel")));
  ASSERT_EQ(l.replies.size(), 2u);
  EXPECT_EQ(l.replies[0], "{\"ok\":null}");
  // The second request names the file that the first has just written, and gets an error instead
  // of replacing it.
  EXPECT_EQ(l.replies[1].rfind("{\"err\":", 0), 0u);
  // The check is run by the sqlite3 program on the finished file, so it does not rest on the
  // program's own view of the copy.
  EXPECT_EQ(bodies_projects_sql(dir_ / "plain.parvel", "PRAGMA integrity_check"), "ok");
}

// The texts the open book refused to store go into the copy before it takes
// its name: a copy holds them all, or none is made.
TEST_F(ProjectsFixture, SaveAsWritesTheKeptTextsIntoTheCopy) {
  run(create("Held", books()) + cmd("mark_project_closed_cleanly"));
  const fs::path book = books() / "Held/Held.parvel";
  const std::string id = bodies_projects_sql(book, "SELECT id FROM documents WHERE doc_type='title_page'");
  const std::string text = R"({\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Kept words\"}]}]})";
  // The kept texts are passed as ready JSON, which allows a list as well as a plain null.
  auto save_as = [&](const std::string& name, const std::string& kept) {
    return cmd("save_project_as", "{\"name\":\"" + name + "\",\"parentDir\":" + q(dir_ / "out") + ",\"kept\":" + kept + "}");
  };
  // The three saves cover a text that fits, a list in which the second of two documents does not
  // exist, and no kept texts at all.
  Lines l = split(run(save_as("Copy", "[{\"id\":\"" + id + "\",\"content\":\"" + text + "\"}]") +
                          save_as("Missing", "[{\"id\":\"" + id + "\",\"content\":\"" + text + "\"},{\"id\":\"no-such-document\",\"content\":\"" + text + "\"}]") +
                          save_as("Plain", "null"),
                      q(book)));
  ASSERT_EQ(l.replies.size(), 3u);
  EXPECT_EQ(l.replies[0].rfind("{\"ok\":", 0), 0u) << l.replies[0];
  EXPECT_NE(bodies_projects_sql(dir_ / "out/Copy/Copy.parvel", "SELECT content FROM documents WHERE id='" + id + "'").find("Kept words"),
            std::string::npos);
  EXPECT_EQ(bodies_projects_sql(book, "SELECT count(*) FROM documents WHERE content LIKE '%Kept words%'"), "0")
      << "the open book is left as it was";
  // One text without its document fails the whole save, although the other text in the list could
  // have been stored. No folder is left under the chosen name.
  EXPECT_EQ(l.replies[1].rfind("{\"err\":", 0), 0u) << l.replies[1];
  EXPECT_FALSE(fs::exists(dir_ / "out/Missing")) << "a copy without every kept text is not made";
  EXPECT_EQ(l.replies[2].rfind("{\"ok\":", 0), 0u) << l.replies[2];
  EXPECT_EQ(bodies_projects_sql(dir_ / "out/Plain/Plain.parvel", "PRAGMA integrity_check"), "ok");
}

// The other changes the open book refused go into the copy through their
// commands before it takes its name; a command that does not change the book,
// or one the copy refuses, is answered and leaves the rest in.
TEST_F(ProjectsFixture, SaveAsSendsTheHeldChangesIntoTheCopy) {
  run(create("Held", books()) + cmd("mark_project_closed_cleanly"));
  const fs::path book = books() / "Held/Held.parvel";
  const std::string id = bodies_projects_sql(book, "SELECT id FROM documents WHERE doc_type='title_page'");
  // The position in this list is the "index" that a refusal reports. Entries 0, 1 and 6 should be
  // applied; 2 and 3 do not change the book, 4 is unknown, and 5 lacks its synopsis. As 6 comes
  // after the refused ones, it shows that a refusal does not end the work.
  const std::string held =
      "[{\"command\":\"update_document_name\",\"args\":{\"id\":\"" + id + "\",\"name\":\"Renamed while held\"}},"
      "{\"command\":\"create_label\",\"args\":{\"name\":\"Held label\",\"color\":\"#aa0000\"}},"
      "{\"command\":\"create_template\",\"args\":{\"name\":\"Not the book's\",\"category\":\"A\",\"content\":\"{}\"}},"
      "{\"command\":\"get_templates\",\"args\":{}},"
      "{\"command\":\"no_such_command\",\"args\":{}},"
      "{\"command\":\"update_document_meta\",\"args\":{\"id\":\"" + id + "\"}},"
      "{\"command\":\"update_document_meta\",\"args\":{\"id\":\"" + id + "\",\"synopsis\":\"Held synopsis\",\"notes\":\"\"}}]";
  Lines l = split(run(cmd("save_project_as", "{\"name\":\"Copy\",\"parentDir\":" + q(dir_ / "out") + ",\"held\":" + held + "}"),
                      q(book)));
  ASSERT_EQ(l.replies.size(), 1u);
  const std::string& reply = l.replies[0];
  ASSERT_EQ(reply.rfind("{\"ok\":", 0), 0u) << reply;
  const fs::path copy = dir_ / "out/Copy/Copy.parvel";
  EXPECT_EQ(bodies_projects_sql(copy, "SELECT name FROM documents WHERE id='" + id + "'"), "Renamed while held");
  EXPECT_EQ(bodies_projects_sql(copy, "SELECT synopsis FROM documents WHERE id='" + id + "'"), "Held synopsis");
  EXPECT_EQ(bodies_projects_sql(copy, "SELECT count(*) FROM labels WHERE name='Held label'"), "1");
  // The doubled quote is how SQL writes one quote inside a text, so the search is for the name
  // "Not the book's".
  EXPECT_EQ(bodies_projects_sql(copy, "SELECT count(*) FROM templates WHERE name='Not the book''s'"), "0");
  EXPECT_EQ(bodies_projects_sql(book, "SELECT count(*) FROM labels WHERE name='Held label'"), "0")
      << "the open book is left as it was";
  std::smatch m;
  // The pattern is greedy and runs to the last "]" of the reply, so a bracket within an error text
  // does not cut the list short.
  ASSERT_TRUE(std::regex_search(reply, m, std::regex("\"refused\":\\[(.*)\\]"))) << reply;
  const std::string refused = m[1].str();
  // The texts are starts of entries, with the index, the command and, for three of them, the
  // beginning of the error, so the rest of the wording may change without breaking this.
  for (const char* told : {"{\"index\":2,\"command\":\"create_template\",\"error\":\"\\\"create_template\\\" does not change the book",
                           "{\"index\":3,\"command\":\"get_templates\",\"error\":\"\\\"get_templates\\\" does not change the book",
                           "{\"index\":4,\"command\":\"no_such_command\",",
                           "{\"index\":5,\"command\":\"update_document_meta\",\"error\":\"invalid args `synopsis`"})
    EXPECT_NE(refused.find(told), std::string::npos) << told << "\n" << refused;
  // The changes that were applied, 0, 1 and 6, must not be listed as refused.
  EXPECT_EQ(refused.find("\"index\":0"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("\"index\":1,"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("\"index\":6"), std::string::npos) << refused;
}

TEST_F(ProjectsFixture, CloseNewAndDiscard) {
  run(create("Keep", books()));
  fs::path kept = books() / "Keep";
  // A file that is not part of the project decides below whether the folder may go.
  std::ofstream(kept / "notes.txt") << "mine";
  // Replies 1 to 4 belong to the discards of x.txt and "Gone" and to the two questions about them,
  // 5 and 6 to the discard of "Keep" and the attempt to open it, and 7 to 10 to closing and to the
  // state without a project.
  Lines l = split(run(create("Gone", books()) + cmd("discard_new_project", "{\"dbPath\":\"x.txt\"}") +
                      cmd("discard_new_project", "{\"dbPath\":" + q(books() / "Gone/Gone.parvel") + "}") +
                      cmd("get_current_file") + cmd("get_recent_projects") +
                      cmd("discard_new_project", "{\"dbPath\":" + q(kept / "Keep.parvel") + "}") + open(kept) +
                      cmd("close_project") + cmd("get_current_file") + cmd("new_project") + cmd("get_templates")));
  ASSERT_EQ(l.replies.size(), 11u);
  EXPECT_EQ(l.replies[1], "{\"err\":\"Not a Parvel project.\"}");
  EXPECT_EQ(l.replies[2], "{\"ok\":null}");
  // "Gone" was the open project when it was discarded, so afterwards no file is current.
  EXPECT_EQ(l.replies[3], "{\"ok\":null}");
  // The discarded book has left the list again, and the one from the earlier run is still in it.
  EXPECT_EQ(l.replies[4], "{\"ok\":[" + q(kept / "Keep.parvel") + "]}") << "the project's file, not its folder";
  EXPECT_FALSE(fs::exists(books() / "Gone"));
  EXPECT_EQ(l.replies[5], "{\"ok\":null}");
  // The book's file and its research folder are removed, while the folder itself stays because of
  // notes.txt.
  EXPECT_FALSE(fs::exists(kept / "Keep.parvel"));
  EXPECT_TRUE(fs::exists(kept / "notes.txt")) << "a folder with other files stays";
  EXPECT_FALSE(fs::exists(kept / "research"));
  EXPECT_EQ(l.replies[6].rfind("{\"err\":\"Could not find", 0), 0u) << l.replies[6];
  EXPECT_EQ(l.replies[8], "{\"ok\":null}");
  // The built-in templates can be listed even though no project is open.
  EXPECT_NE(l.replies[10].find("\"is_builtin\":true"), std::string::npos) << l.replies[10];

  // A book that another window holds is not deleted.
  run(create("Busy", books()));
  // The lock is taken between two runs: after "Busy" has its file, and before the request that
  // tries to delete it.
  ForeignLock other(data(), books() / "Busy/Busy.parvel");
  l = split(run(cmd("discard_new_project", "{\"dbPath\":" + q(books() / "Busy/Busy.parvel") + "}")));
  ASSERT_EQ(l.replies.size(), 1u);
  EXPECT_NE(l.replies[0].find("is already open in another Parvel window"), std::string::npos) << l.replies[0];
  EXPECT_TRUE(fs::exists(books() / "Busy/Busy.parvel"));
}

TEST_F(ProjectsFixture, DocumentTemplates) {
  run(create("Book", books()) + cmd("mark_project_closed_cleanly"));
  const std::string project = q(books() / "Book/Book.parvel");
  Lines l = split(run(cmd("create_template", "{\"name\":\"Mine\",\"category\":\"A\",\"content\":\"{}\"}") +
                      cmd("get_templates"), project));
  ASSERT_EQ(l.replies.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(l.replies[0], m, std::regex("\"id\":\"([0-9a-f-]{36})\""))) << l.replies[0];
  // The id is copied out because m is filled again by the search below.
  const std::string mine = m[1].str();
  EXPECT_NE(l.replies[0].find("\"name\":\"Mine\",\"category\":\"A\",\"content\":\"{}\",\"is_builtin\":false"),
            std::string::npos);
  const std::string& list = l.replies[1];
  ASSERT_NE(list.find(mine), std::string::npos);
  // The search starts at the new template, so it fails if a built-in one is listed anywhere after
  // it.
  EXPECT_EQ(list.find("\"is_builtin\":true", list.find(mine)), std::string::npos) << "built-in templates come first";
  ASSERT_TRUE(std::regex_search(list, m, std::regex("\"id\":\"([^\"]+)\"")));
  const std::string builtin = m[1].str();
  // With the built-in templates in front, the first id in the list is one of theirs. If it were
  // the new one there would be no built-in template, and the deletion below would test nothing.
  ASSERT_NE(builtin, mine);

  // Deleting a built-in template is answered like any other deletion, so the list requested last
  // has to show that it is still there.
  l = split(run(cmd("delete_template", "{\"id\":\"" + builtin + "\"}") +
                cmd("delete_template", "{\"id\":\"" + mine + "\"}") + cmd("get_templates"), project));
  ASSERT_EQ(l.replies.size(), 3u);
  EXPECT_EQ(l.replies[0], "{\"ok\":null}");
  EXPECT_EQ(l.replies[1], "{\"ok\":null}");
  EXPECT_NE(l.replies[2].find(builtin), std::string::npos) << "a built-in template is never deleted";
  EXPECT_EQ(l.replies[2].find(mine), std::string::npos);
}

TEST_F(ProjectsFixture, RecentProjectsKeepOneEntryPerBookAndTen) {
  // Ten books in the list already, the settings file written as the program writes it.
  std::string config = split(run(cmd("get_global_config"))).replies.at(0);
  // This takes the object out of its reply by dropping the 6 characters {"ok": in front and the
  // brace at the end. From the 14 characters of {"ok":{"a":1}} it keeps 14 - 7 = 7, starting at 6,
  // which is {"a":1}.
  config = config.substr(6, config.size() - 7);
  std::string ten;
  // These books do not exist on disk; the entries must stay in the list all the same.
  for (int i = 0; i < 10; ++i) ten += std::string(i ? "," : "") + "\"/shelf/B" + std::to_string(i) + "\"";
  const size_t at = config.find("\"recent_projects\":[]");
  ASSERT_NE(at, std::string::npos) << config;
  // The 20 is the length of the text just found, "recent_projects":[] with its quotes and
  // brackets.
  config.replace(at, 20, "\"recent_projects\":[" + ten + "]");
  fs::create_directories(dir_ / "settings");
  std::ofstream(dir_ / "settings/config.json") << config;

  // The same book enters the list in three ways, by being created, opened as a folder and opened
  // as a file, and has to end up as a single entry.
  Lines l = split(run(create("New", books()) + cmd("mark_project_closed_cleanly") + open(books() / "New") +
                      open(books() / "New/New.parvel") + cmd("get_recent_projects")));
  ASSERT_EQ(l.replies.size(), 5u);
  // The entry is the project's file, whichever of file and folder was opened.
  std::string expected = "{\"ok\":[" + q(books() / "New/New.parvel");
  // With the new book in front there is room for B0 to B8, and B9, the oldest, falls off.
  for (int i = 0; i < 9; ++i) expected += ",\"/shelf/B" + std::to_string(i) + "\"";
  EXPECT_EQ(l.replies[4], expected + "]}") << "the eleventh is dropped";
  // The settings file has a space after the colon, unlike the replies, so the text searched for
  // must have one too.
  EXPECT_NE(slurp(dir_ / "settings/config.json").find("\"last_project_path\": " + q(books() / "New/New.parvel")), std::string::npos);
}

TEST_F(ProjectsFixture, BackUpNowWritesAStoredArchiveInOrder) {
  // Without a project the request is an error and sends no event, so no "started" is left waiting
  // for its end.
  Lines l = split(run(cmd("backup_project_now")));
  EXPECT_EQ(l.replies, std::vector<std::string>{"{\"err\":\"No project open\"}"});
  EXPECT_TRUE(l.events.empty());

  run(create("Book", books()) + cmd("mark_project_closed_cleanly"));
  fs::create_directories(books() / "Book/.parvel-assets");
  std::ofstream(books() / "Book/.parvel-assets/a.png") << "png";
  std::ofstream(books() / "Book/research/files/r.txt") << "research";
  l = split(run(cmd("backup_project_now"), q(books() / "Book/Book.parvel")));
  EXPECT_EQ(l.replies, std::vector<std::string>{"{\"ok\":null}"});
  // The whole list is compared, so a missing, repeated or additional event fails as well.
  EXPECT_EQ(l.events, (std::vector<std::string>{"{\"event\":\"backup-status\",\"payload\":\"started\"}",
                                                "{\"event\":\"backup-status\",\"payload\":\"finished\"}"}));
  const fs::path folder = dir_ / "home/Downloads/Book Backups";
  std::vector<fs::path> archives;
  for (const auto& e : fs::directory_iterator(folder)) archives.push_back(e.path());
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_TRUE(std::regex_match(archives[0].filename().string(),
                               std::regex("Book_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.zip")))
      << archives[0];
  std::string db_bytes;
  // The database is expected as the first entry, which is why its bytes are the ones handed back.
  // Method 0 throughout means that they can be written to a file as they are.
  auto entries = zip_entries(slurp(archives[0]), &db_bytes);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{
                         {"Book.parvel", 0}, {".parvel-assets/a.png", 0}, {"research/files/r.txt", 0}}));
  // The stored bytes are put into a file of their own and checked, which shows that a backup can
  // be used by merely taking the database out.
  std::ofstream(dir_ / "restored.parvel", std::ios::binary) << db_bytes;
  EXPECT_EQ(bodies_projects_sql(dir_ / "restored.parvel", "PRAGMA integrity_check"), "ok");
  const std::string log = slurp(data() / "logs/app.log");
  EXPECT_NE(log.find("[backup] trigger: backup_project_now (pre-close or manual Back Up Now)"), std::string::npos);
  EXPECT_LT(log.find("[backup] status: started"), log.find("[backup] zip: starting for "));

  // The built-in sample projects are never backed up.
  run(create("Parvel Demo", books()));
  // The request is answered as a success, but without events and without a backup folder.
  l = split(run(cmd("backup_project_now"), q(books() / "Parvel Demo/Parvel Demo.parvel")));
  EXPECT_EQ(l.replies, std::vector<std::string>{"{\"ok\":null}"});
  EXPECT_TRUE(l.events.empty());
  EXPECT_FALSE(fs::exists(dir_ / "home/Downloads/Parvel Demo Backups"));
}

namespace {
// Every path below the folder, as text, for "nothing was made anywhere".
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  // With an error code in place of exceptions, a folder that does not exist gives an empty list.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(it->path().string());
  // Folders are read in no particular order, so two lists can be compared only once they are
  // sorted.
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

TEST_F(ProjectsFixture, ABookNameIsOneEntryOfTheChosenFolder) {
  fs::create_directories(books() / "shelf");
  fs::create_directories(dir_ / "tmp");
  // The program inherits this variable, so whatever it puts into the temporary folder lands below
  // dir_ and is seen by the listing.
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  const auto before = listing(dir_);
  const std::string empty = "{\"err\":\"Project name cannot be empty.\"}";
  const std::string bad = "{\"err\":\"A book's name can't contain \\\"/\\\" or be \\\".\\\" or \\\"..\\\".\"}";
  // The answers are references to the two texts above. Each name breaks the rule in its own way: a
  // path upwards, an absolute path, nothing, spaces, the two dot names, a slash within, and a NUL
  // that appears when the JSON is decoded.
  const struct {
    const char* name;
    const std::string& answer;
  } cases[] = {{"../Escaped", bad}, {"/abs/p", bad}, {"", empty}, {" ", empty}, {".", bad},
               {"..", bad},         {"a/b", bad},    {"nul\\u0000x", bad}};
  std::string input;
  for (const auto& c : cases) input += create(c.name, books() / "shelf");
  Lines l = split(run(input));
  // The variable is taken back so that later tests in the same process do not use this test's
  // folder.
  unsetenv("TMPDIR");
  ASSERT_EQ(l.replies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(l.replies[i], cases[i].answer) << cases[i].name;
  // Entries outside the books and the temporary folder are dropped from both lists before they are
  // compared, which leaves just the places where a wrongly accepted name would show.
  auto after = listing(dir_);
  // The program's own log and settings may appear; nothing under the books.
  std::erase_if(after, [&](const std::string& p) { return p.rfind((dir_ / "books").string(), 0) != 0 &&
                                                          p.rfind((dir_ / "tmp").string(), 0) != 0; });
  auto books_before = before;
  std::erase_if(books_before, [&](const std::string& p) { return p.rfind((dir_ / "books").string(), 0) != 0 &&
                                                                p.rfind((dir_ / "tmp").string(), 0) != 0; });
  EXPECT_EQ(after, books_before);
  // Joining an absolute path to a folder with std::filesystem drops the folder, so "/abs/p" taken
  // as a name would have led to the root of the disk.
  EXPECT_FALSE(fs::exists("/abs"));

  // Any other name is taken exactly as given.
  l = split(run(create("\xC3\x89t\xC3\xA9 \xE2\x80\x93 2", books() / "shelf")));
  ASSERT_EQ(l.replies.size(), 1u);
  EXPECT_EQ(l.replies[0].rfind("{\"ok\":", 0), 0u) << l.replies[0];
  // The accented letters and the dash are given as UTF-8 bytes, and the folder and the file must
  // carry exactly these bytes.
  EXPECT_TRUE(fs::is_regular_file(books() / "shelf/\xC3\x89t\xC3\xA9 \xE2\x80\x93 2/\xC3\x89t\xC3\xA9 \xE2\x80\x93 2.parvel"));
}

TEST_F(ProjectsFixture, SaveAsAndPlainCopiesGoOnlyWhereAsked) {
  run(create("Novel", books()) + cmd("mark_project_closed_cleanly"));
  // The folder is made so that the first name below, seen from "out", leads to a place that really
  // exists inside the book.
  fs::create_directories(books() / "Novel/Images");
  const auto before = listing(dir_ / "books");
  const std::string bad = "{\"err\":\"A book's name can't contain \\\"/\\\" or be \\\".\\\" or \\\"..\\\".\"}";
  auto save_as = [&](const std::string& name) {
    return cmd("save_project_as", "{\"name\":\"" + name + "\",\"parentDir\":" + q(dir_ / "out") + "}");
  };
  auto copy = [&](const std::string& path) { return cmd("save_project_copy", "{\"path\":\"" + path + "\"}"); };
  Lines l = split(run(save_as("../books/Novel/Images/x") + save_as("a/b") + save_as(" .. ") + copy("") +
                          copy("rel.parvel") + copy("file:/x/m.parvel?mode=memory") +
                          copy((dir_ / "nul\\u0000x.parvel").string()) + copy((dir_ / "plain.parvel").string()),
                      q(books() / "Novel/Novel.parvel")));
  ASSERT_EQ(l.replies.size(), 8u);
  EXPECT_EQ(l.replies[0], bad);
  EXPECT_EQ(l.replies[1], bad);
  // The spaces around ".." do not hide it: the name is judged without them.
  EXPECT_EQ(l.replies[2], bad);
  EXPECT_EQ(l.replies[3], "{\"err\":\"Choose where to save the copy.\"}");
  EXPECT_EQ(l.replies[4], "{\"err\":\"The copy needs a full path, starting at \\\"/\\\": rel.parvel\"}");
  // SQLite can read a name starting with "file:" as a URI, here one for a database in memory.
  // Since it does not start with "/", it is refused like any relative path.
  EXPECT_EQ(l.replies[5], "{\"err\":\"The copy needs a full path, starting at \\\"/\\\": file:/x/m.parvel?mode=memory\"}");
  EXPECT_EQ(l.replies[6], "{\"err\":\"A file name can't contain a NUL character.\"}");
  EXPECT_EQ(l.replies[7], "{\"ok\":null}");
  EXPECT_EQ(listing(dir_ / "books"), before) << "nothing copied into the book";
  // The refused names did not even cause the chosen parent folder to be made.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  // A path cut off at its NUL character would have produced a file of this name.
  EXPECT_FALSE(fs::exists(dir_ / "nul"));
  EXPECT_EQ(bodies_projects_sql(dir_ / "plain.parvel", "PRAGMA integrity_check"), "ok");
}

TEST_F(ProjectsFixture, BackUpNowSkipsPipesAndDevices) {
  run(create("Book", books()) + cmd("mark_project_closed_cleanly"));
  fs::create_directories(books() / "Book/.parvel-assets");
  std::ofstream(books() / "Book/.parvel-assets/a.png") << "png";
  // Opening a pipe for reading waits until someone writes to it, and /dev/zero, linked below,
  // never ends. A backup that tried to read either would not finish.
  ASSERT_EQ(::mkfifo((books() / "Book/.parvel-assets/pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", books() / "Book/.parvel-assets/zero");
  const auto started = std::chrono::steady_clock::now();
  // Two backups in one run can fall into the same second, in which case the second archive gets "
  // (1)" in its name; the pattern below allows for that.
  Lines l = split(run(cmd("backup_project_now") + cmd("backup_project_now"), q(books() / "Book/Book.parvel")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(l.replies, (std::vector<std::string>{"{\"ok\":null}", "{\"ok\":null}"}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "home/Downloads/Book Backups"))
    names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names) {
    // The 19 characters are the date and time, as in 2020-01-01_00-00-00. The word "incomplete"
    // marks an archive from which something was left out.
    EXPECT_TRUE(std::regex_match(n, std::regex("Book_[0-9_-]{19}_incomplete( \\(1\\))?\\.zip"))) << n;
    // The picture is still backed up; skipping the pipe and the device does not end the work.
    EXPECT_EQ(zip_entries(slurp(dir_ / "home/Downloads/Book Backups" / n)),
              (std::vector<std::pair<std::string, int>>{{"Book.parvel", 0}, {".parvel-assets/a.png", 0}}));
  }
  const std::string log = slurp(data() / "logs/app.log");
  EXPECT_NE(log.find("Skipping " + (books() / "Book/.parvel-assets/pipe").string()), std::string::npos) << log;
  EXPECT_NE(log.find("Skipping " + (books() / "Book/.parvel-assets/zero").string()), std::string::npos) << log;
  // The writer is told each time.
  size_t told = 0;
  for (const auto& e : l.events)
    if (e.find("\"backup-error\"") != std::string::npos && e.find("may be missing pictures") != std::string::npos) ++told;
  // Two backups ran, so the warning must have come twice and not just the first time.
  EXPECT_EQ(told, 2u) << l.events.size();
  // Incomplete archives rotate among themselves: with a keep count of 1 the
  // next one leaves one, and a stale temporary archive goes.
  const fs::path backups = dir_ / "home/Downloads/Book Backups";
  // The file stands for an archive that was cut off while being written. It is dated three hours
  // back so that it counts as stale and not as one in progress.
  std::ofstream(backups / "Book_2020-01-01_00-00-00.zip.tmp") << "cut";
  fs::last_write_time(backups / "Book_2020-01-01_00-00-00.zip.tmp",
                      fs::file_time_type::clock::now() - std::chrono::hours(3));
  std::string config = split(run(cmd("get_global_config"))).replies.at(0);
  config = config.substr(6, config.size() - 7);
  const size_t keep_at = config.find("\"backup_max_count\":20");
  ASSERT_NE(keep_at, std::string::npos) << config;
  // The 21 is the length of "backup_max_count":20 with its quotes, the text just found.
  config.replace(keep_at, 21, "\"backup_max_count\":1");
  fs::create_directories(dir_ / "settings");
  std::ofstream(dir_ / "settings/config.json") << config;
  // Two archives and the temporary file are there when this run adds a third archive. The single
  // name expected below therefore covers both the rotation and the removal of the stale file.
  l = split(run(cmd("backup_project_now"), q(books() / "Book/Book.parvel")));
  names.clear();
  for (const auto& e : fs::directory_iterator(backups)) names.push_back(e.path().filename().string());
  std::string listed;
  for (const auto& n : names) listed += n + "\n";
  ASSERT_EQ(names.size(), 1u) << listed;
  EXPECT_TRUE(std::regex_match(names[0], std::regex("Book_[0-9_-]{19}_incomplete( \\(\\d\\))?\\.zip"))) << names[0];
}

// Pictures that a killed import left in the pictures folder go at the next
// open: only those newer than its marker that nothing names.
TEST_F(ProjectsFixture, AKilledImportsPicturesGoAtTheNextOpen) {
  run(create("Book", books()) + cmd("mark_project_closed_cleanly"));
  const fs::path assets = books() / "Book/.parvel-assets";
  fs::create_directories(assets);
  const std::string old_name = std::string(64, 'a') + ".png", used = std::string(64, 'b') + ".png",
                    left = std::string(64, 'c') + ".png";
  std::ofstream(assets / old_name) << "old";
  // The times decide what may go: this picture is two hours old, the marker one hour, and the
  // other two pictures are new. Of the two that are newer than the marker, one is named by a
  // document, which leaves a single file to remove.
  fs::last_write_time(assets / old_name, fs::file_time_type::clock::now() - std::chrono::hours(2));
  // The marker of an import whose process is gone.
  const pid_t gone = parvel::test_support::ended_program_id();
  ASSERT_GT(gone, 0);
  const fs::path marker = assets / (".import-" + std::to_string(gone) + "-0");
  std::ofstream(marker) << "";
  fs::last_write_time(marker, fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::ofstream(assets / used) << "used";
  std::ofstream(assets / left) << "left";
  // The title page shows the picture through its "src". The quotes are escaped once for C++ and
  // once for the shell, so that plain ones reach SQL.
  bodies_projects_sql(books() / "Book/Book.parvel",
      "UPDATE documents SET content='{\\\"type\\\":\\\"doc\\\",\\\"content\\\":[{\\\"type\\\":\\\"image\\\",\\\"attrs\\\":{\\\"src\\\":\\\"" +
          used + "\\\"}}]}' WHERE doc_type='title_page'");
  Lines l = split(run(open(books() / "Book/Book.parvel")));
  ASSERT_EQ(l.replies.size(), 1u);
  // No document names this picture either; its age alone keeps it.
  EXPECT_TRUE(fs::exists(assets / old_name)) << "older than the import";
  EXPECT_TRUE(fs::exists(assets / used)) << "named by a document";
  EXPECT_FALSE(fs::exists(assets / left));
  // The marker goes together with the leftovers.
  EXPECT_FALSE(fs::exists(marker));
}

// A book that was not closed cleanly is backed up on opening; the program
// waits for that backup when its input ends right after the open.
TEST_F(ProjectsFixture, TheBackupAfterAnUncleanOpenEndsBeforeTheProgram) {
  // The run ends without mark_project_closed_cleanly, which is what makes the next open treat the
  // shutdown as unclean.
  run(create("Book", books()));
  // The open is the last request, so the input ends while the backup may still be at work. Once
  // run returns, the archive has to be complete.
  Lines l = split(run(open(books() / "Book/Book.parvel")));
  ASSERT_EQ(l.replies.size(), 1u);
  EXPECT_NE(l.replies[0].find("\"status\":\"ok\""), std::string::npos) << l.replies[0];
  std::vector<fs::path> archives;
  for (const auto& e : fs::directory_iterator(dir_ / "home/Downloads/Book Backups")) archives.push_back(e.path());
  ASSERT_EQ(archives.size(), 1u);
  // An archive still being written ends in .zip.tmp, whose extension is ".tmp", so this tells a
  // finished one from one that was cut off.
  EXPECT_EQ(archives[0].extension(), ".zip");
  EXPECT_NE(slurp(data() / "logs/app.log").find("[backup] trigger: open-project (unclean previous shutdown)"),
            std::string::npos);
}

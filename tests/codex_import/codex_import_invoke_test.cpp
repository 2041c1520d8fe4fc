// preview_codex_import and import_codex_entries through parvel-invoke, on two
// books made with create_project.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../main/bodies_invoke.hpp"
#include "db/sqlite.hpp"
#include "platform/sha256.hpp"

namespace fs = std::filesystem;
using parvel::db::Connection;

namespace {



// Without the CREATE flag a wrong path fails here and doesn't leave an empty database behind. The
// tests use this to seed and inspect a book directly, outside the commands.
Connection open_db(const fs::path& p) {
  auto c = Connection::open(p.string(), SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(c.ok());
  return std::move(*c);
}

// Hashes a whole file. Equal values before and after an import show that the other book's file
// wasn't touched, and equal values for two pictures show a true copy.
std::string sha(const fs::path& p) {
  std::stringstream ss;
  ss << std::ifstream(p, std::ios::binary).rdbuf();
  auto d = parvel::platform::sha256(ss.str());
  std::string hex;
  parvel::platform::push_hex_bytes(d.data(), d.size(), hex);
  return hex;
}

// Every row of the codex tables, as text.
std::string codex_rows(Connection& c) {
  std::string out;
  for (const char* t : {"codex_sections", "codex_entries", "codex_templates", "codex_template_sections",
                        "codex_template_fields", "codex_entry_sections", "codex_entry_fields",
                        "codex_type_options", "image_names"}) {
    // Sorting by the first column makes two dumps comparable whatever order the rows are stored
    // in. The table's name starts each line, so equal rows of different tables stay apart.
    auto st = c.prepare_uncached(std::string("SELECT * FROM ") + t + " ORDER BY 1");
    EXPECT_TRUE(st.ok());
    while (*st->step()) {
      auto row = st->row();
      out += t;
      for (int i = 0; i < row.column_count(); ++i) {
        auto v = row.value(i);
        out += "|" + (v->type == parvel::db::SqlValue::Type::Text ? v->text : std::to_string(v->type == parvel::db::SqlValue::Type::Real ? v->r : double(v->i)));
      }
      out += "\n";
    }
  }
  return out;
}

// Book A is the one the commands open, and book B is the one they import from. B is filled
// directly through SQL, and the tests compare A and B with what the replies say.
class CodexImportInvoke : public InvokeFixture {
 protected:
  void SetUp() override {
    InvokeFixture::SetUp();
    fs::create_directories(dir_ / "tmp");
    // The temporary folder is moved under dir_ before the first run, so that private copies land
    // where no_copy_left() looks for them.
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    fs::create_directories(dir_ / "books");
    auto out = replies(run(cmd("create_project", "{\"name\":\"B\",\"parentDir\":" + q(dir_ / "books") + "}") +
                           cmd("create_project", "{\"name\":\"A\",\"parentDir\":" + q(dir_ / "books") + "}")));
    ASSERT_EQ(out.size(), 2u);
    a_ = dir_ / "books" / "A" / "A.parvel";
    b_ = dir_ / "books" / "B" / "B.parvel";
    Connection b = open_db(b_);
    // The title statement works whether or not create_project already stored one. The rows hold
    // the awkward cases: a portrait path with both kinds of slash, a role of nothing but spaces,
    // an entry in a section of B's own and one whose section doesn't exist.
    ASSERT_TRUE(b.execute_batch(R"SQL(
      INSERT INTO project_metadata (key, value) VALUES ('project_title', 'Book One')
        ON CONFLICT(key) DO UPDATE SET value = excluded.value;
      INSERT INTO codex_sections VALUES ('s-allies', 'Allies', 'users', 7);
      INSERT INTO codex_entries (id, entry_type, name, portrait_path, fields, position, created_at, updated_at)
        VALUES ('mara', 'character', 'Mara', 'sub/dir\pic.png', '{"role":"  ","type":"Captain"}', 0, 'c1', 'u1'),
               ('tom', 'character', 'Tom', NULL, '{}', 1, 'c2', 'u2'),
               ('zed', 's-allies', 'Zed', NULL, '{}', 0, 'c3', 'u3'),
               ('orphan', 'lost-section', 'Orphan', NULL, '{}', 0, 'c4', 'u4');
      INSERT INTO image_names VALUES ('pic.png', 'Mara on deck');
      INSERT INTO codex_type_options (id, category, name, color) VALUES ('r1', 'character_role', 'Navigator', NULL);
    )SQL").ok());
    fs::create_directories(b_.parent_path() / ".parvel-assets");
    // The length is given because the bytes include a zero, where a plain C string would end: 8
    // signature bytes, the zero and "pic" make 12.
    std::ofstream(b_.parent_path() / ".parvel-assets" / "pic.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0pic", 12);
  }
  // Puts open_project for A in front, so out[0] answers that and the test's own replies start at
  // out[1].
  std::vector<std::string> ask(const std::string& requests) {
    return replies(run(cmd("open_project", "{\"path\":" + q(a_) + "}") + requests));
  }
  void TearDown() override {
    // Later tests in the same process must not be left pointing at this test's folder. The
    // variable is cleared, not put back to an earlier value.
    unsetenv("TMPDIR");
    InvokeFixture::TearDown();
  }
  // No private copy, folder or journal of the other book is left.
  bool no_copy_left() const {
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
      if (e.path().filename().string().find("parvel-codex-import-") != std::string::npos) return false;
    return true;
  }
  fs::path a_, b_;
};

std::string ok(const std::string& value) { return "{\"ok\":" + value + "}"; }

}  // namespace

TEST_F(CodexImportInvoke, RefusesFilesThatAreNotAnotherBook) {
  // The upper-case ending passes the check of the name, so the file is refused for its content.
  std::ofstream(dir_ / "fake.PARVEL") << "plain text";
  {
    // A real SQLite database with none of a book's tables must be refused as well. The block
    // closes the connection before the command reads the file.
    auto c = Connection::open((dir_ / "plain.parvel").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c->execute_batch("CREATE TABLE t (x)").ok());
  }
  // The first three files don't exist, yet the reply is about the ending, so the name is judged
  // before the disk is looked at. The path through B/.. leads to A, which shows that paths are
  // compared by where they lead and not by their text.
  const std::pair<fs::path, std::string> cases[] = {
      {dir_ / "x.txt", "Choose a Parvel book (a .parvel file)."},
      {dir_ / "B.parvel.bak", "Choose a Parvel book (a .parvel file)."},
      {dir_ / ".parvel", "Choose a Parvel book (a .parvel file)."},
      {dir_ / "books" / "B" / ".." / "A" / "A.parvel", "That is the book you have open. Choose another book in the series."},
      {dir_ / "fake.PARVEL", "That file isn't a Parvel book."},
      {dir_ / "plain.parvel", "That file isn't a Parvel book."},
  };
  std::string requests;
  for (const auto& c : cases) requests += cmd("preview_codex_import", "{\"path\":" + q(c.first) + "}");
  auto out = ask(requests);
  // One reply more than there are cases, for the open_project that ask() adds.
  ASSERT_EQ(out.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_NE(out[i + 1].find(cases[i].second), std::string::npos) << out[i + 1];
  EXPECT_TRUE(no_copy_left());
}

TEST_F(CodexImportInvoke, PreviewThenImport) {
  {
    Connection a = open_db(a_);
    // Differs from B's Tom in case and outer spaces, which still counts as the same entry.
    ASSERT_TRUE(a.execute_batch("INSERT INTO codex_entries (id, entry_type, name, created_at, updated_at) "
                                "VALUES ('a-tom', 'character', ' tom ', 'c', 'u')").ok());
  }
  const std::string b_before = sha(b_);
  auto out = ask(cmd("preview_codex_import", "{\"path\":" + q(b_) + "}") +
                 cmd("import_codex_entries", "{\"path\":" + q(b_) + ",\"ids\":[\"mara\",\"tom\",\"zed\",\"nope\"]}"));
  ASSERT_EQ(out.size(), 3u);
  // Mara's blank role is passed over for her type. The orphan has no section to name, so its raw
  // entry_type is shown.
  EXPECT_EQ(out[1], ok(R"({"book":"Book One","entries":[)"
                       R"({"id":"mara","name":"Mara","section":"Characters","detail":"Captain","already_here":false},)"
                       R"({"id":"tom","name":"Tom","section":"Characters","detail":"","already_here":true},)"
                       R"({"id":"zed","name":"Zed","section":"Allies","detail":"","already_here":false},)"
                       R"({"id":"orphan","name":"Orphan","section":"lost-section","detail":"","already_here":false}]})"));
  // Mara and Zed are new, Tom updates a-tom, and the unknown id "nope" is skipped without an
  // error.
  EXPECT_EQ(out[2], ok(R"({"added":2,"updated":1})"));

  Connection a = open_db(a_);
  // The new section has the highest position in A, which puts it last.
  EXPECT_EQ(*a.one<std::string>("SELECT name || '|' || icon FROM codex_sections ORDER BY position DESC LIMIT 1"),
            "Allies|users");
  EXPECT_EQ(*a.one<std::string>("SELECT id FROM codex_sections WHERE name='Allies'"), "s-allies");
  // B stored sub/dir\pic.png; both slashes count as separators and just the last part is kept.
  EXPECT_EQ(*a.one<std::string>("SELECT portrait_path FROM codex_entries WHERE id='mara'"), "pic.png");
  // The matched entry keeps A's id but takes B's spelling of the name.
  EXPECT_EQ(*a.one<std::string>("SELECT name FROM codex_entries WHERE id='a-tom'"), "Tom");
  EXPECT_EQ(*a.one<std::string>("SELECT display_name FROM image_names WHERE filename='pic.png'"), "Mara on deck");
  EXPECT_EQ(sha(a_.parent_path() / ".parvel-assets" / "pic.png"), sha(b_.parent_path() / ".parvel-assets" / "pic.png"));
  EXPECT_EQ(sha(b_), b_before);
  EXPECT_TRUE(no_copy_left());
}

TEST_F(CodexImportInvoke, EmptyChoiceStillBringsTheRoleOptions) {
  auto out = ask(cmd("import_codex_entries", "{\"path\":" + q(b_) + ",\"ids\":[]}"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], ok(R"({"added":0,"updated":0})"));
  Connection a = open_db(a_);
  // Options of the built-in categories come along even when no entry is chosen.
  EXPECT_EQ(*a.count("SELECT COUNT(*) FROM codex_type_options WHERE category='character_role' AND name='Navigator'"), 1);
  EXPECT_EQ(*a.count("SELECT COUNT(*) FROM codex_entries"), 0);
}

TEST_F(CodexImportInvoke, FailedImportChangesNothing) {
  std::string before;
  {
    Connection a = open_db(a_);
    // Taken before the import and in a block of its own, so that the connection is closed when the
    // command runs.
    before = codex_rows(a);
  }
  {
    // The second entry of the other book cannot be read: the import stops.
    Connection b = open_db(b_);
    // The bytes are "Z" and 0xC3, which opens a two-byte UTF-8 character that never ends. The cast
    // stores them as text unchecked, so the error comes when the name is read.
    ASSERT_TRUE(b.execute_batch("UPDATE codex_entries SET name = CAST(x'5ac3' AS TEXT) WHERE id = 'zed'").ok());
  }
  const std::string b_before = sha(b_);
  // Mara is readable and chosen too, so work kept from before the failure would show up as a
  // changed row.
  auto out = ask(cmd("import_codex_entries", "{\"path\":" + q(b_) + ",\"ids\":[\"mara\",\"zed\"]}"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NE(out[1].find("Invalid UTF-8 text"), std::string::npos) << out[1];
  Connection a = open_db(a_);
  EXPECT_EQ(codex_rows(a), before);
  EXPECT_EQ(sha(b_), b_before);
  EXPECT_TRUE(no_copy_left());
}

// Manuscript imports through parvel-invoke, as the interface starts them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../support/shell_output.hpp"
#include "bodies_invoke.hpp"

namespace fs = std::filesystem;

namespace {

// Only builds the request line; nothing is sent until `run` gets it. `q` adds quotes but escapes
// nothing, so the path must hold no quote or backslash.
std::string import(const fs::path& p) { return cmd("import_manuscript", "{\"path\":" + q(p) + "}"); }


// The statement sits in double quotes on a command line, so SQL text values take single quotes. A
// double quote, dollar sign or backtick in it would be read by the shell first.
std::string bodies_imports_sql(const fs::path& db, const std::string& statement) {
  return parvel::test_support::shell_output("sqlite3 '" + db.string() + "' \"" + statement + "\"");
}

constexpr const char* kNoFile = "{\"err\":\"No project file open. In-memory projects cannot import\"}";

}  // namespace

class ImportsFixture : public InvokeFixture {};

TEST_F(ImportsFixture, InMemoryProjectsCannotImport) {
  std::ofstream(dir_ / "book.docx") << "x";
  // The first import meets no project at all and the second follows `new_project`, yet both must
  // get the same refusal. The reply in between, `l[1]`, is only counted.
  auto l = replies(run(import(dir_ / "book.docx") + cmd("new_project") + import(dir_ / "book.docx")));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], kNoFile);
  EXPECT_EQ(l[2], kNoFile);
}

TEST_F(ImportsFixture, UnsupportedFilesLeaveTheProjectAsItWas) {
  fs::create_directories(dir_ / "in/Novel.scriv");
  std::ofstream(dir_ / "in/notes.txt") << "x";
  std::ofstream(dir_ / "in/README") << "x";
  // A name that is nothing but a leading dot and letters has no extension in `std::filesystem`
  // terms, so this file is expected to be refused as "." just like README.
  std::ofstream(dir_ / "in/.epub") << "x";
  run(cmd("create_project", "{\"name\":\"Book\",\"parentDir\":" + q(dir_ / "books") + "}") +
      cmd("mark_project_closed_cleanly"));
  const fs::path db = dir_ / "books/Book/Book.parvel";
  // `IS NOT` also keeps rows whose role is NULL, which `<>` would drop. The fixed order lets the
  // two dumps be compared as plain text.
  const std::string others = "SELECT id, name, content FROM documents WHERE system_role IS NOT 'research' ORDER BY id";
  const std::string before = bodies_imports_sql(db, others);
  // The Research folder goes missing; the import makes sure of it again.
  bodies_imports_sql(db, "DELETE FROM documents WHERE system_role='research'");
  auto l = replies(run(cmd("open_project", "{\"path\":" + q(db) + "}") + import(dir_ / "in/notes.txt") +
                     import(dir_ / "in/README") + import(dir_ / "in/.epub") + import(dir_ / "in/Novel.scriv") +
                     cmd("mark_project_closed_cleanly")));
  ASSERT_EQ(l.size(), 6u);
  // The imports answer when they end, so their replies may pass the others.
  std::vector<std::string> imports(l.begin() + 1, l.end());
  // Index 0, the reply to `open_project`, is already left out. Dropping the one `ok` reply,
  // wherever it arrived, leaves the four import errors.
  imports.erase(std::find(imports.begin(), imports.end(), "{\"ok\":null}"));
  std::sort(imports.begin(), imports.end());
  EXPECT_EQ(imports, (std::vector<std::string>{"{\"err\":\"Unsupported file type: .\"}",
                                               "{\"err\":\"Unsupported file type: .\"}",
                                               "{\"err\":\"Unsupported file type: .scriv\"}",
                                               "{\"err\":\"Unsupported file type: .txt\"}"}));
  // Four refused imports still have to leave exactly one research row, not none and not one for
  // each.
  EXPECT_EQ(bodies_imports_sql(db, "SELECT count(*) FROM documents WHERE system_role='research'"), "1");
  EXPECT_EQ(bodies_imports_sql(db, others), before);
}

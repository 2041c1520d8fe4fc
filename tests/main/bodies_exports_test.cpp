// The text exports through parvel-invoke, on project files laid out with
// sqlite3; the written files are read back byte for byte.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/small_gif.hpp"
#include "bodies_project.hpp"

namespace fs = std::filesystem;

namespace {

// The inner text is pasted in as it stands, so it must be one or more JSON nodes joined by commas.
// An empty string gives a paragraph without content.
std::string para(const std::string& inner) {
  return R"({"type":"doc","content":[{"type":"paragraph","content":[)" + inner + "]}]}";
}
// Nothing is escaped here: a quote or backslash in the argument would break the JSON around it.
std::string text(const std::string& t) { return R"({"type":"text","text":")" + t + "\"}"; }

// In the raw string \" is a backslash and a quote, just as the reply carries a quote inside its
// JSON string. The whole reply line can therefore be compared as it is.
constexpr const char* kNothingTicked =
    R"({"err":"No documents are ticked for export. Tick at least one item in the contents list, or switch \"Export the whole Draft\" back on."})";

}  // namespace

class ExportsFixture : public ProjectInvokeFixture {
 protected:
  // A book whose Draft holds only the given rows (id, parent or "" for the
  // Draft, type, name, content).
  void book_with(const std::vector<std::vector<std::string>>& rows) {
    // The book has to exist before its Draft can be looked up, and the rows below need the Draft's
    // id as the parent of top-level documents.
    make_book();
    draft_ = sql("SELECT id FROM documents WHERE system_role = 'draft'");
    std::string statements = "DELETE FROM documents WHERE parent_id = '" + draft_ + "';\n";
    int position = 0;
    // One counter runs over all the rows whatever their parent, so siblings keep the order of the
    // list. The values go between single quotes unescaped, so a row must not hold an apostrophe.
    for (const auto& r : rows) {
      statements += "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at) "
                    "VALUES ('" + r[0] + "', '" + (r[1].empty() ? draft_ : r[1]) + "', '" + r[3] + "', '" + r[4] +
                    "', '" + r[2] + "', " + std::to_string(position++) + ", 'x', 'x');\n";
    }
    sql(statements);
  }
  // Extra arguments are appended straight after the path, so they have to bring their own leading
  // comma, as in ,"includeIds":[].
  std::string plain(const fs::path& out, const std::string& more = "", const std::string& format = "txt") {
    return cmd("export_plain", "{\"format\":\"" + format + "\",\"outputPath\":" + q(out) + more + "}");
  }
  // Filled by book_with; empty until that has run.
  std::string draft_;
};

TEST_F(ExportsFixture, PlainTextOfTheDraft) {
  book_with({{"c1", "", "chapter", "One", para(text("A"))},
             {"c2", "", "chapter", "Two", ""},
             {"f1", "", "folder", "Folder", ""},
             {"f2", "f1", "chapter", "Three", para(text("C") + R"(,{"type":"text","text":" gone","marks":[{"type":"strike"}]})")},
             {"n1", "", "note", "Note", para(text("N"))}});
  const fs::path txt = dir_ / "book.txt";
  // One batch in one run, so r[0] to r[5] answer the requests in the order written here.
  auto r = on_book(plain(txt) + plain(dir_ / "capital.txt", "", "Markdown") +
                   plain(dir_ / "ticked.txt", ",\"includeIds\":[\"c1\",\"f1\",\"n1\"]") +
                   plain(dir_ / "struck.txt", ",\"includeIds\":[\"f2\"],\"omitStruckText\":true") +
                   plain(dir_ / "none.txt", ",\"includeIds\":[]") +
                   plain(dir_ / "none.md", ",\"includeIds\":[]", "markdown"));
  ASSERT_EQ(r.size(), 6u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], "{\"ok\":null}") << i;
  EXPECT_EQ(r[4], kNothingTicked);
  EXPECT_EQ(r[5], kNothingTicked);
  const std::string whole = slurp(txt);
  // A chapter is its title, a blank line, its text with a newline, and one more newline;
  // "\n---\n\n" stands between chapters. "Two" has no text, so three newlines follow it, and the
  // separator's own newline makes four before the dashes. The chapter inside the folder comes out
  // like the others.
  EXPECT_EQ(whole, "One\n\nA\n\n\n---\n\nTwo\n\n\n\n---\n\nThree\n\nC gone\n\n");
  EXPECT_EQ(whole.find("Folder"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("Note"), std::string::npos) << whole;
  EXPECT_EQ(slurp(dir_ / "capital.txt"), whole);  // only "markdown" in lower case is Markdown
  // Ticking the folder f1 does not bring in its chapter f2, and ticking the note n1 does not make
  // it part of the text, so c1 is left alone and no separator is written.
  EXPECT_EQ(slurp(dir_ / "ticked.txt"), "One\n\nA\n\n");
  // The space before "gone" belongs to the struck run and goes with it, so the line ends right
  // after "C".
  EXPECT_EQ(slurp(dir_ / "struck.txt"), "Three\n\nC\n\n");
  // A refusal comes before any file is made, in both formats.
  EXPECT_FALSE(fs::exists(dir_ / "none.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "none.md"));
}

TEST_F(ExportsFixture, TwoChaptersAndAnEmptyDraft) {
  book_with({{"c1", "", "chapter", "One", para(text("A"))}, {"c2", "", "chapter", "Two", ""}});
  on_book(plain(dir_ / "two.txt"));
  EXPECT_EQ(slurp(dir_ / "two.txt"), "One\n\nA\n\n\n---\n\nTwo\n\n\n");
  sql("DELETE FROM documents WHERE parent_id = '" + draft_ + "'");
  on_book(plain(dir_ / "empty.txt"));
  // An empty Draft is no error, unlike an empty list of ticked ids: the export succeeds with a
  // file of one newline.
  EXPECT_EQ(slurp(dir_ / "empty.txt"), "\n");
}

TEST_F(ExportsFixture, MarkdownFileAndProjectFolder) {
  book_with({{"c1", "", "chapter", "One", para(text("A"))}, {"s1", "c1", "scene", "Scene", para(text("B"))}});
  sql("INSERT OR REPLACE INTO project_metadata (key, value) VALUES ('project_title', '   ')");
  const fs::path md = dir_ / "out" / "my book.md";
  fs::create_directories(md.parent_path());
  auto r = on_book(plain(md, "", "markdown") + cmd("export_project_markdown", "{\"destDir\":" + q(dir_ / "shared") + "}") +
                   cmd("export_project_markdown", "{\"destDir\":" + q(book_.parent_path() / "inside") + "}"));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], "{\"ok\":null}");
  // In the single file the scene's heading is one level below its chapter's, and the text ends
  // with one newline.
  EXPECT_EQ(slurp(md), "# One\n\nA\n\n## Scene\n\nB\n");
  // A blank stored title: the export is named after the project folder.
  const std::string date = parvel::test_support::shell_output("date +%Y-%m-%d");
  const fs::path folder = dir_ / "shared" / ("Book (Parvel export " + date + ")");
  EXPECT_EQ(r[1], "{\"ok\":{\"folder\":" + q(folder) + ",\"documents\":2,\"files\":0,\"images\":0,\"missing\":[]}}");
  // In the folder export a document with children becomes a file and a folder of the same name,
  // and the scene's own file starts again at heading level one. The "01" counts siblings and is
  // not the stored position: book_with gave the chapter 0 and the scene 1, yet both are numbered
  // 01.
  EXPECT_EQ(slurp(folder / "Draft" / "01 One.md"), "# One\n\nA\n");
  EXPECT_EQ(slurp(folder / "Draft" / "01 One" / "01 Scene.md"), "# Scene\n\nB\n");
  EXPECT_EQ(r[2], "{\"err\":\"Choose a folder outside the project's own folder.\"}");
  EXPECT_FALSE(fs::exists(book_.parent_path() / "inside"));
}

TEST_F(ExportsFixture, AProjectInMemoryHasNoFolderForMarkdown) {
  // Without a project path the run works on a project in memory. Plain text is still written from
  // it, while both Markdown exports need a project on disk.
  auto out = run(plain(dir_ / "mem.txt") + plain(dir_ / "mem.md", "", "markdown") +
                 cmd("export_project_markdown", "{\"destDir\":" + q(dir_) + "}"));
  std::vector<std::string> r;
  std::stringstream ss(out);
  // Event lines share the output with the replies and are dropped, so that the indexes below match
  // the requests.
  for (std::string line; std::getline(ss, line);)
    if (line.rfind("{\"event\"", 0) != 0) r.push_back(line);
  ASSERT_EQ(r.size(), 3u) << out;
  EXPECT_EQ(r[0], "{\"ok\":null}");
  EXPECT_EQ(r[1], "{\"err\":\"No project open\"}");
  EXPECT_EQ(r[2], "{\"err\":\"No project open\"}");
  EXPECT_TRUE(fs::exists(dir_ / "mem.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "mem.md"));
}

// A picture that does not decode is left out of the PDF with the export's
// warning naming it and its chapter; the book compiles, the picture that
// decodes with it.
TEST_F(ExportsFixture, APictureThatDoesNotDecodeLeavesTheBookToCompile) {
  // The picture is a block of its own, placed beside the paragraph in the document's content and
  // not inside it.
  auto picture = [](const std::string& src) {
    return R"({"type":"image","attrs":{"src":")" + src + R"(","sizeVariant":"m","caption":""}})";
  };
  book_with({{"c1", "", "chapter", "The Harbour",
              R"({"type":"doc","content":[{"type":"paragraph","content":[)" + text("Gulls over the water.") + "]}," +
                  picture("broken.gif") + "," + picture("whole.gif") + "]}"}});
  const fs::path assets = book_.parent_path() / ".parvel-assets";
  fs::create_directories(assets);
  std::ofstream(assets / "broken.gif", std::ios::binary) << parvel::test_support::truncated_gif();
  std::ofstream(assets / "whole.gif", std::ios::binary) << parvel::test_support::small_gif();
  auto style = on_book(cmd("get_project_style"));
  ASSERT_EQ(style.size(), 1u);
  // Cuts the six characters {"ok": from the front and the closing brace from the end: {"ok":{}}
  // has 9 characters, and substr(6, 2) leaves {}. The style is then pasted into the request as a
  // JSON value, not as a string.
  const std::string config = style[0].substr(6, style[0].size() - 7);  // {"ok":X}
  const fs::path pdf = dir_ / "book.pdf";
  const std::string request =
      "{\"request\":{\"format\":\"pdf\",\"target\":\"generic\",\"theme_id\":\"\",\"output_path\":" + q(pdf) +
      ",\"metadata\":{\"title\":\"Harbour\",\"subtitle\":\"\",\"author\":\"T\",\"publisher\":\"\",\"language\":"
      "\"en\",\"year\":\"2026\",\"is_fiction\":true},\"options\":{\"scenes_on_new_page\":false,\"include_toc\":"
      "false,\"project_mode\":\"book\"},\"overrides\":{},\"theme_config\":" + config + "}}";
  // The export answers after the requests after it.
  const std::string r = run(cmd("compile_document", request), "'" + book_.string() + "'");
  EXPECT_EQ(r.find("\"err\""), std::string::npos) << r;
  // The warning is itself inside a JSON string, so its quotes are looked for with their
  // backslashes.
  EXPECT_NE(r.find(R"(\"broken.gif\" in \"The Harbour\": missing or not a readable image (PNG/JPEG/GIF/WEBP). )"
                      "Delete it and re-insert as PNG or JPG."),
            std::string::npos)
      << r;
  EXPECT_EQ(r.find("whole.gif"), std::string::npos) << r;
  ASSERT_TRUE(fs::exists(pdf));
  const std::string check = parvel::test_support::shell_output("qpdf --check '" + pdf.string() + "' 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  const std::string words = parvel::test_support::shell_output("pdftotext '" + pdf.string() + "' -");
  EXPECT_NE(words.find("ulls over the water."), std::string::npos) << words;  // its first letter a drop cap
  // pdfimages lists a heading of two lines, then one line per picture.
  const std::string images = parvel::test_support::shell_output("pdfimages -list '" + pdf.string() + "'");
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 3) << images;
}

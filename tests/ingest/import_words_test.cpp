// Manuscripts that other programs made (pandoc, LibreOffice) imported through
// the dispatcher: every word that pandoc reads from the same file comes in,
// with its marks, notes and tables; a chapter of a manual that Debian ships,
// converted by both programs, keeps nearly all of its words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/import_job.hpp"
#include "ingest/markdown_folders.hpp"
#include "word_check.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
using namespace parvel::test_support;
namespace fs = std::filesystem;

// Sets up a project of its own for one import and offers two steps: import() brings in a file or a
// folder and returns an id, and contents() reads back the JSON stored beneath that id. conn is
// declared after dir, so it is destroyed before the directory.
struct Project {
  TempDir dir;
  fs::path assets = dir.path / ".parvel-assets";
  db::Connection conn;
  db::SystemFolderIds ids;
  Project() {
    conn = std::move(*db::open_project_db_truncate(dir.path / "Book.parvel"));
    ids = *db::ensure_system_folders(conn);
    fs::create_directories(assets);
  }
  // A file through the manuscript dispatcher; a folder of Markdown through
  // the Markdown manuscript import.
  Result<std::string> import(const fs::path& path) {
    if (fs::is_directory(path)) {
      MarkdownImportRequest r;
      r.project_path = dir.path / "Book.parvel";
      r.source_path = path.string();
      r.parent_id = ids.draft;
      r.images_folder = assets;
      return import_markdown_manuscript(conn, r);
    }
    ImportSource s;
    s.source_path = path.string();
    s.conn = &conn;
    s.draft_folder_id = ids.draft;
    s.research_folder_id = ids.research;
    s.assets_dir = assets;
    s.project_dir = dir.path;
    return import_manuscript_file(s);
  }
  // Every document's JSON under the folder, joined.
  std::string contents(const std::string& folder) {
    std::string out;
    auto kids = db::load_child_documents(conn, folder);
    EXPECT_TRUE(kids.ok());
    // EXPECT records the failure but goes on, so this return keeps the failed Result from being
    // dereferenced.
    if (!kids.ok()) return out;
    // Goes depth first, so a document is followed by what lies under it. The content of the
    // starting folder itself is not included.
    for (const auto& d : *kids) out += d.content + "\n" + contents(d.id);
    return out;
  }
};

// True only for exit status 0. The programs' own output is thrown away, so a failed conversion
// shows only as false.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// LibreOffice converts with a profile of its own, so that tests running side
// by side do not share one.
bool soffice_convert(const fs::path& profile, const fs::path& in, const std::string& to, const fs::path& out_dir) {
  return run("soffice -env:UserInstallation=file://" + profile.string() + " --headless --convert-to " + to +
             " --outdir " + quoted(out_dir) + " " + quoted(in));
}

// label is more than a name for messages: the word test compares it to pick its checks, so
// renaming one changes what is checked.
struct Made {
  std::string label;
  fs::path file;
};

// The fixture text in every form the two programs make of it.
std::vector<Made> make_forms(const fs::path& dir, const fs::path& source, const std::string& from) {
  std::vector<Made> out;
  // Conversions that fail or lack their program are left out of the result, so the caller gets
  // only forms that were made, and perhaps none.
  if (!have_tool("pandoc")) return out;
  const std::string in = "-f " + from + " " + quoted(source);
  std::error_code ec;
  for (const char* ext : {"docx", "epub"}) {
    const fs::path f = dir / (std::string("pandoc.") + ext);
    // pandoc looks for relative pictures such as wall.png in the working directory, hence the cd;
    // the word test has put a copy of the picture there.
    if (run("cd " + quoted(dir) + " && pandoc " + in + " -o " + quoted(f))) out.push_back({std::string("pandoc ") + ext, f});
  }
  const fs::path md_dir = dir / "markdown";
  fs::create_directories(md_dir);
  if (run("cd " + quoted(dir) + " && pandoc " + in + " -t gfm+footnotes -o " + quoted(md_dir / "book.md"))) {
    // Pictures beside the source go beside the Markdown.
    for (const auto& e : fs::directory_iterator(source.parent_path(), ec))
      if (e.path().extension() == ".png") fs::copy_file(e.path(), md_dir / e.path().filename(), ec);
    out.push_back({"pandoc md", md_dir});
  }
  if (!have_tool("soffice")) return out;
  const fs::path html = dir / "lo.html";
  const fs::path lo = dir / "lo";
  if (!run("cd " + quoted(dir) + " && pandoc " + in + " -s --metadata title=Fixture -o " + quoted(html))) return out;
  // LibreOffice names its output after the input, so lo.html becomes lo.docx. The file is looked
  // for as well, since a status of 0 does not prove that it was written. The inner quotes keep the
  // filter name, which has spaces, one word for the shell.
  if (soffice_convert(dir / "profile", html, "docx:\"MS Word 2007 XML\"", lo) && fs::exists(lo / "lo.docx")) {
    out.push_back({"LibreOffice docx", lo / "lo.docx"});
    // The EPUB is made from the DOCX and not from the HTML, so it exists only if the first
    // conversion worked.
    if (soffice_convert(dir / "profile", lo / "lo.docx", "epub", lo) && fs::exists(lo / "lo.epub"))
      out.push_back({"LibreOffice epub", lo / "lo.epub"});
  }
  return out;
}

// Holds what the test looks for: italic, bold, a link, two notes and a table, with a picture and a
// list besides. The checks search for these very words, so a change here needs the same change
// there.
const char* kFixture = R"(# The Start

It was *dark* and **stormy**, said the [captain](https://example.com/captain).
The note explains.[^one] Run `make all` then wait.

| Name | Rank |
|------|------|
| Ada  | first mate |
| Bo   | cook |

![The harbour wall](wall.png)

- one item
- two items

# The Middle

A second chapter with its own note.[^two]

[^one]: The first note body.

[^two]: The second note, *longer* than the first.
)";

// A 2 x 2 PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D,
    0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST(ImportWords, FilesMadeByPandocAndLibreOfficeKeepEveryWord) {
  if (!have_tool("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  TempDir dir;
  const fs::path source_dir = dir.path / "source";
  fs::create_directories(source_dir);
  const fs::path source = source_dir / "book.md";
  std::ofstream(source) << kFixture;
  // dir holds the picture for pandoc, which runs there; source_dir holds it for the import of the
  // Markdown folder itself and for make_forms, which copies it beside the converted Markdown.
  for (const fs::path& d : {dir.path, source_dir})
    std::ofstream(d / "wall.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  auto forms = make_forms(dir.path, source, "markdown");
  forms.push_back({"the Markdown itself", source_dir});
  for (const auto& [label, file] : forms) {
    SCOPED_TRACE(label);
    Project pr;
    auto id = pr.import(file);
    ASSERT_TRUE(id.ok()) << id.error();
    const fs::path read = fs::is_directory(file) ? file / "book.md" : file;
    // The yardstick is pandoc's reading of this very file and not kFixture, so a word lost in the
    // conversion is not held against the import.
    const WordCounts want = words_of(pandoc_plain(read));
    const WordCounts got = words_of(imported_text(pr.conn, *id));
    EXPECT_EQ(retained(want, got), 1.0) << "missing:" << missing_words(want, got);
    const std::string json = pr.contents(*id);
    // Marks, notes at their references, the link and the table's cells.
    if (label != "LibreOffice epub") {  // its emphasis is set by style sheet classes
      EXPECT_NE(json.find(R"("text":"dark","marks":[{"type":"italic"}])"), std::string::npos) << json;
      EXPECT_NE(json.find(R"("text":"stormy","marks":[{"type":"bold"}])"), std::string::npos) << json;
    }
    // LibreOffice reads the HTML's notes as a list at the end, not as notes.
    if (label.starts_with("pandoc") || label.starts_with("the Markdown")) {
      size_t notes = 0;
      // The ++at moves one character past the start of a match, or find would return the same one
      // forever.
      for (size_t at = 0; (at = json.find(R"("type":"footnoteRef")", at)) != std::string::npos; ++at) ++notes;
      EXPECT_EQ(notes, 2u) << json;
      EXPECT_NE(json.find("The first note body."), std::string::npos) << json;
    }
    EXPECT_NE(json.find(R"({"type":"link","attrs":{"href":"https://example.com/captain","linkType":"external"}})"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("first mate"), std::string::npos) << json;
    // An ordered list without items must not be left behind in any form.
    EXPECT_EQ(json.find(R"("type":"orderedList","content":[])"), std::string::npos) << json;
  }
}

// pandoc writes each chapter to a file of its own, so a note kept in a
// chapter of notes is referred to from another file.
TEST(ImportWords, PandocNotesInAChapterOfTheirOwn) {
  if (!have_tool("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  TempDir dir;
  const fs::path source = dir.path / "split.md";
  // The notes are written as ordinary links and blocks with ids, not in pandoc's own note syntax,
  // so pandoc keeps them as links into the file of the Notes chapter. The import has to recognise
  // them by itself.
  std::ofstream(source) << "---\ntitle: Split Notes\n---\n\n# One\n\nThe tide turned.[1](#n1){.footnote-ref} Gulls "
                           "circled overhead.\n\nA second paragraph here.\n\nAnd a third one.\n\n"
                           "# Two\n\nFog rolled in.[2](#n2){.footnote-ref} Nobody spoke.\n\nMore fog.\n\nEven more.\n\n"
                           "# Notes\n\n::: {#n1 .footnote}\nHigh water was at *noon*.\n:::\n\n"
                           "::: {#n2 .footnote}\nThe fog lasted three days.\n:::\n";
  const fs::path epub = dir.path / "split.epub";
  ASSERT_TRUE(run("pandoc " + quoted(source) + " -t epub3 -o " + quoted(epub)));
  Project pr;
  auto id = pr.import(epub);
  ASSERT_TRUE(id.ok()) << id.error();
  const WordCounts want = words_of(pandoc_plain(epub));
  const WordCounts got = words_of(imported_text(pr.conn, *id));
  // The chapter of notes gives its heading only to the book's text.
  WordCounts without_heading = want;
  // Takes off one occurrence, that of the heading, and not the word altogether. A count that
  // reaches zero is erased so that it does not linger as a wanted word: 1 becomes 0 and goes, 2
  // would become 1 and stay.
  if (--without_heading["notes"] == 0) without_heading.erase("notes");
  EXPECT_EQ(retained(without_heading, got), 1.0) << "missing:" << missing_words(without_heading, got);
  auto kids = *db::load_child_documents(pr.conn, *id);
  // Semicolons on both sides make the search match a whole name: ;Notes; is not found in ;Split
  // Notes;.
  std::string names = ";";
  for (const auto& k : kids) names += k.name + ";";
  EXPECT_EQ(names.find(";Notes;"), std::string::npos) << names;
  const std::string json = pr.contents(*id);
  size_t notes = 0;
  for (size_t at = 0; (at = json.find(R"("type":"footnoteRef")", at)) != std::string::npos; ++at) ++notes;
  EXPECT_EQ(notes, 2u) << json;
  // The text stops before noon because the italic word is a text node of its own.
  EXPECT_NE(json.find("High water was at "), std::string::npos) << json;
  EXPECT_NE(json.find("The fog lasted three days."), std::string::npos) << json;
}

// LibreOffice sets emphasis through character styles.
TEST(ImportWords, LibreOfficeCharacterStylesGiveMarks) {
  if (!have_tool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  const fs::path html = dir.path / "s.html";
  std::ofstream(html) << "<html><body><p>An <em>emphasised</em> and <strong>strong</strong> word.</p></body></html>";
  ASSERT_TRUE(soffice_convert(dir.path / "profile", html, "docx:\"MS Word 2007 XML\"", dir.path));
  Project pr;
  auto id = pr.import(dir.path / "s.docx");
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string json = pr.contents(*id);
  // Text and mark are searched for together, so a mark on the wrong run does not pass.
  EXPECT_NE(json.find(R"("text":"emphasised","marks":[{"type":"italic"}])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("text":"strong","marks":[{"type":"bold"}])"), std::string::npos) << json;
}

// A chapter of the Debian Live manual, converted by pandoc and by LibreOffice.
TEST(ImportWords, AManualChapterKeepsItsWords) {
  const fs::path epub = "/usr/share/doc/live-manual/epub/live-manual.en.epub";
  if (!fs::exists(epub) || !have_tool("pandoc")) GTEST_SKIP() << "live-manual-epub or pandoc is not installed";
  TempDir dir;
  auto book = zip::Reader::open(epub);
  ASSERT_TRUE(book.ok()) << book.error();
  // One chapter is taken out of the archive and saved as an HTML file, the form that make_forms
  // hands to pandoc here.
  auto xhtml = book.value().read("OEBPS/customizing-package-installation.xhtml");
  ASSERT_TRUE(xhtml.ok()) << xhtml.error();
  const fs::path chapter = dir.path / "chapter.html";
  std::ofstream(chapter, std::ios::binary) << xhtml.value();
  // Without LibreOffice only the pandoc forms are tried, so the test still runs but covers less.
  for (const auto& [label, file] : make_forms(dir.path, chapter, "html")) {
    Project pr;
    auto id = pr.import(file);
    ASSERT_TRUE(id.ok()) << label << ": " << id.error();
    const WordCounts want = words_of(pandoc_plain(fs::is_directory(file) ? file / "book.md" : file));
    const WordCounts got = words_of(imported_text(pr.conn, *id));
    const double kept = retained(want, got);
    // Printed on success too, so a slow decline above the threshold can be seen.
    std::cout << "[ words ] " << label << ": " << total(want) << " words, " << kept * 100 << " % kept\n";
    // A real manual is allowed small losses: of 1000 words up to 30 may be missing, where the
    // small fixture allows none.
    EXPECT_GE(kept, 0.97) << label << " missing:" << missing_words(want, got);
  }
}

}  // namespace

// Folders of Markdown into the binder: listing order, Longform indexes,
// naming, sections of a file, and the manuscript import into a real project.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/markdown_folders.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;

// Checks the import of Markdown folders at two levels: helpers for names, sorting, front matter
// and Longform indexes are called directly, and the two import functions run against a real
// project database. A typical import test lays out a source tree with write(), imports it, renders
// the stored rows as an indented outline with tree() and compares that with a literal.
// MarkdownFoldersProject holds the shared state, which is one temporary directory with the project
// file, the images folder and the source trees in it, plus the open connection and the system
// folder ids. Source files must be on disk before the import call, and document counts are taken
// before and after where nothing may be written.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Folders get a slash, a level above zero is added after a colon, and each entry ends in a space,
// so an expected listing ends in one too. Level zero is left out: a scene nested once reads
// "flashback.md:1 ".
std::string names(const std::vector<FolderEntry>& entries) {
  std::string out;
  for (const auto& e : entries)
    out += e.path.filename().string() + (e.is_folder ? "/" : "") + (e.level ? ":" + std::to_string(e.level) : "") + " ";
  return out;
}

TEST(MarkdownFolders, NamesAndOrder) {
  // The kept names mark the limits of the prefix rule: five digits are too long to be an order
  // number, "1984" would leave nothing behind, and "10 - 2nd Try" would leave a name that starts
  // with a digit.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"01 - Arrival", "Arrival"}, {"3) Chapter", "Chapter"}, {"12.Title", "Title"}, {"2024 Plans", "Plans"},
           {"12345 Title", "12345 Title"}, {"1984", "1984"}, {"10 - 2nd Try", "10 - 2nd Try"}, {"  Plain  ", "Plain"}})
    EXPECT_EQ(strip_order_prefix(in), want) << in;
  // Digit runs compare by value, so x9 comes before x10. Names that are equal that way still get a
  // fixed order: the capital first, and more leading zeros first ("007" before "7"). Zero is kept
  // for identical text.
  EXPECT_TRUE(natural_compare("x9", "x10") < 0);
  EXPECT_TRUE(natural_compare("img12b", "img12a") > 0);
  EXPECT_TRUE(natural_compare("a", "a1") < 0);
  EXPECT_TRUE(natural_compare("Chapter", "chapter") < 0);
  EXPECT_TRUE(natural_compare("007", "7") < 0);
  EXPECT_TRUE(natural_compare("a01", "a1") < 0);
  EXPECT_TRUE(natural_compare("same", "same") == 0);

  test_support::TempDir dir;
  write(dir.path / "chapter 1.md", "a");
  write(dir.path / "Chapter 10.md", "b");
  write(dir.path / "Chapter 9.md", "c");
  write(dir.path / "Part 2" / "x.md", "d");
  write(dir.path / "Part 10.md", "e");
  write(dir.path / "pictures" / "p.png", "f");
  write(dir.path / ".obsidian" / "app.json", "{}");
  write(dir.path / "notes.txt", "g");
  // Case does not decide the order here, or "chapter 1.md" would follow both capitalised chapters.
  // Folders are sorted in among the files, so Part 2/ stands before Part 10.md. The picture
  // folder, the dot folder and the text file hold no Markdown to list and are left out.
  EXPECT_EQ(names(list_import_entries(dir.path)), "chapter 1.md Chapter 9.md Chapter 10.md Part 2/ Part 10.md ");
  // The name comes from the path alone, as no .notes exists here. A leading dot is no extension,
  // so ".notes" stays whole, while "a.b.md" loses just its last part.
  EXPECT_EQ(path_display_name(dir.path / ".notes"), ".notes");
  EXPECT_EQ(path_display_name(dir.path / "Part 2"), "Part 2");
  EXPECT_EQ(path_display_name(dir.path / "a.b.md"), "a.b");
}

TEST(MarkdownFolders, LongformIndex) {
  test_support::TempDir dir;
  write(dir.path / "Index.md",
        "---\nlongform:\n  format: scenes\n  title: Book\n  sceneFolder: '/'\n  scenes:\n    - Opening\n    - - Flashback\n"
        "    - Missing\n    - opening\n    - Return\n  ignoredFiles:\n    - '*.excalidraw'\n    - Notes*\n---\n");
  write(dir.path / "Return.md", "r");
  write(dir.path / "flashback.md", "f");
  write(dir.path / "Opening.md", "o");
  write(dir.path / "Sketch.excalidraw.md", "s");
  write(dir.path / "notes about the plot.md", "n");
  write(dir.path / "Extra.md", "x");
  // The index decides the order, and names match files whatever their case. "Missing" has no file
  // and the second "opening" repeats the first, so both drop out. Extra.md is not in the index and
  // follows the listed scenes. The ignore patterns are tested without .md and without regard to
  // case: "*.excalidraw" hides Sketch.excalidraw.md and "Notes*" hides "notes about the plot.md".
  EXPECT_EQ(names(list_import_entries(dir.path)),
            "Opening.md flashback.md:1 Return.md Extra.md ");
  // B is indented under A and also has a doubled dash, which together make level 2. The doubled
  // dash alone, as for Flashback above, makes level 1.
  auto index = parse_longform_index("---\nlongform:\n  scenes:\n    - A\n      - - B\n  ignoredFiles: []\n");
  ASSERT_TRUE(index);
  ASSERT_EQ(index->scenes.size(), 2u);
  EXPECT_EQ(index->scenes[1].level, 2u);
  EXPECT_TRUE(index->ignored_files.empty());
  EXPECT_FALSE(parse_longform_index("no front matter"));
  // An index need not have a longform key: this one has an empty drafts key and names Longform in
  // its body.
  EXPECT_TRUE(parse_longform_index("---\ndrafts:\n---\nmanaged by Longform"));
}

TEST(MarkdownFolders, FrontMatterTitle) {
  // The byte order mark before the dashes must not hide the front matter. The body comes back with
  // CRLF turned into LF and without its last newline, and the title without its quotes.
  EXPECT_EQ(read_front_matter_title("\xEF\xBB\xBF---\ntags: [a]\ntitle: \"The Title\"\n---\nBody\r\nmore\n"),
            std::make_pair(std::string("Body\nmore"), std::optional<std::string>("The Title")));
  EXPECT_EQ(read_front_matter_title("---\nnot yaml at all\n---\nx").second, std::nullopt);
  // Front matter that is not closed gives no title, even though a title line is there.
  EXPECT_EQ(read_front_matter_title("---\ntitle: a\n").second, std::nullopt);
  EXPECT_EQ(read_front_matter_title("plain").first, "plain");
}

// The order of the members matters: file and images are built from dir.path, so dir must be
// declared first. Being first, it is also destroyed last, after the connection into its folder has
// gone.
struct MarkdownFoldersProject {
  test_support::TempDir dir;
  fs::path file = dir.path / "Book.parvel";
  fs::path images = dir.path / ".parvel-assets";
  db::Connection conn;
  db::SystemFolderIds ids;
  MarkdownFoldersProject() {
    conn = std::move(*db::open_project_db_truncate(file));
    ids = *db::ensure_system_folders(conn);
    // fs::is_empty throws for a path that does not exist, so the folder must be there before a
    // test asks whether it stayed empty.
    fs::create_directories(images);
  }
  // Imports under the Draft folder and returns the id of the folder document made for the source,
  // which tests pass to tree() or load_child_documents().
  Result<std::string> import(const fs::path& folder) {
    MarkdownImportRequest r;
    r.project_path = file;
    r.source_path = folder.string();
    r.parent_id = ids.draft;
    r.images_folder = images;
    return import_markdown_manuscript(conn, r);
  }
  // Walks depth first with two more spaces per level. The document whose id is given is not
  // printed, just what lies below it. A failed load becomes a line of the outline, so the
  // comparison that follows shows the error text.
  std::string tree(const std::string& id, const std::string& indent = "") {
    std::string out;
    auto kids = db::load_child_documents(conn, id);
    if (!kids.ok()) return "error: " + kids.error();
    for (const auto& d : *kids) {
      out += indent + d.doc_type + ":" + d.name + (d.chapter_kind ? "[" + *d.chapter_kind + "]" : "") + "\n";
      out += tree(d.id, indent + "  ");
    }
    return out;
  }
  int64_t count(const std::string& sql) { return *conn.count(sql); }
};

TEST(MarkdownManuscript, FoldersChaptersAndScenes) {
  MarkdownFoldersProject pr;
  const fs::path src = pr.dir.path / "My Vault";
  write(src / "01 - Prologue.md", "The start.\n");
  // Two top-level headings split this file into two chapters named after them. Neither the front
  // matter title nor the file name appears in the outline.
  write(src / "02 Opening.md", "---\ntitle: Ignored\n---\n# First\n\nText.\n\n# Second\n\nMore ![p](pic.png).\n");
  // The picture holds zero bytes, so its length of 67 is given; without it the string would end at
  // the first zero.
  write(src / "pic.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1F\x15\xC4\x89\0\0\0\nIDAT"
                                     "x\x9C\x63\0\1\0\0\5\0\1\r\n-\xB4\0\0\0\0IEND\xAE\x42\x60\x82", 67));
  write(src / "Dedication.md", "For you.\n");
  // Inside a chapter folder a file stays one scene: the first heading names it, and "# Inner"
  // starts no second one.
  write(src / "Part 3" / "Scene A.md", "# Title A\n\nA.\n\n# Inner\n");
  write(src / "Part 3" / "Scene B.md", "B.\n");
  // Book holds just another folder, so it stays a folder. Act 1 holds the text file and becomes
  // the chapter, with s as its scene.
  write(src / "Book" / "Act 1" / "s.md", "s");
  write(src / "bad.md", "caf\xE9 au lait\n");
  auto id = pr.import(src);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(pr.ids.draft),
            "folder:My Vault\n"
            "  chapter:Prologue[prologue]\n"
            "  chapter:First\n"
            "  chapter:Second\n"
            "  chapter:bad\n"
            "  folder:Book\n"
            "    chapter:Act 1\n"
            "      scene:s\n"
            "  dedication:Dedication\n"
            "  chapter:Part 3\n"
            "    scene:Title A\n"
            "    scene:Scene B\n");
  EXPECT_EQ((**db::load_document(pr.conn, *id)).name, "My Vault");
  const auto kids = *db::load_child_documents(pr.conn, *id);
  // The indexes follow the outline above: 2 is Second, the half of 02 Opening.md that holds the
  // picture, and 3 is bad.
  EXPECT_NE(kids[2].content.find(R"("type":"image")"), std::string::npos) << kids[2].content;
  // The lone byte E9 is not valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the
  // words around it stay.
  EXPECT_NE(kids[3].content.find("caf\xEF\xBF\xBD au lait"), std::string::npos) << kids[3].content;
}

TEST(MarkdownManuscript, FailuresWriteNothing) {
  MarkdownFoldersProject pr;
  // Counted after the fixture has made the system folders, so these do not look like something an
  // import wrote.
  const int64_t docs = pr.count("SELECT COUNT(*) FROM documents");
  write(pr.dir.path / "file.md", "x");
  write(pr.dir.path / "pics" / "a.png", "x");
  // A file that could be imported lies beside the oversized one: one file that is too large stops
  // the whole folder.
  write(pr.dir.path / "big" / "ok.md", "x");
  {
    // The inner block closes the stream, so the full size is on disk before the import looks at
    // it.
    std::ofstream big(pr.dir.path / "big" / "huge.md", std::ios::binary);
    const std::string line(1 << 20, 'a');
    // 70 writes of 1,048,576 bytes make 73,400,320 bytes, above the limit of 64 times 1,048,576,
    // which is 67,108,864.
    for (int i = 0; i < 70; ++i) big << line;
  }
  write(pr.dir.path / "big" / "pic.png", "\x89PNG");
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {pr.dir.path / "file.md", "Not a folder: " + (pr.dir.path / "file.md").string()},
      {pr.dir.path / "missing", "Not a folder: " + (pr.dir.path / "missing").string()},
      {pr.dir.path / "pics", "That folder has no Markdown (.md) files in it."},
      {pr.dir.path / "big", "huge.md is too large to import (more than 64 MB)"},
  };
  for (const auto& [path, want] : cases) {
    auto r = pr.import(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), want);
  }
  // Compared once after the four failures, so a row left by one of them shows here.
  EXPECT_EQ(pr.count("SELECT COUNT(*) FROM documents"), docs);
  EXPECT_TRUE(fs::is_empty(pr.images));
}

TEST(MarkdownManuscript, HostileFoldersFinishQuickly) {
  MarkdownFoldersProject pr;
  const fs::path src = pr.dir.path / "loop";
  // The first picture is a named pipe. Opening a pipe to read waits for a writer, and none comes,
  // so the import has to look at the kind of file before it opens it.
  write(src / "a" / "note.md", "![x](fifo.png) ![y](../loop.png)\n");
  // Followed, this link leads from a back to its own parent, and "self" leads from a into a again,
  // so a walk through links would find ever deeper paths.
  fs::create_directory_symlink(src, src / "a" / "back");
  fs::create_directory_symlink(src / "a", src / "a" / "self");
  ASSERT_EQ(mkfifo((src / "a" / "fifo.png").c_str(), 0600), 0);
  const auto t0 = std::chrono::steady_clock::now();
  auto id = pr.import(src);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20.0);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_NE(pr.tree(*id).find("scene:note"), std::string::npos) << pr.tree(*id);
  EXPECT_TRUE(fs::is_empty(pr.images));
}

TEST(MarkdownManuscript, OwnExportGoesBackIntoTheDraft) {
  MarkdownFoldersProject pr;
  // The part in brackets marks the project's own export and is cut from the name, which leaves "My
  // Book".
  const fs::path exp = pr.dir.path / "My Book (Parvel export 2024-05-01)";
  write(exp / "Draft" / "Chapter One" / "Scene.md", "Text.\n");
  write(exp / "Research" / "r.md", "r");
  write(exp / "Notes" / "n.md", "n");
  fs::create_directories(exp / "images");
  auto id = pr.import(exp);
  ASSERT_TRUE(id.ok()) << id.error();
  // The Draft folder adds no level of its own: its chapters hang directly under My Book. The
  // research and note texts do not come into the draft.
  EXPECT_EQ(pr.tree(pr.ids.draft), "folder:My Book\n  chapter:Chapter One\n    scene:Scene\n");
  // With a stray file beside the four folders it is an ordinary folder.
  write(exp / "readme.md", "x");
  EXPECT_FALSE(detect_own_markdown_export(exp));
  EXPECT_FALSE(detect_own_markdown_export(pr.dir.path / "none"));
}

}  // namespace

namespace {

TEST(MarkdownNotes, FolderOfNotesIntoResearch) {
  MarkdownFoldersProject pr;
  const fs::path src = pr.dir.path / "Reference";
  // [[A]] names the file, while the document will be called Alpha after its title, so links have
  // to be matched by file name. [[missing]] has no document to point to.
  write(src / "b.md", "See [[A]] and [[missing]].\n\n# Heading\n");
  write(src / "A.md", "---\ntitle: Alpha\n---\nText.\n");
  write(src / "notes" / "inner.md", "Inner.\n");
  write(src / "README.txt", "plain");
  write(src / ".trash" / "old.md", "x");
  MarkdownImportRequest r;
  r.project_path = pr.file;
  r.source_path = src.string();
  r.parent_id = pr.ids.research;
  r.images_folder = pr.images;
  auto id = import_markdown_folder(pr.conn, r);
  ASSERT_TRUE(id.ok()) << id.error();
  const auto kids = *db::load_child_documents(pr.conn, *id);
  ASSERT_EQ(kids.size(), 4u);
  // Folders come first, then the files with capitals before small letters: Alpha, README, b. That
  // differs from the manuscript listing, where case does not decide. The old note in .trash is not
  // among the four.
  EXPECT_EQ(kids[0].name + ":" + kids[0].doc_type, "notes:folder");
  // The text file beside the notes is kept as a research file.
  EXPECT_EQ(kids[2].name + ":" + kids[2].doc_type + ":" + kids[2].file_type, "README:imported:text");
  EXPECT_EQ(kids[1].name + ":" + kids[1].doc_type, "Alpha:note");
  EXPECT_EQ(kids[3].name + ":" + kids[3].doc_type, "b:note");
  EXPECT_NE(kids[3].content.find(R"("docId":")" + kids[1].id + "\""), std::string::npos) << kids[3].content;
  // In a note a top-level heading becomes a subheading inside the text and does not split the
  // file, unlike in a manuscript.
  EXPECT_NE(kids[3].content.find(R"({"type":"subheading")"), std::string::npos) << kids[3].content;
  EXPECT_EQ((**db::load_document(pr.conn, *id)).name, "Reference");
  EXPECT_EQ((**db::load_document(pr.conn, *id)).parent_id, std::optional<std::string>(pr.ids.research));
  // A file is no folder: nothing is written.
  const int64_t docs = pr.count("SELECT COUNT(*) FROM documents");
  r.source_path = (src / "b.md").string();
  auto bad = import_markdown_folder(pr.conn, r);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Not a folder: " + r.source_path);
  EXPECT_EQ(pr.count("SELECT COUNT(*) FROM documents"), docs);
}

TEST(MarkdownNotes, OwnExportFillsTheThreeSystemFolders) {
  MarkdownFoldersProject pr;
  const fs::path exp = pr.dir.path / "My Book (Parvel export 2024-05-01)";
  write(exp / "Draft" / "Chapter One" / "Scene.md", "Text.\n");
  write(exp / "Research" / "r.md", "r");
  write(exp / "Notes" / "n.md", "n");
  fs::create_directories(exp / "images");
  MarkdownImportRequest r;
  r.project_path = pr.file;
  r.source_path = exp.string();
  // Research is asked for as the parent, but an own export is spread over the system folders its
  // parts came from, each part under a "My Book" folder.
  r.parent_id = pr.ids.research;
  auto id = import_markdown_folder(pr.conn, r);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(pr.ids.draft), "folder:My Book\n  chapter:Chapter One\n    scene:Scene\n");
  EXPECT_EQ(pr.tree(pr.ids.research), "folder:My Book\n  note:r\n");
  EXPECT_EQ(pr.tree(pr.ids.notes), "folder:My Book\n  note:n\n");
  // Three folders were made, and the id returned is that of the one in Draft.
  EXPECT_EQ((**db::load_document(pr.conn, *id)).parent_id, std::optional<std::string>(pr.ids.draft));
}

}  // namespace

namespace {

TEST(MarkdownManuscript, LongformScenesNestUnderTheirChapter) {
  MarkdownFoldersProject pr;
  const fs::path src = pr.dir.path / "Novel";
  // The index does two things here: it puts Opening before Flashback, against the alphabet, and
  // its doubled dash makes Flashback a scene of the chapter before it.
  write(src / "Index.md", "---\nlongform:\n  format: scenes\n  scenes:\n    - Opening\n    - - Flashback\n---\n");
  write(src / "Flashback.md", "Years before.\n");
  write(src / "Opening.md", "It began.\n");
  auto id = pr.import(src);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id), "chapter:Opening\n  scene:Flashback\n");
}

TEST(MarkdownNotes, TheCommonMarkReferenceTextImportsAsANote) {
  const fs::path reference = fs::path(PARVEL_SOURCE_DIR) / "setup/test-data/node_modules/commonmark-spec/spec.txt";
  ASSERT_TRUE(fs::exists(reference)) << "run scripts/setup.sh: " << reference;
  MarkdownFoldersProject pr;
  fs::create_directories(pr.dir.path / "Reference");
  // The copy is named .md because a .txt file would come in as an imported research file and not
  // as a note.
  fs::copy_file(reference, pr.dir.path / "Reference" / "reference.md");
  MarkdownImportRequest r;
  r.project_path = pr.file;
  r.source_path = (pr.dir.path / "Reference").string();
  r.parent_id = pr.ids.research;
  auto id = import_markdown_folder(pr.conn, r);
  ASSERT_TRUE(id.ok()) << id.error();
  const auto kids = *db::load_child_documents(pr.conn, *id);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0].name, "CommonMark Spec");  // the front matter's title
  EXPECT_NE(kids[0].content.find("Tabs in lines are not expanded to "), std::string::npos);
}

}  // namespace

namespace {

TEST(MarkdownNotes, OtherFilesOfTheFolderLandInTheResearchTreeWithTheirCopies) {
  MarkdownFoldersProject pr;
  const fs::path src = pr.dir.path / "Sources";
  write(src / "Notes.md", "A note.\n");
  // The extension in capitals is still known as a PDF, and the stored copy gets it in small
  // letters.
  write(src / "papers" / "Study.PDF", "%PDF-1.4 study");
  // These bytes are no real picture, yet the file is kept as image/png, so the type here follows
  // from the name.
  write(src / "papers" / "map.png", "png bytes");
  write(src / "papers" / "summary.md", "Summary.\n");
  MarkdownImportRequest r;
  r.project_path = pr.file;
  r.source_path = src.string();
  r.parent_id = pr.ids.research;
  r.images_folder = pr.images;
  auto id = import_markdown_folder(pr.conn, r);
  ASSERT_TRUE(id.ok()) << id.error();
  // The inner call takes the first child of the import, which is the papers folder because folders
  // come before files.
  const auto papers = *db::load_child_documents(pr.conn, (*db::load_child_documents(pr.conn, *id))[0].id);
  std::string listed;
  for (const auto& d : papers) {
    listed += d.doc_type + ":" + d.name + ":" + d.file_type + ":" + d.mime_type + "\n";
    if (d.doc_type != "imported") continue;
    // The stored path is relative to the folder of the project file and built from the document
    // id, for example research/files/<id>.pdf, so the source name plays no part in it.
    EXPECT_EQ(d.file_path, "research/" + std::string(d.file_type == "image" ? "images" : "files") + "/" + d.id + "." +
                               (d.file_type == "image" ? "png" : "pdf"));
    std::ifstream in(pr.dir.path / d.file_path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), d.file_type == "image" ? "png bytes" : "%PDF-1.4 study");
  }
  // A note has neither a file type nor a MIME type, hence the two bare colons at its end.
  EXPECT_EQ(listed,
            "imported:Study:pdf:application/pdf\nimported:map:image:image/png\nnote:summary::\n");
}

}  // namespace

namespace {

const std::string kTinyPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1F\x15\xC4\x89\0\0\0\nIDAT"
                           "x\x9C\x63\0\1\0\0\5\0\1\r\n-\xB4\0\0\0\0IEND\xAE\x42\x60\x82",
                           67);

// Everything the import stored, content included, as one text.
std::string all_content(MarkdownFoldersProject& pr) {
  // Joining with || gives NULL when a part is NULL, and group_concat skips NULL, so a row without
  // content is left out of the text.
  auto text = pr.conn.one<std::string>("SELECT group_concat(name || ':' || content, '\n') FROM documents");
  return text.ok() ? *text : std::string();
}

// Errors go into ec and end the loop, so a folder that does not exist counts as zero files.
size_t files_under(const fs::path& folder) {
  size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) ++n;
  return n;
}

// A folder whose links lead out of it (to a file, to a folder, to its own
// parent), with a pipe, and pictures named from outside it: only what lies in
// the folder itself comes in, and the import ends.
TEST(MarkdownHostile, ManuscriptWalkStaysInTheChosenFolder) {
  MarkdownFoldersProject pr;
  const fs::path outside = pr.dir.path / "outside";
  write(outside / "secret.md", "SECRET-FILE\n");
  write(outside / "keys" / "id.md", "SECRET-KEY\n");
  write(outside / "outside.png", kTinyPng);
  const fs::path src = outside / "inner" / "vault";
  // Four ways to name a picture: a relative path that climbs out, an absolute path, a link in the
  // folder whose target is outside, and a bare name that has to be found in a subfolder.
  write(src / "ch.md", "Words. ![a](../../outside.png) ![b](" + (outside / "outside.png").string() +
                           ") ![c](inlink.png) ![d](CAFÉ.png)\n");
  write(src / "pics" / "CAFÉ.png", kTinyPng);
  write(outside / "inner" / "parent.md", "SECRET-PARENT\n");
  fs::create_symlink(outside / "secret.md", src / "passwd.md");
  fs::create_directory_symlink(outside / "keys", src / "keys");
  fs::create_directory_symlink(src / "..", src / "loop");
  fs::create_symlink(outside / "outside.png", src / "inlink.png");
  // The pipe is named .md, so its extension alone would let it in as a chapter.
  ASSERT_EQ(mkfifo((src / "pipe.md").c_str(), 0600), 0);
  auto id = pr.import(src);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id), "chapter:ch\n");
  const std::string stored = all_content(pr);
  for (const char* secret : {"SECRET-FILE", "SECRET-KEY", "SECRET-PARENT"}) EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  // One picture: the one in the folder, found by a name with a capital É.
  EXPECT_EQ(files_under(pr.images), 1u);
  const auto kids = *db::load_child_documents(pr.conn, *id);
  EXPECT_NE(kids[0].content.find(R"("type":"image")"), std::string::npos) << kids[0].content;
}

TEST(MarkdownHostile, NotesWalkSkipsLinksPipesAndUnreadableFoldersAndGoesOn) {
  MarkdownFoldersProject pr;
  const fs::path outside = pr.dir.path / "outside";
  write(outside / "keys" / "id_rsa", "SECRET-KEY");
  const fs::path src = pr.dir.path / "Reference";
  write(src / "a.md", "Alpha.\n");
  write(src / "latin1.md", "caf\xE9 au lait\n");
  // What becomes of hidden.md is left unchecked, because a run as root can read the folder in
  // spite of its mode.
  write(src / "locked" / "hidden.md", "x");
  // This folder sorts last, so finding its note shows that the walk went on past the links, the
  // pipe and the locked folder.
  write(src / "z" / "last.md", "Last.\n");
  fs::create_directory_symlink(outside / "keys", src / "keys");
  fs::create_symlink(outside / "keys" / "id_rsa", src / "key.txt");
  ASSERT_EQ(mkfifo((src / "pipe.txt").c_str(), 0600), 0);
  ::chmod((src / "locked").c_str(), 0);
  MarkdownImportRequest r;
  r.project_path = pr.file;
  r.source_path = src.string();
  r.parent_id = pr.ids.research;
  r.images_folder = pr.images;
  // The folder's mode is restored straight after this call and before the first ASSERT, which
  // would return early and leave a folder that cannot be listed when the directory is removed.
  auto id = import_markdown_folder(pr.conn, r);
  ::chmod((src / "locked").c_str(), 0755);
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string tree = pr.tree(*id);
  EXPECT_NE(tree.find("note:last"), std::string::npos) << tree;
  EXPECT_NE(tree.find("note:a"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("keys"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("pipe"), std::string::npos) << tree;
  EXPECT_EQ(all_content(pr).find("SECRET-KEY"), std::string::npos);
  // Copies of other files would land under research, so zero files there shows that neither
  // key.txt nor the pipe was copied in.
  EXPECT_EQ(files_under(pr.dir.path / "research"), 0u);
  // A note that is not UTF-8 keeps its words, the stray byte as U+FFFD, as
  // the manuscript import reads it.
  auto latin = pr.conn.one<std::string>("SELECT content FROM documents WHERE name='latin1'");
  ASSERT_TRUE(latin.ok());
  EXPECT_NE(latin->find("caf\xEF\xBF\xBD au lait"), std::string::npos) << *latin;
}

}  // namespace

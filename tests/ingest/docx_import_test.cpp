// Word manuscripts imported through the dispatcher into a real project file.
// Fixtures are written here with the zip writer; real-world files come from
// Debian's python3-docx and pandoc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "backup/zip.hpp"
#include "db/documents.hpp"
#include "db/content_storage.hpp"
#include "db/project_db.hpp"
#include "db/stores.hpp"
#include "ingest/docx_import.hpp"
#include "ingest/import_job.hpp"
#include "ingest/import_lists.hpp"
#include "json/value.hpp"
#include "tiptap/model.hpp"
#include "zip_fixtures.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;

// The XML built below uses the prefixes w, r, a, w14 and w15 without declaring them, so a root
// element that holds such pieces has to carry these declarations; an undeclared prefix makes a
// part malformed to a namespace-aware parser. The prefixes m, mc, v, wp and wps are missing here
// on purpose of scope: the tests that use them declare them on the element where they begin.
const char* kNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\"";

// Wraps ready-made block XML in a complete main document part. The body is pasted in unescaped, so
// callers pass markup and must keep it well formed; a literal & or < in prose has to be written as
// an entity.
std::string doc(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kNs +
         "><w:body>" + body + "</w:body></w:document>";
}
// Builds one paragraph from plain text. `style` is a style id, not a style name, and goes first in
// the paragraph properties, where the schema wants it, with `extra_ppr` after it. With no text
// there is no run at all: p("") is the blank line that ends a field, and an empty paragraph with
// numbering is a heading whose title is its label alone.
std::string p(const std::string& text, const std::string& style = "", const std::string& extra_ppr = "") {
  std::string ppr = style.empty() ? "" : "<w:pStyle w:val=\"" + style + "\"/>";
  ppr += extra_ppr;
  // xml:space="preserve" keeps spaces at the ends of the text, which "  Chapter 3  " in the
  // chapter word cases depends on. Properties are written just when there are some, so p("x") is a
  // bare run in a bare paragraph.
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") +
         (text.empty() ? "" : "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>") + "</w:p>";
}

// The package's root relationships, which lead from the zip to word/document.xml. Relationships of
// the main part itself (comments, notes, pictures, links) are a separate entry,
// word/_rels/document.xml.rels, that the tests add when they need it.
const char* kRootRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Picture bytes for the tests that embed an image; the importer is expected to report them as 1
// wide and 1 high. The array holds zero bytes, so the tests build the zip entry from the pointer
// together with sizeof; a string made from the pointer alone would end at the first zero.
const unsigned char kPng1x1DocxImport[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// One project per instance: a temporary directory, an open project database with its system
// folders, and an assets directory for pictures. The order of the members matters. `file` and
// `assets` are initialised from `dir.path`, so `dir` comes first, and since members are destroyed
// in reverse, the connection is gone before the directory that holds its database.
struct DocxImportProject {
  test_support::TempDir dir;
  fs::path file = dir.path / "Book.parvel";
  fs::path assets = dir.path / ".parvel-assets";
  db::Connection conn;
  db::SystemFolderIds ids;
  DocxImportProject() {
    conn = std::move(*db::open_project_db_truncate(file));
    ids = *db::ensure_system_folders(conn);
    // The importer is handed this directory, and pictures() walks it. A directory iterator throws
    // on a path that does not exist, so a test that expects zero pictures still needs the
    // directory to be there.
    fs::create_directories(assets);
  }
  // Writes the given parts, name to bytes, as a stored zip. The map hands them over in name order,
  // so "_rels/.rels" goes in ahead of "word/document.xml". The checks are EXPECT because gtest's
  // ASSERT macros return without a value and cannot stand in a function that returns a path. Files
  // that must exist side by side in one project need their own `name`, as in the failure test.
  fs::path write_docx(const std::map<std::string, std::string>& entries, const std::string& name = "m.docx") {
    const fs::path path = dir.path / name;
    auto w = zip::Writer::create(path);
    for (const auto& [n, data] : entries) EXPECT_TRUE(w->add_stored(n, data, zip::dos_time_now_utc()).ok());
    EXPECT_TRUE(w->finish().ok());
    return path;
  }
  // Adds the two parts a minimal package needs to whatever extra parts the test gives. The map is
  // a copy, so the caller's is untouched, and the assignments replace entries of the same name in
  // it: a test that wants its own word/document.xml, or none, has to call write_docx instead.
  fs::path write_body(const std::string& body, std::map<std::string, std::string> more = {}) {
    more["_rels/.rels"] = kRootRels;
    more["word/document.xml"] = doc(body);
    return write_docx(more);
  }
  // Runs the importer as the program would for one file, with imports going under the draft
  // folder. On success the result is the id of the folder made for this import, whose children are
  // the chapters; on failure it carries the message that the failure test compares. The source
  // borrows the connection, so the database can be queried through `conn` right after the call.
  Result<std::string> import(const fs::path& path) {
    ImportSource s;
    s.source_path = path.string();
    s.conn = &conn;
    s.draft_folder_id = ids.draft;
    s.research_folder_id = ids.research;
    s.assets_dir = assets;
    s.project_dir = dir.path;
    return import_manuscript_file(s);
  }
  // Children as the store loads them. The tests index into the result with at(0) or [1] and so
  // count on the order of the chapters' positions. A failed load is not reported as an
  // expectation: the result is dereferenced directly.
  std::vector<db::Document> children(const std::string& id) { return *db::load_child_documents(conn, id); }
  // "type:position:name" of each child, one line each; nested children indented.
  std::string tree(const std::string& id, const std::string& indent = "") {
    // Depth first: a document's line, then its children two spaces further in. A chapter kind is
    // added in brackets when the document has one, so "chapter:0:Prologue[prologue]" checks name
    // and kind together, and a line without brackets says that no kind was set.
    std::string out;
    for (const auto& d : children(id)) {
      out += indent + d.doc_type + ":" + std::to_string(d.position) + ":" + d.name +
             (d.chapter_kind ? "[" + *d.chapter_kind + "]" : "") + "\n";
      out += tree(d.id, indent + "  ");
    }
    return out;
  }
  // The table name is pasted into the statement because an SQL parameter can hold a value but not
  // an identifier. The callers pass literals.
  int64_t count(const std::string& table) { return *conn.count("SELECT COUNT(*) FROM " + table); }
  // Counts files directly in the assets directory; is_regular_file gives true or false, which adds
  // 1 or 0. Subdirectories are neither counted nor entered.
  size_t pictures() {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(assets)) n += e.is_regular_file();
    return n;
  }
  // For imports that should give exactly one chapter. A wrong count is recorded and the function
  // goes on, because it has to return a document; with no child at all, at(0) throws and gtest
  // fails the test instead of reading past the end.
  db::Document only_child(const std::string& folder) {
    auto kids = children(folder);
    EXPECT_EQ(kids.size(), 1u);
    return kids.at(0);
  }
};

// Text before the first heading goes into a chapter named Prologue with that kind. "Part One" has
// a heading of the next level directly below it and no text of its own, so it becomes a part
// holding both chapters. "Acknowledgments" has the same level as the part but becomes a document
// type of its own by its title.
TEST(DocxImport, WorkedExampleMakesPartsAndChapters) {
  DocxImportProject pr;
  // The draft folder may already hold documents from the set-up of the project, so the count is
  // taken before the import. The new folder should be appended: with n children before, its
  // position is n, positions being counted from 0.
  const size_t before = pr.children(pr.ids.draft).size();
  auto id = pr.import(pr.write_body(p("Some opening words.") + p("Part One", "Heading1") + p("Chapter 1", "Heading2") +
                                    p("Text one.") + p("Chapter 2", "Heading2") + p("Text two.") +
                                    p("Acknowledgments", "Heading1") + p("Thanks.")));
  ASSERT_TRUE(id.ok()) << id.error();
  // Two dereferences: one for the result of the query, one for the optional document in it.
  auto folder = **db::load_document(pr.conn, *id);
  // The name carries the time of the import, which a test cannot know, so its shape is checked.
  // regex_match has to cover the whole name, so nothing may follow the minutes.
  EXPECT_TRUE(std::regex_match(folder.name, std::regex("Imported \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"))) << folder.name;
  EXPECT_EQ(folder.doc_type, "folder");
  EXPECT_EQ(folder.position, static_cast<int32_t>(before));
  EXPECT_EQ(pr.tree(*id),
            "chapter:0:Prologue[prologue]\n"
            "part:1:Part One\n"
            "  chapter:0:Chapter 1\n"
            "  chapter:1:Chapter 2\n"
            "acknowledgments:2:Acknowledgments\n");
  auto prologue = pr.children(*id).at(0);
  EXPECT_EQ(prologue.content,
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Some opening words."}]}]})");
}

// The program's own manuscripts (their extended properties name it) write a
// chapter's subheadings as "Heading 2": they come back inside the chapter.
// Any other file's, and the program's own from before it named itself there,
// still make a chapter of each (inside the chapter before, which has text).
TEST(DocxImport, OwnManuscriptsKeepTheirSubheadingsInTheirChapters) {
  // Builds an extended properties part whose Application element holds the given name, the one
  // thing that differs between the cases with well-formed properties.
  auto app = [](const std::string& name) {
    return "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "extended-properties\"><Application>" + name + "</Application></Properties>";
  };
  // No style table goes into the package, so the ids Heading1 and Heading2 must be enough to make
  // headings. "One" has text before "Night" starts, which is why "Night" nests inside chapter One
  // in the other cases instead of turning One into a part.
  const std::string body = p("One", "Heading1") + p("Text one.", "FirstParagraph") + p("Night", "Heading2") +
                           p("Text two.", "BodyText") + p("Two", "Heading1") + p("Text three.");
  struct Case {
    const char* what;
    std::optional<std::string> app_xml;
    const char* tree;
    bool subheading;
  };
  // An absent part, another program's name and a part cut off in the middle of its XML must give
  // the same tree. In the last case the program's name can be read in the broken text, but a part
  // that does not parse counts for nothing and does not fail the import either.
  const Case cases[] = {
      {"written by the program", app("Parvel"), "chapter:0:One\nchapter:1:Two\n", true},
      {"written before the program named itself", std::nullopt, "chapter:0:One\n  chapter:0:Night\nchapter:1:Two\n",
       false},
      {"saved again by a word processor", app("Microsoft Office Word"),
       "chapter:0:One\n  chapter:0:Night\nchapter:1:Two\n", false},
      {"a broken properties part", std::string("<Properties><Application>Parvel"),
       "chapter:0:One\n  chapter:0:Night\nchapter:1:Two\n", false},
  };
  for (const Case& c : cases) {
    DocxImportProject pr;
    std::map<std::string, std::string> more;
    // With no value the entry is left out of the zip altogether, which is a different input from
    // an empty properties part.
    if (c.app_xml) more["docProps/app.xml"] = *c.app_xml;
    auto id = pr.import(pr.write_body(body, more));
    ASSERT_TRUE(id.ok()) << c.what << ": " << id.error();
    EXPECT_EQ(pr.tree(*id), c.tree) << c.what;
    const std::string one = pr.children(*id).at(0).content;
    // The comparison is between two booleans, so the cases that expect a nested chapter also check
    // that "Night" has not been left behind as a subheading in chapter One.
    EXPECT_EQ(one.find(R"({"type":"subheading","content":[{"type":"text","text":"Night"}]})") != std::string::npos,
              c.subheading)
        << c.what << ": " << one;
    if (c.subheading) {
      EXPECT_LT(one.find("Text one."), one.find("Night")) << one;
      EXPECT_LT(one.find("Night"), one.find("Text two.")) << one;
    }
  }
}

// Without heading styles, a paragraph that reads as a chapter title opens a section. Upper case
// "PROLOGUE" counts and sets the kind. "Chapter one was the hardest." begins with the same words
// but is a sentence, and "Chapter1" has no gap after the word, so both must stay as text in the
// second section.
TEST(DocxImport, ChapterWordsStartSectionsWithoutHeadingStyles) {
  DocxImportProject pr;
  auto id = pr.import(pr.write_body(p("Chapter One") + p("It began.") + p("PROLOGUE") + p("Chapter one was the hardest.") +
                                    p("Chapter1")));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id), "chapter:0:Chapter One\nchapter:1:PROLOGUE[prologue]\n");
  auto kids = pr.children(*id);
  EXPECT_NE(kids[1].content.find("Chapter one was the hardest."), std::string::npos);
  EXPECT_NE(kids[1].content.find("Chapter1"), std::string::npos);
}

// The first body mixes two titles with near misses, and the tree shows which survive: "Epilogue:
// After the war" and, with its outer spaces trimmed, "Chapter 3". Refused are a longer word
// (Chapters), a closing full stop, a closing comma, a title of 81 characters, and "chapter"
// running on into an accented letter. That letter is the two bytes C3 A9, so a test for ASCII
// letters alone would wrongly see the word end there.
TEST(DocxImport, ChapterWordEdges) {
  const std::string long_title = "Chapter " + std::string(73, 'x');  // 81 characters
  const std::vector<std::pair<std::string, std::string>> cases = {
      {p("Epilogue: After the war") + p("Chapters of my life") + p("Chapter one ends here.") + p("Chapter 2,") +
           p(long_title) + p("chapter\xC3\xA9") + p("  Chapter 3  "),
       "chapter:0:Epilogue: After the war\nchapter:1:Chapter 3\n"},
      // One heading style anywhere in the body turns the chapter words off.
      {p("Chapter 1") + p("Text.") + p("Aside", "Heading2"), "chapter:0:Prologue[prologue]\n  chapter:0:Aside\n"},
  };
  for (const auto& [body, want] : cases) {
    DocxImportProject pr;
    auto id = pr.import(pr.write_body(body));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(pr.tree(*id), want);
  }
}

// A field starts at its marker, in either case of letters, and takes the paragraphs that follow
// until a blank one, another marker or the next heading. In chapter Three the blank line ends the
// first note, so "Between." belongs to the text alone, and the second marker starts a second note.
// Blank paragraphs end a field without showing up in the content.
TEST(DocxImport, FieldMarkerEdges) {
  DocxImportProject pr;
  auto id = pr.import(pr.write_body(p("One", "Heading1") + p("[note]") + p("Check the dates") + p("Two", "Heading1") +
                                    p("[Synopsis]") + p("") + p("[Notes] x") + p("[Synopsis] First.") +
                                    p("[SYNOPSIS] Second.") + p("Kept.") + p("Three", "Heading1") +
                                    p("[Note] Admonition one.") + p("") + p("Between.") + p("[Note]") +
                                    p("Admonition two.")));
  ASSERT_TRUE(id.ok()) << id.error();
  auto kids = pr.children(*id);
  ASSERT_EQ(kids.size(), 3u);
  // Builds the expected document from plain paragraph texts. The last character written tells
  // whether a comma is due: right after the opening bracket it is not. The texts are not escaped,
  // so they must be free of quotes and backslashes.
  auto paragraphs = [](std::initializer_list<const char*> texts) {
    std::string out = R"({"type":"doc","content":[)";
    for (const char* t : texts)
      out += std::string(out.back() == '[' ? "" : ",") + R"({"type":"paragraph","content":[{"type":"text","text":")" +
             t + "\"}]}";
    return out + "]}";
  };
  // The marked lines fill the notes and stay in the text.
  EXPECT_EQ(kids[0].notes, "Check the dates");
  EXPECT_EQ(kids[0].content, paragraphs({"[note]", "Check the dates"}));
  // An empty field changes nothing; "[Notes]" is plain text; a second synopsis
  // replaces the first.
  EXPECT_EQ(kids[1].notes, "");
  // "[Synopsis] First." is replaced when "[SYNOPSIS] Second." begins, and "Kept." then runs on in
  // the second field, joined by a line feed. Notes behave otherwise: in chapter Three two of them
  // are joined by a blank line.
  EXPECT_EQ(kids[1].synopsis, "Second.\nKept.");
  EXPECT_EQ(kids[1].content,
            paragraphs({"[Synopsis]", "[Notes] x", "[Synopsis] First.", "[SYNOPSIS] Second.", "Kept."}));
  // Every note is kept, the later after the earlier.
  EXPECT_EQ(kids[2].notes, "Admonition one.\n\nAdmonition two.");
  EXPECT_EQ(kids[2].content,
            paragraphs({"[Note] Admonition one.", "Between.", "[Note]", "Admonition two."}));
}

// One chapter that passes through the kinds of typed markup in turn. The note ends at the blank
// paragraph with its two lines joined by a line feed. "[Synopsis]Short" needs no space after the
// bracket. "* * *" must be taken as a scene break before the bullet rule sees its leading star,
// and the right alignment of the last paragraph becomes an attribute.
TEST(DocxImport, MarkersListsAndSceneBreaks) {
  DocxImportProject pr;
  // "[Verse] a" opens a verse block and loses its marker, unlike the note and synopsis markers,
  // which stay in the text; the two paragraphs in the Verse style join the same block. The typed
  // "1. ", "2. " and bullet sign are dropped because the list nodes now carry them.
  auto id = pr.import(pr.write_body(
      p("Chapter", "Heading1") + p("[Note] Call the editor.") + p("Ask about rights.") + p("") +
      p("[Verse] a") + p("b", "Verse") + p("c", "Verse") + p("1. First") + p("2. Second") + p("\xE2\x80\xA2 A") +
      p("* * *") + p("[Synopsis]Short") + p("") + p("End.", "", "<w:jc w:val=\"right\"/>")));
  ASSERT_TRUE(id.ok()) << id.error();
  auto ch = pr.only_child(*id);
  EXPECT_EQ(ch.notes, "Call the editor.\nAsk about rights.");
  EXPECT_EQ(ch.synopsis, "Short");
  EXPECT_EQ(ch.content,
            R"({"type":"doc","content":[)"
            R"({"type":"paragraph","content":[{"type":"text","text":"[Note] Call the editor."}]},)"
            R"({"type":"paragraph","content":[{"type":"text","text":"Ask about rights."}]},)"
            R"({"type":"verseBlock","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},)"
            R"({"type":"paragraph","content":[{"type":"text","text":"b"}]},{"type":"paragraph","content":[{"type":"text","text":"c"}]}]},)"
            R"({"type":"orderedList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"First"}]}]},)"
            R"({"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Second"}]}]}]},)"
            R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"A"}]}]}]},)"
            R"({"type":"horizontalRule"},)"
            R"({"type":"paragraph","content":[{"type":"text","text":"[Synopsis]Short"}]},)"
            R"({"type":"paragraph","attrs":{"textAlign":"right"},"content":[{"type":"text","text":"End."}]}]})");
}

// Styles chosen to mislead a lookup by id alone. Titre1 is a heading only through its name, as
// localised programs write it. A and B are based on each other, so walking the basedOn chain has
// to stop by itself. Heading2 is declared as a character style, yet is used on a paragraph. Here w
// is bound to a made-up URI, so reading these parts depends on the prefixed names.
const char* kStyles =
    "<w:styles xmlns:w=\"w\">"
    "<w:style w:type=\"paragraph\" w:styleId=\"Titre1\"><w:name w:val=\"heading 1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:name w:val=\"Loop A\"/><w:basedOn w:val=\"B\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:name w:val=\"Loop B\"/><w:basedOn w:val=\"A\"/></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/></w:style>"
    "</w:styles>";
// Two steps lead from a paragraph to its format: numId picks a w:num, which points to an abstract
// numbering. Number 3 goes to abstract 7, upper Roman with the text "Part %1", so its first two
// uses print "Part I" and "Part II". Number 4 goes to abstract 8, bullets on two levels.
const char* kNumbering =
    "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"7\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
    "<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"Part %1\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"8\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/></w:num><w:num w:numId=\"4\"><w:abstractNumId w:val=\"8\"/></w:num>"
    "</w:numbering>";

// A paragraph with direct numbering at a level counted from 0. With empty text it still has a
// label from the numbering, which is how the headings in the next test get their names.
std::string numbered(const std::string& text, const std::string& style, int num, int level) {
  return p(text, style,
           "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" + std::to_string(num) +
               "\"/></w:numPr>");
}

// The two Titre1 paragraphs have no text, so their titles come from numbering 3, whose counter
// carries on across the paragraph between them. That paragraph uses style A, which reaches the
// basedOn loop; its words must arrive in chapter one. "Heading not" nests in "Part II" since that
// chapter already holds the list.
TEST(DocxImport, StylesAndNumbering) {
  DocxImportProject pr;
  auto id = pr.import(pr.write_body(
      numbered("", "Titre1", 3, 0) + p("Looping.", "A") + numbered("", "Titre1", 3, 0) + numbered("x", "", 4, 0) +
          numbered("y", "", 4, 1) + numbered("z", "", 4, 1) + numbered("w", "", 4, 0) + p("Heading not", "Heading2"),
      {{"word/styles.xml", kStyles}, {"word/numbering.xml", kNumbering}}));
  ASSERT_TRUE(id.ok()) << id.error();
  // "Heading2" names a heading by its id, whatever the table says of it.
  EXPECT_EQ(pr.tree(*id), "chapter:0:Part I\nchapter:1:Part II\n  chapter:0:Heading not\n");
  auto kids = pr.children(*id);
  EXPECT_NE(kids[0].content.find("Looping."), std::string::npos);
  const std::string& c = kids[1].content;
  // x with y and z nested, then w.
  EXPECT_NE(c.find(R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]},{"type":"bulletList")"),
            std::string::npos)
      << c;
}

// Word numbering has nine levels, 0 to 8. A level of 1000000000000 does not fit 32 bits and must
// be brought down to 8 instead of overflowing or sizing something by it. In "Deep %1.%9", %9 is
// level 8, counted once, and %1 is level 0, which nothing has counted and which prints as 1: "Deep
// 1.1". The level gives neither a format nor a start, so decimal from 1 applies.
TEST(DocxImport, DeepListLevelsCountAsTheDeepestLevel) {
  DocxImportProject pr;
  const std::string numbering =
      "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"9\"><w:lvl w:ilvl=\"8\">"
      "<w:lvlText w:val=\"Deep %1.%9\"/></w:lvl></w:abstractNum><w:num w:numId=\"5\"><w:abstractNumId w:val=\"9\"/></w:num>"
      "</w:numbering>";
  const std::string huge = "<w:numPr><w:ilvl w:val=\"1000000000000\"/><w:numId w:val=\"5\"/></w:numPr>";
  auto id = pr.import(pr.write_body(p("", "Titre1", huge) + p("x", "", huge) + p("y", "", huge),
                                    {{"word/styles.xml", kStyles}, {"word/numbering.xml", numbering}}));
  ASSERT_TRUE(id.ok()) << id.error();
  auto ch = pr.only_child(*id);
  EXPECT_EQ(ch.name, "Deep 1.1");
  EXPECT_NE(ch.content.find(R"({"type":"text","text":"y"})"), std::string::npos) << ch.content;
}

// Wraps comments in the root element of a comments part, with the prefixes that the w14:paraId
// attributes inside need. Those ids are how the extended part refers to a comment.
std::string comment_part(const std::string& comments) {
  return std::string("<w:comments ") + kNs + ">" + comments + "</w:comments>";
}
// Relationships of the main document, shared by several tests: rC and rX lead to the comments and
// their extension, rI to the picture, rL to an outside address. Some tests use them without
// supplying each target; the equation list test has no extended comments and no picture in its zip
// and must still import.
const char* kDocRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rC\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" Target=\"comments.xml\"/>"
    "<Relationship Id=\"rX\" Type=\"http://schemas.microsoft.com/office/2011/relationships/commentsExtended\" Target=\"commentsExtended.xml\"/>"
    "<Relationship Id=\"rI\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/image1.png\"/>"
    "<Relationship Id=\"rL\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"http://example.com\" TargetMode=\"External\"/>"
    "</Relationships>";

// Four comments, three rows. Comment 1 spans "Ouch" and gets an anchor in the text. Comment 2 has
// a range with nothing in it and is kept with the anchor "global". Comment 3 has no range but is a
// reply to comment 1, so it shares its anchor. Comment 4 has neither range nor parent and gives no
// row.
TEST(DocxImport, CommentsRepliesPicturesAndLinks) {
  DocxImportProject pr;
  const std::string body =
      p("Chapter", "Heading1") +
      "<w:p><w:commentRangeStart w:id=\"1\"/><w:r><w:t>Ouch</w:t></w:r><w:commentRangeEnd w:id=\"1\"/>"
      "<w:commentRangeStart w:id=\"2\"/><w:commentRangeEnd w:id=\"2\"/>"
      "<w:hyperlink r:id=\"rL\"><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> linked words</w:t></w:r></w:hyperlink></w:p>"
      "<w:p><w:r><w:drawing><a:graphic><a:graphicData><a:blip r:embed=\"rI\"/></a:graphicData></a:graphic></w:drawing></w:r></w:p>";
  // Comment 2 carries the author "unnamed" and the first second of 1970, which are to be read as
  // no author and no date: the row has an empty author and some other time. Comment 3 opens with a
  // line that repeats whom it answers and what was quoted; that lead is cut so that "Please cut
  // this." remains.
  const std::string comments = comment_part(
      "<w:comment w:id=\"1\" w:author=\"Ann\" w:date=\"2024-05-02T10:00:00Z\"><w:p w14:paraId=\"P1\"><w:r><w:t>Cut?</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"2\" w:author=\"unnamed\" w:date=\"1970-01-01T00:00:00Z\"><w:p w14:paraId=\"P2\"><w:r><w:t>General</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"3\" w:author=\"Bob\" w:date=\"2024-05-03T10:00:00Z\"><w:p w14:paraId=\"P3\"><w:r><w:t>Reply to Ann (May 2): \"the excerpt\" Please cut this.</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"4\" w:author=\"Cy\"><w:p w14:paraId=\"P4\"><w:r><w:t>Unanchored</w:t></w:r></w:p></w:comment>");
  // Replies are tied together by paragraph ids, not comment ids: P3 sits in the paragraph of
  // comment 3 and names P1, in comment 1, as its parent.
  const std::string extended = std::string("<w15:commentsEx ") + kNs +
                               "><w15:commentEx w15:paraId=\"P3\" w15:paraIdParent=\"P1\"/></w15:commentsEx>";
  auto id = pr.import(pr.write_body(body, {{"word/_rels/document.xml.rels", kDocRels},
                                           {"word/comments.xml", comments},
                                           {"word/commentsExtended.xml", extended},
                                           {"word/media/image1.png", std::string(reinterpret_cast<const char*>(kPng1x1DocxImport), sizeof kPng1x1DocxImport)}}));
  ASSERT_TRUE(id.ok()) << id.error();
  auto ch = pr.only_child(*id);
  // Rows come back by rowid, thus in the order they were inserted, so the indices below can name
  // the comments. Anchor ids are made during the import, which is why the test reads the id from
  // the first row and then looks for it in the content.
  auto rows = *pr.conn.all_map<std::vector<std::string>>(
      "SELECT anchor_id, content, author, created_at FROM comments WHERE document_id=?1 ORDER BY rowid",
      [](const db::Row& r) -> Result<std::vector<std::string>> {
        return std::vector<std::string>{*r.text(0), *r.text(1), *r.text(2), *r.text(3)};
      },
      ch.id);
  ASSERT_EQ(rows.size(), 3u);
  const std::string anchor = rows[0][0];
  EXPECT_NE(ch.content.find(R"("text":"Ouch","marks":[{"type":"comment","attrs":{"commentId":")" + anchor + "\"}}]"),
            std::string::npos)
      << ch.content;
  EXPECT_EQ(rows[0][1], "Cut?");
  EXPECT_EQ(rows[0][2], "Ann");
  EXPECT_EQ(rows[1][0], "global");
  EXPECT_EQ(rows[1][2], "");
  EXPECT_NE(rows[1][3], "1970-01-01T00:00:00Z");
  EXPECT_EQ(rows[2][0], anchor);
  EXPECT_EQ(rows[2][1], "Please cut this.");
  // The hyperlink's words stay, with their marks and the link.
  EXPECT_NE(ch.content.find(R"({"type":"text","text":" linked words","marks":[{"type":"bold"},)"
                            R"({"type":"link","attrs":{"href":"http://example.com","linkType":"external"}}]})"),
            std::string::npos)
      << ch.content;
  std::smatch m;
  // The picture gets a new file name in the assets directory, so the name is captured from the
  // image node and then looked up on disk. The raw string needs the delimiter `re` because the
  // pattern itself holds a parenthesis followed by a quote. The match refers into ch.content,
  // which has to stay alive until m[1] is read.
  ASSERT_TRUE(std::regex_search(ch.content, m,
                                std::regex(R"re(\{"type":"image","attrs":\{"caption":"","nativeHeight":1,"nativeWidth":1,"sizeVariant":"m","src":"([0-9a-f-]{36}\.png)"\}\})re")))
      << ch.content;
  EXPECT_TRUE(fs::exists(pr.assets / m[1].str()));
}

// Footnotes and endnotes come in as notes at their references; character
// styles give marks through their basedOn chain, direct formatting winning;
// a comment marked done comes in resolved.
TEST(DocxImport, NotesCharacterStylesAndResolvedComments) {
  // The single paragraph checks marks and notes in one go, and the expected text below is one
  // unbroken stretch of JSON. Anything left over from a missing note or a note's own number sign
  // would break that stretch.
  DocxImportProject pr;
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rF\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" Target=\"footnotes.xml\"/>"
      "<Relationship Id=\"rE\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes\" Target=\"endnotes.xml\"/>"
      "<Relationship Id=\"rC\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" Target=\"comments.xml\"/>"
      "<Relationship Id=\"rX\" Type=\"http://schemas.microsoft.com/office/2011/relationships/commentsExtended\" Target=\"commentsExtended.xml\"/>"
      "</Relationships>";
  // A run with formatting. Empty `rpr` still writes an empty w:rPr element, which must give no
  // marks.
  auto run = [](const std::string& rpr, const std::string& text) {
    return "<w:r><w:rPr>" + rpr + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
  };
  // Three ways to italic: "em" has it from its style, "deep" collects bold and italic by following
  // Deep to Strong to Emphasis, and "plain" has the style but switches italic off directly, which
  // wins. Footnote 99 does not exist in the notes part; its reference disappears and the words
  // around it stay.
  const std::string body =
      p("Chapter", "Heading1") + "<w:p>" + run("<w:rStyle w:val=\"Emphasis\"/>", "em") +
      run("<w:rStyle w:val=\"Deep\"/>", "deep") + run("<w:rStyle w:val=\"Emphasis\"/><w:i w:val=\"0\"/>", "plain") +
      run("", " text") + "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"2\"/></w:r>" +
      run("", " more") + "<w:r><w:endnoteReference w:id=\"5\"/></w:r><w:r><w:footnoteReference w:id=\"99\"/></w:r>" +
      "<w:commentRangeStart w:id=\"1\"/>" + run("", " done") + "<w:commentRangeEnd w:id=\"1\"/></w:p>";
  // Deep defines nothing itself, so its marks can come from the chain alone. Loop is based on
  // itself and is used by no run; reading the table must still come to an end.
  const std::string styles = std::string("<w:styles ") + kNs +
                             "><w:style w:type=\"character\" w:styleId=\"Emphasis\"><w:rPr><w:i/></w:rPr></w:style>"
                             "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:basedOn w:val=\"Emphasis\"/><w:rPr><w:b/></w:rPr></w:style>"
                             "<w:style w:type=\"character\" w:styleId=\"Deep\"><w:basedOn w:val=\"Strong\"/></w:style>"
                             "<w:style w:type=\"character\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/></w:style></w:styles>";
  // The separator is a footnote entry that word processors write for the line above the notes, and
  // no reference points to it. Note 2 begins with its own number sign and a space, both of which
  // must go, so that the imported note starts at "Foot". It also has two paragraphs, to show that
  // a note keeps more than its first.
  const std::string footnotes = std::string("<w:footnotes ") + kNs +
                                "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                                "<w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>" +
                                run("<w:rStyle w:val=\"Emphasis\"/>", "Foot") + run("", " note.") + "</w:p>" + p("Second.") +
                                "</w:footnote></w:footnotes>";
  const std::string endnotes = std::string("<w:endnotes ") + kNs + "><w:endnote w:id=\"5\">" + p("End note.") +
                               "</w:endnote></w:endnotes>";
  const std::string comments = comment_part(
      "<w:comment w:id=\"1\" w:author=\"Ann\"><w:p w14:paraId=\"P1\"><w:r><w:t>Fixed</w:t></w:r></w:p></w:comment>");
  const std::string extended = std::string("<w15:commentsEx ") + kNs +
                               "><w15:commentEx w15:paraId=\"P1\" w15:done=\"1\"/></w15:commentsEx>";
  auto id = pr.import(pr.write_body(body, {{"word/_rels/document.xml.rels", rels},
                                           {"word/styles.xml", styles},
                                           {"word/footnotes.xml", footnotes},
                                           {"word/endnotes.xml", endnotes},
                                           {"word/comments.xml", comments},
                                           {"word/commentsExtended.xml", extended}}));
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string c = pr.only_child(*id).content;
  // A note is stored as a whole document serialised to a string inside the attribute, hence the
  // escaped quotes. The footnote and the endnote become the same kind of node, in the places where
  // their references stood, before and after " more".
  EXPECT_NE(c.find(R"({"type":"text","text":"em","marks":[{"type":"italic"}]},)"
                   R"({"type":"text","text":"deep","marks":[{"type":"bold"},{"type":"italic"}]},)"
                   R"({"type":"text","text":"plain"},{"type":"text","text":" text"},)"
                   R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",)"
                   R"(\"content\":[{\"type\":\"text\",\"text\":\"Foot\",\"marks\":[{\"type\":\"italic\"}]},)"
                   R"({\"type\":\"text\",\"text\":\" note.\"}]},{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",)"
                   R"(\"text\":\"Second.\"}]}]}"}},{"type":"text","text":" more"},)"
                   R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",)"
                   R"(\"content\":[{\"type\":\"text\",\"text\":\"End note.\"}]}]}"}},{"type":"text","text":" done")"),
            std::string::npos)
      << c;
  EXPECT_EQ(*pr.conn.count("SELECT COUNT(*) FROM comments WHERE is_resolved = 1"), 1);
}

// In each case the error text must begin as given and the number of documents must be what it was
// before. The last part goes further and makes the database refuse a write in the middle of an
// import, to see that what was done by then is taken back.
TEST(DocxImport, FailuresLeaveTheProjectUnchanged) {
  DocxImportProject pr;
  const int64_t docs = pr.count("documents");
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before the import opens the file.
  std::ofstream(pr.dir.path / "x.docx") << "hello";
  // Nested entities: l0 is three letters and each later one repeats the one before ten times, so
  // &l9; stands for 10 to the power 9 copies, about 3 GB from well under a kilobyte of XML. The
  // parser's own limit has to stop it before it is expanded.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    std::string v;
    for (int k = 0; k < 10; ++k) v += "&l" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + v + "\">";
  }
  laughs += "]><w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>&l9;</w:t></w:r></w:p></w:body></w:document>";
  // Three stages of refusal: a file that is no zip, a zip without a main document, and a main
  // document that the XML parser gives up on. The files have their own names because they lie in
  // one directory and are imported after all of them are written.
  std::vector<std::pair<fs::path, std::string>> cases = {
      {pr.dir.path / "x.docx", "docx parse error: not a zip archive"},
      {pr.write_docx({{"other.txt", "x"}}, "empty.docx"), "docx parse error: no main document part"},
      {pr.write_docx({{"word/document.xml", laughs}}, "laughs.docx"),
       "docx parse error: word/document.xml: limit on input amplification factor (from DTD and entities) breached"},
  };
  {
    // 300 MiB of document.xml, refused before it is unpacked.
    auto [data, crc] = test_support::deflated_zeros(uint64_t{300} << 20);
    std::ofstream(pr.dir.path / "huge.docx", std::ios::binary)
        << test_support::zip_with_entry("word/document.xml", data, crc, 300u << 20);
  }
  cases.push_back({pr.dir.path / "huge.docx", "docx parse error: zip entry word/document.xml is too large"});
  for (const auto& [path, want] : cases) {
    auto r = pr.import(path);
    ASSERT_FALSE(r.ok());
    // rfind with position 0 tests for a prefix, so the parser may add details after the part that
    // is compared.
    EXPECT_EQ(r.error().rfind(want, 0), 0u) << r.error();
    // The folder for the import is a document too, so an unchanged count also shows that no empty
    // "Imported" folder remains.
    EXPECT_EQ(pr.count("documents"), docs);
  }
  // A trigger that makes comment inserts fail: nothing stays, not even the pictures.
  ASSERT_TRUE(pr.conn.execute_batch("CREATE TRIGGER no_comments BEFORE INSERT ON comments BEGIN "
                                    "SELECT RAISE(ABORT, 'comments are closed'); END").ok());
  // Text, picture and comment share one paragraph, so the import has something to put in the
  // documents table, the assets directory and the comments table. Without the picture the last
  // check below would hold trivially.
  const std::string body = "<w:p><w:commentRangeStart w:id=\"1\"/><w:r><w:t>x</w:t><w:drawing><a:blip r:embed=\"rI\"/></w:drawing></w:r><w:commentRangeEnd w:id=\"1\"/></w:p>";
  auto r = pr.import(pr.write_body(body, {{"word/_rels/document.xml.rels", kDocRels},
                                          {"word/comments.xml", comment_part("<w:comment w:id=\"1\"><w:p><w:r><w:t>c</w:t></w:r></w:p></w:comment>")},
                                          {"word/media/image1.png", std::string(reinterpret_cast<const char*>(kPng1x1DocxImport), sizeof kPng1x1DocxImport)}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "comments are closed");
  EXPECT_EQ(pr.count("documents"), docs);
  EXPECT_EQ(pr.count("comments"), 0);
  // Picture files lie outside the database, so rolling back a transaction does not remove them;
  // the importer must delete the ones it wrote itself.
  EXPECT_EQ(pr.pictures(), 0u);
}

// Word-made files that the npm package mammoth carries as its own test data
// (installed by the set-up, setup/test-data).
const fs::path kWordFiles = fs::path(PARVEL_SOURCE_DIR) / "setup/test-data/node_modules/mammoth/test/test-data";

// Anchor and content in one string, which lets a test compare a list of rows in one step. Neither
// "global" nor a generated id has a bar in it, so a test can split a row at its first bar even if
// the comment's own text holds one.
std::vector<std::string> comment_rows(DocxImportProject& pr, const std::string& document_id) {
  return *pr.conn.all_map<std::string>(
      "SELECT anchor_id || '|' || content FROM comments WHERE document_id=?1 ORDER BY rowid",
      [](const db::Row& r) -> Result<std::string> { return *r.text(0); }, document_id);
}

// Needs test data that the set-up installs, and fails with a hint when it is absent, unlike the
// tests that skip when pandoc is not there. The expected documents are written out whole, so a
// change in how a block is serialised shows up here as well.
TEST(DocxImport, WordMadeFiles) {
  ASSERT_TRUE(fs::exists(kWordFiles)) << "run scripts/setup.sh: " << kWordFiles;
  {
    DocxImportProject pr;
    auto id = pr.import(kWordFiles / "comments.docx");
    ASSERT_TRUE(id.ok()) << id.error();
    auto ch = pr.only_child(*id);
    auto rows = comment_rows(pr, ch.id);
    ASSERT_EQ(rows.size(), 1u);
    // The anchor is generated, so it is taken from the row and then built into the expected mark.
    // What follows the bar must be the comment's text exactly.
    const std::string anchor = rows[0].substr(0, rows[0].find('|'));
    EXPECT_EQ(rows[0].substr(anchor.size() + 1), "A tachyon walks into a bar.");
    EXPECT_NE(ch.content.find(R"({"type":"text","text":"Ouch","marks":[{"type":"comment","attrs":{"commentId":")" +
                              anchor + R"("}}]})"),
              std::string::npos)
        << ch.content;
  }
  // Table cells come in as plain paragraphs, row by row from left to right, between the text above
  // and below the table. The list of two items is real Word numbering, in contrast to the typed
  // lists tested further on.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tables.docx",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Above"}]},)"
       R"({"type":"paragraph","content":[{"type":"text","text":"Top left"}]},)"
       R"({"type":"paragraph","content":[{"type":"text","text":"Top right"}]},)"
       R"({"type":"paragraph","content":[{"type":"text","text":"Bottom left"}]},)"
       R"({"type":"paragraph","content":[{"type":"text","text":"Bottom right"}]},)"
       R"({"type":"paragraph","content":[{"type":"text","text":"Below"}]}]})"},
      {"simple-list.docx",
       R"({"type":"doc","content":[{"type":"bulletList","content":[)"
       R"({"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Apple"}]}]},)"
       R"({"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Banana"}]}]}]}]})"},
      {"strict-format.docx",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Test"}]}]})"},
  };
  for (const auto& [name, want] : cases) {
    DocxImportProject pr;
    auto id = pr.import(kWordFiles / name);
    ASSERT_TRUE(id.ok()) << name << ": " << id.error();
    EXPECT_EQ(pr.only_child(*id).content, want) << name;
  }
  DocxImportProject pr;
  auto id = pr.import(kWordFiles / "tiny-picture.docx");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.pictures(), 1u);
  EXPECT_NE(pr.only_child(*id).content.find(R"("type":"image")"), std::string::npos);
}

// The template from python3-docx is tried when it is installed and has to import without an error;
// nothing is said of its content. The second half converts Markdown and checks chapters, an italic
// mark and a list.
TEST(DocxImport, RealWorldFiles) {
  const fs::path template_docx = "/usr/lib/python3/dist-packages/docx/templates/default.docx";
  if (fs::exists(template_docx)) {
    DocxImportProject pr;
    auto r = pr.import(template_docx);
    EXPECT_TRUE(r.ok()) << r.error();
  }
  DocxImportProject pr;
  const fs::path md = pr.dir.path / "book.md";
  std::ofstream(md) << "# The Start\n\nIt was *dark* and **stormy**.\n\n# The Middle\n\n- one\n- two\n\n# The End\n\nDone.\n";
  const fs::path out = pr.dir.path / "book.docx";
  // A non-zero exit leads to a skip. The template above has been checked by then, so a machine
  // without pandoc still runs that half.
  if (std::system(("pandoc '" + md.string() + "' -o '" + out.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "pandoc is not installed";
  auto id = pr.import(out);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id), "chapter:0:The Start\nchapter:1:The Middle\nchapter:2:The End\n");
  auto kids = pr.children(*id);
  EXPECT_NE(kids[0].content.find(R"({"type":"text","text":"dark","marks":[{"type":"italic"}]})"), std::string::npos)
      << kids[0].content;
  EXPECT_NE(kids[1].content.find("bulletList"), std::string::npos) << kids[1].content;
}

// ---- Every word of the text: typed lists, breaks, content controls, moves,
// text boxes, lone notes, headings outside the flow ----

std::string r(const std::string& text, const std::string& rpr = "") {
  // One run: text first, formatting second, the reverse of the `run` helper in the notes test.
  // Without formatting no w:rPr is written. The text is pasted as XML and keeps its outer spaces,
  // which matters where a sentence is split over several runs.
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}
// Takes finished run markup, whereas p() takes plain text; this is the one to use when a paragraph
// holds several runs, breaks, drawings or controls.
std::string para(const std::string& inner, const std::string& ppr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + inner + "</w:p>";
}
// Expected JSON for a text node, with at most one mark, given by its type. The tests compare
// strings, so the order of keys (type, text, marks) has to match what the importer writes. The
// text is not escaped.
std::string text_node(const std::string& t, const std::string& marks = "") {
  return R"({"type":"text","text":")" + t + "\"" + (marks.empty() ? "" : R"(,"marks":[{"type":")" + marks + "\"}]") + "}";
}
std::string para_json(const std::string& inner) { return R"({"type":"paragraph","content":[)" + inner + "]}"; }
// A list item holds blocks, not text, so the inline nodes are wrapped in a paragraph first.
std::string item_json(const std::string& inner) { return R"({"type":"listItem","content":[)" + para_json(inner) + "]}"; }
std::string doc_json(const std::string& blocks) { return R"({"type":"doc","content":[)" + blocks + "]}"; }

// Converts Markdown to docx with pandoc and gives true if the command exits with 0. The source is
// written to in.md in `dir`, closed at the end of that statement so that pandoc sees its full
// content. The single quotes let the paths hold spaces.
bool pandoc_docx(const fs::path& dir, const std::string& markdown, const fs::path& out) {
  std::ofstream(dir / "in.md") << markdown;
  return std::system(("pandoc '" + (dir / "in.md").string() + "' -o '" + out.string() + "' 2>/dev/null").c_str()) == 0;
}

// A paragraph typed with a letter or a number that does not count a list
// from 1 is text: its letter or number, marks and notes stay. Lists typed
// as text keep their items' marks.
TEST(DocxImport, TypedListsKeepLettersNumbersMarksAndNotes) {
  {
    DocxImportProject pr;
    const fs::path docx = pr.dir.path / "initial.docx";
    // The backslashes in the Markdown keep pandoc from building lists itself: the docx then holds
    // ordinary paragraphs that start with "J." and "1999.", the input that the importer must not
    // take for list items.
    if (!pandoc_docx(pr.dir.path, "First.\n\nJ\\. Alfred Prufrock *sang*.[^1]\n\n1999\\. That was *the* year.\n\n[^1]: Eliot.\n",
                     docx))
      GTEST_SKIP() << "pandoc is not installed";
    auto id = pr.import(docx);
    ASSERT_TRUE(id.ok()) << id.error();
    const std::string c = pr.only_child(*id).content;
    EXPECT_EQ(c.find("orderedList"), std::string::npos) << c;
    // pandoc splits the runs at the spaces around the marks.
    for (const std::string& part : {std::string(R"("text":"J. Alfred Prufrock")"), text_node("sang", "italic"),
                                    std::string(R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",)"
                                                R"(\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",)"
                                                R"(\"text\":\"Eliot.\"}]}]}"}})"),
                                    std::string(R"("text":"1999. That was")"), text_node("the", "italic")})
      EXPECT_NE(c.find(part), std::string::npos) << part << " in " << c;
  }
  // Numbers have to follow on: after "1. one", "3. three" is text and ends the list, so "2. two"
  // comes too late to join it and is text as well. In the first case the marker "2" and its ". "
  // lie in different runs, so it must be found across run borders and cut out without touching the
  // marks of what follows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Counted from 1: a list whose items keep their marks; the marker goes.
      {para(r("1. ") + r("First", "<w:i/>")) + para(r("2") + r(". Second")),
       R"({"type":"orderedList","content":[)" + item_json(text_node("First", "italic")) + "," +
           item_json(text_node("Second")) + "]}"},
      // Letters stay in the text: the lists print numbers only.
      {para(r("a) x")) + para(r("b) y")),
       para_json(text_node("a) x")) + "," + para_json(text_node("b) y"))},
      // A number that does not follow the list's last is text.
      {para(r("1. one")) + para(r("3. three")) + para(r("2. two")),
       R"({"type":"orderedList","content":[)" + item_json(text_node("one")) + "]}," + para_json(text_node("3. three")) +
           "," + para_json(text_node("2. two"))},
      // A 1 after a list starts a new one.
      {para(r("1. a")) + para(r("1. b")),
       R"({"type":"orderedList","content":[)" + item_json(text_node("a")) + R"(]},{"type":"orderedList","content":[)" +
           item_json(text_node("b")) + "]}"},
      {para(r("* ") + r("Bold", "<w:b/>") + r(" item")),
       R"({"type":"bulletList","content":[)" + item_json(text_node("Bold", "bold") + "," + text_node(" item")) + "]}"},
  };
  for (const auto& [body, want] : cases) {
    DocxImportProject pr;
    auto id = pr.import(pr.write_body(body));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(pr.only_child(*id).content, doc_json(want)) << body;
  }
}

// Line breaks, and page or column breaks inside a paragraph, part the words.
TEST(DocxImport, BreaksPartTheWords) {
  // A break between words becomes a hard break whatever its type, but a page break at the start of
  // a paragraph has no words before it to part and leaves nothing. In the heading the tab becomes
  // a space, since a title is a plain line: "Chapter Two".
  DocxImportProject pr;
  // One run holds a text, a w:br, a text, a w:cr and a text, so the importer must go through a
  // run's children in order; gathering the texts first would give "388437".
  const std::string cell = "<w:tc>" + para(r("120") + "<w:r><w:br/><w:t>388</w:t><w:cr/><w:t>437</w:t></w:r>") + "</w:tc>";
  auto id = pr.import(pr.write_body(
      para(r("A line") + "<w:r><w:br/></w:r>" + r("break.")) + "<w:tbl><w:tr>" + cell + "</w:tr></w:tbl>" +
      para(r("Before") + "<w:r><w:br w:type=\"page\"/></w:r>" + r("after")) +
      para("<w:r><w:br w:type=\"page\"/></w:r>" + r("Next page")) +
      para(r("Chapter") + "<w:r><w:tab/></w:r>" + r("Two"), "<w:pStyle w:val=\"Heading1\"/>")));
  ASSERT_TRUE(id.ok()) << id.error();
  auto kids = pr.children(*id);
  ASSERT_EQ(kids.size(), 2u);
  const std::string br = R"({"type":"hardBreak"})";
  EXPECT_EQ(kids[0].content,
            doc_json(para_json(text_node("A line") + "," + br + "," + text_node("break.")) + "," +
                     para_json(text_node("120") + "," + br + "," + text_node("388") + "," + br + "," + text_node("437")) +
                     "," + para_json(text_node("Before") + "," + br + "," + text_node("after")) + "," +
                     para_json(text_node("Next page"))));
  EXPECT_EQ(kids[1].name, "Chapter Two");
}

// Content controls (around blocks, rows, cells and runs, also in notes), the
// new place of moved text and text boxes are read; the old place of moved
// text is not, and a text box that a drawing and its legacy fallback both
// hold is read once, after the paragraph that anchors it.
TEST(DocxImport, ContentControlsMovesAndTextBoxes) {
  // The expected document lists each piece once and in reading order, so a control that is
  // skipped, moved text read at both places or a box read twice would change the result.
  DocxImportProject pr;
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rF\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
      "Target=\"footnotes.xml\"/></Relationships>";
  // The control's own properties ask for bold. They describe the control and not its content, so
  // none of the expected texts has a mark; reading properties as if they belonged to the runs
  // would show here.
  const std::string sdt_pr = "<w:sdtPr><w:alias w:val=\"Field\"/><w:rPr><w:b/></w:rPr></w:sdtPr>";
  const std::string footnotes = std::string("<w:footnotes ") + kNs + "><w:footnote w:id=\"2\">" +
                                para("<w:sdt>" + sdt_pr + "<w:sdtContent>" + r("Smith 1999") + "</w:sdtContent></w:sdt>") +
                                "</w:footnote></w:footnotes>";
  // The same box is put in both branches of the alternate content, as word processors do for older
  // readers. Taking both branches would print "Boxed words" twice.
  const std::string box = "<w:txbxContent>" + para(r("Boxed words")) + "</w:txbxContent>";
  // Controls wrap a block, part of a line, a table row and a cell, so they have to be looked
  // through at each of those levels. The box is anchored in the middle of "Anchor. After the
  // box.", whose words stay together with the box's paragraph after them. The paragraph that holds
  // nothing but the legacy box leaves no empty paragraph behind.
  const std::string body =
      "<w:sdt>" + sdt_pr + "<w:sdtContent>" + para(r("Block control")) + "</w:sdtContent></w:sdt>" +
      para(r("Inline ") + "<w:sdt>" + sdt_pr + "<w:sdtContent>" + r("control") + "</w:sdtContent></w:sdt>" +
           "<w:r><w:footnoteReference w:id=\"2\"/></w:r>") +
      "<w:tbl><w:sdt><w:sdtContent><w:tr><w:sdt><w:sdtContent><w:tc>" + para(r("Cell control")) +
      "</w:tc></w:sdtContent></w:sdt></w:tr></w:sdtContent></w:sdt></w:tbl>" +
      para("<w:moveFrom w:id=\"1\" w:author=\"A\">" + r("Moved sentence.") + "</w:moveFrom>" + r("Stays.")) +
      para(r("Here: ") + "<w:moveTo w:id=\"2\" w:author=\"A\">" + r("Moved sentence.") + "</w:moveTo>") +
      para(r("Anchor.") +
           "<w:r><mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
           "<mc:Choice Requires=\"wps\"><w:drawing><wp:anchor xmlns:wp=\"wp\"><a:graphic><a:graphicData><wps:wsp xmlns:wps=\"wps\">"
           "<wps:txbx>" + box + "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
           "<mc:Fallback><w:pict><v:shape xmlns:v=\"v\"><v:textbox>" + box + "</v:textbox></v:shape></w:pict></mc:Fallback>"
           "</mc:AlternateContent></w:r>" + r(" After the box.")) +
      para("<w:r><w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent>" + para(r("Legacy box")) +
           "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>") +
      para(r("End."));
  auto id = pr.import(pr.write_body(body, {{"word/_rels/document.xml.rels", rels}, {"word/footnotes.xml", footnotes}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.only_child(*id).content,
            doc_json(para_json(text_node("Block control")) + "," +
                     para_json(text_node("Inline ") + "," + text_node("control") +
                               R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",)"
                               R"(\"content\":[{\"type\":\"text\",\"text\":\"Smith 1999\"}]}]}"}})") +
                     "," + para_json(text_node("Cell control")) + "," + para_json(text_node("Stays.")) + "," +
                     para_json(text_node("Here: ") + "," + text_node("Moved sentence.")) + "," +
                     para_json(text_node("Anchor.") + "," + text_node(" After the box.")) + "," +
                     para_json(text_node("Boxed words")) + "," + para_json(text_node("Legacy box")) + "," +
                     para_json(text_node("End."))));
}

// A note whose reference stands alone in its paragraph keeps its text.
TEST(DocxImport, ALoneNoteReferenceKeepsItsNote) {
  // A paragraph with a note reference and no words looks empty if text alone is counted; dropping
  // it as blank would lose the note. The expected paragraph contains just the reference node.
  DocxImportProject pr;
  const fs::path docx = pr.dir.path / "alone.docx";
  if (!pandoc_docx(pr.dir.path,
                   "# One\n\nText with a note.[^1]\n\n[^2]\n\nAfter.\n\n[^1]: First note body.\n\n[^2]: Second note body.\n", docx))
    GTEST_SKIP() << "pandoc is not installed";
  auto id = pr.import(docx);
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string c = pr.only_child(*id).content;
  EXPECT_NE(c.find("First note body."), std::string::npos) << c;
  EXPECT_NE(c.find(R"({"type":"paragraph","content":[{"type":"footnoteRef","attrs":{"noteContent":)"
                   R"("{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Second note body.\"}]}]}"}}]})"),
            std::string::npos)
      << c;
  EXPECT_NE(c.find("After."), std::string::npos) << c;
}

// A style's outline level makes chapters in the document's own flow only:
// the same style in a table cell, a frame or a text box is text.
TEST(DocxImport, OutlineLevelsOutsideTheFlowMakeNoChapters) {
  // The style has no heading name or id and is a heading through outline level 0 alone. Four
  // paragraphs use it outside the running text or inside it: one in a frame, one in a cell, one in
  // a text box, and "The Letter" in the flow, the single one that opens a chapter.
  DocxImportProject pr;
  const std::string styles = std::string("<w:styles ") + kNs +
                             "><w:style w:type=\"paragraph\" w:styleId=\"Letter\"><w:name w:val=\"Letterhead\"/>"
                             "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style></w:styles>";
  const std::string letter = "<w:pStyle w:val=\"Letter\"/>";
  const std::string body =
      para(r("Tel. 555 0100"), letter + "<w:framePr w:w=\"3000\" w:hAnchor=\"page\"/>") +
      "<w:tbl><w:tr><w:tc>" + para(r("Main Street 1"), letter) + "</w:tc></w:tr></w:tbl>" +
      para(r("Dear reader,") + "<w:r><w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent>" +
           para(r("Boxed title"), letter) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>") +
      para(r("The Letter"), letter) + para(r("Body."));
  auto id = pr.import(pr.write_body(body, {{"word/styles.xml", styles}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id), "chapter:0:Prologue[prologue]\nchapter:1:The Letter\n");
  const std::string c = pr.children(*id).at(0).content;
  // The three that are not headings must not vanish either: their words are looked for in the
  // Prologue, along with the ordinary line beside them.
  for (const char* t : {"Tel. 555 0100", "Main Street 1", "Dear reader,", "Boxed title"})
    EXPECT_NE(c.find(t), std::string::npos) << t << " in " << c;
  // Chapter words likewise: a table of contents typed into a table is text.
  DocxImportProject words;
  // "Chapter Seven" in a cell neither opens a chapter nor stops "Chapter One" from doing so. It
  // becomes text ahead of the first title and therefore makes a Prologue.
  auto wid = words.import(words.write_body("<w:tbl><w:tr><w:tc>" + para(r("Chapter Seven")) + "</w:tc></w:tr></w:tbl>" +
                                           para(r("Chapter One")) + para(r("It began."))));
  ASSERT_TRUE(wid.ok()) << wid.error();
  EXPECT_EQ(words.tree(*wid), "chapter:0:Prologue[prologue]\nchapter:1:Chapter One\n");
}

// Text boxes inside text boxes, as deep as the XML reader lets through, keep
// every word; deeper nesting fails the file as the reader's limit says.
TEST(DocxImport, NestedTextBoxesKeepTheirWords) {
  // Builds from the inside out: word0 is the innermost paragraph and the highest number the
  // outermost. A step adds four elements of depth (paragraph, run, picture, box), so 50 boxes
  // reach 4 x 49 + 3, plus document and body, 201 levels of XML, and 80 reach 321. The reader's
  // limit has to lie between the two.
  auto nested = [](int depth) {
    std::string inner = para(r("word0"));
    for (int i = 1; i < depth; ++i)
      inner = para(r("word" + std::to_string(i)) + "<w:r><w:pict><w:txbxContent>" + inner + "</w:txbxContent></w:pict></w:r>");
    return inner;
  };
  DocxImportProject pr;
  auto id = pr.import(pr.write_body(nested(50)));
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string c = pr.only_child(*id).content;
  // Each box after the paragraph that anchors it: the outermost first.
  EXPECT_LT(c.find("\"word49\""), c.find("\"word48\"")) << c;
  // The quotes around the word are part of the search, so that "word4" is not found inside
  // "word49".
  for (int i = 0; i < 50; ++i) EXPECT_NE(c.find("\"word" + std::to_string(i) + "\""), std::string::npos) << i;
  DocxImportProject deep;
  auto too_deep = deep.import(deep.write_body(nested(80)));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().rfind("docx parse error: ", 0), 0u) << too_deep.error();
}

}  // namespace

namespace {

// Book-club pages are headings that ask, or lines opening "Q:": the page's
// own top-level headings and paragraphs, not a list's items; and the
// questions are what the page holds, not the headings of answers in prose.
TEST(DocxImport, DiscussionQuestionsAreToldFromProse) {
  using tiptap::TiptapNode;
  // Nodes are built directly here, as the function under test takes parsed blocks; no docx is
  // involved.
  auto h = [](const char* t) { return TiptapNode::heading(2, {TiptapNode::text_from_str(t)}); };
  auto para = [](const char* t) { return TiptapNode::paragraph({TiptapNode::text_from_str(t)}); };
  // An ordered list made of questions. Its items end in question marks as the headings do, which
  // lets a case show that items are not counted.
  auto items = [&](std::vector<const char*> ts) {
    std::vector<TiptapNode> li;
    for (const char* t : ts) li.push_back(TiptapNode::list_item({TiptapNode::text_from_str(t)}));
    return TiptapNode::ordered_list(std::move(li));
  };
  // The first and third case both have three asking headings; five paragraphs of prose tip the
  // first to false, while a lone "x" leaves the third true. The two cases with prefixed questions
  // have two questions and two answers each, so what differs is how long the answers are.
  // Paragraphs that end in a question mark without "Q:" or "Q." do not count, even under a heading
  // that announces questions.
  const std::vector<std::tuple<const char*, std::vector<TiptapNode>, bool>> cases = {
      {"prose under three headings that ask",
       {h("Who was she?"), para("She came at dawn."), para("Nobody knew."), h("Why now?"), para("The tide."),
        para("It turned."), h("What next?"), para("They left.")},
       false},
      {"three headings that ask under a line of their own",
       {para("For your reading group."), h("Who was she at the start?"), h("Why did she stay?"),
        h("What would you have done?")},
       true},
      {"headings that ask and little else", {h("Why?"), h("How?"), h("Who?"), para("x")}, true},
      {"a numbered list of questions",
       {para("For your reading group:"), items({"Why did Ada stay?", "Was Bo right?", "What is the wall?"})}, false},
      {"a heading naming questions over paragraphs that ask",
       {h("Questions for discussion"), para("Why?"), para("How so?")}, false},
      {"prefixed questions", {para("Q: one"), para("Some prose."), para("Q. two"), para("More.")}, true},
      {"prefixed questions answered at length",
       {para("Q: Why does the build stop?"), para("Because the compiler ran out of memory on the large file."),
        para("Q: How do I mend it?"), para("Give it fewer jobs at once, or more memory, and build again.")},
       false},
      {"two questions in prose", {para("Why?"), para("How?"), para("Because.")}, false},
  };
  for (const auto& [what, nodes, want] : cases) EXPECT_EQ(looks_like_discussion_questions(nodes), want) << what;
}

}  // namespace

// ---- Equations ----

// Office Math comes in as its linear form, in a span marked as no language
// (no spelling check, no hyphenation), where it stood in the sentence; an
// equation on a line of its own is a paragraph of its own. Word's forms first,
// one per case, then a file pandoc made from TeX.
// The document JSON with the commentId of every equation's comment mark
// (a comment mark followed by the no-language mark) written as "E", and
// those ids in order.
std::pair<std::string, std::vector<std::string>> equation_anchors(const std::string& content) {
  // The lookahead finds a comment mark only if the no-language mark comes right after it, and
  // leaves that second mark out of the match, so the replacement keeps it. An author's comment on
  // the same formula stands earlier in the list and keeps its own id. The expression is static so
  // that it is compiled once for the many calls.
  static const std::regex mark(R"re(\{"type":"comment","attrs":\{"commentId":"([0-9a-f-]{36})"\}\}(?=,\{"type":"lang","attrs":\{"lang":"none"\}\}))re");
  std::vector<std::string> ids;
  // Ids are gathered in document order. The caller can then compare the content, in which they
  // read "E", as a fixed string, and check the ids against the comment rows separately.
  for (std::sregex_iterator it(content.begin(), content.end(), mark), end; it != end; ++it) ids.push_back((*it)[1]);
  return {std::regex_replace(content, mark, R"({"type":"comment","attrs":{"commentId":"E"}})"), ids};
}

TEST(DocxImport, EquationsComeInAsTheirLinearText) {
  // The math prefix is declared on the paragraphs, since the shared declarations leave it out.
  const std::string ns = "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";
  auto mr = [](const std::string& t) { return "<m:r><w:rPr><w:rFonts w:ascii=\"Cambria Math\"/></w:rPr><m:t>" + t + "</m:t></m:r>"; };
  auto e = [](const std::string& inner) { return "<m:e>" + inner + "</m:e>"; };
  // A formula as Word stores it and the one-line form it should become.
  struct Case {
    const char* name;
    std::string omml;
    const char* linear;
  };
  // Brackets appear where the line would otherwise read differently: "(a+b)/2" but a bare 2 below
  // the line, "x^2" but "y_(i+1)". A root's degree goes before the & when it is shown. An n-ary
  // operator without a character is an integral, the format's default. In the matrix & parts cells
  // and @ parts rows, and an accent is a combining character written after its letter.
  const Case cases[] = {
      {"fraction", "<m:f><m:fPr><m:ctrlPr/></m:fPr><m:num>" + mr("a+b") + "</m:num><m:den>" + mr("2") + "</m:den></m:f>",
       "(a+b)/2"},
      {"scripts", "<m:sSup>" + e(mr("x")) + "<m:sup>" + mr("2") + "</m:sup></m:sSup>" + mr("+") + "<m:sSub>" +
                      e(mr("y")) + "<m:sub>" + mr("i+1") + "</m:sub></m:sSub>",
       "x^2+y_(i+1)"},
      {"root", "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/>" + e(mr("b^2-4ac")) + "</m:rad>",
       "\u221A(b^2-4ac)"},
      {"cube root", "<m:rad><m:deg>" + mr("3") + "</m:deg>" + e(mr("x")) + "</m:rad>", "\u221A(3&x)"},
      {"sum", "<m:nary><m:naryPr><m:chr m:val=\"\u2211\"/></m:naryPr><m:sub>" + mr("i=1") + "</m:sub><m:sup>" + mr("n") +
                  "</m:sup>" + e(mr("i")) + "</m:nary>",
       "\u2211_(i=1)^n i"},
      {"integral", "<m:nary><m:sub>" + mr("0") + "</m:sub><m:sup>" + mr("1") + "</m:sup>" + e(mr("f dx")) + "</m:nary>",
       "\u222B_0^1 f dx"},
      {"brackets", "<m:d><m:dPr><m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/></m:dPr>" + e(mr("a")) + e(mr("b")) +
                       "</m:d>",
       "[a|b]"},
      {"function", "<m:func><m:fName>" + mr("sin") + "</m:fName>" + e(mr("\u03B8")) + "</m:func>", "sin \u03B8"},
      {"matrix", "<m:m><m:mr>" + e(mr("1")) + e(mr("0")) + "</m:mr><m:mr>" + e(mr("0")) + e(mr("1")) + "</m:mr></m:m>",
       "\u25A0(1&0@0&1)"},
      {"accent", "<m:acc><m:accPr><m:chr m:val=\"\u0303\"/></m:accPr>" + e(mr("n")) + "</m:acc>", "n\u0303"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocxImportProject pr;
    // The same formula stands twice: once within a sentence and once in an oMathPara paragraph of
    // its own. One case therefore covers both placements and gives two equations, with two
    // comments.
    const std::string body = "<w:p " + ns + "><w:r><w:t xml:space=\"preserve\">So </w:t></w:r><m:oMath>" + c.omml +
                             "</m:oMath><w:r><w:t xml:space=\"preserve\"> holds.</w:t></w:r></w:p>" + "<w:p " + ns +
                             "><m:oMathPara><m:oMathParaPr/><m:oMath>" + c.omml + "</m:oMath></m:oMathPara></w:p>";
    auto id = pr.import(pr.write_body(body));
    ASSERT_TRUE(id.ok()) << id.error();
    const db::Document ch = pr.only_child(*id);
    const auto [content, anchors] = equation_anchors(ch.content);
    // Written by the JSON code so that the formula is quoted and escaped as the importer's output
    // is; the result already includes its quotes.
    const std::string linear = json::to_string(json::Value(std::string(c.linear)));
    const std::string mark = R"("marks":[{"type":"comment","attrs":{"commentId":"E"}},{"type":"lang","attrs":{"lang":"none"}}])";
    EXPECT_EQ(content, doc_json(para_json(text_node("So ") + R"(,{"type":"text","text":)" + linear + "," + mark + "}," +
                                          text_node(" holds.")) +
                                "," + para_json(R"({"type":"text","text":)" + linear + "," + mark + "}")));
    // Each equation has its own comment, anchored on its text.
    ASSERT_EQ(anchors.size(), 2u);
    // The same formula twice must not share a comment: removing one would otherwise take the
    // highlight from the other.
    EXPECT_NE(anchors[0], anchors[1]);
    // The rows follow the order of the text and carry the importer's fixed comment text; the count
    // below also checks that they have no author and are open.
    EXPECT_EQ(comment_rows(pr, ch.id), (std::vector<std::string>{anchors[0] + "|" + kEquationComment,
                                                                 anchors[1] + "|" + kEquationComment}));
    EXPECT_EQ(*pr.conn.count("SELECT COUNT(*) FROM comments WHERE author = '' AND is_resolved = 0"), 2);
  }

  DocxImportProject pr;
  // The second input is TeX turned into Office Math by pandoc. The spaces of "E = mc^2" are gone
  // in the result, and the fraction gets brackets below the line but not above: "a/(b+1)".
  if (!pandoc_docx(pr.dir.path, "Einstein wrote $E = mc^2$ once.\n\n$$\\frac{a}{b+1}$$\n", pr.dir.path / "m.docx"))
    GTEST_SKIP() << "pandoc is not installed";
  auto id = pr.import(pr.dir.path / "m.docx");
  ASSERT_TRUE(id.ok()) << id.error();
  const auto [content, anchors] = equation_anchors(pr.only_child(*id).content);
  EXPECT_NE(content.find(R"({"type":"text","text":"E=mc^2","marks":[{"type":"comment","attrs":{"commentId":"E"}},)"
                         R"({"type":"lang","attrs":{"lang":"none"}}]})"),
            std::string::npos)
      << content;
  // The raw string has the delimiter x because the text being searched holds a closing parenthesis
  // directly before a quote.
  EXPECT_NE(content.find(R"x("text":"a/(b+1)")x"), std::string::npos) << content;
  EXPECT_EQ(anchors.size(), 2u);
}

// The writer finds every equation in the list of all comments, each one
// highlighting its formula, and the comments stay through a save.
TEST(DocxImport, EveryEquationIsListedAmongTheComments) {
  // Follows equation comments from the import through a save to the list of comments. The formulas
  // cover a heading, a range that the author has commented on, an ordinary sentence and an empty
  // equation.
  const std::string ns = "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";
  auto math = [](const std::string& t) { return "<m:oMath><m:r><m:t>" + t + "</m:t></m:r></m:oMath>"; };
  auto run = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; };
  DocxImportProject pr;
  // Four comments are due: one for the heading's formula, Ann's own, one for x+1 and one for y.
  // The empty oMath gives no text to highlight and so no comment, and the words on both sides of
  // it stay.
  const std::string body =
      "<w:p " + ns + "><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run("The rule ") + math("E=mc^2") + "</w:p>" +
      // An equation inside the author's own comment carries both.
      "<w:p " + ns + ">" + run("Take ") + "<w:commentRangeStart w:id=\"1\"/>" + math("x+1") +
      "<w:commentRangeEnd w:id=\"1\"/>" + run(" and ") + math("y") + run(".") + "</w:p>" +
      // One that gives no text needs no comment.
      "<w:p " + ns + ">" + run("Empty ") + "<m:oMath></m:oMath>" + run("here.") + "</w:p>";
  const std::string comments = comment_part(
      "<w:comment w:id=\"1\" w:author=\"Ann\" w:date=\"2024-05-02T10:00:00Z\"><w:p><w:r><w:t>Sure?</w:t></w:r></w:p></w:comment>");
  auto id = pr.import(pr.write_body(body, {{"word/_rels/document.xml.rels", kDocRels}, {"word/comments.xml", comments}}));
  ASSERT_TRUE(id.ok()) << id.error();
  // No Prologue: the heading's equation went with the chapter it opens.
  const db::Document ch = pr.only_child(*id);
  EXPECT_EQ(ch.name, "The rule E=mc^2");
  const auto [content, anchors] = equation_anchors(ch.content);
  // Two, not three: the heading's formula has moved into the chapter's name, where a mark cannot
  // stand, so its comment is attached to the chapter as a whole.
  ASSERT_EQ(anchors.size(), 2u) << ch.content;
  const auto rows = comment_rows(pr, ch.id);
  ASSERT_EQ(rows.size(), 4u);
  // The heading's formula is the title now: its comment is on the chapter.
  EXPECT_EQ(rows[0], std::string("global|") + kEquationComment);
  // Ann's anchor is whatever stands before the bar of the second row. It is needed below to tell
  // her mark from the equation's on the same text.
  const std::string ann = rows[1].substr(0, rows[1].find('|'));
  EXPECT_EQ(rows[1], ann + "|Sure?");
  EXPECT_EQ(rows[2], anchors[0] + "|" + kEquationComment);
  EXPECT_EQ(rows[3], anchors[1] + "|" + kEquationComment);
  // Both marks sit on "x+1", Ann's first. The equation's comes directly before the no-language
  // mark, which is what lets equation_anchors pick it out.
  EXPECT_NE(content.find(R"({"type":"text","text":"x+1","marks":[{"type":"comment","attrs":{"commentId":")" + ann +
                         R"("}},{"type":"comment","attrs":{"commentId":"E"}},{"type":"lang","attrs":{"lang":"none"}}]})"),
            std::string::npos)
      << content;

  // Saved as the editor saves it: the marks and the rows stay, and the list
  // of all comments names each equation.
  const std::string loaded = db::content_from_storage(*db::read_document_content(pr.conn, ch.id));
  const std::string saved = tiptap::doc_json_from_nodes(tiptap::parse_doc_json(loaded));
  ASSERT_TRUE(db::write_document_content(pr.conn, ch.id, db::content_for_storage(saved)).ok());
  const std::string after = *db::read_document_content(pr.conn, ch.id);
  EXPECT_EQ(equation_anchors(after).second, anchors);
  const auto all = *db::load_comments_outside_trash(pr.conn);
  std::vector<std::string> listed;
  for (const auto& c : all)
    if (c.content == kEquationComment) listed.push_back(c.anchor_id);
  // Both sides are sorted because the ids are generated and their order in the list is not what is
  // being tested. Filtering by the fixed comment text leaves Ann's comment out.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected{"global", anchors[0], anchors[1]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// ---- List items of several blocks, quotes and code, as pandoc, LibreOffice
// and Word write them ----

// The blocks of a document, one a line, nested ones indented: each block's
// type, and a text block's or code's text after a colon (a line break as
// " / ", a line feed of code as "\n").
std::string outline(const std::vector<tiptap::TiptapNode>& nodes, const std::string& indent = "") {
  // Gives a tree that can be read and compared as text, for documents too deep to write as JSON. A
  // paragraph of "A", a line break and "B" prints as "paragraph: A / B". One that also holds
  // something else, such as a note reference, is not a plain text block: its children are listed
  // below it by type.
  std::string out;
  for (const auto& n : nodes) {
    out += indent + n.type;
    // Code is handled before the general rule since its text is printed unchanged, line feeds
    // included; such lines appear without indentation even in a nested block.
    if (n.type == "codeBlock") {
      out += ": " + n.code_text() + "\n";
      continue;
    }
    // all_of is true for an empty list, so emptiness is tested first. A block without children
    // prints its type alone.
    const bool text = !n.content.empty() && std::all_of(n.content.begin(), n.content.end(), [](const auto& c) {
      return c.type == "text" || c.type == "hardBreak";
    });
    if (text) {
      out += ":";
      for (const auto& c : n.content) out += c.type == "hardBreak" ? " /" : " " + *c.text;
      out += "\n";
      continue;
    }
    out += "\n" + outline(n.content, indent + "  ");
  }
  return out;
}
// Takes the stored JSON, of a chapter or of a note's content, and prints the blocks below the
// root.
std::string outline(const std::string& content) { return outline(tiptap::parse_doc_json(content).content); }

// The code block is chosen to be mistaken: it opens with "* " like a typed bullet, has a line with
// leading spaces and quotes, and contains a blank line. The first item holds a paragraph, a quote
// and two nested lists, so losing track of the item would split the numbered list.
const char* kListsQuotesAndCode =
    "Before.\n\n"
    "> A quoted line.\n>\n> A second quoted line.\n\n"
    "```\n* Non-maintainer upload.\n    indented \"line\"\n\nlast line\n```\n\n"
    "1. First item\n\n"
    "   Its second paragraph.\n\n"
    "   > Quoted in the item.\n\n"
    "   - Second level\n\n"
    "     - Third level\n\n"
    "2. Second item\n\n"
    "After.\n";

// What the three ways below give: quotes and code of their own, one item
// of three blocks with its nested lists, the third level at the third.
const char* kListsQuotesAndCodeOutline =
    "paragraph: Before.\n"
    "blockquote\n"
    "  paragraph: A quoted line.\n"
    "  paragraph: A second quoted line.\n"
    "codeBlock: * Non-maintainer upload.\n    indented \"line\"\n\nlast line\n"
    "orderedList\n"
    "  listItem\n"
    "    paragraph: First item\n"
    "    paragraph: Its second paragraph.\n"
    "    blockquote\n"
    "      paragraph: Quoted in the item.\n"
    "    bulletList\n"
    "      listItem\n"
    "        paragraph: Second level\n"
    "        bulletList\n"
    "          listItem\n"
    "            paragraph: Third level\n"
    "  listItem\n"
    "    paragraph: Second item\n"
    "paragraph: After.\n";

// pandoc writes an item's later blocks in a numbering whose bullet is a
// space, and code in its "Source Code" style, a line break between lines.
TEST(DocxImport, PandocListItemsQuotesAndCodeKeepTheirShape) {
  // Compared as a whole outline, so a block at the wrong depth fails as surely as a missing one.
  // The LibreOffice test below must arrive at the same outline from a quite different docx.
  DocxImportProject pr;
  const fs::path docx = pr.dir.path / "pandoc.docx";
  if (!pandoc_docx(pr.dir.path, kListsQuotesAndCode, docx)) GTEST_SKIP() << "pandoc is not installed";
  auto id = pr.import(docx);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(outline(pr.only_child(*id).content), kListsQuotesAndCodeOutline);
}

// LibreOffice writes an item's later paragraphs with its numbering off
// (numId 0) at the item's indentation, quotes in "Quotations" and code in
// "Preformatted Text", a line to a paragraph.
TEST(DocxImport, LibreOfficeListItemsQuotesAndCodeKeepTheirShape) {
  DocxImportProject pr;
  const fs::path odt = pr.dir.path / "lo.odt";
  // The stream closes with the statement, so pandoc reads the complete source. It makes an
  // OpenDocument file first, which LibreOffice then turns into docx in its own manner.
  std::ofstream(pr.dir.path / "in.md") << kListsQuotesAndCode;
  if (std::system(("pandoc '" + (pr.dir.path / "in.md").string() + "' -o '" + odt.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "pandoc is not installed";
  // A profile inside the temporary directory keeps the run apart from a LibreOffice that the user
  // may have open, and leaves no settings behind in the user's own profile.
  const std::string convert = "soffice -env:UserInstallation=file://" + (pr.dir.path / "profile").string() +
                              " --headless --convert-to 'docx:MS Word 2007 XML' --outdir '" + pr.dir.path.string() +
                              "' '" + odt.string() + "' >/dev/null 2>&1";
  // The exit status alone is not relied on: the output file must exist too before the import is
  // tried.
  if (std::system(convert.c_str()) != 0 || !fs::exists(pr.dir.path / "lo.docx"))
    GTEST_SKIP() << "LibreOffice is not installed";
  auto id = pr.import(pr.dir.path / "lo.docx");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(outline(pr.only_child(*id).content), kListsQuotesAndCodeOutline);
}

// A note holding code, a list and a quote, and continuation paragraphs at
// every level of a list three deep, as pandoc and LibreOffice write them
// (LibreOffice: "Preformatted Text" a line to a paragraph in the note, each
// continuation with its numbering off at its item's indentation).
const char* kNoteBlocksAndDeepItems =
    "Text[^1].\n\n"
    "[^1]: The note:\n\n    ```\n    apt install\n      -y\n    ```\n\n    - a\n    - b\n\n    > Said so.\n\n"
    "1. one\n\n    - two\n\n        - three\n\n            Three continued.\n\n        Two continued.\n\n"
    "    One continued.\n\n"
    "End.\n";

// The three ways write the same text with different markup, and one expected outline serves them
// all. Both tools are required: a command that exits with an error fails the test and does not
// skip it.
TEST(DocxImport, NotesAndDeepItemsKeepTheirBlocks) {
  // pandoc's file; LibreOffice's from pandoc's OpenDocument; pandoc's file
  // saved again by LibreOffice.
  for (const char* way : {"docx", "odt", "docx"}) {
    static int round = 0;
    const bool saved_again = round++ == 2;
    SCOPED_TRACE(std::string(way) + (saved_again ? " saved by LibreOffice" : ""));
    DocxImportProject pr;
    const fs::path made = pr.dir.path / (std::string("in.") + way);
    std::ofstream(pr.dir.path / "in.md") << kNoteBlocksAndDeepItems;
    ASSERT_EQ(std::system(("pandoc '" + (pr.dir.path / "in.md").string() + "' -o '" + made.string() + "'").c_str()), 0);
    fs::path docx = made;
    if (std::string_view(way) == "odt" || saved_again) {
      // LibreOffice names its output after the input, in.docx. A directory of its own keeps that
      // from landing on the in.docx that pandoc made, which is the input on the last round.
      const fs::path out = pr.dir.path / "lo";
      const std::string convert = "soffice -env:UserInstallation=file://" + (pr.dir.path / "profile").string() +
                                  " --headless --convert-to 'docx:MS Word 2007 XML' --outdir '" + out.string() +
                                  "' '" + made.string() + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(convert.c_str()), 0);
      docx = out / "in.docx";
    }
    auto id = pr.import(docx);
    ASSERT_TRUE(id.ok()) << id.error();
    const auto content = tiptap::parse_doc_json(pr.only_child(*id).content);
    // "Three continued.", "Two continued." and "One continued." close the levels from the inside
    // out: each must return to the item at its own depth, after the nested list that interrupted
    // it. The first paragraph lists its children because it holds a note reference.
    EXPECT_EQ(outline(content.content),
              "paragraph\n  text\n  footnoteRef\n  text\n"
              "orderedList\n"
              "  listItem\n"
              "    paragraph: one\n"
              "    bulletList\n"
              "      listItem\n"
              "        paragraph: two\n"
              "        bulletList\n"
              "          listItem\n"
              "            paragraph: three\n"
              "            paragraph: Three continued.\n"
              "        paragraph: Two continued.\n"
              "    paragraph: One continued.\n"
              "paragraph: End.\n");
    // These must stop the test, as the next line indexes into the first block and its second
    // child.
    ASSERT_FALSE(content.content.empty());
    ASSERT_GE(content.content[0].content.size(), 2u);
    const json::Value* note = content.content[0].content[1].attr("noteContent");
    ASSERT_NE(note, nullptr);
    // The note's content is itself a document in a string, so it can be parsed and outlined like a
    // chapter. Its code must come together as one block of two lines, with the spaces before "-y"
    // kept.
    EXPECT_EQ(outline(note->as_string()),
              "paragraph: The note:\n"
              "codeBlock: apt install\n  -y\n"
              "bulletList\n  listItem\n    paragraph: a\n  listItem\n    paragraph: b\n"
              "blockquote\n  paragraph: Said so.\n");
  }
}

// A quote standing further in than the quote before it is a quote inside
// it, as deep as a list may go; a file that moves each paragraph further in
// makes no deeper tree than that, and keeps every paragraph.
TEST(DocxImport, QuotesNestByTheirIndentationAsDeepAsListsGo) {
  // Paragraph i is indented by 360 x i, so 200 quotes each ask for one level more than the last.
  // The tree has to stop growing at the limit, which keeps later recursive walks over the document
  // shallow, while the paragraphs beyond it collect at the deepest level.
  DocxImportProject pr;
  std::string body = p("Before.");
  for (int i = 1; i <= 200; ++i)
    body += p("line" + std::to_string(i), "Quote", "<w:ind w:left=\"" + std::to_string(360 * i) + "\"/>");
  body += p("back out", "Quote", "<w:ind w:left=\"360\"/>") + p("After.");
  auto id = pr.import(pr.write_body(body, {}));
  ASSERT_TRUE(id.ok()) << id.error();
  const auto content = tiptap::parse_doc_json(pr.only_child(*id).content);
  // std::function gives the lambda a name it can call itself by. The depth counts blockquotes on
  // one path: the largest among siblings, plus one for a node that is a quote.
  std::function<size_t(const std::vector<tiptap::TiptapNode>&)> depth = [&](const std::vector<tiptap::TiptapNode>& ns) {
    size_t d = 0;
    for (const auto& n : ns) d = std::max(d, (n.type == "blockquote" ? 1 : 0) + depth(n.content));
    return d;
  };
  // Levels are numbered from 0, so kMaxListLevel + 1 of them can be nested.
  EXPECT_EQ(depth(content.content), kMaxListLevel + 1);
  const std::string text = outline(content.content);
  // The colon and the line feed bound the search, so that "line1" is not satisfied by "line10".
  for (int i = 1; i <= 200; ++i) EXPECT_NE(text.find(": line" + std::to_string(i) + "\n"), std::string::npos) << i;
  // The first two levels as word processors write a quote in a quote; the
  // paragraph back at the first level's indentation returns to it.
  EXPECT_TRUE(text.starts_with("paragraph: Before.\nblockquote\n  paragraph: line1\n  blockquote\n    paragraph: line2\n"))
      << text;
  // "back out" has the indentation of line1 and so has to leave the inner quotes and rejoin the
  // outermost, after them. Two spaces before it show that it is in that quote and did not start
  // another.
  EXPECT_TRUE(text.ends_with("\n  paragraph: back out\nparagraph: After.\n")) << text;
}

// Word writes an item's later paragraphs in its "List Paragraph" style at
// the item's indentation without numbering; a paragraph of its own after
// the list, and one in that style left of the items, end the list.
TEST(DocxImport, WordListParagraphsContinueTheirItems) {
  // The style itself gives an indentation of 720, the same as level 0 of the numbering, so an
  // unnumbered paragraph in it lines up with the items. It is based on a style that the table does
  // not define, which must not matter.
  const std::string styles =
      "<w:styles xmlns:w=\"w\"><w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List "
      "Paragraph\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:ind w:left=\"720\"/><w:contextualSpacing/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"SourceCode\"><w:name w:val=\"Source Code\"/></w:style></w:styles>";
  // The indentations decide which item a later paragraph belongs to: 720 for the items of level 0,
  // 1440 for those of level 1.
  const std::string numbering =
      "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\">"
      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"
      "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>"
      "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"o\"/>"
      "<w:pPr><w:ind w:left=\"1440\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  const std::string item = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  const std::string sub = "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>";
  DocxImportProject pr;
  // "More of one." takes 720 from the style and stays with One; "More of sub." at 1440 stays with
  // Sub; "Back in one." at 720 leaves the inner list. The code paragraph ends the list, so Two
  // starts another. "Left of the items." at 0 is less than 720 and ends that one, and the last
  // paragraph has neither style nor numbering.
  auto id = pr.import(pr.write_body(
      p("One", "ListParagraph", item) + p("More of one.", "ListParagraph") + p("Sub", "ListParagraph", sub) +
          p("More of sub.", "ListParagraph", "<w:ind w:left=\"1440\"/>") +
          p("Back in one.", "ListParagraph", "<w:ind w:left=\"720\"/>") +
          p("* Non-maintainer upload.", "SourceCode") + p("Two", "ListParagraph", item) +
          p("Left of the items.", "ListParagraph", "<w:ind w:left=\"0\"/>") + p("Three", "ListParagraph", item) +
          p("Not in the list."),
      {{"word/styles.xml", styles}, {"word/numbering.xml", numbering}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(outline(pr.only_child(*id).content),
            "orderedList\n"
            "  listItem\n"
            "    paragraph: One\n"
            "    paragraph: More of one.\n"
            "    bulletList\n"
            "      listItem\n"
            "        paragraph: Sub\n"
            "        paragraph: More of sub.\n"
            "    paragraph: Back in one.\n"
            "codeBlock: * Non-maintainer upload.\n"
            "orderedList\n"
            "  listItem\n"
            "    paragraph: Two\n"
            "paragraph: Left of the items.\n"
            "orderedList\n"
            "  listItem\n"
            "    paragraph: Three\n"
            "paragraph: Not in the list.\n");
}

// Continuation paragraphs out of place: before any item, a blank bullet of
// no list, a blank bullet of a level deeper than the list's (it continues
// the item above it), one switched off left of the items. Each keeps its
// words where it stands.
TEST(DocxImport, ContinuationsOutOfPlaceStayText) {
  // Number 1 is an ordinary numbered list with its items at 720. Number 1000 has bullets whose
  // text is blank: a space on level 0, a tab and a space on level 3. Such a bullet marks a
  // paragraph as the continuation of an item, and both spellings must count as blank.
  const std::string numbering =
      "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt "
      "w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"990\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\" \"/>"
      "</w:lvl><w:lvl w:ilvl=\"3\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\t \"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"1000\"><w:abstractNumId w:val=\"990\"/></w:num></w:numbering>";
  // Numbering by number and level; the number 0 refers to no list and switches numbering off.
  auto num = [](int id, const std::string& level) {
    return "<w:numPr><w:ilvl w:val=\"" + level + "\"/><w:numId w:val=\"" + std::to_string(id) + "\"/></w:numPr>";
  };
  DocxImportProject pr;
  // The first two have no item to continue and become plain paragraphs without a list being opened
  // for them. "Deep blank." asks for level 3 when the list has reached level 0, so it falls back
  // to item One. The last is switched off at indentation 0, left of 720, and stands after the
  // list.
  auto id = pr.import(pr.write_body(
      p("Before any item.", "", num(0, "0") + "<w:ind w:left=\"720\"/>") + p("Blank alone.", "", num(1000, "0")) +
          p("One", "", num(1, "0")) + p("Deep blank.", "", num(1000, "3")) +
          p("Left of the items.", "", num(0, "0") + "<w:ind w:left=\"0\"/>"),
      {{"word/numbering.xml", numbering}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(outline(pr.only_child(*id).content),
            "paragraph: Before any item.\n"
            "paragraph: Blank alone.\n"
            "orderedList\n"
            "  listItem\n"
            "    paragraph: One\n"
            "    paragraph: Deep blank.\n"
            "paragraph: Left of the items.\n");
}

// A line feed written inside a text (pandoc writes one before each line
// break of code from an e-book) is a space, as word processors show it: no
// line of its own, in code or prose.
TEST(DocxImport, LineFeedsInsideATextAreSpaces) {
  const std::string styles = "<w:styles xmlns:w=\"w\"><w:style w:type=\"paragraph\" w:styleId=\"SourceCode\">"
                             "<w:name w:val=\"Source Code\"/></w:style></w:styles>";
  DocxImportProject pr;
  // In the code, the line feed at the end of "code one" becomes a space and the w:br after it
  // becomes the line break, giving "code one " and then "  code two" with its two leading spaces.
  // Treating the line feed as a break as well would put an empty line between the two.
  auto id = pr.import(pr.write_body(
      para(r("alpha\nbeta")) + para(r("code one\n") + "<w:r><w:br/></w:r>" + r("  code two"),
                                    "<w:pStyle w:val=\"SourceCode\"/>"),
      {{"word/styles.xml", styles}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(outline(pr.only_child(*id).content), "paragraph: alpha beta\ncodeBlock: code one \n  code two\n");
}

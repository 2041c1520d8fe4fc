// EPUB books imported through the dispatcher into a real project file.
// Fixtures are written here with the zip writer (and byte by byte for
// archives that lie); real-world books come from Debian's live-manual-epub
// and ubuntu-packaging-guide-epub packages, and from pandoc and
// python3-ebooklib run over a fixture text.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/style_store.hpp"
#include "ingest/epub_import.hpp"
#include "ingest/import_job.hpp"
#include "../support/hostile_zip.hpp"
#include "../support/temp_dir.hpp"
#include "test_app_log.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;

const unsigned char kPng1x1EpubImport[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// The length is passed along with the pointer because the array holds zero bytes; a string built
// from the pointer alone would end at the first of them.
std::string png() { return std::string(reinterpret_cast<const char*>(kPng1x1EpubImport), sizeof kPng1x1EpubImport); }

// Only the path and the element name vary. A caller passes another tag to write the same attribute
// under a prefixed element such as cnt:rootfile. Both values go in as they are, so a path with XML
// special characters would have to be escaped by the caller.
std::string container(const std::string& full_path, const std::string& tag = "rootfile") {
  return "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><" +
         tag + " full-path=\"" + full_path + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// The href is copied into the manifest verbatim, so a fixture writes it the way a real package
// would: percent-escaped ("Text/Chapter%201.xhtml") or with entities ("a&amp;b.xhtml"), while the
// archive entry carries the plain name.
struct Item {
  std::string id;
  std::string href;
  std::string extra{};  // more attributes
};

// Builds a package document from strings without escaping anything. An empty title leaves out the
// dc:title element altogether, which is how a test gets a book without a name. Spine ids are not
// checked against the items, so a test can list ids that the manifest does not have.
std::string opf(const std::string& title, const std::vector<Item>& items, const std::vector<std::string>& spine,
                const std::string& guide = "", const std::string& spine_attrs = "") {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                  "version=\"3.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
  if (!title.empty()) s += "<dc:title>" + title + "</dc:title>";
  s += "</metadata><manifest>";
  // An item is declared as XHTML unless its extra attributes already give a media type. Writing
  // both would put the same attribute twice on one element, and the package would no longer be
  // well-formed XML.
  for (const auto& i : items)
    s += "<item id=\"" + i.id + "\" href=\"" + i.href + "\" " +
         (i.extra.find("media-type") == std::string::npos ? "media-type=\"application/xhtml+xml\" " : "") + i.extra + "/>";
  s += "</manifest><spine" + spine_attrs + ">";
  for (const auto& id : spine) s += "<itemref idref=\"" + id + "\"/>";
  s += "</spine>";
  if (!guide.empty()) s += "<guide>" + guide + "</guide>";
  return s + "</package>";
}

// The body text goes in raw, so a test may pass broken markup and get a broken page. The body
// attributes are set directly after the tag name and must begin with a space, as in "
// epub:type=...". Without a title there is no title element at all, which matters for tests of
// where a chapter's name comes from.
std::string page(const std::string& body, const std::string& title = "", const std::string& body_attrs = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
         "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head>" +
         (title.empty() ? "" : "<title>" + title + "</title>") + "</head><body" + body_attrs + ">" + body +
         "</body></html>";
}

std::string ncx(const std::string& nav_points) {
  return "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><navMap>" +
         nav_points + "</navMap></ncx>";
}
// The inner points are placed after this point's own content element, so an outer entry comes
// before its nested ones in document order.
std::string nav_point(const std::string& label, const std::string& src, const std::string& inner = "") {
  return "<navPoint><navLabel><text>" + label + "</text></navLabel><content src=\"" + src + "\"/>" + inner +
         "</navPoint>";
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Three paragraphs: enough that a page is not folded into the next chapter.
const std::string kText = "<p>a</p><p>b</p><p>c</p>";

// One throwaway project for a test. The order of the members matters: file and assets are computed
// from dir, so dir has to be declared before them, and as members are destroyed in reverse, the
// connection goes before the directory that holds its database.
struct EpubImportProject {
  test_support::TempDir dir;
  fs::path file = dir.path / "Book.parvel";
  fs::path assets = dir.path / ".parvel-assets";
  db::Connection conn;
  db::SystemFolderIds ids;
  EpubImportProject() {
    conn = std::move(*db::open_project_db_truncate(file));
    // This needs the open connection from the step before. The ids it returns are the draft and
    // research folders handed to every import, and tests compare a book's parent with ids.draft.
    ids = *db::ensure_system_folders(conn);
    fs::create_directories(assets);
  }
  // Writes an archive into the project directory and returns its path. The failures are EXPECTs,
  // so a bad entry is reported but the path still comes back. Calls that keep the default name
  // share one path, so a test that needs several archives at the same time must name them.
  fs::path write(const Entries& entries, const std::string& name = "book.epub") {
    const fs::path path = dir.path / name;
    auto w = zip::Writer::create(path);
    // An EPUB container wants the mimetype entry first and uncompressed, so it is written before
    // the caller's entries and stored rather than deflated.
    EXPECT_TRUE(w->add_stored("mimetype", "application/epub+zip", zip::dos_time_now_utc()).ok());
    for (const auto& [n, data] : entries) EXPECT_TRUE(w->add_deflated(n, data, zip::dos_time_now_utc()).ok());
    EXPECT_TRUE(w->finish().ok());
    return path;
  }
  // A book under OEBPS with its content.opf.
  fs::path book(const std::string& package, Entries more = {}) {
    // The entry list is taken by value, so these additions do not reach the caller's list, and a
    // test can pass the same const list to several calls. Entry names given by the caller are full
    // archive paths and need their own OEBPS/ prefix.
    more.insert(more.begin(), {"META-INF/container.xml", container("OEBPS/content.opf")});
    more.emplace_back("OEBPS/content.opf", package);
    return write(more);
  }
  // Sends the file through the dispatcher, not straight to the EPUB importer. On success the value
  // is the id of the new folder that holds the book; on failure it is the error text the tests
  // compare.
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
  // Many tests index into this list, so they rely on the children coming back in the order of the
  // book.
  std::vector<db::Document> children(const std::string& id) { return *db::load_child_documents(conn, id); }
  // "type:name" of each child, one line each.
  std::string tree(const std::string& id) {
    // A folder without children gives an empty string. Comparing the whole string checks number,
    // order, kind and name of the chapters at once.
    std::string out;
    for (const auto& d : children(id)) out += d.doc_type + ":" + d.name + "\n";
    return out;
  }
  // Counts every row, the system folders included, so tests compare a count taken before the
  // import with one taken after it instead of expecting a fixed number.
  int64_t documents() { return *conn.count("SELECT COUNT(*) FROM documents"); }
  // Walks the whole project directory and not just the assets folder, so a picture stored in the
  // wrong place is counted too. Each comparison adds 0 or 1. Pictures inside the .epub archives
  // are not files of their own and do not count.
  size_t pictures() {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir.path)) n += e.is_regular_file() && e.path().extension() == ".png";
    return n;
  }
};

TEST(EpubImport, ErrorsWriteNothing) {
  EpubImportProject pr;
  const int64_t before = pr.documents();
  // A valid package, so that where it is in the archive the error can only come from the container
  // file or from the path it gives.
  const std::string good_opf = opf("T", {{"c1", "c1.xhtml"}}, {"c1"});
  struct Case {
    fs::path file;
    std::string error;
  };
  // All archives are written while this list is built, before the first import runs, so each needs
  // its own file name. In "d.epub" the package exists under the name without the slash, which
  // shows that the path is taken literally. In the spine case "nope" and the empty id match no
  // item and c2's file is not in the archive; c1 is readable but not in the spine. The byte 0xFF
  // can never occur in UTF-8.
  const std::vector<Case> cases = {
      {pr.write({{"OEBPS/content.opf", good_opf}}, "a.epub"), "No META-INF/container.xml in EPUB"},
      {pr.write({{"META-INF/container.xml", container("OEBPS/content.opf", "cnt:rootfile")}}, "b.epub"),
       "No rootfile/@full-path found in container.xml"},
      {pr.write({{"META-INF/container.xml", "<container><rootfile/><rootfile"}}, "c.epub"),
       "No rootfile/@full-path found in container.xml"},
      {pr.write({{"META-INF/container.xml", container("/OEBPS/content.opf")}, {"OEBPS/content.opf", good_opf}},
                "d.epub"),
       "Cannot open OPF at /OEBPS/content.opf: specified file not found in archive"},
      {pr.write({{"META-INF/container.xml", container("OEBPS/content.opf")}}, "missing-opf.epub"),
       "Cannot open OPF at OEBPS/content.opf: specified file not found in archive"},
      {pr.book(opf("T", {{"c1", "c1.xhtml"}, {"c2", "gone.xhtml"}}, {"nope", "", "c2"}),
               {{"OEBPS/c1.xhtml", page("<p>x</p>")}, {"OEBPS/i.png", png()}}),
       "EPUB contained no readable spine items"},
      {pr.write({{"META-INF/container.xml", "<container>\xff</container>"}}, "e.epub"),
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = pr.import(c.file);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // import opens the file.
  std::ofstream(pr.dir.path / "plain.epub") << "not a zip";
  EXPECT_FALSE(pr.import(pr.dir.path / "plain.epub").ok());
  // Checked once after all the failed imports: a row or picture left behind by any of them would
  // show here.
  EXPECT_EQ(pr.documents(), before);
  EXPECT_EQ(pr.pictures(), 0u);
}

TEST(EpubImport, FolderIsNamedByTheBookAndPlacedLast) {
  // Three documents at positions 0, 1 and 2 are put into the draft folder first, so the book's
  // folder has to land at position 3.
  EpubImportProject pr;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(db::insert_document(pr.conn, new_document_record(new_uuid_string(), pr.ids.draft, "Old", "", "chapter",
                                                                 i, "", ""))
                    .ok());
  auto id = pr.import(pr.book(opf("The Long Road", {{"c1", "c1.xhtml"}}, {"c1"}),
                              {{"OEBPS/c1.xhtml", page("<h1>Start</h1><p>Go.</p>")}}));
  ASSERT_TRUE(id.ok()) << id.error();
  auto folder = **db::load_document(pr.conn, *id);
  EXPECT_EQ(folder.name, "The Long Road");
  EXPECT_EQ(folder.doc_type, "folder");
  EXPECT_EQ(folder.parent_id, pr.ids.draft);
  EXPECT_EQ(folder.position, 3);
  // The heading gives the chapter its name and leaves the body: the content compared next holds
  // the paragraph "Go." and nothing else.
  EXPECT_EQ(pr.tree(*id), "chapter:Start\n");
  EXPECT_EQ(pr.children(*id)[0].content,
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Go."}]}]})");

  // Two edge cases in one book. Without a title the folder is named by date and time, checked by
  // its shape because the moment varies. The page exists but is empty, and the import still
  // succeeds with no chapters; a spine whose files cannot be found at all is an error instead.
  auto untitled = pr.import(pr.book(opf("", {{"c1", "c1.xhtml"}}, {"c1"}), {{"OEBPS/c1.xhtml", page("")}}));
  ASSERT_TRUE(untitled.ok()) << untitled.error();
  const std::string name = (**db::load_document(pr.conn, *untitled)).name;
  EXPECT_TRUE(std::regex_match(name, std::regex("Imported \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"))) << name;
  EXPECT_EQ(pr.tree(*untitled), "");  // an empty chapter file gives no document
}

TEST(EpubImport, TitlesComeFromTheTableOfContentsThenThePage) {
  EpubImportProject pr;
  // Each page shows one step of the search for a name. c1 has a contents entry and a title
  // element, c2 only a title element, c3 neither, so its file name is used: "book.ch2.xhtml" gives
  // "Ch2". c4 has an entry whose escaped address must match the archive name "Chapter 1.xhtml".
  const std::vector<Item> items = {{"ncx", "toc.ncx", "media-type=\"application/x-dtbncx+xml\""},
                                   {"c1", "Text/c1.xhtml"},
                                   {"c2", "Text/c2.xhtml"},
                                   {"c3", "Text/book.ch2.xhtml"},
                                   {"c4", "Text/Chapter%201.xhtml"}};
  // Two entries lead to c1.xhtml, the outer "Part One" and the nested "Chapter One" with a
  // fragment. The nested one names the chapter, and both beat the page's own "Title Element".
  const std::string toc = ncx(nav_point("Part One", "Text/c1.xhtml", nav_point("Chapter One", "Text/c1.xhtml#a")) +
                              nav_point("Spaced &amp; Decoded", "Text/Chapter%201.xhtml"));
  auto id = pr.import(pr.book(opf("B", items, {"c1", "c2", "c3", "c4"}),
                              {{"OEBPS/toc.ncx", toc},
                               {"OEBPS/Text/c1.xhtml", page(kText, "Title Element")},
                               {"OEBPS/Text/c2.xhtml", page(kText, "Moby &amp; Dick")},
                               {"OEBPS/Text/book.ch2.xhtml", page(kText)},
                               {"OEBPS/Text/Chapter 1.xhtml", page(kText)}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id), "chapter:Chapter One\nchapter:Moby & Dick\nchapter:Ch2\nchapter:Spaced & Decoded\n");

  // EPUB 3 at the archive's root: landmarks first, then the toc.
  const std::string nav = page(
      "<nav epub:type=\"landmarks\"><ol><li><a href=\"c1.xhtml\">Landmark</a></li></ol></nav>"
      "<nav epub:type=\"toc\"><ol><li><a href=\"c1.xhtml\">\u0413\u043b\u0430\u0432\u0430 1</a></li></ol></nav>");
  // The container path has no directory here, so the hrefs of the package resolve against the top
  // of the archive. Both lists in the navigation page link to c1.xhtml; the label has to come from
  // the toc list although the landmarks stand before it. The navigation page is not in the spine
  // and gives no chapter.
  auto root = pr.write({{"META-INF/container.xml", container("content.opf")},
                        {"content.opf", opf("R", {{"nav", "nav.xhtml", "properties=\"nav\""}, {"c1", "c1.xhtml"}}, {"c1"})},
                        {"nav.xhtml", nav},
                        {"c1.xhtml", page("<p>x</p>")}},
                       "root.epub");
  auto rid = pr.import(root);
  ASSERT_TRUE(rid.ok()) << rid.error();
  EXPECT_EQ(pr.tree(*rid), "chapter:\u0413\u043b\u0430\u0432\u0430 1\n");
}

TEST(EpubImport, KindsSplitsAndMerges) {
  EpubImportProject pr;
  // Five files become six documents: copy and ack one each, multi three (the text before its first
  // heading, then one for each h1), and opener is folded into ch1.
  const std::vector<Item> items = {{"cp", "copy.xhtml"}, {"ack", "ack.xhtml"}, {"multi", "multi.xhtml"},
                                   {"opener", "opener.xhtml"}, {"ch1", "ch1.xhtml"}};
  // Forty paragraphs make ch1 long enough to stand as a chapter, so that the one-line opener
  // before it is the page that gets merged.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "<p>Text.</p>";
  auto id = pr.import(pr.book(
      opf("K", items, {"cp", "ack", "multi", "opener", "ch1"},
          "<reference type=\"Copyright-Page \" href=\"copy.xhtml#top\"/>"),
      {{"OEBPS/copy.xhtml", page("<h1>Chapter 9</h1><p>(c) 2026</p>", "Legal")},
       {"OEBPS/ack.xhtml", page("<p>Thanks</p><p>to all.</p>", "Thanks", " epub:type=\"EPUB:Acknowledgements\"")},
       {"OEBPS/multi.xhtml", page(kText + "<h1>One</h1>" + kText + "<h1>Two</h1>" + kText, "Multi")},
       {"OEBPS/opener.xhtml", page("<p>CHAPTER ONE</p>", "Opener")},
       {"OEBPS/ch1.xhtml", page(forty, "Ch01 text")}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id),
            "copyright:Chapter 9\nacknowledgments:Thanks\nchapter:Multi\nchapter:One\nchapter:Two\nchapter:Ch01 text\n");
  auto kids = pr.children(*id);
  // Found at position 0 means that the chapter's content begins with the opener's paragraph, so
  // the merge keeps the opener's text and puts it first.
  EXPECT_EQ(kids[5].content.find(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"CHAPTER ONE"}]})"),
            0u)
      << kids[5].content;
  // The first paragraph repeats the page's title and is dropped, the rest stays. The quotes in the
  // next search match a text node that is exactly "Thanks".
  EXPECT_NE(kids[1].content.find("to all."), std::string::npos);
  EXPECT_EQ(kids[1].content.find("\"Thanks\""), std::string::npos) << "the repeated title goes";
}

TEST(EpubImport, BodiesKeepTheirBlocksAndPictures) {
  EpubImportProject pr;
  const fs::path& app_log = test_support::test_app_log();
  // The first page uses &nbsp;, which XML itself does not define, and must still pass as
  // well-formed. Its picture address climbs out of Text/ and has to resolve to OEBPS/Images/x.png.
  // The second page closes a div that was never opened, which is an XML error in the middle of the
  // text.
  auto id = pr.import(pr.book(
      opf("P", {{"c1", "Text/c1.xhtml"}, {"c2", "Text/c2.xhtml"}}, {"c1", "c2"}),
      {{"OEBPS/Text/c1.xhtml",
        page("<h1>Pics</h1><p>Mr.&nbsp;Smith <em>said</em> hi.</p><img src=\"../Images/x.png\"/>"
             "<h4>Sub</h4><pre>a\n b</pre><div class=\"se-verse\"><p>l1</p><p>l2</p></div>"
             "<aside epub:type=\"footnote\"><p>n</p></aside>")},
       {"OEBPS/Text/c2.xhtml", page("<h1>Broken</h1><p>kept</p><p>lost</div><p>never</p>")},
       {"OEBPS/Images/x.png", png()}}));
  ASSERT_TRUE(id.ok()) << id.error();
  auto kids = pr.children(*id);
  ASSERT_EQ(kids.size(), 2u);
  const std::string& c = kids[0].content;
  for (const char* want :
       {"{\"type\":\"text\",\"text\":\"Mr.\u00a0Smith \"}", R"({"type":"text","text":"said","marks":[{"type":"italic"}]})",
        R"({"type":"text","text":" hi."})", R"("nativeHeight":1,"nativeWidth":1)", R"({"type":"subheading","attrs":{"level":3},"content":[{"type":"text","text":"Sub"}]})",
        R"({"type":"codeBlock","content":[{"type":"text","text":"a\n b"}]})",
        R"({"type":"verseBlock","content":[{"type":"paragraph","content":[{"type":"text","text":"l1"}]},{"type":"paragraph","content":[{"type":"text","text":"l2"}]}]})",
        R"({"type":"writtenNote","content":[{"type":"paragraph","content":[{"type":"text","text":"n"}]}]})"})
    EXPECT_NE(c.find(want), std::string::npos) << want << "\n" << c;
  EXPECT_EQ(pr.pictures(), 1u);
  // A page that is not well-formed XML is read as HTML, to its end.
  EXPECT_NE(kids[1].content.find("lost"), std::string::npos);
  EXPECT_NE(kids[1].content.find("never"), std::string::npos);
  // ... and named in the log.
  const std::string log = test_support::slurp(app_log);
  // The message gives the full path in the archive, so a page can be found from the log. The
  // opening of the parser's own reason is compared, but not the position that follows it.
  EXPECT_NE(log.find("The page OEBPS/Text/c2.xhtml is not well-formed XML (mismatched tag at line"), std::string::npos)
      << log;
  // The good page must not be reported, in spite of its &nbsp;.
  EXPECT_EQ(log.find("c1.xhtml is not"), std::string::npos) << log;
}

// The package's cover picture becomes the book's cover, named either way the
// package may name it; a project that has a cover keeps it.
TEST(EpubImport, ThePackagesCoverPictureBecomesTheBooksCover) {
  // No page shows the cover picture, so the one .png counted later can only have been stored as
  // the cover.
  const Entries body = {{"OEBPS/Text/c1.xhtml", page("<h1>One</h1>" + kText)}, {"OEBPS/Images/cover.png", png()}};
  const std::string epub3 = opf("C", {{"c1", "Text/c1.xhtml"}, {"cov", "Images/cover.png", "media-type=\"image/png\" properties=\"cover-image\""}}, {"c1"});
  std::string epub2 = opf("C", {{"c1", "Text/c1.xhtml"}, {"img1", "Images/cover.png", "media-type=\"image/png\""}}, {"c1"});
  // Replacing zero characters is an insertion: the meta element goes in just before the end of the
  // metadata. This is the EPUB 2 way, where the meta's content is the id of a manifest item, here
  // "img1".
  epub2.replace(epub2.find("</metadata>"), 0, "<meta name=\"cover\" content=\"img1\"/>");
  // Each package gets a fresh project, since a cover left by the first would keep the second from
  // setting one.
  for (const std::string& package : {epub3, epub2}) {
    EpubImportProject pr;
    ASSERT_TRUE(pr.import(pr.book(package, body)).ok());
    auto style = db::load_project_style(pr.conn);
    ASSERT_TRUE(style.ok()) << style.error();
    const std::string cover = style->book_metadata.cover_image_path;
    ASSERT_FALSE(cover.empty()) << package;
    EXPECT_EQ(cover.substr(cover.size() - 4), ".png");
    // The stored cover path is relative to the assets folder.
    EXPECT_TRUE(fs::is_regular_file(pr.assets / cover)) << cover;
    EXPECT_EQ(pr.pictures(), 1u);

    // A second book leaves the cover as it was, and no stray copy behind.
    ASSERT_TRUE(pr.import(pr.book(package, body)).ok());
    EXPECT_EQ(db::load_project_style(pr.conn)->book_metadata.cover_image_path, cover);
    EXPECT_EQ(pr.pictures(), 1u);
  }
}

// An e-book's own page of its cover picture is left out once that picture is
// the book's cover, so that an export does not show the cover twice. A page
// that holds anything more than the picture stays, and so does the page under
// a project that keeps a cover of its own: it is then the only place the
// picture shows.
TEST(EpubImport, TheBooksOwnCoverPageGoesWhenItsPictureBecomesTheCover) {
  // The cover page comes first in the spine and the package names cover.png as its cover, so every
  // case below sets the project's cover and differs only in what the page holds.
  const std::string package =
      opf("C", {{"cp", "Text/cover.xhtml"}, {"c1", "Text/c1.xhtml"},
                {"cov", "Images/cover.png", "media-type=\"image/png\" properties=\"cover-image\""}},
          {"cp", "c1"});
  const std::string chapter = page("<h1>One</h1>" + kText);
  // An alt text does not count as words on the page, so a picture with one is still "alone". A src
  // that begins with a slash is resolved from the top of the archive and must be recognised as the
  // same picture. A paragraph or a caption is enough to keep the page.
  struct Case {
    const char* name;
    std::string cover_page;
    bool left_out;
  } cases[] = {
      {"a picture alone", page("<div><img src=\"../Images/cover.png\" alt=\"Cover Image\"/></div>", "Cover"), true},
      {"in a figure, named from the root",
       page("<figure><img role=\"doc-cover\" src=\"/OEBPS/Images/cover.png\" alt=\"C\"/></figure>", "Cover"), true},
      {"with words beside it", page("<img src=\"../Images/cover.png\"/><p>A novel by Ann.</p>", "Cover"), false},
      {"with a caption",
       page("<figure><img src=\"../Images/cover.png\"/><figcaption>By Ann</figcaption></figure>", "Cover"), false},
      {"another picture", page("<img src=\"../Images/map.png\"/>", "Cover"), false},
  };
  std::string map = png();
  // The page with the map is then a page of one picture too, but of a different one, so it must
  // not be mistaken for the cover page.
  map[map.size() - 13] ^= 1;  // other bytes, the same size
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EpubImportProject pr;
    const fs::path epub = pr.book(package, {{"OEBPS/Text/cover.xhtml", c.cover_page},
                                            {"OEBPS/Text/c1.xhtml", chapter},
                                            {"OEBPS/Images/cover.png", png()},
                                            {"OEBPS/Images/map.png", map}});
    auto folder = pr.import(epub);
    ASSERT_TRUE(folder.ok()) << folder.error();
    // The cover is set in each case, also where the page stays; keeping the page does not stop the
    // picture from becoming the cover.
    const std::string cover = db::load_project_style(pr.conn)->book_metadata.cover_image_path;
    ASSERT_FALSE(cover.empty());
    std::string book;
    for (const auto& d : pr.children(*folder)) book += d.content;
    // Compares two truths: no image node in any chapter exactly when the page is expected to go.
    EXPECT_EQ(book.find("\"image\"") == std::string::npos, c.left_out) << book;
    // With the page left out there is only the cover's file. With the page kept there are two: the
    // cover's file and the one the page shows.
    EXPECT_EQ(pr.pictures(), c.left_out ? 1u : 2u);  // a page kept keeps its picture
    if (c.cover_page.find("Ann") != std::string::npos) EXPECT_NE(book.find("Ann"), std::string::npos) << book;

    // A second book, under the cover the first one gave: a cover page that
    // was left out stays now, as its own chapter, and shows the picture,
    // stored once.
    if (!c.left_out) continue;
    // The same archive goes into the same project, which now has a cover of its own, so this time
    // the page's picture does not become the cover.
    auto again = pr.import(epub);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(pr.tree(*again), "chapter:Cover\nchapter:One\n");
    EXPECT_EQ(db::load_project_style(pr.conn)->book_metadata.cover_image_path, cover);
    const auto kids = pr.children(*again);
    // Picks the first src value out of the chapter's JSON. Like the cover path it is relative to
    // the assets folder, and the file it names has to exist.
    const std::regex src("\"src\":\"([^\"]+)\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(kids[0].content, m, src)) << kids[0].content;
    EXPECT_TRUE(fs::is_regular_file(pr.assets / m[1].str())) << m[1].str();
    // One file is the cover from the first import, the other the picture on the kept page. The
    // second import must not store a further copy for a cover it does not set.
    EXPECT_EQ(pr.pictures(), 2u);
  }
}

// Counts matches, overlapping ones included, because the search goes on one character after the
// last hit: "aa" is found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(EpubImport, NotesKeptInAnotherFileComeInAtTheirReferences) {
  // The two references write the same target file in different ways. The second goes up and back
  // into Text/, and its fragment "n%32" must be decoded to "n2" before it matches the note's id.
  // Its mark also sits in a sup element, which has to go along with it.
  const std::string ref1 = "<a epub:type=\"noteref\" id=\"r1\" href=\"notes.xhtml#n1\">1</a>";
  const std::string ref2 = "<a epub:type=\"noteref\" id=\"r2\" href=\"../Text/notes.xhtml#n%32\"><sup>2</sup></a>";
  const std::string c1 = page("<h1>One</h1><p>Rain fell." + ref1 + " Wind rose.</p><p>b</p><p>c</p>");
  const std::string c2 = page("<h1>Two</h1><p>Snow came." + ref2 + "</p><p>b</p><p>c</p>");
  const std::string back1 = "<a role=\"doc-backlink\" href=\"c1.xhtml#r1\">\u21a9</a>";
  const std::string list_notes = page(
      "<section epub:type=\"endnotes\" role=\"doc-endnotes\"><h1>Notes</h1><hr/><ol>"
      "<li id=\"n1\" epub:type=\"endnote\"><p>First <em>wet</em> remark." + back1 + "</p></li>"
      "<li id=\"n2\" epub:type=\"endnote\"><p>Second cold remark.</p></li></ol></section>");
  // One pair of chapters is tried against several forms of the notes page. The tree lists what
  // must be left as documents: a page that holds nothing but notes disappears, in the spine or
  // not, and a page with text of its own stays.
  struct Case {
    const char* name;
    std::string notes;
    bool in_spine;
    std::string tree;
  } cases[] = {
      {"a page of notes in the spine", list_notes, true, "chapter:One\nchapter:Two\n"},
      {"a page of notes outside the spine", list_notes, false, "chapter:One\nchapter:Two\n"},
      {"notes as asides, with a picture outside them",
       page("<h1>Notes</h1><img src=\"../Images/x.png\"/><aside id=\"n1\" epub:type=\"footnote\"><p>First <em>wet</em> "
            "remark.</p></aside><aside id=\"n2\" epub:type=\"footnote\"><p>Second cold remark.</p>"
            "<img src=\"../Images/x.png\"/></aside>"),
       false, "chapter:One\nchapter:Two\n"},
      {"a page that holds more than notes stays, without them",
       page("<h1>Afterword</h1><p>Thanks to all.</p><p>b</p><p>c</p><ol><li id=\"n1\">First <em>wet</em> remark.</li>"
            "<li id=\"n2\">Second cold remark.</li></ol>"),
       true, "chapter:One\nchapter:Two\nback_matter:Afterword\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EpubImportProject pr;
    std::vector<std::string> spine = {"c1", "c2"};
    // Outside the spine the notes page is only in the manifest, and is reached through the
    // references alone.
    if (c.in_spine) spine.push_back("notes");
    auto id = pr.import(pr.book(
        opf("N", {{"c1", "Text/c1.xhtml"}, {"c2", "Text/c2.xhtml"}, {"notes", "Text/notes.xhtml"}}, spine),
        {{"OEBPS/Text/c1.xhtml", c1},
         {"OEBPS/Text/c2.xhtml", c2},
         {"OEBPS/Text/notes.xhtml", c.notes},
         {"OEBPS/Images/x.png", png()}}));
    ASSERT_TRUE(id.ok()) << id.error();
    const std::string tree = pr.tree(*id);
    auto kids = pr.children(*id);
    std::string all;
    for (const auto& k : kids) all += k.content;
    // For the page that stays, the test asks that it is among the chapters and still has its own
    // text; for the others the whole tree is compared.
    if (c.tree.find("Afterword") != std::string::npos) {
      EXPECT_NE(tree.find("Afterword"), std::string::npos) << tree;
      EXPECT_NE(all.find("Thanks to all."), std::string::npos);
    } else {
      EXPECT_EQ(tree, c.tree);
    }
    // The checks below index the first two chapters, so the test must stop here if they are not
    // there.
    ASSERT_GE(kids.size(), 2u);
    // Each reference holds its note; the note's list, heading and way back
    // are gone, and its mark is drawn by the editor.
    EXPECT_EQ(occurrences(kids[0].content, "\"type\":\"footnoteRef\""), 1u) << kids[0].content;
    EXPECT_EQ(occurrences(kids[1].content, "\"type\":\"footnoteRef\""), 1u) << kids[1].content;
    // The backslashes are part of the stored text: the note's body is kept as a JSON string inside
    // the chapter's JSON, so its quotes are escaped. The italic mark shows that a note keeps its
    // formatting.
    EXPECT_NE(kids[0].content.find(R"(First \"},{\"type\":\"text\",\"text\":\"wet\",\"marks\":[{\"type\":\"italic\"}])"),
              std::string::npos)
        << kids[0].content;
    EXPECT_NE(kids[1].content.find("Second cold remark."), std::string::npos) << kids[1].content;
    // The text after the reference goes on as an ordinary node of the same chapter, with its
    // leading space.
    EXPECT_NE(kids[0].content.find(R"({"type":"text","text":" Wind rose."})"), std::string::npos) << kids[0].content;
    // The searches with plain quotes match only the chapters' own text nodes, since quotes within
    // a note are escaped. So they catch a mark such as "1" left beside its reference, or the
    // notes' heading come in as text. The list name and the return arrow would be found at either
    // level.
    for (const char* gone : {"orderedList", "\u21a9", "\"text\":\"Notes\"", "\"text\":\"1\"", "\"text\":\"2\""})
      EXPECT_EQ(all.find(gone), std::string::npos) << gone << "\n" << all;
    // The picture of the second note only (the one beside the notes is not
    // part of any chapter).
    EXPECT_EQ(pr.pictures(), c.name == std::string("notes as asides, with a picture outside them") ? 1u : 0u);
  }
}

TEST(EpubImport, HostileNoteReferencesEndQuickly) {
  EpubImportProject pr;
  // References by the thousand to files that are missing, to the package,
  // to the chapter itself and round between two pages of notes.
  std::string refs;
  // Every address names a different missing file, so remembering one failed lookup does not help
  // with the next.
  for (int i = 0; i < 20000; ++i)
    refs += "<a epub:type=\"noteref\" href=\"gone" + std::to_string(i) + ".xhtml#n\">" + std::to_string(i) + "</a>";
  // The first of these targets exists in the archive but is not a page. The second leads to note
  // a1, which refers to b1, which refers back to a1; following the references without an end would
  // never finish. Pages a and b are in the spine as well.
  refs += "<a epub:type=\"noteref\" href=\"content.opf#x\">o</a><a epub:type=\"noteref\" href=\"a.xhtml#a1\">a</a>";
  // A reference inside the very element it points at takes nothing away.
  const std::string self = "<p id=\"self\">Self <a epub:type=\"noteref\" href=\"c1.xhtml#self\">held</a>.</p>";
  const std::string a = page("<aside id=\"a1\"><p>Note A<a epub:type=\"noteref\" href=\"b.xhtml#b1\">b</a></p></aside>");
  const std::string b = page("<aside id=\"b1\"><p>Note B<a epub:type=\"noteref\" href=\"a.xhtml#a1\">a</a></p></aside>");
  auto id = pr.import(pr.book(opf("H", {{"c1", "c1.xhtml"}, {"a", "a.xhtml"}, {"b", "b.xhtml"}}, {"c1", "a", "b"}),
                              {{"OEBPS/c1.xhtml", page("<h1>One</h1><p>Start." + refs + "</p>" + self + kText)},
                               {"OEBPS/a.xhtml", a},
                               {"OEBPS/b.xhtml", b}}));
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string c = pr.children(*id)[0].content;
  EXPECT_NE(c.find("Note A"), std::string::npos);
  EXPECT_NE(c.find("19999"), std::string::npos);  // a missing note leaves its mark
  // The reference inside its own target keeps only its word, joined with the text around it into
  // one node: "Self held."
  EXPECT_NE(c.find(R"({"type":"paragraph","content":[{"type":"text","text":"Self held."}]})"), std::string::npos) << c;
}

TEST(EpubImport, ChaptersInOtherEncodingsAndEscapedHrefsAreRead) {
  EpubImportProject pr;
  // These two bytes are the UTF-16 little-endian byte order mark. The page is pure ASCII, so each
  // character becomes itself followed by a zero byte. The declaration inside still says utf-8, so
  // the mark has to win over it.
  std::string utf16 = "\xFF\xFE";
  for (char c : page("<h1>Sixteen</h1>" + kText)) utf16 += std::string{c, '\0'};
  // Declared Latin-1, holding Latin-1 bytes: read as UTF-8 with U+FFFD.
  std::string latin1 = page("<h1>Caf\xe9</h1><p>na\xefve words</p><p>b</p><p>c</p>");
  // The first "utf-8" in the page is the one in the XML declaration, and 5 is its length. The
  // declared encoding is not followed for this page: the bytes 0xE9 and 0xEF do not form valid
  // UTF-8 here, and each becomes one replacement character.
  latin1.replace(latin1.find("utf-8"), 5, "ISO-8859-1");
  auto id = pr.import(pr.book(
      opf("E", {{"l1", "latin1.xhtml"}, {"u16", "utf16.xhtml"}, {"amp", "a&amp;b.xhtml"}}, {"l1", "u16", "amp"}),
      {{"OEBPS/latin1.xhtml", latin1},
       {"OEBPS/utf16.xhtml", utf16},
       {"OEBPS/a&b.xhtml", page("<h1>Ampersand</h1>" + kText)}}));
  ASSERT_TRUE(id.ok()) << id.error();
  // The third chapter also shows that "a&amp;b.xhtml" in the manifest is decoded to find the entry
  // "a&b.xhtml".
  EXPECT_EQ(pr.tree(*id), "chapter:Caf\uFFFD\nchapter:Sixteen\nchapter:Ampersand\n");
  EXPECT_NE(pr.children(*id)[0].content.find("na\uFFFDve words"), std::string::npos);
}

TEST(EpubImport, SpineEntriesForPlacesInAFileReadItOnce) {
  EpubImportProject pr;
  // Some generators list a file's sections as manifest items with fragments;
  // a spine value itself that comes again is still read again.
  auto id = pr.import(pr.book(opf("S", {{"c1", "c1.xhtml"}, {"c1s", "c1.xhtml#s2"}, {"c2", "c2.xhtml"}},
                                  {"c1", "c1s", "c2", "c1"}),
                              {{"OEBPS/c1.xhtml", page("<h1>One</h1>" + kText)},
                               {"OEBPS/c2.xhtml", page("<h1>Two</h1>" + kText)}}));
  ASSERT_TRUE(id.ok()) << id.error();
  // The spine is c1, c1s, c2, c1. The second value is a place in the file just read and adds
  // nothing; the last repeats the id c1 and gives the chapter "One" again.
  EXPECT_EQ(pr.tree(*id), "chapter:One\nchapter:Two\nchapter:One\n");
}

TEST(EpubImport, AFailedInsertKeepsNothingAndDeletesThePictures) {
  EpubImportProject pr;
  const int64_t before = pr.documents();
  ASSERT_TRUE(pr.conn.execute_batch("CREATE TRIGGER no_copyright BEFORE INSERT ON documents WHEN NEW.doc_type = "
                                    "'copyright' BEGIN SELECT RAISE(ABORT, 'no copyright pages'); END")
                  .ok());
  auto r = pr.import(pr.book(opf("F", {{"c1", "c1.xhtml"}, {"cp", "cp.xhtml"}}, {"c1", "cp"}),
                             {{"OEBPS/c1.xhtml", page("<h1>A</h1><p>x</p><img src=\"x.png\"/>")},
                              {"OEBPS/cp.xhtml", page("<h1>Copyright</h1><p>c</p>")},
                              {"OEBPS/x.png", png()}}));
  ASSERT_FALSE(r.ok());
  // The database's message reaches the caller unchanged.
  EXPECT_EQ(r.error(), "no copyright pages");
  EXPECT_EQ(pr.documents(), before);
  // Files are not part of a database transaction, so the importer has to delete the pictures
  // itself when it gives up.
  EXPECT_EQ(pr.pictures(), 0u);
}

// A deflated entry of `size` zero bytes, written straight into a zip with
// the given claimed size (true size when 0).
std::string zeros_zip(const Entries& normal, const std::vector<std::pair<std::string, uint64_t>>& bombs,
                      uint64_t size) {
  // The normal entries go through the shared helper with their true sizes. Its archive is taken
  // apart again further down, so that the large entries can be added to it.
  std::vector<test_support::LyingEntry> entries;
  for (const auto& [n, d] : normal) entries.push_back({n, d, static_cast<uint32_t>(d.size())});
  std::string zip = test_support::lying_zip(entries);
  // Deflate the zeros once, at speed.
  z_stream zs{};
  // The negative window size asks for raw deflate data without the zlib header and checksum, the
  // form a zip entry holds.
  deflateInit2(&zs, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // The same block of 1 MiB is fed in again and again, so the full data never sits in memory. Only
  // whole blocks are written: the size should be a multiple of 1 MiB, or the true length would be
  // rounded up past it.
  const std::string chunk(1 << 20, '\0');
  std::string comp;
  uint32_t crc = crc32(0, nullptr, 0);
  char out[1 << 16];
  for (uint64_t done = 0; done < size; done += chunk.size()) {
    // Z_FINISH belongs to the last block only, as it ends the deflate stream.
    const bool last = done + chunk.size() >= size;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    zs.avail_in = static_cast<uInt>(chunk.size());
    // A zip stores the checksum of the uncompressed data, so it runs over the zeros and not over
    // the output.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    do {
      // A full output buffer means that deflate may hold more, so the loop repeats until a call
      // leaves room in it.
      zs.next_out = reinterpret_cast<Bytef*>(out);
      zs.avail_out = sizeof out;
      deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      comp.append(out, sizeof out - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  // Rebuild: the normal entries, then each bomb, then one central directory.
  auto put16 = [](std::string& b, uint16_t v) { b.push_back(char(v & 0xFF)), b.push_back(char(v >> 8)); };
  // Zip numbers are little-endian, lowest byte first: 0x04034b50 is written as 50 4B 03 04, which
  // begins with "PK".
  auto put32 = [](std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // The end record is the last thing in the archive, so its signature is searched from the back.
  const size_t eocd = zip.rfind("PK\x05\x06");
  // The size of the central directory stands 12 bytes into the end record. Its low three bytes are
  // enough for a directory under 16 MiB. The masks keep a negative char from filling the higher
  // bits.
  const uint32_t cd_size = static_cast<uint32_t>(zip[eocd + 12] & 0xFF) | (static_cast<uint32_t>(zip[eocd + 13] & 0xFF) << 8) |
                           (static_cast<uint32_t>(zip[eocd + 14] & 0xFF) << 16);
  // The directory ends where the end record starts, so its start follows from its size. The split
  // below keeps the local entries and the directory and drops the old end record, which would have
  // the wrong count and offset.
  const uint32_t cd_at = static_cast<uint32_t>(eocd - cd_size);
  std::string body = zip.substr(0, cd_at), cd = zip.substr(cd_at, cd_size);
  for (const auto& [name, claimed] : bombs) {
    // The offset is taken before the local header is appended, because the directory must point at
    // that header's first byte.
    const uint32_t offset = static_cast<uint32_t>(body.size());
    // The claim goes into both headers while the compressed data stays the same for every name, so
    // an entry may state 1024 bytes and inflate to hundreds of megabytes.
    const uint32_t claim = static_cast<uint32_t>(claimed ? claimed : size);
    // The local header: version 2.0, no flags, method 8 for deflate, and the date 0x21, which is 1
    // January 1980, the earliest a zip can state. Sizes and checksum follow, then the lengths of
    // the name and of the extra field, which is empty.
    put32(body, 0x04034b50); put16(body, 20); put16(body, 0); put16(body, 8); put16(body, 0); put16(body, 0x21);
    put32(body, crc); put32(body, static_cast<uint32_t>(comp.size())); put32(body, claim);
    put16(body, static_cast<uint16_t>(name.size())); put16(body, 0);
    body += name;
    body += comp;
    // The directory entry repeats the values of the local header, with the version that made it in
    // front and the header's offset at the end. The fields between are left at zero: no extra
    // data, no comment, first disk, no attributes.
    put32(cd, 0x02014b50); put16(cd, 20); put16(cd, 20); put16(cd, 0); put16(cd, 8); put16(cd, 0); put16(cd, 0x21);
    put32(cd, crc); put32(cd, static_cast<uint32_t>(comp.size())); put32(cd, claim);
    put16(cd, static_cast<uint16_t>(name.size()));
    put16(cd, 0); put16(cd, 0); put16(cd, 0); put16(cd, 0); put32(cd, 0); put32(cd, offset);
    cd += name;
  }
  const uint16_t count = static_cast<uint16_t>(normal.size() + bombs.size());
  std::string outzip = body + cd;
  // The new end record counts the old and the added entries together. The directory starts right
  // after the body, so the body's length is its offset.
  put32(outzip, 0x06054b50); put16(outzip, 0); put16(outzip, 0); put16(outzip, count); put16(outzip, count);
  put32(outzip, static_cast<uint32_t>(cd.size())); put32(outzip, static_cast<uint32_t>(body.size())); put16(outzip, 0);
  return outzip;
}

TEST(EpubImport, HostileChaptersAndEntriesEndOrSkipQuickly) {
  EpubImportProject pr;
  std::string deep = "<p>deep start</p>" + kText;
  // A hundred thousand elements, none of them closed: code that called itself once for each level
  // could run out of stack. The text before them has to survive as the chapter "Deep".
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  // Each entity is ten times the one before it: a has 10 characters, b 100, and i, the one used in
  // the last paragraph, a thousand million. Expanding it in full would take about a gigabyte.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<html><head><title>Laughs</title></head><body><p>1</p><p>2</p><p>&i;</p></body></html>";
  const Entries normal = {
      {"META-INF/container.xml", container("OEBPS/content.opf")},
      {"OEBPS/content.opf",
       opf("H", {{"c1", "c1.xhtml"}, {"deep", "deep.xhtml"}, {"lol", "lol.xhtml"}, {"big", "big.xhtml"},
                 {"c2", "c2.xhtml"}},
           {"c1", "deep", "lol", "big", "c2", "c1"})},
      {"OEBPS/c1.xhtml",
       page("<h1>First</h1><p>x</p><img src=\"bomb.png\"/><img src=\"liar.png\"/><img src=\"../evil.png\"/>"
            "<img src=\"/abs.png\"/>")},
      {"OEBPS/deep.xhtml", page(deep, "Deep")},
      {"OEBPS/lol.xhtml", laughs},
      {"OEBPS/c2.xhtml", page("<h1>Second</h1>" + kText)},
      {"../evil.png", png()},
      {"/abs.png", png()},
  };
  // The zeros are 300 MiB long. bomb.png and big.xhtml state that size truly, while liar.png
  // claims 1024 bytes, so a limit that trusted the header alone would let it through.
  const std::string bytes = zeros_zip(normal, {{"OEBPS/bomb.png", 0}, {"OEBPS/liar.png", 1024}, {"OEBPS/big.xhtml", 0}},
                                      uint64_t{300} << 20);
  const fs::path file = pr.dir.path / "hostile.epub";
  std::ofstream(file, std::ios::binary) << bytes;
  auto id = pr.import(file);
  ASSERT_TRUE(id.ok()) << id.error();
  // The spine repeats c1: it is read again. The bomb chapter is empty.
  EXPECT_EQ(pr.tree(*id), "chapter:First\nchapter:Deep\nchapter:Laughs\nchapter:Second\nchapter:First\n");
  // "../evil.png" and "/abs.png" are found, but only ever stored under new
  // names in the images folder.
  size_t stored = 0;
  for (const auto& e : fs::recursive_directory_iterator(pr.dir.path)) {
    if (!e.is_regular_file() || e.path().extension() != ".png") continue;
    EXPECT_EQ(e.path().parent_path(), pr.assets);
    // A UUID in text form has 36 characters, 32 digits and 4 hyphens, so nothing of the entry's
    // own name is left in the stored one.
    EXPECT_EQ(e.path().stem().string().size(), 36u);
    ++stored;
  }
  // Two of the four pictures in c1.xhtml can be stored, and the spine reads that page twice: 2 x 2
  // = 4. The two made of zeros are left out.
  EXPECT_EQ(stored, 4u);
  // A file here would mean that the ".." in the entry name had been followed out of the assets
  // folder.
  EXPECT_FALSE(fs::exists(pr.dir.path / "evil.png"));
}

// ---- Books made by other programs ----

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(EpubImport, RealWorldBooks) {
  struct Book {
    const char* path;
    std::vector<std::string> names;  // some chapter names, from the book's table of contents
  };
  // The names are searched as parts of the tree. One written with "chapter:" and a line end pins
  // the whole line, the others only have to occur somewhere in a name.
  const std::vector<Book> books = {
      {"/usr/share/doc/live-manual/epub/live-manual.en.epub", {"About this manual", "Customizing package installation"}},
      {"/usr/share/doc/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub",
       {"chapter:2. Getting Set Up\n", "chapter:3. Fixing a bug in Ubuntu\n"}},
      {"/usr/share/doc/ubuntu-packaging-guide-epub-ru/ubuntu-packaging-guide.epub",
       {"chapter:2. \u041f\u043e\u0434\u0433\u043e\u0442\u043e\u0432\u043a\u0430\n"}},
  };
  for (const auto& b : books) {
    SCOPED_TRACE(b.path);
    // A book that is not installed fails the test and does not skip it.
    ASSERT_TRUE(fs::exists(b.path)) << "installed by the set-up (setup/apt)";
    EpubImportProject pr;
    auto id = pr.import(b.path);
    ASSERT_TRUE(id.ok()) << id.error();
    const std::string tree = pr.tree(*id);
    EXPECT_NE(tree.find("chapter:"), std::string::npos) << tree;
    for (const auto& n : b.names) EXPECT_NE(tree.find(n), std::string::npos) << n << "\n" << tree;
  }
}

TEST(EpubImport, BooksMadeByPandocAndEbooklib) {
  EpubImportProject pr;
  const fs::path md = pr.dir.path / "book.md";
  // Chapters of several paragraphs: shorter ones are folded into the next.
  std::ofstream(md) << "---\ntitle: The Fixture\n---\n\n# The Start\n\nIt was *dark* and **stormy**.\n\nRain.\n\nWind.\n\n"
                       "# The Middle\n\n- one\n- two\n\n> quoted\n\nMore.\n\n# The End\n\nDone.\n\nReally.\n\nThe end.\n";
  // Both flavours go into one project. Each import makes a folder of its own, and the checks read
  // only the children of the id it returned.
  for (const char* flavour : {"epub2", "epub3"}) {
    SCOPED_TRACE(flavour);
    const fs::path out = pr.dir.path / (std::string(flavour) + ".epub");
    ASSERT_TRUE(run("pandoc '" + md.string() + "' -t " + flavour + " -o '" + out.string() + "'"));
    auto id = pr.import(out);
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ((**db::load_document(pr.conn, *id)).name, "The Fixture");
    const std::string tree = pr.tree(*id);
    for (const char* want : {"chapter:The Start\n", "chapter:The Middle\n", "chapter:The End\n"})
      EXPECT_NE(tree.find(want), std::string::npos) << tree;
    // These checks apply only to the named chapters; that both are there has been established just
    // above.
    for (const auto& d : pr.children(*id)) {
      if (d.name == "The Start")
        EXPECT_NE(d.content.find(R"({"type":"text","text":"dark","marks":[{"type":"italic"}]})"), std::string::npos)
            << d.content;
      if (d.name == "The Middle") EXPECT_NE(d.content.find("bulletList"), std::string::npos) << d.content;
    }
  }

  const fs::path script = pr.dir.path / "make.py";
  const fs::path out = pr.dir.path / "ebooklib.epub";
  // The script puts the navigation page first in the spine, so that page is read like any other.
  // The test therefore looks for the two chapters in a row and does not compare the whole tree.
  std::ofstream(script) << "import sys\nfrom ebooklib import epub\n"
                           "b = epub.EpubBook()\nb.set_identifier('x')\nb.set_title('Ebook Lib')\nb.set_language('en')\n"
                           "c1 = epub.EpubHtml(title='Opening', file_name='c1.xhtml', lang='en')\n"
                           "c1.content = '<h1>Opening</h1><p>First words.</p><p>More.</p><p>And more.</p>'\n"
                           "c2 = epub.EpubHtml(title='Closing', file_name='c2.xhtml', lang='en')\n"
                           "c2.content = '<h1>Closing</h1><p>Last words.</p><p>More.</p><p>The end.</p>'\n"
                           "b.add_item(c1)\nb.add_item(c2)\nb.toc = (c1, c2)\n"
                           "b.add_item(epub.EpubNcx())\nb.add_item(epub.EpubNav())\n"
                           "b.spine = ['nav', c1, c2]\nepub.write_epub(sys.argv[1], b)\n";
  ASSERT_TRUE(run("/usr/bin/python3 '" + script.string() + "' '" + out.string() + "'"));
  auto id = pr.import(out);
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string tree = pr.tree(*id);
  EXPECT_NE(tree.find("chapter:Opening\nchapter:Closing\n"), std::string::npos) << tree;
}

// pandoc's title page (EPUB 3: a "titlepage" section in a "frontmatter"
// body; EPUB 2: the title heading alone, with the author's line or
// without), and the page pandoc makes of a top-level heading without text,
// come in as the book's title page: no chapter opens with the book's title.
TEST(EpubImport, TheBooksOwnTitlePageStaysTheBooks) {
  // Unlike the test before it, this one is skipped where pandoc is missing.
  if (std::system("pandoc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "pandoc is not installed";
  struct Source {
    const char* what;
    std::string markdown;
    std::string options;
  };
  const std::string chapters = "# The Harbour\n\nIt was a long night at the harbour.\n\nThe boats came in late.\n\n"
                               "# The Tower\n\nThe tower stood over the town.\n\nIt was old.\n";
  // The third source moves the chapters down to level 2 and splits the book there, so the level 1
  // heading with the book's title and no text under it gets a page of its own, next to the title
  // page pandoc makes anyway.
  const std::vector<Source> sources = {
      {"with its author", "---\ntitle: The Harbour Book\nauthor: Ann Writer\n---\n\n" + chapters, ""},
      {"without an author", "---\ntitle: The Harbour Book\n---\n\n" + chapters, ""},
      {"and a page of the title's heading alone",
       "---\ntitle: The Harbour Book\n---\n\n# The Harbour Book\n\n" + std::regex_replace(chapters, std::regex("# "), "## "),
       " --epub-chapter-level=2"},
  };
  for (const auto& source : sources) {
    for (const char* flavour : {"epub2", "epub3"}) {
      SCOPED_TRACE(std::string(source.what) + ", " + flavour);
      // A new project for each round, since the same file names are used every time.
      EpubImportProject pr;
      const fs::path md = pr.dir.path / "book.md";
      std::ofstream(md) << source.markdown;
      const fs::path out = pr.dir.path / "book.epub";
      ASSERT_TRUE(run("pandoc '" + md.string() + "' -t " + flavour + source.options + " -o '" + out.string() + "'"));
      auto id = pr.import(out);
      ASSERT_TRUE(id.ok()) << id.error();
      // There is exactly one title page, also for the source that yields two pages with nothing
      // but the title.
      EXPECT_EQ(pr.tree(*id), "title_page:The Harbour Book\nchapter:The Harbour\nchapter:The Tower\n");
      for (const auto& d : pr.children(*id)) {
        EXPECT_EQ(d.content.find("heading"), std::string::npos) << d.name << ": " << d.content;
        if (d.name == "The Harbour") EXPECT_NE(d.content.find("It was a long night"), std::string::npos) << d.content;
      }
    }
  }
}

// A Sphinx book whose index page lost its contents tree: the page holds the
// project's name alone, the book's title.
TEST(EpubImport, AnIndexPageOfTheTitleAloneIsTheTitlePage) {
  EpubImportProject pr;
  // The heading holds a permalink sign in an anchor, which must be left out before the heading can
  // equal the book's title. The title element has more text after the name and would not match it.
  const std::string index = page(
      "<div class=\"body\" role=\"main\"><section id=\"harbour-docs\"><h1>Harbour Docs<a class=\"headerlink\" "
      "href=\"#harbour-docs\" title=\"Link to this heading\">\u00b6</a></h1></section></div>",
      "Harbour Docs &#8212; Harbour Docs 1.0 documentation");
  const std::string usage = page(
      "<div class=\"body\" role=\"main\"><section id=\"usage\"><h1>Usage<a class=\"headerlink\" href=\"#usage\" "
      "title=\"Link to this heading\">\u00b6</a></h1><p>Run the tool.</p><p>Read what it prints.</p></section></div>",
      "Usage &#8212; Harbour Docs 1.0 documentation");
  auto id = pr.import(pr.book(opf("Harbour Docs", {{"index", "index.xhtml"}, {"usage", "usage.xhtml"}}, {"index", "usage"}),
                              {{"OEBPS/index.xhtml", index}, {"OEBPS/usage.xhtml", usage}}));
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(pr.tree(*id), "title_page:Harbour Docs\nchapter:Usage\n");
  // The title is the document's name only; it must not stand in the content of the title page or
  // of the chapter as well.
  for (const auto& d : pr.children(*id)) EXPECT_EQ(d.content.find("Harbour Docs"), std::string::npos) << d.content;
}

}  // namespace

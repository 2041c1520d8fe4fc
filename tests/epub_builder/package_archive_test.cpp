// Whole EPUB archives from write_epub, read back: the entries and their
// headers, the metadata, the reading order, links, scenes on pages of their
// own, pictures, and the file written by the compile step.
#include <gtest/gtest.h>

#include <regex>

#include "../compile/compile_test_support.hpp"
#include "../support/temp_dir.hpp"
#include "compile/compile_core.hpp"
#include "epub_builder/package.hpp"
#include "platform/clock.hpp"
#include "package_fixture.hpp"
#include "picture_fixtures.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using namespace epub_test;
using shared::ExportTarget;
namespace fs = std::filesystem;

namespace {

const std::string kPictureName = std::string(64, 'a') + ".png";
const std::string kCoverName = "0f8fad5b-d9cb-469f-a165-70867728950e.jpg";

// (name, method, external attributes >> 16) of each central directory entry.
std::vector<std::tuple<std::string, uint16_t, uint32_t>> central_entries(const std::string& b) {
  std::vector<std::tuple<std::string, uint16_t, uint32_t>> out;
  // The end record is the last structure in the archive, so the search runs from the back. The
  // field at offset 16 in it gives the place where the central directory starts.
  const size_t end = b.rfind(std::string("PK\x05\x06", 4));
  size_t at = u32(b, end + 16);
  // A central header has 46 fixed bytes before its name. The length is tested before the signature
  // is read, and the walk ends at the first record with another signature, which is normally the
  // end record itself.
  while (at + 46 <= b.size() && u32(b, at) == 0x02014b50) {
    const uint16_t name_len = u16(b, at + 28), extra = u16(b, at + 30), comment = u16(b, at + 32);
    out.emplace_back(b.substr(at + 46, name_len), u16(b, at + 10), u32(b, at + 38) >> 16);
    // The three variable parts follow the fixed bytes, so their lengths have to be added to reach
    // the next header. For "mimetype" without extra field or comment the step is 46 + 8 = 54.
    at += 46 + name_len + extra + comment;
  }
  return out;
}

// The values are pasted into the JSON without escaping, so they must not hold quotes or
// backslashes.
std::string image_node(const std::string& src, const std::string& alt, const std::string& variant = "m") {
  return R"({"type":"image","attrs":{"src":")" + src + R"(","alt":")" + alt + R"(","sizeVariant":")" + variant +
         R"("}})";
}

class PackageArchive : public ::testing::Test {
 protected:
  // The builder keeps state outside its arguments, so each test begins by clearing it.
  void SetUp() override { reset_build(); }

  std::string build(const std::vector<CompileDocument>& docs) {
    // An ASSERT cannot be used here, since it returns without a value and this function returns a
    // string. A failed build is therefore recorded with EXPECT and yields an empty archive, and
    // the caller's own checks go on with that.
    auto bytes = write_epub(req, docs, style, font_table());
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? *bytes : std::string();
  }

  // Gives the idrefs of the spine in reading order, joined with spaces, so that a test can compare
  // the whole order with one string, such as "contents section-0001 section-0002".
  static std::string spine_of(const std::string& epub) {
    const std::string opf = entry_text(epub, "OEBPS/content.opf");
    std::string out;
    // The pattern wants idref as the sole attribute. An itemref that carried another one, such as
    // linear, would be left out of the result.
    static const std::regex ref("<itemref idref=\"([^\"]+)\"/>");
    for (auto it = std::sregex_iterator(opf.begin(), opf.end(), ref); it != std::sregex_iterator(); ++it)
      out += (out.empty() ? "" : " ") + (*it)[1].str();
    return out;
  }

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  // Googletest builds a new fixture object for each test, so the changes a test makes to the
  // request or the style end with it.
  compile::CompileRequest req = request();
  theme_config::ProjectStyleConfig style = theme_config::default_project_style();
};

TEST_F(PackageArchive, AGenericBookHasExactlyItsEntriesInOrder) {
  req.options.include_toc = true;
  const std::string epub = build({chapter("c1", "One", doc_json({para("a")}), 1),
                                  chapter("c2", "Two", doc_json({para("b")}), 2)});
  std::vector<std::string> names = entry_names(epub);
  std::vector<std::string> fonts;
  // The predicate does two jobs: it takes the font entries out of the list and collects them in
  // another. The exact font files depend on the font table, so the test asks just that there are
  // some and where they start.
  std::erase_if(names, [&](const std::string& n) {
    if (n.rfind("OEBPS/fonts/", 0) != 0) return false;
    fonts.push_back(n);
    return true;
  });
  EXPECT_FALSE(fonts.empty());
  // The order is part of what is checked. An EPUB must have mimetype as its first entry, and the
  // contents page and the package file come after the sections they refer to.
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/Styles/main.css",
                                             "OEBPS/Text/section-0001.xhtml", "OEBPS/Text/section-0002.xhtml",
                                             "OEBPS/toc.ncx", "OEBPS/Text/nav.xhtml", "OEBPS/Text/contents.xhtml",
                                             "OEBPS/content.opf"}));
  // Fonts come right after the container.
  EXPECT_EQ(entry_names(epub)[2], fonts.front());

  // The first local header: "mimetype", stored, no extra field, 20 bytes.
  EXPECT_EQ(u32(epub, 0), 0x04034b50u);
  // Offset 8 holds the method, where 0 means stored. Offsets 26 and 28 hold the lengths of the
  // name and of the extra field.
  EXPECT_EQ(u16(epub, 8), 0);
  EXPECT_EQ(u16(epub, 26), 8);
  EXPECT_EQ(u16(epub, 28), 0);
  EXPECT_EQ(epub.substr(30, 8), "mimetype");
  EXPECT_EQ(u32(epub, 18), 20u);
  // The data starts at 30 header bytes + 8 for the name + 0 for the extra field = 38. A reader can
  // thus find the media type at a fixed place without unpacking anything, which would fail if the
  // entry were compressed or had an extra field.
  EXPECT_EQ(epub.substr(38, 20), "application/epub+zip");
  for (const auto& [name, method, mode] : central_entries(epub)) {
    // Method 8 is deflate. The mode 0100644 is octal and means a regular file that its owner can
    // write and others can read.
    EXPECT_EQ(method, name == "mimetype" ? 0 : 8) << name;
    EXPECT_EQ(mode, 0100644u) << name;
  }
  EXPECT_EQ(entry_text(epub, "META-INF/container.xml"), kContainerXml);
  // Without a leading title page or copyright the contents page opens the book.
  EXPECT_EQ(spine_of(epub), "contents section-0001 section-0002");
}

TEST_F(PackageArchive, MetadataDefaultsAndTargets) {
  // Clearing the metadata brings out the fallbacks. Title, author, language and date have one; a
  // publisher has none, so its element is left out altogether.
  req.metadata = {};
  const std::string plain = build({chapter("c1", "One", doc_json({para("a")}), 1)});
  const std::string opf = entry_text(plain, "OEBPS/content.opf");
  // A book given no year is dated this year.
  const std::string this_year = "<dc:date>" + platform::local_time_now("%Y") + "</dc:date>";
  for (const std::string& part : {std::string("<dc:title>Untitled</dc:title>"), std::string("<dc:creator>Unknown Author</dc:creator>"),
                                  std::string("<dc:language>en</dc:language>"), this_year})
    EXPECT_TRUE(has(opf, part)) << part;
  EXPECT_FALSE(has(opf, "dc:publisher"));

  // These values have to change on their way into the package: the ampersand is escaped, the
  // underscore of the language becomes a hyphen, and the ISBN loses its hyphens to become a urn.
  req.metadata.title = "Salt & Pepper";
  req.metadata.language = "en_US";
  style.book_metadata.isbn = "978-3-16-148410-0";
  for (ExportTarget t : {ExportTarget::Generic, ExportTarget::Kindle, ExportTarget::Apple, ExportTarget::Kobo,
                         ExportTarget::Print}) {
    req.target = t;
    const std::string epub = build({chapter("c1", "One", doc_json({para("a")}), 1)});
    const auto names = entry_names(epub);
    const bool apple = t == ExportTarget::Apple;
    // Comparing with the flag checks both sides at once: the file stands right after the container
    // for Apple, and for the other targets that place belongs to something else.
    EXPECT_EQ(names[2] == "META-INF/com.apple.ibooks.display-options.xml", apple);
    // Read for Apple alone, because for the other targets names[2] is a different entry.
    if (apple) EXPECT_EQ(entry_text(epub, names[2]), kAppleDisplayOptionsXml);
    const std::string o = entry_text(epub, "OEBPS/content.opf");
    EXPECT_TRUE(has(o, "<dc:title>Salt &amp; Pepper</dc:title>"));
    EXPECT_TRUE(has(o, "<dc:identifier id=\"book-id\">urn:isbn:9783161484100</dc:identifier>"));
    EXPECT_TRUE(has(o, "<dc:language>en-US</dc:language>"));
    EXPECT_EQ(has(o, "ibooks:specified-fonts"), apple);
    EXPECT_TRUE(has(entry_text(epub, "OEBPS/toc.ncx"), "<docTitle><text>Salt &amp; Pepper</text></docTitle>"));
    EXPECT_TRUE(has(entry_text(epub, "OEBPS/Text/section-0001.xhtml"), "xml:lang=\"en-US\""));
  }
}

TEST_F(PackageArchive, ReadingOrder) {
  // Notes (a Kindle book's footnotes) stand before the references section.
  req.target = ExportTarget::Kindle;
  // The references stand between the two chapters on purpose. The notes page goes in before them,
  // not at the end of the book, and the chapter after them keeps its place. The notes page has its
  // own name and takes no section number.
  CompileDocument refs = special("r", "References", "references", false);
  EXPECT_EQ(spine_of(build({chapter("c1", "One", doc_json({footnote("n")}), 1), refs,
                            chapter("c2", "Two", doc_json({para("b")}), 2)})),
            "section-0001 notes section-0002 section-0003");
  // So do endnotes.
  req.target = ExportTarget::Generic;
  style.notes.style = theme_config::NoteStyle::Endnote;
  const std::string endnotes = build({chapter("c1", "One", doc_json({footnote("n")}), 1), refs});
  EXPECT_EQ(spine_of(endnotes), "section-0001 endnotes section-0002");
  EXPECT_TRUE(has(entry_text(endnotes, "OEBPS/Text/endnotes.xhtml"), "note-1"));
  // The rest of the test goes on with the same style object, so the note style is set back.
  style.notes.style = theme_config::NoteStyle::Footnote;

  // The generated contents page follows a leading title page and copyright.
  req.options.include_toc = true;
  CompileDocument title = special("t", "Title", "title_page", true);
  CompileDocument copyright = special("cr", "Copyright", "copyright", true);
  const std::string opening = build({title, copyright, chapter("c1", "One", doc_json({para("a")}), 1)});
  EXPECT_EQ(spine_of(opening), "section-0001 section-0002 contents section-0003");
  EXPECT_TRUE(has(entry_text(opening, "OEBPS/Text/nav.xhtml"),
                  "<li><a epub:type=\"toc\" href=\"contents.xhtml\">Table of Contents</a></li>"));

  // A contents document stands in for the generated page.
  CompileDocument toc = special("toc", "Contents", "toc", true);
  // Here include_toc is still on, yet no second contents page is made. The document is numbered
  // like the others, and the landmark in the navigation points to it.
  const std::string own = build({title, toc, chapter("c1", "One", doc_json({para("a")}), 1)});
  EXPECT_EQ(spine_of(own), "section-0001 section-0002 section-0003");
  // An entry that is not in the archive reads as an empty string, so this says that no
  // contents.xhtml was written.
  EXPECT_EQ(entry_text(own, "OEBPS/Text/contents.xhtml"), "");
  EXPECT_TRUE(has(entry_text(own, "OEBPS/Text/nav.xhtml"),
                  "<li><a epub:type=\"toc\" href=\"section-0002.xhtml\">Table of Contents</a></li>"));

  // A full-page picture without a picture leaves a gap in the numbering and
  // no entry that points into it.
  req.options.include_toc = false;
  CompileDocument blank = special("fpi", "Plate", "full_page_image", true);
  // The blank plate is the second document and uses up number 2 although it gets no page. The
  // second chapter therefore stays section-0003. The navigation and the ncx have to skip the plate
  // as well, or they would point to a file that is not there.
  const std::string gap = build({chapter("c1", "One", doc_json({para("a")}), 1), blank,
                                 chapter("c2", "Two", doc_json({para("b")}), 2)});
  EXPECT_EQ(spine_of(gap), "section-0001 section-0003");
  EXPECT_EQ(entry_text(gap, "OEBPS/Text/section-0002.xhtml"), "");
  EXPECT_FALSE(has(entry_text(gap, "OEBPS/Text/nav.xhtml"), "section-0002"));
  EXPECT_FALSE(has(entry_text(gap, "OEBPS/toc.ncx"), "section-0002"));
}

TEST_F(PackageArchive, LinksNameAnAnchorOnlyWherePagesWriteIt) {
  // Both links lead to documents that come later in the book, so their file names have to be known
  // before the first page is written.
  const std::string link =
      R"({"type":"paragraph","content":[{"type":"text","text":"see","marks":[{"type":"link","attrs":{"linkType":"internal","docId":"cr"}}]},)"
      R"({"type":"text","text":"next","marks":[{"type":"link","attrs":{"linkType":"internal","docId":"c2"}}]}]})";
  const std::string epub = build({chapter("c1", "One", doc_json({para("a"), link}), 1), special("cr", "Copyright", "copyright", true),
                                  chapter("c2", "Two", doc_json({para("b")}), 2)});
  const std::string page = entry_text(epub, "OEBPS/Text/section-0001.xhtml");
  EXPECT_TRUE(has(page, "<a href=\"section-0002.xhtml\">see</a>")) << page;
  EXPECT_TRUE(has(page, "<a href=\"section-0003.xhtml#section-c2\">next</a>")) << page;
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/Text/section-0003.xhtml"), "id=\"section-c2\""));
}

TEST_F(PackageArchive, ScenesOnNewPages) {
  req.options.scenes_on_new_page = true;
  // The second heading is of level 3, so the contents have to go that deep for it to be listed.
  style.special_pages.toc.heading_depth = theme_config::TocHeadingDepth::Level3;
  const std::string epub =
      build({special("p", "Preface", "preface", true),
             chapter("c1", "One", doc_json({heading("Dawn"), footnote("a"), kSceneBreak, heading("Dusk", 3), footnote("b")}), 1),
             chapter("c2", "Two", doc_json({para("c")}), 2)});
  // The preface is the first page, the scene break splits the first chapter into pages 2 and 3,
  // and the second chapter is page 4.
  EXPECT_EQ(spine_of(epub), "section-0001 section-0002 section-0003 section-0004");
  const std::string first = entry_text(epub, "OEBPS/Text/section-0002.xhtml");
  const std::string second = entry_text(epub, "OEBPS/Text/section-0003.xhtml");
  // Heading ids count the nodes of the whole chapter from 1: Dawn 1, footnote 2, scene break 3,
  // Dusk 4. The count goes on across the split, so an id does not depend on the page its heading
  // falls on.
  EXPECT_TRUE(has(first, "id=\"h-1\"")) << first;
  EXPECT_TRUE(has(second, "id=\"h-4\"")) << second;
  // Inline footnotes start again on the chapter's second page.
  EXPECT_TRUE(has(first, "id=\"fn-1\""));
  EXPECT_TRUE(has(second, "id=\"fn-1\""));
  EXPECT_FALSE(has(second, "fn-2"));
  const std::string nav = entry_text(epub, "OEBPS/Text/nav.xhtml");
  // The chapter's headings are spread over two files, so each link has to name the page that holds
  // its heading and not simply the chapter's first page.
  EXPECT_TRUE(has(nav, "href=\"section-0002.xhtml#h-1\">Dawn<")) << nav;
  EXPECT_TRUE(has(nav, "href=\"section-0003.xhtml#h-4\">Dusk<")) << nav;
  EXPECT_TRUE(has(nav, "href=\"section-0004.xhtml\">Two<")) << nav;
  // The ncx lies one folder above the pages and needs the Text/ prefix. The navigation page lies
  // beside them and uses the bare file name.
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/toc.ncx"), "<content src=\"Text/section-0003.xhtml#h-4\"/>"));
}

// A chapter opens once, on its first page: the pages its scenes go on to
// repeat neither its sink, its picture nor its heading, whether it holds
// words or not (a chapter of pictures only starts no chapter in the count).
TEST_F(PackageArchive, AChapterOpensOnItsFirstPageOnly) {
  req.options.scenes_on_new_page = true;
  // Two scene breaks make three pages of this chapter, and the one break in the next makes two,
  // which gives the five sections expected below.
  CompileDocument worded = chapter("c1", "Chapter 1", doc_json({para("a"), kSceneBreak, para("b"), kSceneBreak, para("c")}), 1);
  worded.title_image_path = "Images/ornament.png";
  worded.word_count = 3;
  // Both paragraphs are empty, so this chapter is split and opened without a single word to go by.
  CompileDocument wordless = chapter("c2", "Plates", doc_json({para(""), kSceneBreak, para("")}));
  wordless.starts_chapter = false;
  const std::string epub = build({worded, wordless});
  EXPECT_EQ(spine_of(epub), "section-0001 section-0002 section-0003 section-0004 section-0005");
  // The search goes on behind each hit, so hits do not overlap. The text looked for must not be
  // empty, or the position would stand still and the loop would not end.
  auto count = [](const std::string& page, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = page.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  for (int section = 1; section <= 5; ++section) {
    SCOPED_TRACE(section);
    const std::string page = entry_text(epub, "OEBPS/Text/section-000" + std::to_string(section) + ".xhtml");
    // Section 1 opens the first chapter and section 4 the second. Sections 2, 3 and 5 carry on a
    // chapter and must show none of its opening parts.
    const size_t opens = section == 1 || section == 4 ? 1 : 0;
    EXPECT_EQ(count(page, "<h1"), opens) << page;
    EXPECT_EQ(count(page, "aria-hidden=\"true\"></div>"), opens) << page;
    // Only the first chapter was given a title picture, so section 4 has a heading but no
    // ornament.
    EXPECT_EQ(count(page, "chapter-ornament"), section == 1 ? 1u : 0u) << page;
  }
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/Text/section-0001.xhtml"), ">Chapter 1</h1>"));
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/Text/section-0004.xhtml"), ">Plates</h1>"));
}

TEST_F(PackageArchive, PicturesTheCoverAndTheAccessibilitySummary) {
  test_support::TempDir project;
  // The pictures lie in the assets folder inside the project, while the request names the project
  // folder itself. The document and the style refer to them by bare file name.
  write_bytes(project.path / ".parvel-assets" / kPictureName, png_of(40, 30));
  write_bytes(project.path / ".parvel-assets" / kCoverName, jpeg_of(60, 90));
  req.project_images_dir = project.path.string();
  style.book_metadata.cover_image_path = kCoverName;
  // The cover gets a page of its own in front and takes section-0001, which moves the chapter to
  // section-0002.
  const std::string epub = build({chapter("c1", "One", doc_json({image_node(kPictureName, "A map"), para("a")}), 1)});
  EXPECT_EQ(spine_of(epub), "section-0001 section-0002");
  const auto names = entry_names(epub);
  EXPECT_NE(std::find(names.begin(), names.end(), "OEBPS/Images/" + kPictureName), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "OEBPS/Images/" + kCoverName), names.end());
  const std::string opf = entry_text(epub, "OEBPS/content.opf");
  EXPECT_TRUE(has(opf, "properties=\"cover-image\"")) << opf;
  // The id is made from the file name with its dot turned into a hyphen. Cutting four characters
  // takes off ".jpg", and "-jpg" is put back in its place.
  EXPECT_TRUE(has(opf, "<meta name=\"cover\" content=\"img-" + kCoverName.substr(0, kCoverName.size() - 4) + "-jpg\"/>"))
      << opf;
  EXPECT_TRUE(has(opf, "accessMode\">visual"));
  EXPECT_TRUE(has(opf, "alternativeText"));
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/Text/nav.xhtml"),
                  "<li><a epub:type=\"cover\" href=\"section-0001.xhtml\">Cover</a></li>"));
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/Text/section-0002.xhtml"), "src=\"../Images/" + kPictureName + "\""));

  // One full-page picture among them takes the description away.
  reset_build();
  // The same picture appears twice, as a normal one and as a full page. Both have an alt text, so
  // it is the "fpb" variant that takes the claim away and not a missing description. The visual
  // access mode stays, as the book still has pictures.
  const std::string fpb = build({chapter("c1", "One", doc_json({image_node(kPictureName, "A map"),
                                                                image_node(kPictureName, "Plate", "fpb")}), 1)});
  const std::string opf2 = entry_text(fpb, "OEBPS/content.opf");
  EXPECT_TRUE(has(opf2, "accessMode\">visual"));
  EXPECT_FALSE(has(opf2, "alternativeText"));
  EXPECT_FALSE(has(opf2, "accessModeSufficient"));

  // A cover that is not in the project's pictures leaves no cover page.
  style.book_metadata.cover_image_path = "missing.jpg";
  // The build does not fail over the missing file. With no cover page in front, the chapter is
  // section-0001 again.
  EXPECT_EQ(spine_of(build({chapter("c1", "One", doc_json({para("a")}), 1)})), "section-0001");
}

TEST_F(PackageArchive, ACustomBodyFontWithoutBoldGetsTheHeadingNote) {
  test_support::TempDir fonts;
  // The contents are not real fonts. The bytes are copied into the archive unread, which the check
  // on the italic file relies on.
  write_bytes(fonts.path / "myfont-regular.ttf", "regular bytes");
  write_bytes(fonts.path / "myfont-italic.ttf", "italic bytes");
  req.custom_fonts_dir = fonts.path.string();
  // The first value is the start of the file names, to which the face is added, as in
  // "myfont-regular.ttf". The second is the name of the family.
  style.custom_body_font = theme_config::CustomFontSpec{"myfont", "My Font"};
  // With no heading font chosen, the headings fall back on the body font, which has no bold file
  // here. That is what brings the remark into the style sheet.
  style.header_font = theme_config::HeaderFont::None;
  const std::string epub = build({chapter("c1", "One", doc_json({para("a")}), 1)});
  const std::string opf = entry_text(epub, "OEBPS/content.opf");
  EXPECT_TRUE(has(opf, "<item id=\"font-custom-body-regular\" href=\"fonts/myfont-regular.ttf\" media-type=\"font/ttf\"/>"))
      << opf;
  EXPECT_TRUE(has(opf, "id=\"font-custom-body-italic\""));
  // A face without a file gets no manifest item, since an item must name a file that is in the
  // archive.
  EXPECT_FALSE(has(opf, "font-custom-body-bold"));
  EXPECT_EQ(entry_text(epub, "OEBPS/fonts/myfont-italic.ttf"), "italic bytes");
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/Styles/main.css"), "heading font has no bold face"));
}

TEST_F(PackageArchive, TheFileIsReplacedWholeOrNotAtAll) {
  test_support::TempDir dir;
  const std::vector<CompileDocument> docs{chapter("c1", "One", doc_json({para("a")}), 1)};
  // The parent folder does not exist. Writing has to report this and must not create the folder,
  // which is checked after the call.
  req.output_path = (dir.path / "missing" / "book.epub").string();
  Status missing = write_epub_file(req, docs, style, font_table());
  ASSERT_FALSE(missing.ok());
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(missing.error().rfind("Failed to write EPUB: ", 0), 0u) << missing.error();
  EXPECT_FALSE(fs::exists(dir.path / "missing"));

  req.output_path = (dir.path / "book.epub").string();
  // An older file stands at the target, closed again at the end of this statement. Its three bytes
  // must be gone after the write, and the name of the first archive entry is found at offset 30.
  std::ofstream(req.output_path) << "old";
  ASSERT_TRUE(write_epub_file(req, docs, style, font_table()).ok());
  EXPECT_EQ(test_support::slurp(req.output_path).substr(30, 8), "mimetype");

  // A folder in the way: the error, and nothing left beside it.
  fs::create_directories(dir.path / "taken.epub" / "inside");
  req.output_path = (dir.path / "taken.epub").string();
  Status taken = write_epub_file(req, docs, style, font_table());
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().rfind("Failed to write EPUB: ", 0), 0u) << taken.error();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared. A
  // temporary file left behind by the failed write would show up as a third name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"book.epub", "taken.epub"}));
}

TEST_F(PackageArchive, TheCompilePipelineDatesABookWithoutAYearThisYear) {
  compile::testing::Binder b;
  b.add("cr", "", "copyright", "Copyright", compile::testing::doc_json({"All rights reserved."}));
  b.add("c1", "", "chapter", "One", compile::testing::doc_json({"First words."}));
  // The compile step reaches the EPUB writer through what is installed here, so this comes before
  // compile_core is called.
  install_epub_writer();
  test_support::TempDir dir;
  req.output_path = (dir.path / "book.epub").string();
  req.metadata.author = "Ann Writer";
  req.metadata.year = " ";
  auto warnings = compile::compile_core(req, b.conn, shared_font_table());
  ASSERT_TRUE(warnings.ok()) << warnings.error();
  // The compile step returns warnings and not the archive, so the book is read back from the file.
  const std::string epub = test_support::slurp(req.output_path);
  const std::string year = platform::local_time_now("%Y");
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/content.opf"), "<dc:date>" + year + "</dc:date>"));
  std::string all;
  for (const std::string& name : entry_names(epub))
    if (name.rfind("OEBPS/Text/", 0) == 0) all += entry_text(epub, name);
  EXPECT_TRUE(has(all, "Copyright \u00a9 " + year + " Ann Writer")) << all;
}

TEST_F(PackageArchive, TheCompilePipelineWritesTheFile) {
  compile::testing::Binder b;
  b.add("c1", "", "chapter", "One", compile::testing::doc_json({"First words."}));
  b.add("c2", "", "chapter", "Two", compile::testing::doc_json({"Second words."}));
  install_epub_writer();
  test_support::TempDir dir;
  req.output_path = (dir.path / "book.epub").string();
  auto warnings = compile::compile_core(req, b.conn, shared_font_table());
  ASSERT_TRUE(warnings.ok()) << warnings.error();
  const std::string epub = test_support::slurp(req.output_path);
  EXPECT_EQ(spine_of(epub), "section-0001 section-0002");
  EXPECT_TRUE(has(entry_text(epub, "OEBPS/Text/section-0002.xhtml"), "words."));

  // The same request and binder are compiled again with a folder that does not exist. The writer's
  // error has to come through the compile step with its prefix still at the start.
  req.output_path = (dir.path / "no" / "book.epub").string();
  auto failed = compile::compile_core(req, b.conn, shared_font_table());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("Failed to write EPUB: ", 0), 0u) << failed.error();
}

}  // namespace

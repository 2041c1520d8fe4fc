// Every kind of book the EPUB export makes, checked by its real consumers:
// epubcheck (0 fatals, 0 errors; one Java process for the whole matrix) and
// xmllint over every XHTML, OPF and NCX entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "epub_builder/images.hpp"
#include "epub_builder/package.hpp"
#include "package_fixture.hpp"
#include "picture_fixtures.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using namespace epub_test;
using shared::ExportTarget;
namespace fs = std::filesystem;

namespace {

// The documents, the styles and the files written to .parvel-assets share these names, so a
// picture is found only while all three use the same constant.
const std::string kPicture = std::string(64, 'b') + ".png";
const std::string kPhoto = std::string(64, 'c') + ".jpg";
const std::string kCover = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c.jpg";
const std::string kOrnament = std::string(64, 'd') + ".png";

// The text goes into the JSON as it stands, so the caller escapes quotes and backslashes
// beforehand. The marks are a comma-separated list without brackets; when it is empty the marks
// key is left out altogether.
std::string run(const std::string& text, const std::string& marks = "") {
  return R"({"type":"text","text":")" + text + "\"" + (marks.empty() ? "" : R"(,"marks":[)" + marks + "]") + "}";
}
// The runs are finished JSON nodes, joined by commas. No runs at all give an empty content array,
// which is still valid JSON.
std::string paragraph(const std::vector<std::string>& runs) {
  std::string out = R"({"type":"paragraph","content":[)";
  for (size_t i = 0; i < runs.size(); ++i) out += (i ? "," : "") + runs[i];
  return out + "]}";
}
// A note keeps its own document as a JSON string inside the JSON of the chapter, so its quotes are
// escaped a second time. Backslashes pass through as they are, which suits the plain sentences
// used here; a note whose document may hold escapes goes through json_text instead.
std::string note(const std::string& text) {
  std::string escaped;
  for (char c : doc_json({para(text)})) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return R"({"type":"footnoteRef","attrs":{"noteContent":")" + escaped + R"("}})";
}
// The source is either a bare file name or a path with its folder, such as Images/pic.png. It is
// inserted without escaping, as is the alternative text.
std::string image(const std::string& src, const std::string& alt, const std::string& variant = "m") {
  return R"({"type":"image","attrs":{"src":")" + src + R"(","alt":")" + alt + R"(","sizeVariant":")" + variant +
         R"(","caption":"A caption"}})";
}
// The id should differ from one mark to the next; rich_body adds the chapter number for this,
// which gives ix1 and ix2.
std::string index_mark(const std::string& id, const std::string& term) {
  return R"({"type":"indexMark","attrs":{"id":")" + id + R"(","term":")" + term + R"("}})";
}

// Addresses writers type or paste: each is written as a valid URI, or its
// text goes out without the link.
const char* const kHostileAddresses[] = {
    "https://example.org/#/#a:b",          "https://example.org/a b/[x]?q=1 2#frag ment",
    "https://example.org/%zz/%41",         "https://example.org/a\"b<c>{d}|e^f`g\\h",
    "https://ex\xC3\xA4mple.org/caf\xC3\xA9", "mailto:Ann Lee <ann@example.org>",
    "http://[::1]:8080/x",                 "https://user:pw@example.org:443/p?x=[1]",
    "https://",                            "http://exa mple.org/",
    "https://example.org:port/",           "javascript:alert(1)",
    "https://[not-ip]/",                   "  "};

// Escapes the two characters that would end or bend a JSON string. Control characters aren't
// handled, so the input must have none.
std::string json_text(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Puts one link per address into a single paragraph. As rich_body ends with it, a book made from
// rich_book carries the whole list twice, in chapters c1 and c2.
std::string hostile_links() {
  std::vector<std::string> runs;
  for (const char* address : kHostileAddresses)
    runs.push_back(run("link ", R"({"type":"link","attrs":{"linkType":"external","href":")" + json_text(address) + "\"}}"));
  return paragraph(runs);
}

// An Inkscape drawing keeps its editor's own namespaced markup (readers pass
// it over) but its flowed text is SVG 1.2; Illustrator writes "data-name".
const std::pair<std::string, std::string> kDrawings[] = {
    {"good.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" )"
     R"(xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd" viewBox="0 0 40 20" width="40" height="20">)"
     R"(<sodipodi:namedview id="nv" pagecolor="#ffffff"/><rect id="r" width="20" height="10" fill="#336" )"
     R"(stroke-width="1" inkscape:label="box"/></svg>)"},
    {"inkscape.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20" width="40" height="20"><rect width="20" )"
     R"(height="10"/><flowRoot><flowRegion><rect width="40" height="20"/></flowRegion><flowPara>Hi</flowPara>)"
     R"(</flowRoot></svg>)"},
    {"attributes.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20" width="40" height="20"><g data-name="Layer 1">)"
     R"(<circle cx="10" cy="10" r="5"/></g></svg>)"},
    {"twice.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20" width="40" height="20"><rect id="a" width="5" )"
     R"(height="5"/><rect id="a" x="10" width="5" height="5"/></svg>)"},
    {"broken.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 20"><rect width="5" height="5"></svg>)"},
};

// These are fragments for the marks argument of run(), which adds the brackets.
const std::string kItalic = R"({"type":"italic"})";
const std::string kBold = R"({"type":"bold"})";

// A chapter with most of what a body can hold.
std::string rich_body(int n) {
  // The target c1 is the id of the first chapter in rich_book, so this body belongs in a book that
  // has such a chapter. In c1 itself the link points to its own document.
  const std::string link = R"({"type":"link","attrs":{"linkType":"internal","docId":"c1"}})";
  // The bare ampersand has to be escaped on its way into the page, or xmllint would read "&c" as
  // the start of an entity.
  const std::string web = R"({"type":"link","attrs":{"href":"https://example.org/a?b=1&c=2"}})";
  // The first run spells its quotes with a backslash for JSON, since run() doesn't add one. The
  // blocks cover notes, an index mark, both link kinds, a scene break, headings, a picture, a
  // quotation and verse, so that one chapter exercises many element writers at once.
  return doc_json({
      paragraph({run("\\\"Where were you,\\\" she asked, "), run("quite", kItalic), run(" calm."), note("A note & more.")}),
      paragraph({run("He said nothing"), index_mark("ix" + std::to_string(n), "Silence"), run(". See "),
                 run("the first", link), run(" and "), run("the web", web), run(".")}),
      kSceneBreak,
      R"({"type":"subheading","content":[{"type":"text","text":"Later that night"}]})",
      heading("A heading of some length for incomprehensibility", 3),
      image(kPicture, "A map of the coast"),
      R"({"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"Quoted words."}]}]})",
      R"({"type":"verseBlock","content":[{"type":"paragraph","content":[{"type":"text","text":"A line of verse"}]}]})",
      paragraph({run("The end of the chapter"), note("Second note.")}),
      hostile_links(),
  });
}

// The document is taken by value, so the caller's copy keeps its empty picture path. rich_book
// relies on this when it makes the second part from the first.
CompileDocument with_image(CompileDocument d, const std::string& image_path) {
  d.title_image_path = image_path;
  return d;
}

// The documents stand in reading order: front matter, two parts with their chapters, then back
// matter. Parts, chapters and full-page images occur both with a picture and without one, because
// the two cases can lead to different markup.
std::vector<CompileDocument> rich_book() {
  // special() is used for its shared defaults, and the lines below turn the result into a part:
  // not back matter, of the kind Part and with no chapter kind.
  CompileDocument part = special("p1", "Part One", "part", false);
  part.is_back_matter = false;
  part.kind = compile::CompileItemKind::Part;
  part.chapter_kind.reset();
  // Copied after those changes, so just the id and the title need replacing.
  CompileDocument part2 = part;
  part2.id = "p2";
  part2.title = "Part Two";
  CompileDocument glossary = special("g", "Glossary", "glossary", false);
  // Two shapes of entry, a bold term followed by a dash and one followed by a colon.
  glossary.content = doc_json({paragraph({run("Term", kBold), run(" \xE2\x80\x94 its meaning.")}),
                               paragraph({run("Other", kBold), run(": another.")})});
  // The document itself is empty. The marks for the term stand in chapters c1 and c2, both with
  // the word "Silence", so one term has two places to point to.
  CompileDocument index = special("ix", "Index", "index", false);
  index.content = doc_json({});
  CompileDocument about = special("ab", "About the Author", "about_author", false);
  return {special("t", "Title", "title_page", true),
          special("cr", "Copyright", "copyright", true),
          special("d", "Dedication", "dedication", true),
          special("e", "Epigraph", "epigraph", true),
          special("fw", "Foreword", "foreword", true),
          with_image(part, kPicture),
          chapter("c1", "The First & Last", rich_body(1), 1),
          with_image(chapter("c2", "Second", rich_body(2), 2), kPicture),
          part2,
          chapter("c3", "Third", doc_json({para("Short."), image(kPicture, "", "fpb")}), 3),
          with_image(special("fpi", "Plate", "full_page_image", false), kPicture),
          special("fpi-none", "Blank plate", "full_page_image", false),
          glossary,
          special("ack", "Acknowledgments", "acknowledgments", false),
          special("r", "References", "references", false),
          index,
          about};
}

// One row of the matrix. The name becomes the file name, and the path goes unescaped into a
// single-quoted shell argument and into a regular expression, so keep to letters, digits and
// hyphens. The output path in the request is filled in just before writing.
struct Book {
  std::string name;
  compile::CompileRequest request;
  theme_config::ProjectStyleConfig style;
  std::vector<CompileDocument> docs;
};

// Starts a test from a cleared build. The loop that writes the books clears it again before each
// one, because a single test makes many.
class EpubCheck : public ::testing::Test {
 protected:
  void SetUp() override { reset_build(); }
};

// Works in three stages: describe the books, write them all, then hand the whole set to each
// checker once. Starting Java per book would cost far more time. A book that can't be written ends
// the test there, since the later stages count on its file.
TEST_F(EpubCheck, EveryKindOfBookPasses) {
  test_support::TempDir project;
  // Pictures in .parvel-assets are referred to by bare name. Those in Images are referred to with
  // the folder or without it, and the plain-names book tries both.
  write_bytes(project.path / ".parvel-assets" / kPicture, png_of(300, 200));
  write_bytes(project.path / ".parvel-assets" / kPhoto, jpeg_of(120, 160));
  write_bytes(project.path / ".parvel-assets" / kCover, jpeg_of(160, 240));
  write_bytes(project.path / ".parvel-assets" / kOrnament, png_of(60, 20));
  write_bytes(project.path / "Images" / "pic.png", png_of(40, 30));
  write_bytes(project.path / "Images" / "photo_2.jpg", jpeg_of(30, 40));
  write_bytes(project.path / "Images" / "in_note.png", png_of(20, 20));
  for (const auto& [name, svg] : kDrawings) write_bytes(project.path / "Images" / name, svg);

  // The common starting point of the rich books. It switches on what brings in more files and
  // markup: a cover, an author photo, a table of contents and pictures behind headings. The
  // ampersand in the publisher's name checks escaping in the metadata.
  auto base = [&](const std::string& name, ExportTarget target) {
    Book b{name, request(target), theme_config::default_project_style(), rich_book()};
    // This is the project's root and not its Images folder; both picture folders written above lie
    // beneath it.
    b.request.project_images_dir = project.path.string();
    b.request.options.include_toc = true;
    b.request.metadata.publisher = "Small & Press";
    b.request.metadata.author_photo_path = kPhoto;
    b.style.book_metadata.cover_image_path = kCover;
    b.style.book_metadata.isbn = "978-3-16-148410-0";
    b.style.special_pages.about_author.layout = theme_config::AboutAuthorLayout::WithPhoto;
    // Puts the chapter picture behind the title, faded to 40 percent; the endnotes book below
    // moves it under the title instead.
    b.style.chapter_header.chapter_image_position = "Background Cover";
    b.style.chapter_header.bg_cover_image_opacity = 40;
    b.style.special_pages.part.image_opacity = 60;
    return b;
  };

  std::vector<Book> books;
  // The order matters, because the Kindle book is changed by its position right after the loop.
  for (auto [name, target] : {std::pair{"generic", ExportTarget::Generic}, {"kindle", ExportTarget::Kindle},
                              {"apple", ExportTarget::Apple}, {"kobo", ExportTarget::Kobo},
                              {"print", ExportTarget::Print}})
    books.push_back(base(name, target));
  // Index 1 is the Kindle book. Putting another target before it in the list would move this
  // setting to the wrong book without an error.
  books[1].style.special_pages.part.title_over_image = true;

  // Gathers the settings that the plain target books leave alone: endnotes, scenes on pages of
  // their own, a deeper table of contents, and a picture as both scene break and chapter ornament.
  Book endnotes = base("endnotes-scenes", ExportTarget::Generic);
  endnotes.style.notes.style = theme_config::NoteStyle::Endnote;
  endnotes.request.options.scenes_on_new_page = true;
  endnotes.style.special_pages.toc.heading_depth = theme_config::TocHeadingDepth::Level3;
  endnotes.style.scene_break.style = theme_config::SceneBreakStyle::Custom;
  endnotes.style.scene_break.custom_path = kOrnament;
  endnotes.style.chapter_header.ornament_image = kOrnament;
  endnotes.style.chapter_header.chapter_image_position = "Below Title";
  endnotes.docs.insert(endnotes.docs.begin() + 2, special("toc", "Contents", "toc", true));
  books.push_back(endnotes);

  // Scenes on new pages and the deeper contents once more, this time for Kindle and with the
  // default note style.
  Book kindle_scenes = base("kindle-scenes", ExportTarget::Kindle);
  kindle_scenes.request.options.scenes_on_new_page = true;
  kindle_scenes.style.special_pages.toc.heading_depth = theme_config::TocHeadingDepth::Level3;
  books.push_back(kindle_scenes);

  // A right-to-left book in which the title, headings, text and a note are Arabic. The first
  // paragraph ends in the digits 12, so it mixes directions. It has no pictures and therefore
  // needs no picture folder.
  Book arabic{"arabic", request(), theme_config::default_project_style(), {}};
  arabic.request.metadata.language = "ar";
  arabic.request.metadata.title = "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8";
  arabic.docs = {chapter("a1", "\xD8\xA7\xD9\x84\xD8\xA3\xD9\x88\xD9\x84",
                         doc_json({paragraph({run("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 12"), note("\xD9\x86")}),
                                   kSceneBreak, para("\xD9\x86\xD8\xB5")}),
                         1),
                 chapter("a2", "\xD8\xA7\xD9\x84\xD8\xAB\xD8\xA7\xD9\x86\xD9\x8A", doc_json({para("\xD9\x86")}), 2)};
  books.push_back(arabic);

  // Pictures stored under plain names, with the folder they were kept in or
  // without: every one the pages show is packed.
  Book plain{"plain-names", request(), theme_config::default_project_style(), {}};
  // Written by hand because note() can hold just one paragraph of text. The picture in_note.png
  // occurs nowhere else in the book, so it gets packed only if the contents of notes are searched
  // too.
  const std::string noted_picture = R"({"type":"footnoteRef","attrs":{"noteContent":")" +
                                    json_text(doc_json({para("A note."), image("Images/in_note.png", "Noted")})) +
                                    R"("}})";
  plain.request.project_images_dir = project.path.string();
  // Three places a picture can hide: directly in the body with its folder, inside a quotation by
  // bare name, and inside a note.
  plain.docs = {chapter("n1", "Named",
                        doc_json({para("Before."), image("Images/pic.png", "A plain picture"),
                                  R"({"type":"blockquote","content":[)" + image("photo_2.jpg", "Quoted photo") + "]}",
                                  paragraph({run("After."), noted_picture}), para("End.")}),
                        1)};
  books.push_back(plain);
  // Drawings as editors save them: a checker would refuse all but the first,
  // so those that can be drawn go as drawn copies, the rest are left out.
  Book drawings{"drawings", request(), theme_config::default_project_style(), {}};
  drawings.request.project_images_dir = project.path.string();
  {
    std::vector<std::string> blocks = {para("Drawings.")};
    // The file name doubles as the alternative text. A drawing that is left out must therefore
    // leave neither its address nor its description behind, which the last check of this test
    // looks for.
    for (const auto& [name, svg] : kDrawings) blocks.push_back(image("Images/" + name, name));
    blocks.push_back(para("End."));
    drawings.docs = {chapter("d1", "Drawn", doc_json(blocks), 1)};
  }
  books.push_back(drawings);
  // The same notes at the end of the book, and on the Kindle's notes page.
  Book plain_endnotes = plain;
  // The copy needs a name of its own, or it would overwrite the file of the first book.
  plain_endnotes.name = "plain-names-endnotes";
  plain_endnotes.style.notes.style = theme_config::NoteStyle::Endnote;
  books.push_back(plain_endnotes);
  Book plain_kindle = plain;
  plain_kindle.name = "plain-names-kindle";
  plain_kindle.request = request(ExportTarget::Kindle);
  // Replacing the request also threw away the picture folder that came with the copy, so it is set
  // again.
  plain_kindle.request.project_images_dir = project.path.string();
  books.push_back(plain_kindle);

  // The least a book can have: one front matter page, no chapters and empty metadata.
  Book bare{"bare", request(), theme_config::default_project_style(), {special("cr", "Copyright", "copyright", true)}};
  bare.request.metadata = {};
  // Set after the metadata is cleared, or it would be lost. The underscore is how locales are
  // written, whereas language tags in XML take a hyphen.
  bare.request.metadata.language = "en_GB";
  books.push_back(bare);

  // A second folder keeps the results apart from the project. It has to live to the end of the
  // test, since the checks below read the books back from it.
  test_support::TempDir out;
  std::string files;
  std::vector<fs::path> paths;
  // Taken by reference so that the output path stays in the book; the search for its result line
  // needs it later.
  for (Book& b : books) {
    reset_build();
    b.request.output_path = (out.path / (b.name + ".epub")).string();
    Status st = write_epub_file(b.request, b.docs, b.style, font_table());
    ASSERT_TRUE(st.ok()) << b.name << ": " << st.error();
    paths.push_back(b.request.output_path);
    // The leading space and the quotes let the paths be appended straight to the command line.
    files += " '" + b.request.output_path + "'";
  }

  // xmllint over every XML entry of every book, in one run.
  std::string xml_files;
  for (const fs::path& p : paths) {
    const std::string bytes = test_support::slurp(p);
    for (const std::string& name : entry_names(bytes)) {
      if (!(name.ends_with(".xhtml") || name.ends_with(".opf") || name.ends_with(".ncx") || name.ends_with(".xml")))
        continue;
      // Books share entry names, so the book's name goes in front and the slashes become
      // underscores: OEBPS/a.xhtml from kindle.epub is written as kindle--OEBPS_a.xhtml. Without
      // the prefix one book's page would replace another's and go unchecked.
      std::string flat = p.stem().string() + "--" + name;
      std::replace(flat.begin(), flat.end(), '/', '_');
      write_bytes(out.path / "xml" / flat, entry_text(bytes, name));
      xml_files += " '" + (out.path / "xml" / flat).string() + "'";
    }
  }
  // With --noout xmllint prints nothing for well-formed input, so empty output means success.
  // Joining the error stream matters here: complaints go there, as does the shell's message when
  // the tool isn't installed.
  EXPECT_EQ(test_support::shell_output("xmllint --noout" + xml_files + " 2>&1"), "");

  // Java compiles and runs the source file directly. The batch prints one RESULT line per book,
  // and the loop below reads its counts from there.
  const std::string report = test_support::shell_output(
      "java -cp /usr/share/java/epubcheck.jar '" + std::string(PARVEL_SOURCE_DIR) +
      "/tests/epub_builder/epubcheck/EpubCheckBatch.java'" + files + " 2>&1");
  // Shows the full report, warnings included, even when the test passes. The variable just has to
  // be set; its value isn't looked at.
  if (std::getenv("PARVEL_SHOW_EPUBCHECK")) std::printf("%s\n", report.c_str());
  for (const Book& b : books) {
    const std::regex result("RESULT " + b.request.output_path + " fatals=(\\d+) errors=(\\d+)");
    std::smatch m;
    // A book without a result line fails here, which also covers a Java run that didn't start or
    // broke off midway.
    ASSERT_TRUE(std::regex_search(report, m, result)) << b.name << "\n" << report;
    // Comparing both counts as one text shows them together when the check fails.
    EXPECT_EQ(m[1].str() + " " + m[2].str(), "0 0") << b.name << "\n" << report;
  }
  const std::string named = test_support::slurp(out.path / "plain-names.epub");
  const std::vector<std::string> entries = entry_names(named);
  // A picture given by bare name ends up in the same folder as those given with one.
  for (const char* packed : {"OEBPS/Images/pic.png", "OEBPS/Images/photo_2.jpg", "OEBPS/Images/in_note.png"})
    EXPECT_NE(std::find(entries.begin(), entries.end(), packed), entries.end()) << packed;
  const std::string drawn = test_support::slurp(out.path / "drawings.epub");
  std::string pictures;
  // The 13 characters cut off are the length of "OEBPS/Images/".
  for (const std::string& name : entry_names(drawn))
    if (name.starts_with("OEBPS/Images/")) pictures += name.substr(13) + " ";
  // The list is compared as one string, so it also fixes the order of the entries and rules out
  // extra ones. The first drawing goes in as SVG, three become PNG copies, and the broken one is
  // absent.
  EXPECT_EQ(pictures, "good.svg inkscape.png attributes.png twice.png ") << pictures;
  std::string chapter_page;
  for (const std::string& name : entry_names(drawn))
    if (name.find("section-") != std::string::npos) chapter_page += entry_text(drawn, name);
  // The page has to point at the drawn copy; an address still ending in .svg would name an entry
  // that isn't in the book.
  EXPECT_NE(chapter_page.find("../Images/inkscape.png"), std::string::npos);
  EXPECT_EQ(chapter_page.find("broken.svg"), std::string::npos);
}

// Asks the checking function directly about the same drawings, so a failure here can explain one
// in the drawings book above.
TEST(EpubSvg, FaultsACheckerWouldFind) {
  for (const auto& [name, svg] : kDrawings) {
    const auto fault = epub_svg_fault(svg);
    EXPECT_EQ(fault.has_value(), name != "good.svg") << name << ": " << fault.value_or("");
  }
  // The drawings are picked by position, so keep inkscape.svg second and attributes.svg third in
  // the list.
  EXPECT_EQ(epub_svg_fault(kDrawings[1].second).value_or(""), "it holds the element \"flowRoot\", which SVG 1.1 does not have");
  EXPECT_EQ(epub_svg_fault(kDrawings[2].second).value_or(""), "it holds the attribute \"data-name\", which SVG 1.1 does not have");
  // The root is called svg but lacks the SVG namespace, and in XML the name alone doesn't make it
  // an SVG element.
  EXPECT_EQ(epub_svg_fault("<svg><rect/></svg>").value_or(""), "its root is no SVG element");
}

}  // namespace

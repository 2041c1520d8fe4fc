// Section pages by kind: chapter pages and their heading blocks, part,
// title, special, index, references and full-page picture pages. Every
// whole page is read by xmllint.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "book_index/collector.hpp"
#include "build_fixture.hpp"
#include "epub_builder/pages.hpp"
#include "epub_builder/special_sections.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using compile::CompileDocument;
using compile::CompileItemKind;
using shared::ExportTarget;

namespace {

// Returns what xmllint prints, so an empty string means well-formed XML. It checks syntax only,
// not whether elements or attributes are allowed in an EPUB page.
std::string pages_xmllint_errors(const std::string& page) {
  test_support::TempDir dir;
  const auto path = dir.path / "page.xhtml";
  std::ofstream(path) << page;
  return test_support::shell_output("xmllint --noout '" + path.string() + "' 2>&1");
}

// The search resumes one character after each hit, so overlapping matches count separately: aa
// occurs twice in aaa.
size_t pages_count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// Takes nodes already written as JSON and joined with commas. An empty string gives a document
// with no nodes.
std::string doc_json(const std::string& nodes) { return R"({"type":"doc","content":[)" + nodes + "]}"; }

// Builds a glossary entry: the bold run becomes the term and the rest its definition. Both strings
// go into the JSON unescaped, so they must not contain quotes or backslashes. An empty rest adds
// no second text node.
std::string bold_para(const std::string& term, const std::string& rest) {
  std::string out = R"({"type":"paragraph","content":[{"type":"text","text":")" + term +
                    R"(","marks":[{"type":"bold"}]})";
  if (!rest.empty()) out += R"(,{"type":"text","text":")" + rest + R"("})";
  return out + "]}";
}

// Leaving out the content gives one paragraph reading Body text. A test that wants an empty
// document must therefore pass the JSON for one, such as doc_json with an empty string.
CompileDocument document(std::string id, std::string title, std::string kind, std::string content = {}) {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.doc_type = std::move(kind);
  d.content = content.empty() ? doc_json(epub_test::para("Body text.")) : std::move(content);
  return d;
}

// The text between the section opening and the first body paragraph.
std::string heading_block(const std::string& page) {
  // Heading lines are indented by two spaces while body paragraphs start at the margin, so a line
  // break directly followed by p marks the end of the block. If there is no such paragraph, the
  // rest of the page is returned. The leading line break stays in, which is why the expected
  // strings begin with one.
  const size_t open = page.find("<section");
  const size_t start = page.find('>', open) + 1;
  std::string block = page.substr(start, page.find("\n<p", start) - start);
  while (!block.empty() && block.back() == '\n') block.pop_back();
  return block;
}

// gtest creates a fresh fixture object for each test, so style, meta and docs start from their
// defaults every time. Within one test they persist: a style change affects the pages written
// after it.
class SectionPages : public ::testing::Test {
 protected:
  void SetUp() override { epub_test::reset_build(); }
  // Writes one page and checks its syntax. The document is appended to docs first, so calling this
  // twice with edited versions of one document leaves both in the list the writer receives.
  std::string page(const CompileDocument& doc, ExportTarget target = ExportTarget::Generic) {
    docs.push_back(doc);
    std::string out = write_section_page(doc, docs, style, meta, target);
    // The writer returns an empty string when there is no page to make, as for a full-page picture
    // without a picture. xmllint would report an empty file as an error, so that case skips the
    // check.
    if (!out.empty()) {
      EXPECT_EQ(pages_xmllint_errors(out), "") << out;
    }
    return out;
  }
  theme_config::ProjectStyleConfig style;
  shared::CompileMeta meta;
  std::vector<CompileDocument> docs;
};

}  // namespace

TEST_F(SectionPages, ChapterOpenings) {
  // The id contains a space and a dot, both of which become hyphens in the section id. The title
  // names two kinds of front matter, and prologue wins over dedication.
  CompileDocument front = document("a b.c", "Prologue and Dedication", "chapter");
  front.is_front_matter = true;
  front.kind = CompileItemKind::FrontMatter;
  std::string p = page(front);
  EXPECT_NE(p.find("<section epub:type=\"prologue\" role=\"doc-prologue\" class=\"frontmatter\" id=\"section-a-b-c\">"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<h1>Prologue and Dedication</h1>"), std::string::npos);
  // The flag removes the visible heading, although the document still has its title.
  front.show_heading = false;
  EXPECT_EQ(page(front).find("<h1"), std::string::npos);

  // The document's type is plain chapter, so other-credits is found from the words of the title.
  CompileDocument back = document("b", "About the Author", "chapter");
  back.is_back_matter = true;
  EXPECT_NE(page(back).find("epub:type=\"other-credits\" role=\"doc-chapter\" class=\"backmatter\""),
            std::string::npos);

  CompileDocument scene = document("s", "Scene", "scene");
  scene.kind = CompileItemKind::Scene;
  EXPECT_NE(page(scene).find("epub:type=\"chapter\" role=\"doc-chapter\" class=\"chapter\""), std::string::npos);

  // A chapter number, a label and an ornamental rule are all set, yet the expected block holds
  // just the space above and the title: this kind of back matter page takes none of the chapter
  // decoration.
  CompileDocument thanks = document("t", "Thanks", "acknowledgments");
  thanks.is_back_matter = true;
  style.chapter_header.chapter_label = "Chapter";
  style.chapter_header.above = theme_config::ChapterAbove::OrnamentalRule;
  thanks.chapter_number = 4;
  p = page(thanks);
  EXPECT_NE(p.find("class=\"backmatter sp-plain-backmatter\""), std::string::npos);
  EXPECT_EQ(heading_block(p), "\n  <div style=\"height: 6em;\" aria-hidden=\"true\"></div>\n  <h1>Thanks</h1>") << p;

  CompileDocument refs = document("r", "References", "references");
  // With starts_chapter set and no citations installed by this test, a references document gets a
  // chapter's class and the section- prefix on its id.
  refs.starts_chapter = true;
  EXPECT_NE(page(refs).find("class=\"chapter\" id=\"section-r\""), std::string::npos);

  CompileDocument prologue = document("p", "Before", "chapter");
  // The title Before says nothing about the kind, so the type and role come from chapter_kind. The
  // class remains chapter because the document isn't flagged as front matter.
  prologue.chapter_kind = "prologue";
  prologue.starts_chapter = true;
  EXPECT_NE(page(prologue).find("epub:type=\"prologue\" role=\"doc-prologue\" class=\"chapter\""), std::string::npos);
}

// A chapter the compile found no words in (an imported "Index" left empty)
// counts no number, but its page still opens with its title.
TEST_F(SectionPages, EmptyChapterKeepsItsHeading) {
  // Two forms of emptiness: no nodes at all, and a single paragraph without content.
  for (const std::string& content : {std::string(R"({"type":"doc","content":[]})"),
                                     std::string(R"({"type":"doc","content":[{"type":"paragraph"}]})")}) {
    CompileDocument index = document("ix", "Index", "chapter", content);
    const std::string p = page(index);
    EXPECT_NE(p.find("<title>Index</title>"), std::string::npos) << p;
    // Counting, rather than searching, also catches a title written twice.
    EXPECT_EQ(pages_count(p, "<h1>Index</h1>"), 1u) << p;
    index.show_heading = false;
    EXPECT_EQ(page(index).find("<h1"), std::string::npos);
  }
  // A scene continues its chapter's page: no heading of its own.
  CompileDocument scene = document("s", "Scene", "scene", R"({"type":"doc","content":[]})");
  // The kind field, not the doc_type string alone, is set to mark this as a scene.
  scene.kind = CompileItemKind::Scene;
  EXPECT_EQ(page(scene).find("<h1"), std::string::npos);
}

TEST_F(SectionPages, ChapterHeadingCompositions) {
  CompileDocument c = document("c1", "Dawn", "chapter");
  c.starts_chapter = true;
  c.chapter_number = 2;
  // With an empty label the number stands alone in its div, giving a bare 2.
  style.chapter_header.chapter_label = "";
  style.chapter_header.above = theme_config::ChapterAbove::Nothing;
  // The 25 percent comes out as 6em in the expected block, so the minimum of 2 set below has no
  // effect on it.
  style.chapter_header.sink_pct = 25;
  style.image.chapter_sink_min_em = 2;
  const std::string sink = "\n  <div style=\"height: 6em;\" aria-hidden=\"true\"></div>";
  const std::string number = "\n  <div class=\"chapter-number\">2</div>";
  const std::string title = "\n  <h1>Dawn</h1>";
  EXPECT_EQ(heading_block(page(c)), sink + number + title);

  // Only the file name survives from this path. The space becomes %20 and the quote %22; a raw
  // quote would end the src attribute early and break the page.
  c.title_image_path = "/p/Images/my pic\".png";
  const std::string figure =
      "<figure class=\"chapter-ornament\"><img src=\"../Images/my%20pic%22.png\" alt=\"\" "
      "style=\"width:100%;max-width:100%;height:auto;\"/></figure>";
  // The three positions below share one figure string. Above Title puts it between number and
  // title, and Below Title puts it after the title.
  style.chapter_header.chapter_image_position = "Above Title";
  EXPECT_EQ(heading_block(page(c)), sink + number + "\n  " + figure + title);
  style.chapter_header.chapter_image_position = "Below Title";
  EXPECT_EQ(heading_block(page(c)), sink + number + title + "\n  " + figure);
  // Side by side, the figure and the title share one flex row and the chapter number is dropped.
  style.chapter_header.chapter_image_position = "Side-by-Side";
  EXPECT_EQ(heading_block(page(c)),
            sink + "\n  <div style=\"display:flex;align-items:center;gap:1em;\">" + figure + "<h1>Dawn</h1></div>");
  // A hidden title leaves the figure alone, the title as its description.
  style.chapter_header.chapter_image_position = "Below Title";
  style.chapter_header.hide_title_with_image = true;
  // The replaced text, an empty alt attribute, is six characters long. The number disappears along
  // with the heading, so the block is just the space above and the described figure.
  std::string hidden = figure;
  hidden.replace(hidden.find("alt=\"\""), 6, "alt=\"Dawn\"");
  EXPECT_EQ(heading_block(page(c)), sink + "\n  " + hidden);
}

TEST_F(SectionPages, BackgroundCoverHeading) {
  CompileDocument c = document("c1", "Night", "chapter");
  c.starts_chapter = true;
  c.chapter_number = 1;
  c.title_image_path = "deadbeef.jpg";
  style.chapter_header.chapter_image_position = "Background Cover";
  style.chapter_header.bg_cover_image_opacity = 40;
  // Not a known alignment, and its quote would close the style attribute and add another one. The
  // page falls back to center and contains none of this text, while the valid value right, tried
  // later, is used.
  style.chapter_header.title_align = "left\" onmouseover=\"x";
  std::string p = page(c);
  EXPECT_NE(p.find("body, section { margin: 0; padding: 0; }"), std::string::npos);
  // The picture fills the top of the page itself, so the usual 6em of space is left out.
  EXPECT_EQ(p.find("height: 6em"), std::string::npos);
  EXPECT_NE(p.find("style=\"position:relative;overflow:hidden;padding:3em 2em 2.5em;text-align:center;\">\n    <img "
                   "src=\"../Images/deadbeef.jpg\""),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("object-fit:cover;opacity:0.40;\"/>"), std::string::npos);
  EXPECT_NE(p.find("<h1 style=\"color:#FFFFFF;margin:0;\">Night</h1>"), std::string::npos);
  EXPECT_EQ(p.find("onmouseover"), std::string::npos);
  style.chapter_header.title_align = "right";
  // For Kindle the fading is in the picture rather than the style: the page refers to a separate
  // file whose name carries the opacity, deadbeef-fade40.jpg. The generic page above uses the
  // original file with opacity 0.40.
  p = page(c, ExportTarget::Kindle);
  EXPECT_NE(p.find("background-image:url(../Images/deadbeef-fade40.jpg);"), std::string::npos) << p;
  EXPECT_NE(p.find("text-align:right;"), std::string::npos);
  // Without a title to lay over it, the picture becomes an ordinary block image. The title moves
  // to its alt text and the opacity stays in the style.
  style.chapter_header.hide_title_with_image = true;
  p = page(c);
  EXPECT_NE(p.find("<div class=\"chapter-bg-cover-header\" style=\"margin:0 0 1.5em;\"><img "
                   "src=\"../Images/deadbeef.jpg\" alt=\"Night\" "
                   "style=\"display:block;width:100%;height:auto;margin:0;opacity:0.40;\"/></div>"),
            std::string::npos)
      << p;
}

TEST_F(SectionPages, KindleBodiesGetSoftHyphens) {
  // A word long enough to have break points. The generic page must stay free of soft hyphens.
  // They're written as numeric references because XML has no predefined name for them.
  CompileDocument c = document("c", "Words", "chapter", doc_json(epub_test::para("incomprehensibilities")));
  c.starts_chapter = true;
  EXPECT_EQ(page(c).find("&#173;"), std::string::npos);
  EXPECT_NE(page(c, ExportTarget::Kindle).find("&#173;"), std::string::npos);
}

TEST_F(SectionPages, FullPageImagePages) {
  CompileDocument d = document("i", "Map & Legend", "full_page_image");
  // No picture is set yet, so there is no page at all.
  EXPECT_EQ(page(d), "");
  d.title_image_path = "/x/abc.png";
  // The view box uses 100 units to the inch, so 6 by 9 inches gives 600 by 900.
  style.print_specs.page_size = theme_config::PageSize::Us6x9;
  std::string p = page(d);
  EXPECT_NE(p.find("viewBox=\"0 0 600 900\""), std::string::npos);
  EXPECT_NE(p.find("aria-label=\"Map &amp; Legend\""), std::string::npos);
  // The span is stored on the document node beside its content. A spread doubles the width to 1200
  // and keeps the height at 900.
  d.content = R"({"type":"doc","fullPageImage":{"span":"spread"},"content":[]})";
  EXPECT_NE(page(d).find("viewBox=\"0 0 1200 900\""), std::string::npos);

  // Replacing the content drops the spread, so the A4 checks below see a single page: 8.27 by
  // 11.69 inches becomes 827 by 1169.
  d.content = doc_json("");
  d.title_image_path = "/x/cover\".png";
  p = write_full_page_image_page(d, theme_config::PageSize::A4, "titlepage", "sp-title-page", std::nullopt, 99);
  // Pins the page's line layout as well as its content. Adding or removing a line in the writer
  // changes this count.
  EXPECT_EQ(pages_count(p, "\n"), 22u);
  EXPECT_NE(p.find("viewBox=\"0 0 827 1169\""), std::string::npos);
  EXPECT_NE(p.find("<image width=\"827\" height=\"1169\""), std::string::npos);
  EXPECT_NE(p.find("opacity=\"0.99\""), std::string::npos);
  EXPECT_NE(p.find("<body epub:type=\"cover\">"), std::string::npos);
  EXPECT_NE(p.find("xlink:href=\"../Images/cover%22.png\""), std::string::npos);
  EXPECT_EQ(pages_xmllint_errors(p), "");
  // From 100 upwards the picture is fully opaque and the attribute is left out. Zero is a real
  // value and is written as 0.00, as the check after this loop shows.
  for (uint8_t o : {100, 255})
    EXPECT_EQ(write_full_page_image_page(d, theme_config::PageSize::A4, "part", "x", std::nullopt, o).find("opacity"),
              std::string::npos);
  EXPECT_NE(write_full_page_image_page(d, theme_config::PageSize::A4, "part", "x", std::nullopt, 0).find("opacity=\"0.00\""),
            std::string::npos);
  // A path ending in a slash has no file name, so the reference falls back to cover.jpg.
  d.title_image_path = "/x/";
  EXPECT_NE(write_full_page_image_page(d, theme_config::PageSize::A4, "part", "x", std::nullopt, 100)
                .find("../Images/cover.jpg"),
            std::string::npos);
  // Called directly without a picture, this writer still returns a page with an empty section,
  // whereas write_section_page returned an empty string for the picture document at the start.
  d.title_image_path.reset();
  EXPECT_NE(write_full_page_image_page(d, theme_config::PageSize::A4, "titlepage", "sp-title-page", std::nullopt, 100)
                .find("<section epub:type=\"titlepage\" class=\"sp-title-page\"></section>"),
            std::string::npos);

  // The suffix goes between stem and extension. JPEG names end in jpg whatever their spelling,
  // while tiff, png and a missing extension all end in png. The suffix is added even at 100, so
  // deciding whether fading is needed is left to the caller.
  EXPECT_EQ(faded_image_file_name("a1b2.JPEG", 30), "a1b2-fade30.jpg");
  EXPECT_EQ(faded_image_file_name("/p/scan.tiff", 30), "scan-fade30.png");
  EXPECT_EQ(faded_image_file_name("photo.png", 100), "photo-fade100.png");
  EXPECT_EQ(faded_image_file_name("noext", 5), "noext-fade5.png");
  // The bytes ff and fe can't occur in UTF-8, so the stem is replaced by cover while the extension
  // is kept.
  EXPECT_EQ(faded_image_file_name("\xff\xfe.jpg", 5), "cover-fade5.jpg");
}

TEST_F(SectionPages, TitlePages) {
  meta.title = "Book";
  // A subtitle of spaces counts as none, so the author's line is the only paragraph on the page.
  meta.subtitle = "   ";
  meta.author = "Ann & Co";
  std::string p = page(document("tp", "Title", "title_page"));
  EXPECT_NE(p.find("<section epub:type=\"titlepage\" class=\"sp-title-page\">\n  <h1"), std::string::npos);
  EXPECT_EQ(pages_count(p, "<p>"), 1u);
  EXPECT_NE(p.find("    <p>Ann &amp; Co</p>\n  </div>\n</section>"), std::string::npos) << p;
  CompileDocument group = document("g", "Book Two", "title_page");
  // The heading must read Book Two although meta.title is still Book.
  group.book_title = "Book Two";
  p = page(group);
  EXPECT_NE(p.find(">Book Two</h1>"), std::string::npos);
  // With neither author nor usable subtitle, the div that would wrap them is left out instead of
  // being written empty.
  meta.author.clear();
  p = page(document("tp", "Title", "title_page"));
  EXPECT_EQ(p.find("<div"), std::string::npos);
  CompileDocument pictured = document("tp", "Title", "title_page");
  // A picture turns the title page into a full-page picture page, recognisable by its cover body
  // type.
  pictured.title_image_path = "/x/front.jpg";
  EXPECT_NE(page(pictured).find("<body epub:type=\"cover\">"), std::string::npos);
}

TEST_F(SectionPages, PartPages) {
  CompileDocument part = document("p 1", "Part One", "part");
  // A reference, so the changes below reach the style that page() hands to the writer.
  auto& cfg = style.special_pages.part;
  cfg.title_position = theme_config::PartTitlePosition::Center;
  // The same centered title is placed in two ways: Kindle gets padding from the top, the generic
  // page absolute positioning with a transform.
  std::string p = page(part, ExportTarget::Kindle);
  EXPECT_NE(p.find("class=\"sp-part-page\" id=\"section-p-1\" style=\"padding-top:14em;\">\n  <h1>Part One</h1>"),
            std::string::npos)
      << p;
  p = page(part);
  EXPECT_NE(p.find("<div style=\"position:absolute;top:50%;transform:translateY(-50%);left:0;right:0;padding:0 8%;\">"),
            std::string::npos);
  cfg.title_position = theme_config::PartTitlePosition::Top;
  EXPECT_NE(page(part).find("aria-hidden=\"true\"></div>\n  <h1>Part One</h1>\n</section>"), std::string::npos);

  part.title_image_path = "/img/1234.png";
  // Kindle again gets the faded copy as a background and places the title with padding. The
  // generic page draws the original picture in SVG at 0.40 and anchors the title 10% from the
  // bottom.
  cfg.title_position = theme_config::PartTitlePosition::Bottom;
  cfg.image_opacity = 40;
  p = page(part, ExportTarget::Kindle);
  EXPECT_NE(p.find("background-image:url(../Images/1234-fade40.png);"), std::string::npos) << p;
  EXPECT_NE(p.find("min-height:10em;padding-top:26em;"), std::string::npos);
  p = page(part);
  EXPECT_NE(p.find("xlink:href=\"../Images/1234.png\" preserveAspectRatio=\"xMidYMid slice\" opacity=\"0.40\"/>"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<div style=\"position:absolute;bottom:10%;left:0;right:0;padding:0 8%;text-align:center;\">"),
            std::string::npos);
  // With the title no longer laid over it, the part becomes a plain picture page. The opacity set
  // above still applies.
  cfg.title_over_image = false;
  p = page(part);
  EXPECT_NE(p.find("<body epub:type=\"part\">"), std::string::npos);
  EXPECT_NE(p.find("opacity=\"0.40\""), std::string::npos);
}

TEST_F(SectionPages, SpecialPages) {
  // Copyright: the notice and the filled placeholders.
  meta.author = "Ann";
  meta.year = "2026";
  style.book_metadata.isbn = "978-1";
  style.special_pages.copyright.preset = theme_config::CopyrightPreset::Simple;
  // The bracketed ISBN in the author's own text is a placeholder filled from style.book_metadata,
  // and the notice is added by the preset.
  CompileDocument cr = document("cr", "Copyright", "copyright", doc_json(epub_test::para("ISBN [ISBN]")));
  std::string p = page(cr);
  EXPECT_NE(p.find("<p>Copyright \u00a9 2026 Ann</p>"), std::string::npos) << p;
  EXPECT_NE(p.find("ISBN 978-1"), std::string::npos);
  // Leaving out the year must also remove its space: the expected notice has a single space
  // between the sign and the name.
  style.special_pages.copyright.include_year = false;
  EXPECT_NE(page(cr).find("<p>Copyright \u00a9 Ann</p>"), std::string::npos);
  style.special_pages.copyright.preset = theme_config::CopyrightPreset::None;
  // The section is written directly with an empty last argument. With no preset there is nothing
  // to put in it, so it closes immediately after its opening tag.
  const std::string section = write_copyright_section(style, "Ann", "2026", "");
  EXPECT_TRUE(section.starts_with("<section epub:type=\"copyright-page\" role=\"doc-credit\" class=\"sp-copyright\""));
  EXPECT_TRUE(section.ends_with("></section>")) << section;
  EXPECT_EQ(section.find("<p>"), std::string::npos);

  // Epigraph: the rule before the first attribution only.
  style.special_pages.epigraph.show_rule_above_attribution = true;
  const std::string attribution = R"({"type":"attributionBlock","content":[{"type":"text","text":"Someone"}]})";
  // Two attribution blocks in a row, so a rule written before each of them would show up as a
  // count of 2.
  p = page(document("e", "Epigraph", "epigraph", doc_json(epub_test::para("Words.") + "," + attribution + "," + attribution)));
  EXPECT_EQ(pages_count(p, "<hr class=\"se-attribution-rule\"/>"), 1u) << p;
  EXPECT_NE(p.find("class=\"sp-centered sp-epigraph\""), std::string::npos);
  EXPECT_NE(page(document("d", "For", "dedication")).find("<section epub:type=\"dedication\" role=\"doc-dedication\" "
                                                          "class=\"sp-centered\""),
            std::string::npos);

  // Foreword byline.
  style.special_pages.foreword.show_author_line = true;
  // The title is justified, but the byline under it is expected to be centered.
  style.special_pages.foreword.title_style.alignment = theme_config::ElemAlignment::Justified;
  CompileDocument fw = document("fw", "Foreword", "foreword");
  fw.is_front_matter = true;
  p = page(fw);
  EXPECT_NE(p.find("<p class=\"se-byline\" style=\"text-align:center;font-style:italic;font-size:0.9em;\">by Ann</p>"),
            std::string::npos)
      << p;
  // The byline is still switched on, but without an author there is nobody to name, so the whole
  // line goes.
  meta.author.clear();
  EXPECT_EQ(page(fw).find("se-byline"), std::string::npos);

  // About the author with and without the photo.
  meta.author = "Ann";
  // Setting the photo isn't enough: the first page keeps the default layout and has no picture.
  // Once the layout asks for it, the file name appears with spaces and the ampersand
  // percent-encoded, and the author's name as alt text.
  meta.author_photo_path = "/photos/me & you.jpg";
  CompileDocument about = document("ab", "About the Author", "about_author");
  about.is_back_matter = true;
  EXPECT_EQ(page(about).find("<img"), std::string::npos);
  style.special_pages.about_author.layout = theme_config::AboutAuthorLayout::WithPhoto;
  p = page(about);
  EXPECT_NE(p.find("<div class=\"sp-about-author-with-photo\"><img src=\"../Images/me%20%26%20you.jpg\" alt=\"Ann\"/>"),
            std::string::npos)
      << p;

  CompileDocument also = document("al", "Also by Ann", "also_by");
  also.is_back_matter = true;
  // The id here is the bare al, without the section- prefix that chapter pages use.
  EXPECT_NE(page(also).find("class=\"backmatter sp-also-by\" id=\"al\">\n  <h1"), std::string::npos);
}

TEST_F(SectionPages, Glossary) {
  // Five nodes in an order that tests grouping: two terms under A differing in case, an ordinary
  // paragraph, a term under B without a definition, and a heading.
  const std::string content = doc_json(bold_para("apple", " a fruit") + "," + bold_para("Avocado", " green") + "," +
                                       epub_test::para("An aside.") + "," + bold_para("banana", "") + "," +
                                       R"({"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"More"}]})");
  CompileDocument g = document("gl", "Glossary", "glossary", content);
  g.is_back_matter = true;
  const std::string p = page(g);
  // The letter is compared without regard to case, so apple and Avocado share one A.
  EXPECT_EQ(pages_count(p, "<div class=\"sp-glossary-alpha\">A</div>"), 1u) << p;
  EXPECT_EQ(pages_count(p, "<div class=\"sp-glossary-alpha\">B</div>"), 1u);
  // The paragraph can't stand inside a definition list, so the first list closes before it and a
  // second one opens for banana.
  EXPECT_EQ(pages_count(p, "<dl>"), 2u);
  EXPECT_EQ(pages_count(p, "</dl>"), 2u);
  EXPECT_NE(p.find("<dt>apple</dt><dd> a fruit</dd>"), std::string::npos);
  EXPECT_NE(p.find("<dt>banana</dt><dd></dd>"), std::string::npos);
  // The aside keeps its place between the A and B groups rather than moving to the end.
  EXPECT_LT(p.find("An aside."), p.find("sp-glossary-alpha\">B"));
  // Headings in a glossary carry the ids the contents links to.
  EXPECT_NE(p.find("id=\"h-5\""), std::string::npos) << p;
}

TEST_F(SectionPages, IndexPageFilledOnce) {
  // The mark sits after the visible word and carries its own term, Apple, so the index shows that
  // rather than the text Apples.
  CompileDocument chapter = document("c", "One", "chapter",
                                     doc_json(R"({"type":"paragraph","content":[{"type":"text","text":"Apples"},)"
                                              R"({"type":"indexMark","attrs":{"id":"m1","term":"Apple"}}]})"));
  CompileDocument index = document("ix 1.a", "Index", "index", doc_json(""));
  docs = {chapter};
  // The order matters: the terms are collected first, then the place where a mark was written is
  // recorded, and the page is filled last. The recorded id is the mark's id m1 with the prefix
  // ix-.
  book_index::build_book_index(std::vector<CompileDocument>{chapter, index});
  book_index::record_index_occurrence("ix-m1", "section-0001.xhtml");
  const std::string p = page(index);
  EXPECT_NE(p.find("id=\"section-ix-1-a\""), std::string::npos);
  EXPECT_NE(p.find(std::string(kIndexOpenMarker) + "\n"), std::string::npos);
  // The page is first written with a pair of markers, and filling replaces them with the entries.
  // The map gives each section file the title to show for it.
  const std::string filled = fill_index_section(p, {{"section-0001.xhtml", "One"}});
  EXPECT_EQ(filled.find("parvel-index"), std::string::npos) << filled;
  EXPECT_NE(filled.find("Apple"), std::string::npos);
  // After the first fill no markers are left, so a second call finds nothing to replace.
  EXPECT_EQ(fill_index_section(filled, {}), filled);
  EXPECT_EQ(pages_xmllint_errors(filled), "");
  // Filling needs an opening marker followed by a closing one. Reversed markers or a lone one
  // leave the text unchanged.
  const std::string reversed = std::string("a") + std::string(kIndexCloseMarker) + "b" + std::string(kIndexOpenMarker);
  EXPECT_EQ(fill_index_section(reversed, {}), reversed);
  const std::string one = std::string("a") + std::string(kIndexOpenMarker);
  EXPECT_EQ(fill_index_section(one, {}), one);
}

TEST_F(SectionPages, ReferencesPages) {
  typst_markup::RenderedCitations c;
  c.title = "Works & Days";
  auto runs = [](std::string text) {
    typst_markup::CitationRun run;
    run.text = std::move(text);
    return typst_markup::CitationRuns{run};
  };
  c.entries = {runs("Alpha"), runs("Beta"), runs("Gamma"), runs("Delta")};
  // The labels run parallel to the entries. The second has spaces around it and the last entry has
  // none at all, so numbered and unnumbered references mix in one list.
  c.labels = {runs("1"), runs(" 12 "), runs("123"), std::nullopt};
  auto [rules, section] = write_references_section(c, false);
  // The same width appears in three places in the rules, so it must be changed in all of them
  // together or labels and text stop lining up.
  EXPECT_EQ(pages_count(rules, "2.25em"), 3u) << rules;
  // The label's own spaces are kept and one more is added after it, which gives two before the
  // closing span.
  EXPECT_NE(section.find("<p class=\"se-reference se-numbered\"><span class=\"se-ref-label\"> 12  </span>Beta</p>"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("<p class=\"se-reference\">Delta</p>"), std::string::npos);

  c.labels.clear();
  EXPECT_EQ(write_references_section(c, false).first,
            "p.se-reference { margin: 0 0 0.75em 0; text-indent: 0; text-align: left; }");
  // The left padding of 2em and the indent of minus 2em cancel on the first line, so only the
  // lines after it are set in.
  c.hanging_indent = true;
  EXPECT_EQ(write_references_section(c, false).first,
            "p.se-reference { margin: 0 0 0.75em 0; padding-left: 2em; text-indent: -2em; text-align: left; }");
  // The section writer still produces the title when the list is empty. Leaving out the page in
  // that case is up to its callers.
  c.entries.clear();
  EXPECT_EQ(write_references_section(c, false).second,
            "<section epub:type=\"bibliography\" role=\"doc-bibliography\">\n  <h1>Works &amp; Days</h1>\n</section>");

  c.entries = {runs("Incomprehensibilities")};
  install_rendered_citations(c);
  // The page title comes from the installed citations, not from the document's own title,
  // References. As a Kindle page, its entries also get soft hyphens.
  const std::string p = page(document("r", "References", "references"), ExportTarget::Kindle);
  EXPECT_NE(p.find("<title>Works &amp; Days</title>"), std::string::npos);
  EXPECT_NE(p.find("&#173;"), std::string::npos);
  // The installed list isn't a member of the fixture, so it has to be cleared by hand before other
  // tests run.
  install_rendered_citations(std::nullopt);
}

TEST_F(SectionPages, ContentsDocumentPage) {
  CompileDocument c = document("c", "One", "chapter");
  c.starts_chapter = true;
  // The chapter goes in before page() appends the contents document, so it comes first and its
  // link is section-0001.xhtml.
  docs = {c};
  // This text replaces the document's own title, Contents, in the page title.
  style.special_pages.toc.title_text = "Inside";
  const std::string p = page(document("toc", "Contents", "toc"));
  EXPECT_NE(p.find("<title>Inside</title>"), std::string::npos);
  EXPECT_NE(p.find("<a href=\"section-0001.xhtml\">"), std::string::npos) << p;
}

TEST_F(SectionPages, SmallHelpers) {
  // The kind is found as a word within the title. A title without a known word falls back to the
  // general frontmatter or backmatter.
  EXPECT_EQ(front_matter_epub_type("My Acknowledgments"), "acknowledgments");
  EXPECT_EQ(front_matter_epub_type("Start"), "frontmatter");
  EXPECT_EQ(back_matter_epub_type("An Afterword"), "afterword");
  EXPECT_EQ(epub_type_role("afterword"), "doc-chapter");
  EXPECT_EQ(back_matter_epub_type("Nothing"), "backmatter");
  CompileDocument d = document("x", "T", "part");
  d.title_image_path = "/a/stored.png";
  // The faded name is used only when the flag is set and the opacity is below 100. Unlike
  // faded_image_file_name, which adds its suffix even at 100, this helper keeps the plain name
  // there.
  EXPECT_EQ(section_image_file_name(d, 50, true), "stored-fade50.png");
  EXPECT_EQ(section_image_file_name(d, 50, false), "stored.png");
  EXPECT_EQ(section_image_file_name(d, 100, true), "stored.png");
  // A gif keeps its own name even where a png would get the faded one.
  d.title_image_path = "/a/anim.gif";
  EXPECT_EQ(section_image_file_name(d, 50, true), "anim.gif");
  EXPECT_EQ(image_ref_name("0123abcd-ef.png"), "0123abcd-ef.png");
  // The copy must equal its source in whatever fields the equality operator compares.
  const CompileDocument copy = copy_compile_document(d);
  EXPECT_EQ(copy, d);
}

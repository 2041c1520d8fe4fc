// The readers around EPUB chapters: hrefs and names, entry text, the package
// document, the NCX and navigation document, item kinds, chapter splitting
// and merging, and page titles.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ingest/docx_import.hpp"
#include "ingest/epub_body.hpp"
#include "ingest/epub_chapters.hpp"
#include "ingest/epub_import.hpp"
#include "ingest/epub_package.hpp"
#include "ingest/html_title.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
using tiptap::TiptapNode;

std::map<std::string, std::string> sorted(const EpubTocMap& m) { return {m.begin(), m.end()}; }

TEST(EpubText, HrefsAndNames) {
  const std::vector<std::pair<std::string, std::string>> hrefs = {
      {"a%20b", "a b"}, {"%C3%A9t%C3%A9", "été"}, {"été", "été"}, {"%zz", "%zz"}, {"50%", "50%"},
      {"x%4", "x%4"},   {"%2F", "/"},             {"a+b", "a+b"}, {"%FF", "\uFFFD"}};
  for (const auto& [in, out] : hrefs) EXPECT_EQ(percent_decode_href(in), out) << in;
  EXPECT_EQ(xml_local_name_lower("epub:Type"), "type");
  EXPECT_EQ(xml_local_name_lower("XLINK:HREF"), "href");
  EXPECT_EQ(xml_local_name_lower("a:b:C"), "c");
  EXPECT_EQ(xml_local_name_lower("nav"), "nav");
  EXPECT_EQ(xml_local_name_lower("\u0130MG"), "i\u0307mg");
}

TEST(EpubText, EntryTextIsRepairedOrReadAsUtf16) {
  // Ill-formed UTF-8: the bad byte becomes U+FFFD, the rest stays.
  EXPECT_EQ(epub_xml_text("<p>caf\xe9 ok</p>"), "<p>caf\uFFFD ok</p>");
  EXPECT_FALSE(epub_xml_text_strict("<p>caf\xe9</p>").ok());
  EXPECT_EQ(epub_xml_text_strict("<p>caf\xe9</p>").error(), "stream did not contain valid UTF-8");
  // The declaration goes, so that its encoding does not contradict the text.
  EXPECT_EQ(epub_xml_text("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"), "<a/>");
  EXPECT_EQ(epub_xml_text("<?xml-stylesheet href=\"s\"?><a/>"), "<?xml-stylesheet href=\"s\"?><a/>");
  // UTF-16 with a byte-order mark, and without one when the declaration is
  // written in 16-bit units.
  auto utf16 = [](const std::u16string& s, bool le, bool bom) {
    std::string out = bom ? (le ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) : std::string();
    for (char16_t c : s) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  const std::u16string doc = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>\u00e9\u0416</t>";
  for (bool le : {true, false})
    for (bool bom : {true, false}) EXPECT_EQ(epub_xml_text(utf16(doc, le, bom)), "<t>é\u0416</t>") << le << bom;
  EXPECT_EQ(epub_xml_text(utf16(u"<t>\xD800</t>", true, true)), "<t>\uFFFD</t>");
}

const char* kNcx = R"(<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
<docTitle><text>The Book</text></docTitle>
<navMap>
 <navPoint id="p1"><navLabel><text>Part One</text></navLabel><content src="part1.xhtml"/>
  <navPoint id="c1"><navLabel><text>Chapter 1</text></navLabel><content src="text/ch%201.xhtml#start"/></navPoint>
 </navPoint>
 <navPoint id="c2"><navLabel><text>Tom &amp; Jerry&nbsp;&mdash; Two</text></navLabel><content src="c2.xhtml"/></navPoint>
 <navPoint id="c3"><navLabel><text>Three</text></navLabel><content src="c3.xhtml"/></navPoint>
</navMap>
<pageList><pageTarget><navLabel><text>1</text></navLabel><content src="p.xhtml"/></pageTarget></pageList>
</ncx>)";

TEST(EpubNavigation, NcxRecordsOnlyInnermostEntries) {
  EXPECT_EQ(sorted(read_epub_ncx_entries(kNcx, "OEBPS")),
            (std::map<std::string, std::string>{{"OEBPS/text/ch 1.xhtml", "Chapter 1"},
                                                {"OEBPS/c2.xhtml", "Tom & Jerry\u00a0\u2014 Two"},
                                                {"OEBPS/c3.xhtml", "Three"}}));
  EXPECT_EQ(read_epub_ncx_entries(kNcx, "").count("text/ch 1.xhtml"), 1u);
  // A mismatched end tag after the third entry: the three stay.
  std::string broken = kNcx;
  broken.replace(broken.find("</navMap>"), 9, "</navPoint></navMap>");
  EXPECT_EQ(read_epub_ncx_entries(broken, "").size(), 3u);
  EXPECT_TRUE(read_epub_ncx_entries("", "").empty());
}

TEST(EpubNavigation, NavDocumentReadsOnlyTheTableOfContents) {
  const std::string nav = R"(<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>
<nav epub:type="landmarks"><ol><li><a href="cover.xhtml">Cover</a></li></ol></nav>
<nav role="doc-toc"><ol><li><a href="x.xhtml">X</a></li></ol></nav>
<nav epub:type="toc" id="toc"><h1>Contents</h1><ol>
 <li><a href="c1.xhtml">Chapter 1</a><ol><li><a href="c1.xhtml#s1">A Section</a></li></ol></li>
 <li><a href="c2.xhtml"><span>1</span> <span>Dawn</span></a></li>
 <li><a href="c3.xhtml"/></li>
 <li><a href="c4.xhtml">Caf&eacute;</a></li>
</ol></nav>
<nav epub:type="page-list"><ol><li><a href="p.xhtml">1</a></li></ol></nav>
</body></html>)";
  EXPECT_EQ(sorted(read_epub_nav_entries(nav, "")),
            (std::map<std::string, std::string>{
                {"c1.xhtml", "A Section"}, {"c2.xhtml", "1Dawn"}, {"c4.xhtml", "Café"}}));
}

TEST(EpubPackageReader, OnePassGathersSpineTitleManifestAndGuide) {
  const std::string opf = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>  </dc:title><dc:title>The Book</dc:title><dc:title>Other</dc:title></metadata>
<manifest>
 <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
 <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
 <item id="c1" href="Text/Chapter%201.xhtml" media-type="application/xhtml+xml"/>
 <item id="amp" href="a&amp;b.xhtml" media-type="application/xhtml+xml"/>
 <opf:item id="prefixed" href="p.xhtml"/>
</manifest>
<itemref idref="outside"/>
<spine toc="ncx"><itemref idref="c1" linear="no"/><itemref idref=""/><itemref idref="c1"/><itemref/></spine>
<guide><reference type="cover" href="cover.xhtml#top"/><reference type="toc" href="Text/T%C3%B3c.xhtml"/></guide>
</package>)";
  const EpubPackage p = read_epub_package(opf);
  EXPECT_EQ(p.title, "The Book");
  EXPECT_EQ(p.spine, (std::vector<std::string>{"c1", "", "c1"}));
  EXPECT_EQ(p.ncx_id, "ncx");
  EXPECT_EQ(p.nav_id, "nav");
  EXPECT_EQ(p.manifest.at("c1"), "Text/Chapter 1.xhtml");
  EXPECT_EQ(p.manifest.at("amp"), "a&b.xhtml");
  EXPECT_EQ(p.manifest.count("prefixed"), 0u);
  EXPECT_EQ(p.guide.at("cover.xhtml"), "cover");
  EXPECT_EQ(p.guide.at("Text/Tóc.xhtml"), "toc");

  // The spine's toc stands in for an NCX item only when the manifest has it.
  EXPECT_EQ(read_epub_package(R"(<package><manifest><item id="n" href="n.xml"/></manifest><spine toc="n"/></package>)").ncx_id,
            "n");
  EXPECT_FALSE(read_epub_package(R"(<package><manifest/><spine toc="n"/></package>)").ncx_id);
  // An item without id named *.ncx: the id is empty, the manifest has no entry.
  const EpubPackage anonymous = read_epub_package(R"(<package><manifest><item href="toc.ncx"/></manifest></package>)");
  EXPECT_EQ(anonymous.ncx_id, "");
  EXPECT_TRUE(anonymous.manifest.empty());
  // A mismatched end tag in the manifest: the items before it, no spine.
  const EpubPackage broken = read_epub_package(
      R"(<package><manifest><item id="a" href="a.xhtml"/></spine><item id="b" href="b.xhtml"/></manifest><spine><itemref idref="a"/></spine></package>)");
  EXPECT_EQ(broken.manifest.size(), 1u);
  EXPECT_TRUE(broken.spine.empty());
}

TEST(EpubChapters, KindsFromGuideAndItemTypes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> guide = {
      {"Copyright-Page ", "copyright"}, {"cover", std::nullopt}, {"text", std::nullopt},
      {"TITLE PAGE", "title_page"},     {"acknowledgements", "acknowledgments"}};
  for (const auto& [in, out] : guide) EXPECT_EQ(epub_guide_kind(in), out) << in;
  const std::vector<std::pair<std::string, std::optional<std::string>>> types = {
      {"frontmatter z3998:dedication", "dedication"}, {"EPUB:Acknowledgements", "acknowledgments"},
      {"copyright", std::nullopt},                    {"bodymatter chapter", std::nullopt},
      {"halftitlepage", "title_page"},                {"epub:epub:toc", "toc"}};
  for (const auto& [in, out] : types) EXPECT_EQ(epub_item_type_kind(in), out) << in;

  EXPECT_EQ(read_epub_item_type("<html><body epub:type=\"frontmatter\"><p/></body></html>"), "frontmatter");
  EXPECT_EQ(read_epub_item_type("<html><body><h1>x</h1><section epub:type=\"toc\"/></body></html>"), "toc");
  EXPECT_EQ(read_epub_item_type("<html><body><div><section epub:type=\"toc\"/></div></body></html>"), std::nullopt);
  EXPECT_EQ(read_epub_item_type("<html><body type=\"\"><section type=\"preface\"/></body></html>"), "preface");
  EXPECT_EQ(read_epub_item_type("<html><section epub:type=\"toc\"/></html>"), std::nullopt);
  // A body's type that names the part of the book, not the page, reads on
  // to the first section's (pandoc's title page); one that names the page
  // decides.
  const std::string pandoc_title_page =
      "<html><body epub:type=\"frontmatter\"><section epub:type=\"titlepage\" class=\"titlepage\">"
      "<h1 class=\"title\">The Harbour Book</h1></section></body></html>";
  EXPECT_EQ(read_epub_item_type(pandoc_title_page), "frontmatter titlepage");
  EXPECT_EQ(epub_item_type_kind(*read_epub_item_type(pandoc_title_page)), "title_page");
  EXPECT_EQ(read_epub_item_type("<html><body epub:type=\"dedication\"><section epub:type=\"toc\"/></body></html>"),
            "dedication");
  EXPECT_EQ(read_epub_item_type("<html><body epub:type=\"bodymatter\"><div><p/></div></body></html>"), "bodymatter");
}

TiptapNode epub_readers_para(const std::string& t) { return TiptapNode::paragraph({TiptapNode::text_from_str(t)}); }
TiptapNode head(int level, const std::string& t) {
  return TiptapNode::heading(static_cast<uint8_t>(level), {TiptapNode::text_from_str(t)});
}

// "doc_type:name[node types]" per chapter.
std::string show(const std::vector<ImportedChapter>& chapters) {
  std::string out;
  for (const auto& c : chapters) {
    out += (out.empty() ? "" : " ") + c.doc_type + ":" + c.name + "[";
    for (size_t i = 0; i < c.nodes.size(); ++i) out += (i ? "," : "") + c.nodes[i].type;
    out += "]";
  }
  return out;
}

TEST(EpubChapters, ItemsBecomePagesOrChapters) {
  const EpubSpineItem item{"OEBPS/c.xhtml", "Item Title", "<html><body/></html>"};
  const std::unordered_map<std::string, std::string> no_guide;
  struct Case {
    const char* what;
    std::vector<TiptapNode> nodes;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"split at two level-1 headings", {epub_readers_para("x"), head(1, "One"), epub_readers_para("a"), head(1, "Two"), epub_readers_para("b")},
       "chapter:Item Title[paragraph] chapter:One[paragraph] chapter:Two[paragraph]"},
      {"one level-1 heading names the chapter", {head(1, "Part Two"), head(2, "a"), head(2, "b"), head(2, "c")},
       "chapter:Part Two[heading,heading,heading]"},
      {"split at level 2 without level 1", {head(2, "A"), epub_readers_para("a"), head(2, "B"), epub_readers_para("b")},
       "chapter:A[paragraph] chapter:B[paragraph]"},
      {"headings in a row", {head(1, "A"), head(1, "B"), epub_readers_para("b")}, "chapter:A[] chapter:B[paragraph]"},
      {"no heading", {epub_readers_para("x")}, "chapter:Item Title[paragraph]"},
      {"empty item", {}, ""},
      {"kind from the first heading", {head(1, "Acknowledgements"), epub_readers_para("x")},
       "acknowledgments:Acknowledgements[paragraph]"},
      {"reading-group questions",
       {head(2, "Why?"), head(2, "How?"), head(2, "Who?"), epub_readers_para("x")},
       "book_club:Why?[heading,heading,paragraph]"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(epub_item_to_chapters(item, c.nodes, no_guide)), c.out) << c.what;

  EXPECT_EQ(show(epub_item_to_chapters(item, {}, {{"OEBPS/c.xhtml", "toc"}})), "toc:Item Title[]");
  EXPECT_EQ(show(epub_item_to_chapters(item, {head(1, "Chapter"), epub_readers_para("x")}, {{"OEBPS/c.xhtml", "Copyright-Page "}})),
            "copyright:Chapter[paragraph]");
  const EpubSpineItem typed{"c.xhtml", "Thanks", "<html><body epub:type=\"EPUB:Acknowledgements\"><p>x</p></body></html>"};
  EXPECT_EQ(show(epub_item_to_chapters(typed, {epub_readers_para("Thanks"), epub_readers_para("x")}, no_guide)), "acknowledgments:Thanks[paragraph]");
}

TEST(EpubChapters, TitleOnlyPagesJoinTheChapterAfterThem) {
  auto ch = [](std::string name, std::vector<TiptapNode> nodes, std::string type = "chapter") {
    return ImportedChapter{std::move(name), "", std::move(type), std::move(nodes), false};
  };
  std::vector<TiptapNode> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(epub_readers_para("p"));
  auto merged = merge_title_only_chapters({ch("Chapter 1", {epub_readers_para("CHAPTER ONE")}), ch("Ch01 text", forty)});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].name, "Ch01 text");
  EXPECT_EQ(merged[0].nodes.size(), 41u);
  EXPECT_EQ(*merged[0].nodes[0].content[0].text, "CHAPTER ONE");

  EXPECT_EQ(show(merge_title_only_chapters({ch("A", {TiptapNode("image")}), ch("B", {TiptapNode::horizontal_rule()}),
                                            ch("C", {epub_readers_para("c")}, "copyright")})),
            "chapter:A[image,horizontalRule] copyright:C[paragraph]");
  EXPECT_EQ(show(merge_title_only_chapters({ch("A", {epub_readers_para("a")})})), "chapter:A[paragraph]");

  // Chapters named by their own heading: with text they stay apart, however
  // short; an empty one or one of a picture still opens the next.
  const EpubSpineItem one{"c1.xhtml", "c1", ""}, two{"c2.xhtml", "c2", ""}, three{"c3.xhtml", "c3", ""};
  std::vector<ImportedChapter> book;
  for (auto& c : epub_item_to_chapters(one, {head(1, "Harbour"), epub_readers_para("a"), epub_readers_para("b")}, {})) book.push_back(c);
  for (auto& c : epub_item_to_chapters(two, {head(1, "Tower"), TiptapNode("image")}, {})) book.push_back(c);
  for (auto& c : epub_item_to_chapters(three, {head(1, "Sea"), epub_readers_para("c")}, {})) book.push_back(c);
  EXPECT_EQ(show(merge_title_only_chapters(book)),
            "chapter:Harbour[paragraph,paragraph] chapter:Sea[heading,image,paragraph]");
}

std::string xhtml_page(const std::string& title, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
         "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>" + title + "</title></head>\n<body>\n" + inner +
         "\n</body></html>";
}

std::vector<ImportedChapter> item_chapters(const std::string& path, const std::string& title, const std::string& inner,
                                           const std::unordered_map<std::string, std::string>& guide = {}) {
  const EpubSpineItem item{path, title, xhtml_page(title, inner)};
  return epub_item_to_chapters(item, epub_body_to_nodes(item.xhtml, "OEBPS", {}), guide);
}

// A title with nothing under it before the next heading (DocBook writes an
// appendix so, its first section right below) stays in the book: the
// chapter after it opens with it, marks and all.
TEST(EpubChapters, ATitleWithNothingUnderItOpensTheChapterAfterIt) {
  const std::string appendix =
      "<div class=\"appendix\"><div class=\"titlepage\"><div><div><h1 class=\"title\"><a id=\"manpage\"></a>"
      "Appendix\u00a0A.\u00a0<strong class=\"command\">debmake</strong>(1) manpage</h1></div></div></div>"
      "<div class=\"section\"><div class=\"titlepage\"><div><div><h1 class=\"title\"><a id=\"_name\"></a>A.1.\u00a0NAME"
      "</h1></div></div></div><p>debmake - program to make the Debian source package</p></div>"
      "<div class=\"section\"><div class=\"titlepage\"><div><div><h1 class=\"title\"><a id=\"_synopsis\"></a>"
      "A.2.\u00a0SYNOPSIS</h1></div></div></div><p>debmake [-h] [-c | -k] [-n | -a package-version.orig.tar.gz]</p>"
      "</div></div>";
  const auto book = merge_title_only_chapters(item_chapters("OEBPS/apa.xhtml", "Appendix A", appendix));
  ASSERT_EQ(show(book), "chapter:A.1.\u00a0NAME[heading,paragraph] chapter:A.2.\u00a0SYNOPSIS[paragraph]");
  const TiptapNode& kept = book[0].nodes[0];
  EXPECT_EQ(node_raw_text(kept), "Appendix\u00a0A.\u00a0debmake(1) manpage");
  ASSERT_EQ(kept.content.size(), 3u);
  EXPECT_EQ(kept.content[1].marks.at(0).type, "bold");

  // The same when the appendix's title page is a file of its own.
  std::vector<ImportedChapter> files = item_chapters(
      "OEBPS/apa.xhtml", "Appendix A",
      "<div class=\"appendix\"><h1 class=\"title\">Appendix\u00a0A.\u00a0<strong>debmake</strong>(1) manpage</h1></div>");
  for (auto& c : item_chapters("OEBPS/apas01.xhtml", "A.1", "<div class=\"section\"><h1>A.1.\u00a0NAME</h1><p>debmake</p></div>"))
    files.push_back(std::move(c));
  EXPECT_EQ(show(merge_title_only_chapters(std::move(files))), "chapter:A.1.\u00a0NAME[heading,paragraph]");

  // A run of titles each gives its heading; at the end of the book the run
  // is one chapter named after the first, the others its headings.
  const auto run = merge_title_only_chapters(
      item_chapters("OEBPS/p.xhtml", "p", "<h1>Part One</h1><h1>Book I</h1><h1>Chapter 1</h1><p>Rain.</p>"));
  EXPECT_EQ(show(run), "chapter:Chapter 1[heading,heading,paragraph]");
  EXPECT_EQ(node_raw_text(run[0].nodes[0]) + "|" + node_raw_text(run[0].nodes[1]), "Part One|Book I");
  const auto tail = merge_title_only_chapters(item_chapters("OEBPS/e.xhtml", "e", "<h1>Notes</h1><h1>Index</h1>"));
  EXPECT_EQ(show(tail), "chapter:Notes[heading]");
}

// The e-book's own title page, as pandoc and Sphinx write it, is the book's
// title page, not a heading of its first chapter; a page named as the book
// that holds a chapter's text, or is the whole book, stays a chapter, and a
// title alone of another name still opens the chapter after it.
TEST(EpubChapters, TheBooksOwnTitlePageIsTheTitlePage) {
  auto pages = [](const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ImportedChapter> book;
    for (const auto& [title, inner] : files)
      for (auto& c : item_chapters("OEBPS/" + title + ".xhtml", title, inner)) book.push_back(std::move(c));
    take_book_title_page(book, "The Harbour Book");
    return show(merge_title_only_chapters(std::move(book)));
  };
  const std::string harbour = "<section><h1>The Harbour</h1><p>It was a long night.</p><p>The boats came in late.</p></section>";
  const std::string tower = "<section><h1>The Tower</h1><p>The tower stood.</p><p>It was old.</p></section>";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"pandoc's EPUB 2 title page",
       {{"title_page", "<h1 class=\"title\">The Harbour Book</h1><p class=\"author\">Ann Writer</p>"},
        {"ch001", harbour}, {"ch002", tower}},
       "title_page:The Harbour Book[paragraph] chapter:The Harbour[paragraph,paragraph] "
       "chapter:The Tower[paragraph,paragraph]"},
      {"a title page of the title alone", {{"title_page", "<h1 class=\"title\">The Harbour Book</h1>"}, {"ch001", harbour}},
       "title_page:The Harbour Book[] chapter:The Harbour[paragraph,paragraph]"},
      {"pandoc's section of a heading without text after its title page",
       {{"title_page", "<h1 class=\"title\">The Harbour Book</h1>"},
        {"ch001", "<section class=\"level1\"><h1 data-number=\"1\">The Harbour Book</h1></section>"},
        {"ch002", harbour}},
       "title_page:The Harbour Book[] chapter:The Harbour[paragraph,paragraph]"},
      {"pandoc's opening text under the book's title",
       {{"title_page", "<h1 class=\"title\">The Harbour Book</h1>"},
        {"ch001", "<section><h1>The Harbour Book</h1><p>Opening words.</p></section>"}, {"ch002", harbour}},
       "title_page:The Harbour Book[] chapter:The Harbour Book[paragraph] chapter:The Harbour[paragraph,paragraph]"},
      {"a book of one short page named as the book",
       {{"ch001", "<h1>The Harbour Book</h1><p>Gulls over the water.</p>"}},
       "chapter:The Harbour Book[paragraph]"},
      {"the title once the first chapter's text has begun",
       {{"ch001", harbour}, {"ch002", "<h1>The Harbour Book</h1>"}, {"ch003", tower}},
       "chapter:The Harbour[paragraph,paragraph] chapter:The Tower[heading,paragraph,paragraph]"},
      {"a part's title of another name", {{"p1", "<h1>Part One</h1>"}, {"ch001", harbour}},
       "chapter:The Harbour[heading,paragraph,paragraph]"},
  };
  for (const auto& c : cases) EXPECT_EQ(pages(c.files), c.out) << c.what;
}

// A file of several chapters whose sections ask questions and answer them in
// prose (a DocBook FAQ through pandoc) is cut at its chapters, each a
// chapter; reading-group questions on a page of their own are still one.
TEST(EpubChapters, AChapterOfQuestionsIsStillCutAtItsChapters) {
  std::string faq;
  for (int chapter = 1; chapter <= 2; ++chapter) {
    const std::string n = std::to_string(chapter);
    faq += "<div class=\"section\"><h1 class=\"title\">" + n + ". Part " + n + " of the FAQ</h1>";
    for (int q = 1; q <= 3; ++q) {
      const std::string id = n + "." + std::to_string(q);
      faq += "<h2 class=\"title\">" + id + ". What is question " + id + " about?</h2><p>It is about the packages the "
             "system ships and how they are built from their sources.</p><p>Each answer is a paragraph or two of "
             "prose, written for the readers of the manual.</p>";
    }
    faq += "</div>";
  }
  EXPECT_EQ(show(item_chapters("OEBPS/ch02.xhtml", "Questions", faq)),
            "chapter:1. Part 1 of the FAQ[heading,paragraph,paragraph,heading,paragraph,paragraph,heading,paragraph,"
            "paragraph] chapter:2. Part 2 of the FAQ[heading,paragraph,paragraph,heading,paragraph,paragraph,heading,"
            "paragraph,paragraph]");

  // Each section is typed on its own: a page of questions after the last
  // chapter, and thanks, are the pages they are.
  const std::string guide =
      "<h1>The Last Chapter</h1><p>They sailed at dawn.</p><h1>Reading Group Guide</h1><h2>Why did Ada stay?</h2>"
      "<h2>Was Bo right to leave?</h2><h2>What does the harbour stand for?</h2><h1>Acknowledgments</h1><p>To Ann.</p>";
  EXPECT_EQ(show(item_chapters("OEBPS/end.xhtml", "End", guide)),
            "chapter:The Last Chapter[paragraph] book_club:Reading Group Guide[heading,heading,heading] "
            "acknowledgments:Acknowledgments[paragraph]");
  // Questions alone on a page of their own stay one page.
  EXPECT_EQ(show(item_chapters("OEBPS/q.xhtml", "Questions",
                               "<h2>Why did Ada stay?</h2><h2>Was Bo right to leave?</h2><h2>What is the harbour?</h2>")),
            "book_club:Why did Ada stay?[heading,heading]");
}

// The kind a page's words suggest is given only as its rule words it, and a
// page the export writes from the book (its contents) only when it holds what
// that page shows: else it is a chapter, every block kept, cut at its
// headings as any chapter is.
TEST(EpubChapters, AKindFromTheTextNeverCostsTheText) {
  // Sphinx: a chapter headed "Table of contents" that holds prose, code,
  // quotes, a note and a list, then a section.
  const std::string sphinx =
      "<section id=\"table-of-contents\"><h1>Table of contents<a class=\"headerlink\" href=\"#table-of-contents\" "
      "title=\"Link to this heading\">\u00b6</a></h1><p>The kernel's table of contents is built by "
      "<code class=\"docutils literal notranslate\"><span class=\"pre\">toctree</span></code> directives.</p>"
      "<div class=\"highlight-rst notranslate\"><div class=\"highlight\"><pre><span></span>.. toctree::\n   :maxdepth: 2\n"
      "</pre></div></div><blockquote><div><p>Keep the depth small.</p></div></blockquote>"
      "<div class=\"admonition note\"><p class=\"admonition-title\">Note</p><p>Files not listed are warned about.</p></div>"
      "<ul class=\"simple\"><li><p>one entry per line</p></li><li><p>paths without the suffix</p></li></ul>"
      "<section id=\"numbering\"><h2>Numbering<a class=\"headerlink\" href=\"#numbering\">\u00b6</a></h2>"
      "<p>Sections may be numbered.</p></section></section>";
  const auto toc_chapter = item_chapters("OEBPS/toc-howto.xhtml", "Table of contents \u2014 docs", sphinx);
  ASSERT_EQ(toc_chapter.size(), 1u) << show(toc_chapter);
  EXPECT_EQ(toc_chapter[0].doc_type, "chapter");
  EXPECT_EQ(toc_chapter[0].name, "Table of contents");
  std::string types;
  for (const auto& n : toc_chapter[0].nodes) types += n.type + ",";
  EXPECT_NE(types.find("codeBlock"), std::string::npos) << types;
  EXPECT_NE(types.find("blockquote"), std::string::npos) << types;
  EXPECT_NE(types.find("bulletList"), std::string::npos) << types;
  EXPECT_NE(types.find("heading"), std::string::npos) << types;

  // A contents page as e-books write it is one.
  const std::string nav =
      "<nav epub:type=\"toc\" id=\"toc\"><h1>Contents</h1><ol><li><a href=\"ch01.xhtml\">The Harbour</a></li>"
      "<li><a href=\"ch02.xhtml#start\">The Tower</a><ol><li><a href=\"ch02.xhtml#s2\">Night</a></li></ol></li></ol></nav>";
  EXPECT_EQ(show(item_chapters("OEBPS/nav.xhtml", "Contents", nav)), "toc:Contents[orderedList]");
  // Lines that link nowhere, or out of the book, are a chapter's list.
  const std::string unlinked = "<h1>Contents</h1><ul><li>Flour</li><li><a href=\"https://example.org\">Salt</a></li></ul>";
  EXPECT_EQ(show(item_chapters("OEBPS/c.xhtml", "c", unlinked)), "chapter:Contents[bulletList]");
  // A guide's word does not cost the page's prose either.
  std::string prose = "<h1>Title Page</h1>";
  for (int i = 0; i < 6; ++i) prose += "<p>It was a bright cold day in April, and the clocks were striking thirteen.</p>";
  EXPECT_EQ(show(item_chapters("OEBPS/t.xhtml", "t", prose, {{"OEBPS/t.xhtml", "title-page"}})),
            "chapter:Title Page[paragraph,paragraph,paragraph,paragraph,paragraph,paragraph]");
  EXPECT_EQ(show(item_chapters("OEBPS/t.xhtml", "t", "<h1>The Whale</h1><p>Herman Melville</p>",
                               {{"OEBPS/t.xhtml", "title-page"}})),
            "title_page:The Whale[paragraph]");

  // docutils: a page with a "Questions" heading and paragraphs that ask,
  // then sections of its own, is a chapter cut at its sections.
  std::string questions = "<section id=\"faq\"><h1>Questions</h1>";
  for (int i = 0; i < 6; ++i) questions += "<p>Why does the build stop at step " + std::to_string(i) + "?</p>";
  questions += "</section>";
  for (int i = 1; i <= 3; ++i)
    questions += "<section><h1>Answer " + std::to_string(i) + "</h1><p>Because it must.</p><p>Is that all?</p></section>";
  EXPECT_EQ(show(item_chapters("OEBPS/build.xhtml", "Building the system", questions)),
            "chapter:Questions[paragraph,paragraph,paragraph,paragraph,paragraph,paragraph] "
            "chapter:Answer 1[paragraph,paragraph] chapter:Answer 2[paragraph,paragraph] "
            "chapter:Answer 3[paragraph,paragraph]");
}

// The reading-group rule as it stands: three headings that ask, or two
// headings or paragraphs opening "Q:", "Q." or "Question:"; only top-level
// headings and paragraphs count.
TEST(EpubChapters, DiscussionQuestionsAreHeadingsThatAskOrPrefixedLines) {
  auto list_of = [](std::vector<std::string> items) {
    TiptapNode list("orderedList");
    for (auto& t : items) {
      TiptapNode item("listItem");
      item.content.push_back(epub_readers_para(t));
      list.content.push_back(std::move(item));
    }
    return list;
  };
  struct Case {
    const char* what;
    std::vector<TiptapNode> nodes;
    bool questions;
  };
  const std::vector<Case> cases = {
      {"three headings ending in a question mark", {head(2, "Why?"), head(2, "How?"), head(2, "Who? ")}, true},
      {"two prefixed paragraphs", {epub_readers_para("Q: Why?"), epub_readers_para("q. How?")}, true},
      {"two asking headings and one prefixed paragraph",
       {head(2, "Why?"), head(2, "How?"), epub_readers_para("Question: who?")}, false},
      {"the same questions as a numbered list", {list_of({"Q: Why?", "Q: How?", "Q: Who?"})}, false},
      {"a heading naming questions over paragraphs that ask",
       {head(1, "Questions"), epub_readers_para("Why?"), epub_readers_para("How?"), epub_readers_para("When?"),
        epub_readers_para("Where?")},
       false},
      {"subheadings that ask are not headings", {TiptapNode("subheading"), TiptapNode("subheading")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_discussion_questions(c.nodes), c.questions) << c.what;
}

TEST(EpubChapters, TitlesFromPagesAndFileNames) {
  EXPECT_EQ(extract_html_title("<html><head><TITLE>  Moby &amp; Dick </TITLE></head>"), "Moby &amp; Dick");
  EXPECT_EQ(extract_html_title("<title></title>"), std::nullopt);
  EXPECT_EQ(extract_html_title("<title>never closed"), std::nullopt);
  EXPECT_EQ(extract_html_title("<Title lang=\"en\">x</tItLe>"), "x");
  const std::vector<std::pair<std::string, std::string>> names = {
      {"chapter-01.xhtml", "Chapter 01"}, {"OEBPS/Text/the_last-word.xhtml", "The last word"},
      {"book.ch2.xhtml", "Ch2"},          {"\u00e9lan.xhtml", "\u00e9lan"},
      {"README", "README"}};
  for (const auto& [in, out] : names) EXPECT_EQ(file_name_title(in), out) << in;
}

}  // namespace

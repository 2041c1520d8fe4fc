// The contents tree and its entry writers: navigation items, NCX points,
// the contents section of a contents document and the generated page.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "build_fixture.hpp"
#include "epub_builder/contents.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using compile::CompileDocument;

namespace {

// The text is pasted into the JSON unescaped, so it must hold no quotes or backslashes. No id is
// given, which leaves the heading ids to the code under test.
std::string heading(const char* text, int level) {
  return std::string(R"({"type":"heading","attrs":{"level":)") + std::to_string(level) +
         R"(},"content":[{"type":"text","text":")" + text + R"("}]})";
}

// Gives JSON text rather than a parsed document, because a CompileDocument keeps its content as a
// string. An empty list yields a valid document with no nodes.
std::string doc_json(const std::vector<std::string>& nodes) {
  std::string out = R"({"type":"doc","content":[)";
  for (size_t i = 0; i < nodes.size(); ++i) out += (i ? "," : "") + nodes[i];
  return out + "]}";
}

// Without a parent id the document stands at the top level. Fields not set here keep their
// defaults, so tests that need front matter flags or chapter numbers set them afterwards.
CompileDocument document(std::string id, std::string title, std::string kind, std::string content = {},
                         std::optional<std::string> parent = std::nullopt) {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.doc_type = std::move(kind);
  d.content = std::move(content);
  d.parent_id = std::move(parent);
  return d;
}

// "title{child,child}" of a tree, headings by their text.
std::string shape(const std::vector<ContentsNode>& nodes) {
  std::string out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ", ";
    // The heading is looked at first; a node without one must have a document, since that pointer
    // is followed unchecked.
    out += nodes[i].heading ? nodes[i].heading->text : nodes[i].document->title;
    if (!nodes[i].children.empty()) out += " {" + shape(nodes[i].children) + "}";
  }
  return out;
}

// Pairs each document with its position, from which its section number follows. The pairs point
// into the vector, so it must outlive them and must not be resized; passing a temporary would
// leave dangling pointers.
std::vector<ListedDocument> all(const std::vector<CompileDocument>& docs) {
  std::vector<ListedDocument> out;
  for (size_t i = 0; i < docs.size(); ++i) out.emplace_back(i, &docs[i]);
  return out;
}

// Returns empty text for well-formed input: --noout suppresses the normal output, and 2>&1 brings
// the error messages into the result. If xmllint cannot be run, the shell's own message makes the
// comparison fail instead of passing unnoticed.
std::string xmllint_errors(const std::string& page) {
  test_support::TempDir dir;
  const auto path = dir.path / "page.xhtml";
  // The stream is a temporary, so the page is flushed and closed at the end of this statement,
  // before xmllint opens it.
  std::ofstream(path) << page;
  return test_support::shell_output("xmllint --noout '" + path.string() + "' 2>&1");
}

// Besides the shared reset, this clears the two anchor sets, which the reset leaves alone. They
// override section numbers and outlast a test, so leftover entries could redirect links in later
// ones.
class Contents : public ::testing::Test {
 protected:
  void SetUp() override {
    epub_test::reset_build();
    typst_markup::epub_tls_set_anchor_set_a({});
    typst_markup::epub_tls_set_anchor_set_b({});
  }
  theme_config::ProjectStyleConfig style;
};

}  // namespace

TEST_F(Contents, TreeNestsHeadingsAndChildDocuments) {
  // The child documents name their parent by id. The one whose parent is not in the list appears
  // in none of the expected trees, neither below a chapter nor at the top level.
  const std::vector<CompileDocument> docs = {
      document("c1", "Chapter", "chapter",
               doc_json({heading("Morning", 2), heading("Breakfast", 3), heading("Walk", 3), heading("Evening", 2)})),
      document("s1", "scene 1", "scene", "", "c1"),
      document("s2", "scene 2", "scene", "", "c1"),
      document("orphan", "orphan", "scene", "", "missing"),
      document("c2", "Late", "chapter", doc_json({heading("Alone", 3), heading("Child", 3), heading("Top", 2)})),
  };
  // A chapter's headings come before its child documents. In "Late", the first level 3 heading has
  // no level 2 above it and so takes the upper place itself; the next level 3 heading goes beneath
  // it, and "Top" then returns to the upper place.
  EXPECT_EQ(shape(build_contents_tree(all(docs), contents_depth_of(theme_config::TocHeadingDepth::Level3))),
            "Chapter {Morning {Breakfast, Walk}, Evening, scene 1, scene 2}, Late {Alone {Child}, Top}");
  // Leaving out level 3 removes "Alone" and "Child" entirely; they are not moved up.
  EXPECT_EQ(shape(build_contents_tree(all(docs), contents_depth_of(theme_config::TocHeadingDepth::Level2))),
            "Chapter {Morning, Evening, scene 1, scene 2}, Late {Top}");
  // With no heading depth the scenes remain, since the limit applies to headings and not to child
  // documents.
  EXPECT_EQ(shape(build_contents_tree(all(docs), contents_depth_of(theme_config::TocHeadingDepth::None))),
            "Chapter {scene 1, scene 2}, Late");
  const auto tree = build_contents_tree(all(docs), contents_depth_of(theme_config::TocHeadingDepth::Level3));
  // Heading ids count in reading order, whatever the nesting: Morning is h-1, Breakfast h-2 and
  // Walk h-3, although Walk is only the second child of Morning.
  EXPECT_EQ(tree[0].children[0].heading->id, "h-1");
  EXPECT_EQ(tree[0].children[0].children[1].heading->id, "h-3");
  // Depth counts levels of entries: chapter, Morning and Breakfast make 3, chapter and scene make
  // 2, and an empty tree has 0.
  EXPECT_EQ(contents_depth(tree), 3u);
  EXPECT_EQ(contents_depth({}), 0u);
  EXPECT_EQ(contents_depth(build_contents_tree(all(docs), contents_depth_of(theme_config::TocHeadingDepth::None))), 2u);
}

TEST_F(Contents, EpubListsSkipHeadingsOfPagesWithoutBodies) {
  const std::string h = doc_json({heading("Inside", 2)});
  const std::vector<CompileDocument> docs = {document("t", "Title", "title_page", h), document("p", "Part", "part", h),
                                             document("x", "Index", "index", h), document("r", "Refs", "references", h),
                                             document("c", "Chapter", "chapter", h)};
  ContentsDepth depth = contents_depth_of(theme_config::TocHeadingDepth::Level2);
  EXPECT_EQ(shape(build_contents_tree(all(docs), depth)),
            "Title {Inside}, Part {Inside}, Index {Inside}, Refs {Inside}, Chapter {Inside}");
  // With this flag, headings are listed only for documents whose own content is written. Title
  // page, part and index lose theirs, as a link to such a heading would have no target.
  depth.written_bodies_only = true;
  EXPECT_EQ(shape(build_contents_tree(all(docs), depth)), "Title, Part, Index, Refs {Inside}, Chapter {Inside}");
  // A references page keeps its headings until rendered citations are installed; from then on it
  // is treated like the index, while the chapter is unaffected.
  typst_markup::RenderedCitations citations;
  citations.title = "References";
  install_rendered_citations(citations);
  EXPECT_EQ(shape(build_contents_tree(all(docs), depth)), "Title, Part, Index, Refs, Chapter {Inside}");
  install_rendered_citations(std::nullopt);
}

TEST_F(Contents, SectionNumbersAndFileNames) {
  // Only the last of the five documents is listed, which shows that the number comes from the
  // given index, 4 + 1 = 5, and not from the place in the list.
  std::vector<CompileDocument> docs(5);
  docs[4] = document("d", "D", "chapter", doc_json({heading("H", 2)}));
  auto tree = build_contents_tree({{4, &docs[4]}}, contents_depth_of(theme_config::TocHeadingDepth::Level2));
  EXPECT_EQ(section_number_of(tree[0]), 5u);
  EXPECT_EQ(section_file_name(5), "section-0005.xhtml");
  // Four digits are a minimum width, so a longer number is written whole.
  EXPECT_EQ(section_file_name(12345), "section-12345.xhtml");
  // An entry for the document id replaces the number derived from the index, and its headings
  // follow it to section 9.
  typst_markup::epub_tls_set_anchor_set_a({{"d", 9}});
  EXPECT_EQ(section_number_of(tree[0]), 9u);
  EXPECT_EQ(section_number_of(tree[0].children[0]), 9u);
  // This set is keyed by document id and heading id joined with "#". Its entry takes precedence
  // for that heading, giving 11 where the document's entry gave 9.
  typst_markup::epub_tls_set_anchor_set_b({{"d#h-1", 11}});
  EXPECT_EQ(section_number_of(tree[0].children[0]), 11u);
}

TEST_F(Contents, NavItemsAndNcxPlayOrder) {
  const std::vector<CompileDocument> docs = {
      document("a", "One & Two", "chapter", doc_json({heading("A1", 2), heading("A2", 2)})),
      document("b", "B", "chapter", doc_json({heading("B1", 2), heading("B2", 2)})),
  };
  const auto tree = build_contents_tree(all(docs), contents_depth_of(theme_config::TocHeadingDepth::Level2));
  // The counter is passed by reference and raised once per point, depth first, so it ends at 6 for
  // two chapters with two headings each.
  uint32_t order = 0;
  const std::string ncx = write_ncx_nav_points(tree, order, "    ");
  EXPECT_EQ(order, 6u);
  size_t at = 0;
  // Heading ids start again at h-1 in each document, so the point ids also carry the document's
  // index to stay unique across the book. Searching on from the last match proves the order as
  // well as the presence.
  for (const char* id : {"nav-0\" playOrder=\"1", "nav-0-h-1\" playOrder=\"2", "nav-0-h-2\" playOrder=\"3",
                         "nav-1\" playOrder=\"4", "nav-1-h-1\" playOrder=\"5", "nav-1-h-2\" playOrder=\"6"}) {
    at = ncx.find(id, at);
    ASSERT_NE(at, std::string::npos) << id << "\n" << ncx;
  }
  // The label and content must come before any nested point, and the title's ampersand must be
  // escaped.
  EXPECT_NE(ncx.find("<navLabel><text>One &amp; Two</text></navLabel>\n      <content "
                     "src=\"Text/section-0001.xhtml\"/>\n      <navPoint id=\"nav-0-h-1\""),
            std::string::npos)
      << ncx;
  EXPECT_NE(ncx.find("<content src=\"Text/section-0002.xhtml#h-2\"/>"), std::string::npos);
  // The points have no common root of their own, so they are wrapped in one before the check for
  // well-formed XML.
  EXPECT_EQ(xmllint_errors("<navMap>\n" + ncx + "</navMap>"), "");

  // Navigation links have no "Text/" folder, unlike those of the NCX. The nested list sits inside
  // its parent's item, after the link; an entry without children stays on one line.
  const std::string nav = write_nav_items({tree[0]}, "  ");
  EXPECT_EQ(nav,
            "  <li><a href=\"section-0001.xhtml\">One &amp; Two</a>\n"
            "    <ol>\n"
            "      <li><a href=\"section-0001.xhtml#h-1\">A1</a></li>\n"
            "      <li><a href=\"section-0001.xhtml#h-2\">A2</a></li>\n"
            "    </ol>\n"
            "  </li>\n");
}

// A chapter without a name still gets a link with text, as the checker
// requires, in the navigation and the NCX alike.
TEST_F(Contents, BlankTitlesReadUntitled) {
  // One title is empty and the other is only spaces; both count as blank.
  const std::vector<CompileDocument> docs = {document("a", "", "chapter"), document("b", "  ", "chapter")};
  const auto tree = build_contents_tree(all(docs), contents_depth_of(theme_config::TocHeadingDepth::None));
  EXPECT_EQ(write_nav_items(tree, ""),
            "<li><a href=\"section-0001.xhtml\">Untitled</a></li>\n<li><a href=\"section-0002.xhtml\">Untitled</a></li>\n");
  uint32_t order = 0;
  EXPECT_NE(write_ncx_nav_points(tree, order, "").find("<navLabel><text>Untitled</text></navLabel>"), std::string::npos);
}

TEST_F(Contents, ContentsSectionListsTheBookNotItsFrame) {
  std::vector<CompileDocument> docs = {
      document("title", "The Book", "title_page"),
      document("toc", "Contents", "toc"),
      document("cr", "Copyright", "copyright"),
      document("gt", "Book One", "title_page"),
      document("c1", "Start & End", "chapter", doc_json({heading("Inner", 2)}), "gt"),
  };
  // The first four documents are front matter, yet the second title page must still be listed: it
  // carries a book title, which makes it the heading of a group.
  for (size_t i = 0; i < 4; ++i) {
    docs[i].is_front_matter = true;
    docs[i].kind = compile::CompileItemKind::FrontMatter;
  }
  docs[3].book_title = "Book One";
  docs[4].book_title = "Book One";
  // The chapter number differs from the section number on purpose: the entry must read III while
  // its link goes to section 5.
  docs[4].chapter_number = 3;
  docs[4].starts_chapter = true;
  style.special_pages.toc.heading_depth = theme_config::TocHeadingDepth::Level2;
  style.special_pages.toc.title_text = "What <is> here";
  style.chapter_header.number_format = theme_config::ChapterNumberFormat::Roman;
  const std::string section = write_contents_section(docs, style);
  // The custom heading replaces the default title, so "Contents" between angle brackets could only
  // come from an entry for the contents page itself.
  EXPECT_EQ(section.find("The Book"), std::string::npos) << section;
  EXPECT_EQ(section.find(">Copyright<"), std::string::npos);
  EXPECT_EQ(section.find(">Contents<"), std::string::npos);
  EXPECT_NE(section.find("<li class=\"toc-part\"><a href=\"section-0004.xhtml\">Book One</a>\n"), std::string::npos)
      << section;
  EXPECT_NE(section.find("<a href=\"section-0005.xhtml\"><span class=\"toc-number\">III </span>Start &amp; End</a>"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("<li class=\"toc-h2\"><a href=\"section-0005.xhtml#h-1\">Inner</a></li>"), std::string::npos);
  EXPECT_NE(section.find("What &lt;is&gt; here</h1>"), std::string::npos);
  // The wrapper declares the epub prefix, which a fragment cut out of its page cannot do for
  // itself; an undeclared prefix would be reported as an error.
  EXPECT_EQ(xmllint_errors("<body xmlns:epub=\"http://www.idpf.org/2007/ops\">" + section + "</body>"), "");
  // A group's own contents lists only that group.
  EXPECT_EQ(write_contents_section(docs, style, std::string("Other")).find("<li"), std::string::npos);

  // The span is empty if there is no number, if the first argument is false, or if the number
  // format is Hidden.
  EXPECT_EQ(toc_number_span(true, style, std::nullopt), "");
  EXPECT_EQ(toc_number_span(false, style, 3u), "");
  style.chapter_header.number_format = theme_config::ChapterNumberFormat::Hidden;
  EXPECT_EQ(toc_number_span(true, style, 3u), "");
}

TEST_F(Contents, GeneratedContentsPage) {
  std::vector<CompileDocument> docs = {document("f", "Foreword", "foreword"), document("c", "One", "chapter")};
  docs[0].is_front_matter = true;
  // A title of spaces counts as unset, so the page falls back to "Contents".
  style.special_pages.toc.title_text = "   ";
  std::string page = write_contents_page(docs, style);
  // The foreword is left out by default but still takes up section 1, so the chapter's link must
  // go to section 2.
  EXPECT_NE(page.find("<h1>Contents</h1>\n  <ol class=\"toc-list\">\n      <li><a href=\"section-0002.xhtml\">One</a></li>\n  </ol>\n</section>\n</body>\n</html>"),
            std::string::npos)
      << page;
  EXPECT_EQ(xmllint_errors(page), "");
  // Front matter can be listed on request: this setting alone brings the foreword in, with the
  // documents unchanged.
  style.special_pages.foreword.include_in_toc = true;
  page = write_contents_page(docs, style);
  EXPECT_NE(page.find(">Foreword</a>"), std::string::npos);
}

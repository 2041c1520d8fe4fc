// The contents page: listing rule, tree, folios and leaders.
#include <gtest/gtest.h>

#include "support.hpp"
#include "typst_engine/pages/contents.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_pages_test;
using theme_config::TocStyle;

namespace {

class Contents : public ::testing::Test {
 protected:
  void SetUp() override { fresh_build_state(); }
};

TiptapNode heading(uint8_t level, std::string_view text) {
  TiptapNode h("heading");
  h.set_attr("level", json::Value(static_cast<int64_t>(level)));
  h.content.push_back(txt(text));
  return h;
}

std::string entries_of(const std::vector<CompileDocument>& docs, const theme_config::ProjectStyleConfig& style,
                       bool with_headings = false, unsigned max_level = 2) {
  std::string out;
  typst_contents_entries(contents_entry_tree(docs, style, with_headings, max_level), style, 0, out);
  return out;
}

}  // namespace

TEST_F(Contents, ListingRule) {
  struct Case {
    CompileDocument d;
    bool include;
    bool listed;
  };
  CompileDocument series_title = doc("Series", "title_page", CompileItemKind::FrontMatter);
  series_title.book_title = "Series";
  const Case cases[] = {
      {doc("toc", "toc", CompileItemKind::FrontMatter), true, false},
      {doc("c", "copyright", CompileItemKind::FrontMatter), true, false},
      {doc("t", "title_page", CompileItemKind::FrontMatter), true, false},
      {series_title, true, true},
      {doc("p", "preface", CompileItemKind::FrontMatter), false, false},
      {doc("p", "preface", CompileItemKind::FrontMatter), true, true},
      {doc("f", "foreword", CompileItemKind::FrontMatter), true, true},
      {doc("d", "dedication", CompileItemKind::FrontMatter), false, true},
      {doc("g", "glossary", CompileItemKind::BackMatter), false, true},
      {doc("part", "part", CompileItemKind::Part), false, true},
      {doc("s", "scene", CompileItemKind::Scene), false, true},
      {doc("folder", "folder", CompileItemKind::Chapter, true), false, true},
      {doc("folder", "folder", CompileItemKind::Chapter, false), false, false},
      {doc("img", "full_page_image", CompileItemKind::FullPageImage), false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(listed_on_contents_page(c.d, c.include), c.listed) << c.d.doc_type;
}

TEST_F(Contents, FoliosAndLeadersByStyle) {
  auto style = plain_style();
  const std::vector<CompileDocument> docs{chapter_doc("one")};
  style.special_pages.toc.style = TocStyle::Minimal;
  std::string lines = entries_of(docs, style);
  EXPECT_EQ(lines, "box(width: 100%)[#h(0.00in)#text(weight: \"regular\")[one]]\nv(0.6em, weak: true)\n");
  style.special_pages.toc.style = TocStyle::Plain;
  lines = entries_of(docs, style);
  EXPECT_EQ(lines,
            "{\n  let hits = query(<sec-one>)\n  let pg = if hits.len() > 0 { text()[#_toc-folio(hits.first().location())] "
            "} else { text(fill: gray)[--] }\n  box(width: 100%)[#h(0.00in)#text(weight: \"regular\")[one]#box(width: "
            "1fr)[] #pg]\n}\nv(0.6em, weak: true)\n");
  style.special_pages.toc.style = TocStyle::WithDots;
  style.special_pages.toc.body_style.bold = true;
  lines = entries_of(docs, style);
  EXPECT_TRUE(has(lines, "#text(weight: \"bold\")[one]#box(width: 1fr)[#repeat[.]] #pg]")) << lines;
  style.special_pages.toc.show_page_numbers = false;
  EXPECT_FALSE(has(entries_of(docs, style), "query("));
}

TEST_F(Contents, HeadingsByDepthAndNesting) {
  auto style = plain_style();
  style.special_pages.toc.style = TocStyle::Minimal;
  CompileDocument c = chapter_doc("ch");
  c.content = content_json({heading(3, "Early"), heading(2, "Two"), heading(3, "Three"), para("x")});
  const std::vector<CompileDocument> docs{c};
  auto tree = contents_entry_tree(docs, style, true, 3);
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].children.size(), 2u);
  EXPECT_EQ(tree[0].children[0].heading->text, "Early");
  EXPECT_TRUE(tree[0].children[0].children.empty());
  EXPECT_EQ(tree[0].children[1].heading->text, "Two");
  ASSERT_EQ(tree[0].children[1].children.size(), 1u);
  EXPECT_EQ(tree[0].children[1].children[0].heading->text, "Three");

  const std::string level3 = entries_of(docs, style, true, 3);
  EXPECT_TRUE(has(level3, "#h(0.44in)#text(weight: \"regular\")[Three]")) << level3;
  const std::string level2 = entries_of(docs, style, true, 2);
  EXPECT_TRUE(has(level2, "[Two]"));
  EXPECT_FALSE(has(level2, "Three"));
  EXPECT_FALSE(has(level2, "Early"));
  EXPECT_FALSE(has(entries_of(docs, style, false, 3), "Two"));

  style.special_pages.toc.style = TocStyle::Plain;
  EXPECT_TRUE(has(entries_of(docs, style, true, 3), "query(<head-ch-h-2>)")) << entries_of(docs, style, true, 3);
}

TEST_F(Contents, ChildrenGroupedByParent) {
  auto style = plain_style();
  style.special_pages.toc.style = TocStyle::Minimal;
  CompileDocument part = doc("P", "part", CompileItemKind::Part);
  CompileDocument a = chapter_doc("A");
  a.parent_id = "P";
  CompileDocument orphan = chapter_doc("O");
  orphan.parent_id = "missing";
  CompileDocument loop = chapter_doc("P");  // a repeated id naming the first as parent
  loop.parent_id = "A";
  const std::vector<CompileDocument> docs{part, a, orphan, loop};
  const std::string lines = entries_of(docs, style);
  EXPECT_TRUE(has(lines, "#h(0.00in)#text(weight: \"regular\")[P]")) << lines;
  EXPECT_TRUE(has(lines, "#h(0.22in)#text(weight: \"regular\")[A]")) << lines;
  EXPECT_FALSE(has(lines, "[O]"));
}

TEST_F(Contents, ChapterNumbersAndEscapes) {
  auto style = plain_style();
  style.special_pages.toc.style = TocStyle::Minimal;
  style.chapter_header.number_format = theme_config::ChapterNumberFormat::Roman;
  CompileDocument c = chapter_doc("c3", 3);
  c.title = "Fish #1 _x_";
  const std::vector<CompileDocument> docs{c};
  EXPECT_TRUE(has(entries_of(docs, style), "[III Fish \\#1 \\_x\\_]")) << entries_of(docs, style);
  style.chapter_header.number_format = theme_config::ChapterNumberFormat::Hidden;
  EXPECT_TRUE(has(entries_of(docs, style), "[Fish \\#1 \\_x\\_]"));
  style.chapter_header.number_format = theme_config::ChapterNumberFormat::Roman;
  style.special_pages.toc.show_chapter_numbers = false;
  EXPECT_TRUE(has(entries_of(docs, style), "[Fish \\#1"));
}

TEST_F(Contents, PageTitleFolioAndFamily) {
  auto style = plain_style();
  style.special_pages.toc.title_text = "Con_tents";
  style.custom_header_font = theme_config::CustomFontSpec{"evil", "Evil\"Font"};
  const std::vector<CompileDocument> docs{chapter_doc("one")};
  std::string page = typst_contents_page(docs, style);
  EXPECT_TRUE(page.starts_with("\n// \u2500\u2500 Table of Contents \u2500")) << page;
  EXPECT_EQ(count_of(page, "\u2500"), 53u);
  EXPECT_TRUE(has(page, "#text(font: \"Evil\\\"Font\", size: 1.40em)")) << page;
  EXPECT_TRUE(has(page, "#page(header: none)[\n")) << page;
  EXPECT_TRUE(has(page, "size: 1.40em)[Con\\_tents]")) << page;
  EXPECT_TRUE(has(page, "numbering(_numbering-style.at(at), ..counter(page).at(at))"));
  EXPECT_TRUE(page.ends_with("#metadata(\"section-end\") #_section-end-label#_mark-section-end\n]\n"));
  style.print_specs.restart_numbering_at_chapter_one = false;
  EXPECT_TRUE(has(typst_contents_page(docs, style), "str(counter(page).at(at).first())"));
}

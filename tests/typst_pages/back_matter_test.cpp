// Back-matter pages: folios, also-by list, glossary, about the author, index.
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "support.hpp"
#include "typst_engine/pages/back_matter.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_pages_test;

namespace {

class BackMatter : public ::testing::Test {
 protected:
  void SetUp() override { fresh_build_state(); }
};

tiptap::TiptapMark bold() { return tiptap::TiptapMark::bold(); }

TiptapNode entry(std::string_view term, std::string_view definition) {
  return TiptapNode::paragraph({txt(term, {bold()}), txt(definition)});
}

}  // namespace

TEST_F(BackMatter, FolioOffAtTheEnd) {
  auto style = plain_style();
  style.print_specs.backmatter_page_numbers = false;
  const std::vector<CompileDocument> docs{chapter_doc("c1", 1), doc("ack", "acknowledgments", CompileItemKind::BackMatter),
                                          chapter_doc("c2", 2), doc("ack2", "acknowledgments", CompileItemKind::BackMatter)};
  EXPECT_FALSE(back_matter_folio_off("ack", docs, style));
  EXPECT_TRUE(back_matter_folio_off("ack2", docs, style));
  EXPECT_TRUE(back_matter_folio_off("ack2", {}, style));
  BookPagesContext book;
  book.documents = &docs;
  const std::string page = typst_document(docs[3], style, false, book);
  const size_t header = page.find("#chapter-header(num-str: \"\", title: \"ack2\"");
  const size_t first_mark = page.find("#_mark-folio-off\n");
  const size_t last_mark = page.rfind("\n#_mark-folio-off");
  const size_t end = page.find("#metadata(\"section-end\")");
  ASSERT_NE(header, std::string::npos) << page;
  EXPECT_LT(header, first_mark);
  EXPECT_LT(first_mark, last_mark);
  EXPECT_LT(last_mark, end);
  EXPECT_FALSE(has(typst_document(docs[1], style, false, book), "_mark-folio-off"));
  style.print_specs.backmatter_page_numbers = true;
  EXPECT_FALSE(has(typst_document(docs[3], style, false, book), "_mark-folio-off"));
}

TEST_F(BackMatter, HeaderAndBreaks) {
  auto style = plain_style();
  style.special_pages.also_by.title_style.alignment = theme_config::ElemAlignment::Right;
  CompileDocument d = doc("Also By", "also_by", CompileItemKind::BackMatter);
  std::string page = typst_back_matter_page(d, style, true, "", nullptr, false);
  EXPECT_TRUE(page.starts_with("\n// \u2500\u2500 Also By \u2500")) << page;
  EXPECT_TRUE(has(page, "align-dir: \"right\"")) << page;
  EXPECT_FALSE(has(page, "#pagebreak"));
  EXPECT_TRUE(has(typst_back_matter_page(d, style, false, "", nullptr, false), "#pagebreak(to: \"odd\")\n"));
  style.print_specs.force_odd_chapter_start = false;
  EXPECT_TRUE(has(typst_back_matter_page(d, style, false, "", nullptr, false), "\n#pagebreak()\n"));
  fresh_build_state("he");
  EXPECT_TRUE(has(typst_back_matter_page(d, style, true, "", nullptr, false), "align-dir: \"end\""));
  d.doc_type = "teaser";
  EXPECT_TRUE(has(typst_back_matter_page(d, style, true, "", nullptr, false), "align-dir: \"center\")\n"));
}

TEST_F(BackMatter, AlsoByList) {
  auto style = plain_style();
  style.colors.text = "#abc";
  CompileDocument d = doc("Also", "also_by", CompileItemKind::BackMatter);
  TiptapNode list("bulletList");
  TiptapNode item("listItem");
  item.content.push_back(para("Listed Book"));
  list.content.push_back(item);
  d.content = content_json({para("   "), para("First Book"), list});
  const std::string page = typst_back_matter_page(d, style, true, "", nullptr, false);
  EXPECT_EQ(count_of(page, "#block(width: 100%, above: 0em, below: 0em"), 2u) << page;
  EXPECT_TRUE(has(page, "stroke: (bottom: 0.5pt + rgb(\"abc\")))[#text(fill: rgb(\"aabbccbf\"))[#text(\"First Book\")]]"))
      << page;
  EXPECT_TRUE(has(page, "Listed Book"));
  style.colors.text = "bogus";
  EXPECT_TRUE(has(typst_back_matter_page(d, style, true, "", nullptr, false), "rgb(\"000000bf\")"));
}

TEST_F(BackMatter, GlossaryLetters) {
  auto style = plain_style();
  CompileDocument d = doc("Glossary", "glossary", CompileItemKind::BackMatter);
  d.content = content_json({entry("apple", " a fruit"), entry("Avocado", " another"), entry("banana", " yellow"),
                            para("Not an entry")});
  std::string page = typst_back_matter_page(d, style, true, "", nullptr, false);
  EXPECT_EQ(count_of(page, "tracking: 0.1em)[A]"), 1u) << page;
  EXPECT_EQ(count_of(page, "tracking: 0.1em)[B]"), 1u) << page;
  EXPECT_TRUE(has(page, "\n#v(0.7em, weak: true)\n#strong[#strong[#text(\"apple\")]]\n#pad(left: 1.2em)[")) << page;
  EXPECT_TRUE(has(page, "\n#pad(left: 1.2em)[")) << page;
  EXPECT_TRUE(has(page, "Not an entry"));
  EXPECT_EQ(count_of(page, "#pad(left: 1.2em)"), 3u);
  style.special_pages.glossary.alphabetical_headers = false;
  style.special_pages.glossary.term_bold = false;
  page = typst_back_matter_page(d, style, true, "", nullptr, false);
  EXPECT_FALSE(has(page, "tracking: 0.1em)["));
  EXPECT_FALSE(has(page, "#strong[#strong["));
}

TEST_F(BackMatter, AboutTheAuthorPhoto) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / ".parvel-assets");
  png_file(dir.path / ".parvel-assets" / "me.png");
  const std::filesystem::path base = dir.path;
  auto style = plain_style();
  style.special_pages.about_author.layout = theme_config::AboutAuthorLayout::WithPhoto;
  style.special_pages.about_author.photo_size_pct = 30;
  CompileDocument d = doc("About", "about_author", CompileItemKind::BackMatter);
  d.content = content_json({para("Bio text")});
  // No image folder: the text alone.
  EXPECT_FALSE(has(typst_back_matter_page(d, style, true, "me.png", nullptr, false), "image("));
  EXPECT_FALSE(has(typst_back_matter_page(d, style, true, "gone.png", &base, false), "image("));
  struct Case {
    theme_config::PhotoPosition pos;
    const char* start;
  };
  const Case cases[] = {{theme_config::PhotoPosition::Above, "#align(center)[#image(\""},
                        {theme_config::PhotoPosition::Right, "#grid(columns: (1fr, 30%), gutter: 1.5em, align: top)[\n"},
                        {theme_config::PhotoPosition::Left, "#grid(columns: (30%, 1fr), gutter: 1.5em, align: top)[\n  #image(\""}};
  for (const auto& c : cases) {
    style.special_pages.about_author.photo_position = c.pos;
    const std::string page = typst_back_matter_page(d, style, true, "me.png", &base, false);
    EXPECT_TRUE(has(page, c.start)) << page;
    EXPECT_TRUE(has(page, "Bio text"));
  }
}

TEST_F(BackMatter, IndexIgnoresItsOwnContent) {
  auto style = plain_style();
  CompileDocument d = doc("Index", "index", CompileItemKind::BackMatter);
  d.content = content_json({para("Own words")});
  const std::string page = typst_back_matter_page(d, style, true, "", nullptr, false);
  EXPECT_FALSE(has(page, "Own words"));
  EXPECT_TRUE(has(page, "#chapter-header(num-str: \"\", title: \"Index\""));
}

// The dispatch by kind and the rules that find where the main matter begins.
#include <gtest/gtest.h>

#include "typst_engine/pages/document.hpp"
#include "typst_engine/pages/geometry.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using compile::CompileItemKind;

namespace {

CompileDocument document_doc(std::string id, std::string type, CompileItemKind kind = CompileItemKind::Chapter,
                    bool opens = false) {
  CompileDocument d;
  d.id = std::move(id);
  d.title = d.id;
  d.doc_type = std::move(type);
  d.kind = kind;
  d.starts_chapter = opens;
  return d;
}

}  // namespace

TEST(MainMatter, OpeningIsThePartBeforeTheFirstChapter) {
  const std::vector<CompileDocument> docs{
      document_doc("t", "title_page", CompileItemKind::FrontMatter), document_doc("c0", "chapter", CompileItemKind::Chapter, true),
      document_doc("p", "preface", CompileItemKind::FrontMatter),   document_doc("part", "part", CompileItemKind::Part),
      document_doc("c1", "chapter", CompileItemKind::Chapter, true), document_doc("c2", "chapter", CompileItemKind::Chapter, true)};
  EXPECT_EQ(first_main_matter_chapter(docs), 4u);
  EXPECT_TRUE(is_first_main_matter_document("part", docs));
  EXPECT_FALSE(is_first_main_matter_document("c1", docs));
  EXPECT_TRUE(is_first_main_matter_chapter("c1", docs));
  EXPECT_FALSE(is_first_main_matter_document("c0", docs));
}

TEST(MainMatter, WithoutFrontMatterOrLaterChapters) {
  const std::vector<CompileDocument> none;
  EXPECT_EQ(first_main_matter_chapter(none), std::nullopt);
  EXPECT_FALSE(is_first_main_matter_document("x", none));
  const std::vector<CompileDocument> late_front{document_doc("c1", "chapter", CompileItemKind::Chapter, true),
                                                document_doc("f", "preface", CompileItemKind::FrontMatter)};
  EXPECT_EQ(first_main_matter_chapter(late_front), 0u);
  EXPECT_TRUE(is_first_main_matter_document("c1", late_front));
  const std::vector<CompileDocument> no_chapter{document_doc("s", "scene", CompileItemKind::Scene)};
  EXPECT_FALSE(is_first_main_matter_document("s", no_chapter));
}

TEST(PageGeometry, BleedAndGutter) {
  theme_config::PrintSpecsConfig specs;
  specs.page_size = theme_config::PageSize::Us5x8;
  specs.bleed_size_in = 0.125f;
  specs.margin_inner_in = 0.4f;
  const PageGeometry g = page_geometry(specs, 151);
  EXPECT_FLOAT_EQ(g.width, 5.125f);
  EXPECT_FLOAT_EQ(g.height, 8.25f);
  EXPECT_FLOAT_EQ(g.top, specs.margin_top_in + 0.125f);
  EXPECT_FLOAT_EQ(g.outside, specs.margin_outer_in + 0.125f);
  EXPECT_FLOAT_EQ(g.inside, 0.5f);
  specs.page_size = theme_config::PageSize::UsLetter;
  EXPECT_FLOAT_EQ(page_geometry(specs, 151).inside, 0.4f);
  const std::pair<uint32_t, float> gutters[] = {{0, 0.375f},   {150, 0.375f}, {151, 0.5f}, {300, 0.5f},
                                                {500, 0.625f}, {700, 0.75f},  {701, 0.875f}};
  for (auto [n, g2] : gutters) EXPECT_FLOAT_EQ(gutter_minimum(n), g2) << n;
}

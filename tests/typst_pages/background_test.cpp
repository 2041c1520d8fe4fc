// The page background and the fore-edge art.
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "support.hpp"
#include "typst_engine/pages/background.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_pages_test;

namespace {

class Backgrounds : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_build_state();
    png = png_file(dir.path / "bg.png");
    style = plain_style();
    style.page_background.image = png;
    style.forced_edge.image = png;
  }
  TempDir dir;
  std::string png;
  theme_config::ProjectStyleConfig style;
  PageGeometry geometry{6.125f, 9.25f, 1.0f, 1.375f, 0.75f, 0.875f};
};

}  // namespace

TEST_F(Backgrounds, PiecesByPresenceAndExtent) {
  std::string bg = typst_page_background(style, nullptr, geometry);
  EXPECT_EQ(bg, "\n// \u2500\u2500 Page background " + [] {
    std::string r;
    for (int i = 0; i < 55; ++i) r += "\u2500";
    return r;
  }() + "\n#set page(background: {\n  place(top + left, image(\"" + png +
                "\", width: 100%, height: 100%, fit: \"cover\"))\n})\n");
  style.page_background.presence = 0;
  style.page_background.fit = theme_config::PageBackgroundFit::Contain;
  bg = typst_page_background(style, nullptr, geometry);
  EXPECT_TRUE(has(bg, "fit: \"contain\"))\n  place(top + left, rect(width: 100%, height: 100%, fill: "
                      "rgb(\"#fdf9f2FF\")))\n}"))
      << bg;
  style.page_background.presence = 50;
  EXPECT_TRUE(has(typst_page_background(style, nullptr, geometry), "rgb(\"#fdf9f27F\")"));
  style.page_background.presence = 200;
  EXPECT_FALSE(has(typst_page_background(style, nullptr, geometry), "rect("));

  style.page_background.extent = theme_config::PageBackgroundExtent::MarginsOnly;
  bg = typst_page_background(style, nullptr, geometry);
  EXPECT_TRUE(has(bg, "context {\n    let _dx = if calc.even(here().page()) { 0.8750in } else { 0.7500in }\n    "
                      "place(top + left, dx: _dx, dy: 1.0000in, rect(width: 4.5000in, height: 6.8750in, fill: "
                      "rgb(\"#fdf9f2\")))\n  }"))
      << bg;
  const PageGeometry narrow{2.0f, 2.0f, 1.5f, 1.5f, 1.0f, 1.5f};
  bg = typst_page_background(style, nullptr, narrow);
  EXPECT_TRUE(has(bg, "rect(width: 0.1000in, height: 0.1000in")) << bg;
  fresh_build_state("ar");
  EXPECT_TRUE(has(typst_page_background(style, nullptr, geometry), "let _dx = if calc.odd(here().page())"));
}

TEST_F(Backgrounds, UnusableImageGivesNothing) {
  style.page_background.image = "   ";
  EXPECT_EQ(typst_page_background(style, nullptr, geometry), "");
  style.page_background.image = (dir.path / "missing.png").string();
  EXPECT_EQ(typst_page_background(style, nullptr, geometry), "");
  style.forced_edge.image = "";
  EXPECT_EQ(typst_forced_edges(style, nullptr, 0.5f, 0.125f, 100), "");
  style.forced_edge.image = png;
  EXPECT_EQ(typst_forced_edges(style, nullptr, 0.5f, 0.125f, 0), "");
}

TEST_F(Backgrounds, ForcedEdgeStrips) {
  style.forced_edge.inset_in = 0.01f;
  std::string edges = typst_forced_edges(style, nullptr, 0.5f, 0.125f, 320);
  EXPECT_TRUE(has(edges, "// Fore-edge artwork sliced across 320 pages; slice N is printed into\n")) << edges;
  EXPECT_TRUE(has(edges, "  let _i = calc.clamp(_p - 1, 0, 319)\n")) << edges;
  EXPECT_TRUE(has(edges, "    (if calc.even(_p) { left } else { right }) + top,\n"));
  EXPECT_TRUE(has(edges, "box(width: 0.1450in, height: 100%, clip: true, place(top + left, dx: -_i * 0.1450in, "
                         "image(\"" + png + "\", width: 46.4000in, height: 100%, fit: \"stretch\")))"))
      << edges;
  style.forced_edge.reverse = true;
  EXPECT_TRUE(has(typst_forced_edges(style, nullptr, 0.5f, 0.125f, 320), "calc.clamp(320 - _p, 0, 319)"));
  EXPECT_TRUE(has(typst_forced_edges(style, nullptr, 0.5f, 0.125f, 320, true), "calc.clamp(150, 0, 319)"));
  // The strip: the smaller of the outer margin (at least 0.05) and the inset (at least 0.02), plus the bleed.
  style.forced_edge.inset_in = 0.3f;
  EXPECT_TRUE(has(typst_forced_edges(style, nullptr, 0.01f, 0.0f, 10), "box(width: 0.0500in"));
  EXPECT_TRUE(has(typst_forced_edges(style, nullptr, 1.0f, 0.0f, 10), "box(width: 0.3000in"));
  fresh_build_state("he");
  EXPECT_TRUE(has(typst_forced_edges(style, nullptr, 0.5f, 0.125f, 12), "(if calc.odd(_p) { left }"));
}

// Chapter numbers, the label and title line of a chapter heading, part titles
// and the sink space above a heading.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "../support/temp_dir.hpp"
#include "build_fixture.hpp"
#include "epub_builder/chapter_heading.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using theme_config::ChapterNumberFormat;

namespace {

// Each test starts from a default-constructed style, because gtest builds a new fixture object per
// test. Settings changed inside one test therefore stay in force for its later lines but not for
// the next test.
class ChapterHeading : public ::testing::Test {
 protected:
  // The digit style and language live outside the fixture object, so they must be set back here;
  // otherwise a test that picks other digits would change the numbers expected by the tests after
  // it.
  void SetUp() override { epub_test::reset_build(); }
  theme_config::ProjectStyleConfig style;
};

}  // namespace

TEST_F(ChapterHeading, ChapterNumberFormats) {
  // 1994 splits into 1000, 900, 90 and 4, hence M, CM, XC and IV. Zero has no Roman form and gives
  // empty text, the same result as Hidden numbering.
  struct Case {
    uint32_t n;
    ChapterNumberFormat f;
    const char* want;
  } cases[] = {
      {1994, ChapterNumberFormat::Roman, "MCMXCIV"},  {0, ChapterNumberFormat::Roman, ""},
      {4, ChapterNumberFormat::Uppercase, "FOUR"},     {21, ChapterNumberFormat::SpelledOut, "Twenty-One"},
      {105, ChapterNumberFormat::SpelledOut, "One Hundred Five"},
      {999, ChapterNumberFormat::Uppercase, "NINE HUNDRED NINETY-NINE"},
      {12, ChapterNumberFormat::Arabic, "12"},         {7, ChapterNumberFormat::Hidden, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format_chapter_number(c.n, c.f), c.want) << c.n;
  // The digit style affects the Arabic format alone: 2 and 3 select two different sets of
  // Arabic-script digits, while Roman output stays in Latin letters even with style 3 in force.
  // Style 1 brings back 0 to 9.
  rtl::digit_style_cell() = 2;
  EXPECT_EQ(format_chapter_number(12, ChapterNumberFormat::Arabic), "\u0661\u0662");
  rtl::digit_style_cell() = 3;
  EXPECT_EQ(format_chapter_number(12, ChapterNumberFormat::Arabic), "\u06F1\u06F2");
  EXPECT_EQ(format_chapter_number(12, ChapterNumberFormat::Roman), "XII");
  rtl::digit_style_cell() = 1;
  EXPECT_EQ(format_chapter_number(12, ChapterNumberFormat::Arabic), "12");
}

TEST_F(ChapterHeading, SinkSpace) {
  // The height stops growing at 8em: 25 percent gives 6em, but 50 and 100 percent both give 8em.
  // The minimum is applied after that cap, so 100 percent with a minimum of 20 yields 20em, and a
  // minimum of 10 holds even at 0 percent.
  struct Case {
    uint8_t pct, min;
    const char* want;
  } cases[] = {{25, 2, "6"}, {50, 2, "8"}, {0, 10, "10"}, {0, 0, "0"}, {100, 3, "8"}, {100, 20, "20"}};
  for (const Case& c : cases) {
    style.chapter_header.sink_pct = c.pct;
    style.image.chapter_sink_min_em = c.min;
    // With both values at zero the div is still written, with a height of 0em. The casts to int
    // keep failure messages readable, since a uint8_t would be streamed as a character.
    EXPECT_EQ(sink_space_div(style), std::string("\n  <div style=\"height: ") + c.want +
                                         "em;\" aria-hidden=\"true\"></div>")
        << int(c.pct) << "/" << int(c.min);
  }
}

TEST_F(ChapterHeading, ChapterHeadingParts) {
  // This is a reference into the style, so each assignment below adds to the earlier ones, and the
  // order of the steps decides what each check sees.
  auto& h = style.chapter_header;
  h.chapter_label = "Chapter";
  h.number_above_title = true;
  h.above = theme_config::ChapterAbove::Nothing;
  h.label_number_one_line = false;
  EXPECT_EQ(chapter_heading_parts("7", "Title", style),
            std::make_pair(std::string("\n  <div class=\"chapter-label\">Chapter</div>\n  <div "
                                       "class=\"chapter-number\">7</div>"),
                           std::string("\n  <h1>Title</h1>")));
  // Sharing a line puts the label in a span within the number's div and upper-cases the text
  // itself, so "Chapter" becomes "CHAPTER" in the markup rather than through a stylesheet.
  h.label_number_one_line = true;
  EXPECT_EQ(chapter_heading_parts("7", "Title", style).first,
            "\n  <div class=\"chapter-number\"><span class=\"chapter-label-inline\">CHAPTER</span> 7</div>");
  // Hidden numbering: neither the label nor the number.
  EXPECT_EQ(chapter_heading_parts("", "Title", style).first, "");
  // The number now joins the title behind a dash, and an empty number must leave no stray dash.
  // The label stays in the lead on its own line and in its own case, although the one-line setting
  // is still on.
  h.number_above_title = false;
  EXPECT_EQ(chapter_heading_parts("", "A & B", style).second, "\n  <h1>A &amp; B</h1>");
  const auto [lead, line] = chapter_heading_parts("III", "Title", style);
  EXPECT_EQ(line, "\n  <h1>III \u2014 Title</h1>");
  EXPECT_EQ(lead, "\n  <div class=\"chapter-label\">Chapter</div>");

  // Without a label or number, the lead holds nothing but the ornament. Image and text are both
  // set here to show that the image wins; the quote in its name must be escaped because it lands
  // inside an attribute.
  h.chapter_label.clear();
  h.above = theme_config::ChapterAbove::OrnamentalRule;
  h.ornament_image = "orn\"a.png";
  h.ornament = "*";
  EXPECT_EQ(chapter_heading_parts("", "T", style).first,
            "\n  <div class=\"chapter-ornament\"><img src=\"orn&quot;a.png\" alt=\"\" "
            "class=\"chapter-ornament-img\"/></div>");
  // Clearing the sources one by one walks down the fallbacks: image, then ornament text, then a
  // plain rule.
  h.ornament_image.clear();
  EXPECT_EQ(chapter_heading_parts("", "T", style).first, "\n  <div class=\"chapter-ornament\">*</div>");
  h.ornament.clear();
  EXPECT_EQ(chapter_heading_parts("", "T", style).first, "\n  <hr class=\"chapter-rule\"/>");
}

TEST_F(ChapterHeading, LabelAndNumberOfBackgroundCover) {
  style.chapter_header.chapter_label = "Part <1>";
  // An empty number suppresses the label too, whereas an empty label further down still leaves the
  // number.
  EXPECT_EQ(chapter_label_and_number_html(style, "", "#fff"), "");
  EXPECT_EQ(chapter_label_and_number_html(style, "2", "#fff"),
            "<div class=\"chapter-label\" style=\"color:#fff;\">Part &lt;1&gt;</div><div class=\"chapter-number\" "
            "style=\"color:#fff;\">2</div>");
  style.chapter_header.chapter_label.clear();
  EXPECT_EQ(chapter_label_and_number_html(style, "7", "#000"),
            "<div class=\"chapter-number\" style=\"color:#000;\">7</div>");
}

TEST_F(ChapterHeading, PartTitleHeadingAndPosition) {
  // The factor multiplies the base size but is held at 3: 10 with a base of 20 gives 60pt, not
  // 200pt, while 1.5 with 24 gives 36pt. A factor that is not finite, or so near 1 that it makes
  // no visible difference, writes no size at all.
  EXPECT_EQ(part_title_heading("P", 10, 20, std::nullopt), "<h1 style=\"font-size:60.0pt;\">P</h1>");
  EXPECT_EQ(part_title_heading("P", std::nanf(""), 20, std::nullopt), "<h1>P</h1>");
  EXPECT_EQ(part_title_heading("P", 1.0005f, 20, std::nullopt), "<h1>P</h1>");
  EXPECT_EQ(part_title_heading("P", 1.5f, 24, std::string("#FFFFFF")),
            "<h1 style=\"color:#FFFFFF;margin:0;font-size:36.0pt;\">P</h1>");
  EXPECT_EQ(part_title_heading("P", std::numeric_limits<float>::infinity(), 24, std::nullopt), "<h1>P</h1>");

  auto& part = style.special_pages.part;
  style.chapter_header.sink_pct = 25;
  style.image.chapter_sink_min_em = 2;
  part.title_position = theme_config::PartTitlePosition::Top;
  // For a title at the top, the second value follows the sink settings: 25 percent gives 6 and 100
  // percent gives 8. Unlike the sink div, it is also capped after the minimum, so a minimum of 20
  // gives 12.
  EXPECT_EQ(part_title_position(style), std::make_pair(std::string("top:25%;"), 6u));
  style.chapter_header.sink_pct = 100;
  EXPECT_EQ(part_title_position(style).second, 8u);
  style.image.chapter_sink_min_em = 20;
  EXPECT_EQ(part_title_position(style).second, 12u);
  // Center and Bottom give fixed values, 14 and 26, even though the sink settings are still at 100
  // and 20.
  part.title_position = theme_config::PartTitlePosition::Center;
  EXPECT_EQ(part_title_position(style), std::make_pair(std::string("top:50%;transform:translateY(-50%);"), 14u));
  part.title_position = theme_config::PartTitlePosition::Bottom;
  EXPECT_EQ(part_title_position(style), std::make_pair(std::string("bottom:10%;"), 26u));
  EXPECT_EQ(part_title_overlay("P", style),
            "\n  <div style=\"position:absolute;bottom:10%;left:0;right:0;padding:0 8%;\"><h1>P</h1></div>");
  style.image.chapter_sink_min_em = 0;
  style.chapter_header.sink_pct = 0;
  EXPECT_EQ(part_page_top_block("P", style), "\n  <div style=\"height: 0em;\" aria-hidden=\"true\"></div>\n  <h1>P</h1>");
}

TEST_F(ChapterHeading, ChapterImagePath) {
  test_support::TempDir dir;
  const auto base = dir.path / "project" / "export";
  std::filesystem::create_directories(base);
  std::filesystem::create_directories(dir.path / "project" / "Images");
  std::ofstream(dir.path / "project" / "Images" / "a.png") << "x";
  std::ofstream(base / "b.png") << "x";
  // This file really exists two levels above the base, so the lookup of "../../secret.png" must
  // fail because of the path and not because nothing is there.
  std::ofstream(dir.path / "secret.png") << "x";
  // A bare name is found in the Images folder beside the base folder as well as in the base folder
  // itself.
  EXPECT_EQ(resolve_chapter_image_path(base, "a.png"), dir.path / "project" / "Images" / "a.png");
  EXPECT_EQ(resolve_chapter_image_path(base, "b.png"), base / "b.png");
  EXPECT_EQ(resolve_chapter_image_path(base, "c.png"), std::nullopt);
  // A name with folders in it does not reach outside the base folder.
  EXPECT_EQ(resolve_chapter_image_path(base, "../../secret.png"), std::nullopt);
  // The parent folder exists too, so existence alone must not be enough to accept a name.
  EXPECT_EQ(resolve_chapter_image_path(base, ".."), std::nullopt);
}

#include "typst_engine/svg_size.hpp"

#include <gtest/gtest.h>

using namespace parvel::typst_engine;

TEST(SvgPixelSize, PointsBecomePixelsAtTheScale) {
  const std::string page = "<svg viewBox=\"0 0 432 648\" width=\"432pt\" height=\"648pt\"><g/></svg>";
  EXPECT_EQ(svg_pixel_size(page, 2.0f), "<svg viewBox=\"0 0 432 648\" width=\"1152\" height=\"1728\"><g/></svg>");
  EXPECT_EQ(svg_pixel_size(page, 1.0f), "<svg viewBox=\"0 0 432 648\" width=\"576\" height=\"864\"><g/></svg>");
  // Scales below 1 count as 1 for preview pages.
  EXPECT_EQ(pages_in_pixels({page}, 0.5f)[0], svg_pixel_size(page, 1.0f));
  EXPECT_EQ(pages_in_pixels({page}, 2.0f)[0], svg_pixel_size(page, 2.0f));
}

TEST(SvgPixelSize, OtherUnitsAndOddValues) {
  const std::string px = "<svg width=\"100px\" height=\"10pt\"/>";
  EXPECT_EQ(svg_pixel_size(px, 1.0f), px);
  EXPECT_EQ(svg_pixel_size("<svg/>", 1.0f), "<svg/>");
  EXPECT_EQ(svg_pixel_size("<svg width=\"abcpt\" height=\"3pt\"/>", 1.0f), "<svg width=\"0\" height=\"4\"/>");
  // Only the height after the width changes.
  EXPECT_EQ(svg_pixel_size("<svg height=\"9pt\" width=\"3pt\"/>", 1.0f), "<svg height=\"9pt\" width=\"4\"/>");
  // 1.5 px rounds away from zero: 1.125pt * 1.3333334 = 1.5.
  EXPECT_EQ(svg_pixel_size("<svg width=\"1.125pt\" height=\"1pt\"/>", 1.0f), "<svg width=\"2\" height=\"1\"/>");
}

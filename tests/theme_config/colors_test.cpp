#include <gtest/gtest.h>

#include "theme_config/colors.hpp"

namespace parvel::theme_config {
namespace {

TEST(Colors, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "#AABBCC"}, {"#abc", "#AABBCC"}, {" #abc ", "#AABBCC"}, {"##abc", "#AABBCC"},
      {"#a1b2c3", "#A1B2C3"}, {"\xC2\xA0#abc\t", "#AABBCC"}, {"", "#FFFFFF"}, {"#abcd", "#FFFFFF"},
      {"#a1b2c3d4", "#FFFFFF"}, {"#ggg", "#FFFFFF"}, {"#ab\xC3\xA9", "#FFFFFF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_hex_color(in), out) << in;
}

TEST(Colors, RgbaCss) {
  EXPECT_EQ(hex_color_to_rgba_css("#ff8000", 0.06f), "rgba(255,128,0,0.06)");
  EXPECT_EQ(hex_color_to_rgba_css("#abc", 1), "rgba(120,60,0,1.00)");
  EXPECT_EQ(hex_color_to_rgba_css("#zz8000", 1), "rgba(120,128,0,1.00)");
  EXPECT_EQ(hex_color_to_rgba_css("ff8000cc", 0.5f), "rgba(255,128,0,0.50)");
  EXPECT_EQ(hex_color_to_rgba_css(" #ff8000", 1), "rgba(120,255,128,1.00)");
  EXPECT_EQ(hex_color_to_rgba_css("+f8000", 1), "rgba(15,128,0,1.00)");
  EXPECT_EQ(hex_color_to_rgba_css("f\xC3\xA9" "000", 1), "rgba(120,60,0,1.00)");
}

TEST(Colors, Grey) {
  const std::pair<const char*, const char*> cases[] = {
      {"#ffffff", "#ffffff"}, {"#000", "#000000"}, {"#ff0000", "#4c4c4c"}, {"#00ff00", "#969696"},
      {"#0000ff", "#1d1d1d"}, {"#ebebeb", "#ebebeb"}, {"#d7d7d7", "#d7d7d7"}, {"red", "red"},
      {"#12345", "#12345"}, {"", ""}, {" #FFF ", "#ffffff"}, {"#\xC3\xA9\xC3\xA9" "00", "#\xC3\xA9\xC3\xA9" "00"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(hex_color_to_grey(in), out) << in;
}

}  // namespace
}  // namespace parvel::theme_config

#include <gtest/gtest.h>

#include "fonts/style_fonts.hpp"

using namespace parvel::fonts;
using namespace parvel::theme_config;

namespace {
CustomFontSpec spec(const char* stem, const char* display) { return CustomFontSpec{stem, display}; }
}  // namespace

TEST(StyleFonts, NamesWithPrecedence) {
  ProjectStyleConfig s;
  s.body_font = BodyFont::Lora;
  s.header_font = HeaderFont::None;
  EXPECT_EQ(header_font_css_stack(s), "'Lora', serif");
  EXPECT_EQ(header_font_family_name(s), "Lora");
  EXPECT_FALSE(header_font_display_and_stem(s));

  s.custom_body_font = spec("fooserif", "Foo Serif");
  EXPECT_EQ(body_font_css_stack(s), "'Foo Serif', serif");
  EXPECT_EQ(style_body_font_stem(s), "fooserif");
  EXPECT_EQ(header_font_css_stack(s), "'Foo Serif', serif");
  EXPECT_EQ(header_font_family_name(s), "Foo Serif");

  s.header_font = HeaderFont::Amiri;  // value 10 names body row 9
  EXPECT_EQ(header_font_family_name(s), "Amiri");
  EXPECT_EQ(header_font_css_stack(s), "'Amiri', serif");
  EXPECT_EQ(header_font_display_and_stem(s)->first, "amiri");

  s.custom_header_font = spec("bar", "Bar Sans");
  EXPECT_EQ(header_font_css_stack(s), "'Bar Sans', serif") << "a custom stack always ends in serif";
  EXPECT_EQ(header_font_family_name(s), "Bar Sans");
  EXPECT_EQ(*header_font_display_and_stem(s), std::make_pair(std::string("bar"), std::string("Bar Sans")));
  EXPECT_EQ(body_font_stem(BodyFont::EbGaramond), "ebgaramond");
}

TEST(StyleFonts, CustomFontsInUse) {
  ProjectStyleConfig s;
  s.custom_body_font = spec("alpha", "Alpha");
  auto& a = s.advanced_elements;
  a.subheading.custom_font = spec("zeta", "Zeta");
  a.blockquote.custom_font = spec("alpha", "Alpha");  // same as the body font: left out
  a.verse.custom_font = spec("beta", "Beta");
  a.inset_block.custom_font = spec("zeta", "Zeta again");  // already taken
  auto elements = collect_element_custom_fonts(s);
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0]->stem, "zeta");
  EXPECT_EQ(elements[1]->stem, "beta");
  s.print_specs.running_header_custom_font = spec("gamma", "Gamma");
  auto in_use = collect_custom_fonts_in_use(s);
  ASSERT_EQ(in_use.size(), 3u);
  EXPECT_EQ(in_use[2]->stem, "gamma");
  s.print_specs.running_header_custom_font = spec("alpha", "Alpha");
  EXPECT_EQ(collect_custom_fonts_in_use(s).size(), 2u);
}

TEST(StyleFonts, DropCapFromStyle) {
  ProjectStyleConfig s;
  s.drop_cap.lines = 3;
  s.body_text.line_height = 1.5f;
  EXPECT_NE(epub_drop_cap_css(s).find("font-size: 5.00em;"), std::string::npos);
}

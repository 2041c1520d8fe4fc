/*
 * Pins the exact text that the right-to-left HTML and CSS helpers return, mostly through tables of
 * input and expected output. The cases go from one tag and one declaration up to a whole style
 * sheet, then fonts and list numbering. Inputs the helpers leave alone stand beside those they
 * change, so a rewrite that reaches too far fails as well. The digit test depends on shared state:
 * the language is set by one call and read by another.
 */
#include <gtest/gtest.h>

#include "rtl/direction.hpp"
#include "rtl/stylesheet.hpp"

using namespace parvel::rtl;
using parvel::theme_config::NumberDigits;

// The direction class goes in front of existing classes, so "first" becomes "se-rtl first", while
// dir is added after the existing attributes. A neutral direction, text without a tag and a
// less-than sign followed by a space come back unchanged.
TEST(RtlMarkupTest, DirectionOnTheFirstTag) {
  struct Case {
    const char* html;
    TextDirection dir;
    const char* want;
  };
  const Case cases[] = {
      {"<p>text</p>", TextDirection::Rtl, "<p class=\"se-rtl\" dir=\"rtl\">text</p>"},
      {"<br/>", TextDirection::Rtl, "<br class=\"se-rtl\" dir=\"rtl\"/>"},
      {"<p class=\"first\">x</p>", TextDirection::Ltr, "<p class=\"se-ltr first\" dir=\"ltr\">x</p>"},
      {"  <h2 id=\"a\">x</h2><p>y</p>", TextDirection::Rtl, "  <h2 id=\"a\" class=\"se-rtl\" dir=\"rtl\">x</h2><p>y</p>"},
      {"<p>text</p>", TextDirection::Neutral, "<p>text</p>"},
      {"plain text", TextDirection::Rtl, "plain text"},
      {"a < b", TextDirection::Rtl, "a < b"},
  };
  for (const Case& c : cases) EXPECT_EQ(add_dir_to_first_tag(c.html, c.dir), c.want) << c.html;
}

// Alignment and float swap their value, but a one-sided margin, padding or border moves to the
// other side and also resets the old one. Without that reset, the original rule's margin-left: 2em
// would still apply beside the new margin-right.
TEST(RtlMarkupTest, MirroredDeclarations) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: none
  };
  const Case cases[] = {
      {" text-align: left", "text-align: right;"},
      {"float:right ", "float: left;"},
      {"clear: both", nullptr},
      {"margin-left: 2em", "margin-right: 2em; margin-left: 0;"},
      {"padding-right: 1px", "padding-left: 1px; padding-right: 0;"},
      {"border-left: 1px solid #000", "border-right: 1px solid #000; border-left: none;"},
      {"color: red", nullptr},
      {"no colon", nullptr},
      {"Text-Align: left", nullptr},
  };
  for (const Case& c : cases) {
    auto got = mirror_css_declaration(c.in);
    if (c.want) {
      // Must stop the test on failure, because the next line dereferences the result.
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      EXPECT_FALSE(got.has_value()) << c.in;
    }
  }
}

// The heading comes out even when no rule follows. Declarations that do not mirror are dropped,
// and a rule left with none disappears. A plain element selector is doubled to match both inside a
// marked element and on it; a:hover gets the first form alone. Rules within @media and unclosed
// blocks or comments add nothing.
TEST(RtlMarkupTest, MirroredStyleSheet) {
  const std::string head = "\n/* right to left */\n";
  struct Case {
    const char* css;
    std::string want;
  };
  const Case cases[] = {
      {"p { text-align: left; margin-left: 2em }",
       head + ".se-rtl p, p.se-rtl { text-align: right; margin-right: 2em; margin-left: 0; }\n"},
      {"a:hover { float: left }", head + ".se-rtl a:hover { float: right; }\n"},
      {"h1, h2 { color: red; font-family: serif }", head},
      {"@media print { p { text-align: left } }", head},
      {"@font-face { font-family: X; } /* note */ blockquote, { padding-left: 1em; }",
       head + ".se-rtl blockquote, blockquote.se-rtl { padding-right: 1em; padding-left: 0; }\n"},
      {"/* open comment p { text-align: left }", head},
      {"p { text-align: left", head},
      {"{ text-align: left }", head},
      {"", head},
  };
  for (const Case& c : cases) EXPECT_EQ(rtl_stylesheet_rules(c.css), c.want) << c.css;
}

// The fallback goes just before the last family, so 'Lora', Georgia, serif gets it after Georgia.
// A single family, a list that already names it and an unclosed declaration stay as they are.
TEST(RtlMarkupTest, FallbackFontAndFontFaces) {
  EXPECT_EQ(insert_rtl_fallback_font("body { font-family: 'Inter', sans-serif; }"),
            "body { font-family: 'Inter', 'Amiri', sans-serif; }");
  EXPECT_EQ(insert_rtl_fallback_font("p{font-family:'EB Garamond', serif}h1{font-family: 'Lora', Georgia, serif;}"),
            "p{font-family:'EB Garamond', 'Amiri', serif}h1{font-family: 'Lora', Georgia, 'Amiri', serif;}");
  EXPECT_EQ(insert_rtl_fallback_font("p { font-family: serif; }"), "p { font-family: serif; }");
  EXPECT_EQ(insert_rtl_fallback_font("p { font-family: 'Amiri', serif; }"), "p { font-family: 'Amiri', serif; }");
  EXPECT_EQ(insert_rtl_fallback_font("p { font-family: a, b"), "p { font-family: a, b");

  EXPECT_EQ(amiri_font_face_css(),
            "@font-face { font-family: 'Amiri'; font-weight: 400; font-style: normal; src: "
            "url('../fonts/amiri-regular.ttf'); }\n"
            "@font-face { font-family: 'Amiri'; font-weight: 700; font-style: normal; src: "
            "url('../fonts/amiri-bold.ttf'); }\n");
  // The apostrophe in the path must be escaped, or it would end the quoted url early.
  EXPECT_EQ(amiri_regular_font_face_css("file:///home/o'brien/fonts/"),
            "@font-face { font-family: 'Amiri'; font-weight: 400; font-style: normal; src: "
            "url('file:///home/o\\'brien/fonts/amiri-regular.ttf'); }\n");
}

// Each expectation needs its own set call first, and nothing here restores the earlier setting.
TEST(RtlMarkupTest, OrderedListDigits) {
  set_digit_style_for_language(NumberDigits::Auto, "en");
  EXPECT_EQ(rtl_ordered_list_css(), "");
  set_digit_style_for_language(NumberDigits::Auto, "ar");
  EXPECT_EQ(rtl_ordered_list_css(), "\nol { list-style-type: arabic-indic; }\n");
  set_digit_style_for_language(NumberDigits::Auto, "fa");
  EXPECT_EQ(rtl_ordered_list_css(), "\nol { list-style-type: persian; }\n");
}

// @font-face pruning and the checks on style texts that go into CSS.
#include <gtest/gtest.h>

#include "epub_builder/css_values.hpp"

using namespace parvel::epub_builder;

namespace {

// The caller passes the whole src part, with its own indent and closing semicolon, so that one
// rule can list one file or two. The tests below compare indents and line breaks exactly, so a
// change of spacing here has to be carried into their expected strings.
std::string face(const std::string& weight, const std::string& style, const std::string& src) {
  return "        @font-face {\n            font-family: 'Lora';\n            font-weight: " + weight +
         ";\n            font-style: " + style + ";\n" + src + "\n        }";
}

// Both bold rules name a second file, the upright or italic regular, as a fallback on a
// continuation line. That line is indented by 13 spaces where the src line has 12, which lets a
// test see which of the two lines survived.
std::string lora_group() {
  const std::string url = "url('../fonts/";
  return "/* fonts */\n" +
         face("400", "normal", "            src: " + url + "lora-regular.ttf') format('truetype');") + "\n" +
         face("400", "italic", "            src: " + url + "lora-italic.ttf') format('truetype');") + "\n" +
         face("700", "normal",
              "            src: " + url + "lora-bold.ttf') format('truetype'),\n             " + url +
                  "lora-regular.ttf') format('truetype');") +
         "\n" +
         face("700", "italic",
              "            src: " + url + "lora-bolditalic.ttf') format('truetype'),\n             " + url +
                  "lora-italic.ttf') format('truetype');") +
         "\nbody { margin: 0; }\n";
}

using Names = std::set<std::string, std::less<>>;

}  // namespace

TEST(FontFacePruning, AllFilesPackedLeavesTheSheet) {
  const Names all = {"lora-regular.ttf", "lora-italic.ttf", "lora-bold.ttf", "lora-bolditalic.ttf"};
  EXPECT_EQ(prune_font_faces(lora_group(), all), lora_group());
  // An empty set of packed files changes nothing in a sheet that has no @font-face rule.
  EXPECT_EQ(prune_font_faces("body { x: y; }", {}), "body { x: y; }");
}

TEST(FontFacePruning, MissingBoldFallsBackToTheRegularLine) {
  const std::string out = prune_font_faces(lora_group(), {"lora-regular.ttf", "lora-italic.ttf"});
  // The bold file's line is gone and the fallback line has taken over "src:", keeping its own 13
  // spaces of indent.
  EXPECT_NE(out.find("font-weight: 700;\n            font-style: normal;\n             src: url('../fonts/lora-regular.ttf') "
                     "format('truetype');\n        }"),
            std::string::npos)
      << out;
  // This prefix also matches lora-bolditalic.ttf, so one search covers both missing files.
  EXPECT_EQ(out.find("lora-bold"), std::string::npos);
}

TEST(FontFacePruning, MissingRegularEndsTheBoldListWithASemicolon) {
  const std::string out = prune_font_faces(lora_group(), {"lora-bold.ttf"});
  EXPECT_NE(out.find("src: url('../fonts/lora-bold.ttf') format('truetype');\n        }"), std::string::npos) << out;
  // The regular name has to go from two places: as the fallback of the bold rule, and with the 400
  // upright rule, which has no other file.
  EXPECT_EQ(out.find("lora-regular"), std::string::npos) << out;
  EXPECT_EQ(out.find("font-style: italic"), std::string::npos) << "italic rules have no packed file";
}

TEST(FontFacePruning, NothingPackedDropsEveryRuleAndItsIndent) {
  // The five line breaks are those that stood around the four rules: one after the comment, three
  // between rules and one before body. Leftover indent would show up as spaces between them.
  EXPECT_EQ(prune_font_faces(lora_group(), {}), "/* fonts */\n\n\n\n\nbody { margin: 0; }\n");
  // This rule has no closing brace, so its end can't be found and the text comes back as it was,
  // though x.ttf isn't packed.
  const std::string broken = "a\n  @font-face { src: url('../fonts/x.ttf');\nb";
  EXPECT_EQ(prune_font_faces(broken, {}), broken);
}

TEST(CssValues, HostileStyleTextsFallBack) {
  // The flag tells whether the text is kept. Hex colours pass with 3, 4, 6 or 8 digits, so the
  // five of #abcde fail, and a semicolon inside rgb() is enough to refuse the value.
  const std::pair<const char*, bool> colours[] = {
      {"#abc", true},  {"#abcd", true},  {"#a1b2c3", true}, {"#a1b2c3d4", true}, {"red", true},
      {"rgb(1, 2, 3)", true}, {"RGBA(1,2,3,0.5)", true}, {"hsl(10 20% 30% / 50%)", true},
      {"#abcde", false}, {"", false}, {"red;}</style><script>alert(1)</script>", false},
      {"rgb(1,2,3);x:y)", false}, {"url(x)", false}, {"#ggg", false},
  };
  for (auto [c, kept] : colours) EXPECT_EQ(css_colour_or(c, "#333333"), kept ? c : "#333333") << c;
  EXPECT_EQ(css_keyword_or("Left", "center"), "Left");
  EXPECT_EQ(css_keyword_or("center-block", "center"), "center-block");
  EXPECT_EQ(css_keyword_or("left;} body{display:none", "center"), "center");
  EXPECT_EQ(css_keyword_or("", "center"), "center");
  // An escape is a backslash, the hex code and a space that ends it. Without that space a
  // following letter could be read as one more hex digit: the quote before b, below, would turn
  // from \22 into \22b.
  EXPECT_EQ(css_string_text("Evil', serif; } </style><script>"), "Evil\\27 \\2c  serif\\3b  \\7d  \\3c /style\\3e \\3c script\\3e ");
  EXPECT_EQ(css_string_text("EB Garamond"), "EB Garamond");
  EXPECT_EQ(css_string_text("a\"b\\c\nd"), "a\\22 b\\5c c\\a d");
}

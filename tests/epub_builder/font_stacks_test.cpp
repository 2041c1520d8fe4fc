// Element font families resolved to CSS stacks, the built-in stems, and the
// inline style attributes of special pages.
#include <gtest/gtest.h>

#include "epub_builder/css_values.hpp"
#include "epub_builder/font_stacks.hpp"
#include "epub_builder/inline_styles.hpp"
#include "fonts/style_fonts.hpp"

using namespace parvel::epub_builder;
using parvel::theme_config::BodyFont;
using parvel::theme_config::CustomFontSpec;
using parvel::theme_config::default_project_style;
using parvel::theme_config::ElemAlignment;
using parvel::theme_config::ElementStyle;
using parvel::theme_config::HeaderFont;
using parvel::theme_config::ProjectStyleConfig;

// With a count of decimals the zeros at the end stay, as in 1.00. The plain form gives the
// shortest digits that stand for the float and doesn't use an exponent: 1e12f actually holds
// 999999995904 but is written as 1000000000000. The halves 0.125 and 0.375 are exact in binary and
// go to the even digit, 0.12 and 0.38.
TEST(CssNumbers, PlainAndFixedForms) {
  const struct {
    float value;
    int decimals;  // -1: plain
    const char* text;
  } cases[] = {
      {11, -1, "11"},     {1.2f, -1, "1.2"},  {0.6f, -1, "0.6"},     {1.72f, -1, "1.72"}, {0.125f, 2, "0.12"},
      {0.375f, 2, "0.38"}, {20 * 0.78f, 1, "15.6"}, {1, 2, "1.00"}, {9.0f / 11.0f, 3, "0.818"}, {75, 0, "75"},
      {0.0000001f, -1, "0.0000001"}, {1e12f, -1, "1000000000000"}, {0.1f + 0.2f, -1, "0.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.decimals < 0 ? css_number(c.value) : css_number(c.value, c.decimals), c.text) << c.value;
  }
}

// Resolving takes two steps. First a "custom:" reference is turned into body, display or the
// element's own font, then that family becomes a CSS stack. BODY and HEAD are markers that show
// which of the sheet's two stacks was chosen.
TEST(FontStacks, FamiliesResolveToStacks) {
  const std::optional<CustomFontSpec> body = CustomFontSpec{"mybody", "My Body"};
  const std::optional<CustomFontSpec> heading = CustomFontSpec{"myhead", "My Head"};
  const std::optional<CustomFontSpec> own = CustomFontSpec{"quill", "Quill Hand"};
  const std::optional<CustomFontSpec> none;
  const struct {
    const char* family;
    // A pointer, so that rows can share the two optionals declared above.
    const std::optional<CustomFontSpec>* own;
    const char* stack;
  } cases[] = {
      {"display", &none, "HEAD"},
      {"body", &none, "BODY"},
      {"sans", &none, "Arial, Helvetica, sans-serif"},
      {"lora", &none, "'Lora', serif"},
      {"bebasneue", &none, "'Bebas Neue', Impact, sans-serif"},
      {"jetbrainsmono", &none, "'JetBrains Mono', monospace"},
      {"Lora", &none, "'Lora', serif"},
      {"", &none, "'', serif"},
      {"custom:mybody", &own, "BODY"},
      {"custom:myhead", &own, "HEAD"},
      {"custom:other", &none, "BODY"},
      {"custom:other", &own, "'Quill Hand', serif"},
      {"custom:", &none, "BODY"},
      {"Evil', serif; }", &none, "'Evil\\27 \\2c  serif\\3b  \\7d ', serif"},
  };
  for (const auto& c : cases) {
    // For a custom reference the project's body and heading fonts are compared first, so
    // "custom:mybody" gives BODY even when the element has a font of its own. If neither matches,
    // the element's own font is used whatever its stem, as "custom:other" with Quill Hand shows,
    // and without one the text falls back to the body font.
    const std::string family = resolve_style_family(c.family, *c.own, body, heading);
    // A family that isn't known goes out quoted and escaped with serif behind it, and even the
    // empty name follows that path.
    EXPECT_EQ(family_css_stack(family, "BODY", "HEAD"), c.stack) << c.family;
  }
  EXPECT_EQ(resolve_style_family("custom:x", none, none, none), "body");
  // Without the "custom:" prefix the name passes through unchanged, although an own font is given.
  EXPECT_EQ(resolve_style_family("anything", own, body, heading), "anything");
}

TEST(FontStacks, BuiltInStemsMatchExactly) {
  EXPECT_EQ(parvel::fonts::body_font_from_stem("lora"), BodyFont::Lora);
  EXPECT_EQ(parvel::fonts::body_font_from_stem("atkinsonhyperlegible"), BodyFont::AtkinsonHyperlegible);
  EXPECT_EQ(parvel::fonts::body_font_from_stem("zillaslab"), BodyFont::ZillaSlab);
  EXPECT_EQ(parvel::fonts::body_font_from_stem("amiri"), BodyFont::Amiri);
  // Near misses: another case, a leading space, a letter too many, a name cut short, nothing at
  // all, and a display name where a stem is expected.
  for (const char* miss : {"Lora", " lora", "loraa", "", "lor", "atkinsonhyperlegiblex", "EB Garamond"}) {
    EXPECT_FALSE(parvel::fonts::body_font_from_stem(miss)) << miss;
  }
}

// The steps build on one style object, so each check sees the settings made before it. A custom
// font takes precedence over the built-in choice, for the body as for headings.
TEST(FontStacks, SheetStacksEscapeCustomNames) {
  ProjectStyleConfig s = default_project_style();
  EXPECT_EQ(sheet_body_stack(s), "'EB Garamond', serif");
  EXPECT_EQ(sheet_heading_stack(s), "'EB Garamond', serif");
  s.header_font = HeaderFont::Cinzel;
  EXPECT_EQ(sheet_heading_stack(s), "'Cinzel', serif");
  s.custom_body_font = CustomFontSpec{"evil", "Evil', serif; } </style><script>"};
  // The name can hold quotes, braces and tags. Escaped, it stays inside the quoted family name and
  // can end neither the CSS string nor a surrounding style element.
  EXPECT_EQ(sheet_body_stack(s), "'Evil\\27 \\2c  serif\\3b  \\7d  \\3c /style\\3e \\3c script\\3e ', serif");
  // Replaces Cinzel, which is still set. The ampersand is written as \26, so the stack can also
  // stand in XML text.
  s.custom_header_font = CustomFontSpec{"h", "A&B"};
  EXPECT_EQ(sheet_heading_stack(s), "'A\\26 B', serif");
}

// Fixes the exact layout of the generated rules, because prune_font_faces works on this text. It
// differs from the hand-written sheet in css_values_test.cpp: descriptors are indented by 8
// spaces, and the last file is named bold-italic with a hyphen.
TEST(FontStacks, FontFaceGroupLayout) {
  const std::string g = font_face_group("Lora", "lora");
  EXPECT_EQ(g.substr(0, 1), "\n");
  EXPECT_NE(g.find("        @font-face {\n        font-family: 'Lora';\n        font-style: normal;\n"
                   "        font-weight: 400;\n        src: url('../fonts/lora-regular.ttf') format('truetype');\n"
                   "        }\n"),
            std::string::npos)
      << g;
  // The bold italic rule lists its own file first and the regular italic second, so it still has a
  // source when the bold one isn't packed.
  EXPECT_NE(g.find("        font-weight: 700;\n        src: url('../fonts/lora-bold-italic.ttf') format('truetype'),\n"
                   "             url('../fonts/lora-italic.ttf') format('truetype');\n        }\n"),
            std::string::npos)
      << g;
}

// Runs the pruning on real output of font_face_group, so that a change in the generator's layout
// which the pruning can't follow is noticed here.
TEST(FontFacePruning, WorksOnTheSheetsOwnGroups) {
  using Names = std::set<std::string, std::less<>>;
  const std::string g = "a\n" + font_face_group("Lora", "lora") + "b";
  EXPECT_EQ(prune_font_faces(g, {"lora-regular.ttf", "lora-italic.ttf", "lora-bold.ttf", "lora-bold-italic.ttf"}), g);
  const std::string no_bold = prune_font_faces(g, Names{"lora-regular.ttf", "lora-italic.ttf"});
  // The fallback line moves up to become the src line and keeps its 13 spaces of indent.
  EXPECT_NE(no_bold.find("        font-weight: 700;\n             src: url('../fonts/lora-regular.ttf') "
                         "format('truetype');\n        }"),
            std::string::npos)
      << no_bold;
  const std::string bold_only = prune_font_faces(g, Names{"lora-bold.ttf"});
  EXPECT_NE(bold_only.find("src: url('../fonts/lora-bold.ttf') format('truetype');\n        }"), std::string::npos)
      << bold_only;
  // Six line breaks remain: one after "a", one that opens the group, and one behind each of the
  // four removed rules.
  EXPECT_EQ(prune_font_faces(g, Names{}), "a\n\n\n\n\n\nb");
}

// An element that looks like the surrounding text gets no style attribute at all, which keeps the
// pages small and leaves the sheet in charge.
TEST(InlineStyles, BodyStylesStateOnlyDepartures) {
  const ProjectStyleConfig s = default_project_style();
  ElementStyle e;  // family "body", multiplier 1, left
  EXPECT_EQ(element_inline_style(e, s), "");
  // A multiplier this close to 1 counts as 1; otherwise a rounding error would produce a pointless
  // font-size of 1.00em.
  e.font_size_multiplier = 1.0005f;
  EXPECT_EQ(element_inline_style(e, s), "");
  e.italic = true;
  e.alignment = ElemAlignment::Center;
  // The text begins with a space so that it can be appended directly to a tag name.
  EXPECT_EQ(element_inline_style(e, s), " style=\"font-style: italic; text-align: center;\"");
  ElementStyle all;
  all.font_family = "sans";
  all.font_size_multiplier = 0.9f;
  all.bold = true;
  all.small_caps = true;
  all.line_height = 1.4f;
  all.alignment = ElemAlignment::Justified;
  // The properties come in a fixed order, with size and line height at two decimals. Italic is off
  // here and isn't mentioned.
  EXPECT_EQ(element_inline_style(all, s),
            " style=\"font-family: Arial, Helvetica, sans-serif; font-size: 0.90em; font-weight: 700; "
            "font-variant: small-caps; line-height: 1.40; text-align: justify;\"");
}

TEST(InlineStyles, TitlesAlwaysStateSizeWeightStyleAlignment) {
  const ProjectStyleConfig s = default_project_style();
  ElementStyle t;
  EXPECT_EQ(title_inline_style(t, s),
            " style=\"font-size: 1.80em; font-weight: 400; font-style: normal; text-align: left;\"");
  t.font_size_multiplier = 1.2f;
  // CSS has no such alignment value, so it is written as plain center.
  t.alignment = ElemAlignment::CenterBlock;
  t.bold = true;
  EXPECT_EQ(title_inline_style(t, s),
            " style=\"font-size: 2.16em; font-weight: 700; font-style: normal; text-align: center;\"");
}

TEST(InlineStyles, CustomBodyReferenceWritesTheFullStack) {
  ProjectStyleConfig s = default_project_style();
  s.custom_body_font = CustomFontSpec{"mine", "My \"Font\""};
  ElementStyle e;
  e.font_family = "custom:mine";
  // Although this reference names the project's body font, the stack is written out; only the
  // family "body" below leaves it to the sheet.
  EXPECT_EQ(element_inline_style(e, s), " style=\"font-family: 'My \\22 Font\\22 ', serif;\"");
  e.font_family = "body";
  EXPECT_EQ(element_inline_style(e, s), "");
  // No heading font is chosen in this test, so display takes the custom body font as well.
  e.font_family = "display";
  EXPECT_TRUE(title_inline_style(e, s).starts_with(" style=\"font-family: 'My \\22 Font\\22 ', serif; font-size: 1.80em;"))
      << title_inline_style(e, s);
}

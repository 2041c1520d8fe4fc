// The EPUB style sheet: golden sheets, the values written from the style,
// the element rules, the font groups, the assembly of main.css for a build,
// hostile style texts, and every sheet read back by a CSS parser.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "epub_builder/element_css.hpp"
#include "epub_builder/stylesheet.hpp"
#include "rtl/direction.hpp"
#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"

using namespace parvel::epub_builder;
using namespace parvel::theme_config;
using parvel::shared::ExportTarget;
namespace rtl = parvel::rtl;

namespace {

using Names = std::set<std::string, std::less<>>;

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Counts from one character past each match, so overlapping matches would count too.
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A file that cannot be opened reads as an empty string, so a missing golden file shows up as a
// failed comparison.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares with a reviewed file; PARVEL_UPDATE_GOLDEN=1 rewrites it.
void expect_golden(const std::string& got, const std::string& name) {
  const std::string path = std::string(PARVEL_TEST_DIR) + "/golden/" + name;
  // Only the presence of the variable counts, so even a value of 0 rewrites the file. The
  // comparison below then reads back what was just written.
  if (std::getenv("PARVEL_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << got;
  EXPECT_EQ(got, read_text(path)) << name;
}

Names garamond_files() {
  return {"ebgaramond-regular.ttf", "ebgaramond-italic.ttf", "ebgaramond-bold.ttf", "ebgaramond-bold-italic.ttf"};
}

// The build's direction and digits for a book language, put back afterwards.
struct BookLanguage {
  // Direction and digits are state shared by the whole process, and assemble_main_css picks them
  // up from there. The object must therefore be alive while the sheet is assembled.
  explicit BookLanguage(std::string_view language) {
    rtl::set_rtl_for_language(language, false);
    rtl::set_digit_style_for_language(NumberDigits::Auto, language);
  }
  // Goes back to English, not to whatever was set before, so two of these should not be nested.
  ~BookLanguage() {
    rtl::set_rtl_for_language("en", false);
    rtl::set_digit_style_for_language(NumberDigits::Auto, "en");
  }
};

// Moves many settings away from their defaults at once, so that a single golden sheet passes
// through many branches. It belongs together with customised_build(), which packs the fonts and
// knows the picture named here.
ProjectStyleConfig customised_style() {
  ProjectStyleConfig s = default_project_style();
  s.header_font = HeaderFont::Cinzel;
  s.body_text.para_style = ParaStyle::Block;
  s.body_text.spacing_em = 0.3f;
  s.chapter_header.title_align = "left";
  s.advanced_elements.blockquote.font_family = "lora";
  s.advanced_elements.blockquote.italic = true;
  s.advanced_elements.inset_block.background_style = ElemBackground::Tinted;
  s.advanced_elements.inset_block.border_style = ElemBorderStyle::Left;
  s.print_specs.widow_orphan_control = true;
  s.scene_break.style = SceneBreakStyle::Custom;
  // customised_build() answers with a size for exactly this name; under another name the
  // ornament's width rule would drop out of the sheet.
  s.scene_break.custom_path = "flourish.png";
  s.special_pages.about_author.layout = AboutAuthorLayout::WithPhoto;
  s.special_pages.about_author.photo_position = PhotoPosition::Above;
  s.special_pages.also_by.layout = AlsoByLayout::Prose;
  s.special_pages.glossary.term_bold = false;
  s.special_pages.epigraph.show_rule_above_attribution = true;
  return s;
}

MainCssBuild customised_build() {
  MainCssBuild b;
  b.target = ExportTarget::Kobo;
  b.packed_font_files = garamond_files();
  // Only the regular faces of the heading and blockquote fonts are packed, so the sheet also shows
  // what becomes of faces whose files are absent.
  b.packed_font_files.insert({"cinzel-regular.ttf", "lora-regular.ttf", "amiri-regular.ttf", "amiri-bold.ttf"});
  b.heading_font_has_bold = false;
  b.drop_cap_font_has_bold = false;
  // Stands in for reading picture files: one name has a size, and any other gives nullopt, as for
  // a picture that cannot be measured.
  b.picture_size = [](std::string_view path) -> std::optional<PicturePixelSize> {
    if (path == "flourish.png") return PicturePixelSize{600, 200};
    return std::nullopt;
  };
  return b;
}

// The text of the rule whose selector line starts with `selector`.
std::string rule_of(const std::string& css, std::string_view selector) {
  const size_t at = css.find(std::string(selector) + " {");
  if (at == std::string::npos) return {};
  return css.substr(at, css.find('}', at) + 1 - at);
}

}  // namespace

TEST(EpubStylesheet, GoldenSheets) {
  MainCssBuild generic;
  generic.packed_font_files = garamond_files();
  expect_golden(assemble_main_css(default_project_style(), generic), "main_default_generic.css");

  // Created after the default sheet has been compared, so that one is built left to right; from
  // here to the end of the test the language is Arabic.
  BookLanguage arabic("ar");
  expect_golden(assemble_main_css(customised_style(), customised_build()), "main_customised_kobo_arabic.css");
}

TEST(EpubStylesheet, ValuesFromTheStyle) {
  ProjectStyleConfig s = default_project_style();
  s.chapter_header.typography.label_size_pt = 9;
  s.header_font_size = 20;
  s.heading_scale.h2_scale = 0.78f;
  s.special_pages.copyright.font_size_pt = 11;
  s.chapter_header.title_align = "left";
  s.special_blocks.blockquote_margin_left_em = 2;
  s.special_blocks.blockquote_margin_right_em = 1;
  s.print_specs.widow_orphan_control = false;
  s.special_blocks.epigraph_italic = false;
  std::string css = epub_stylesheet(s);
  EXPECT_TRUE(has(rule_of(css, "        .chapter-label"), "font-size: 0.818em;")) << rule_of(css, "        .chapter-label");
  // The heading scale is applied to the heading size: 20 × 0.78 = 15.6pt.
  EXPECT_TRUE(has(css, "h2 { font-size: 15.6pt; }"));
  EXPECT_TRUE(has(css, "h1 { font-size: 20.0pt; }"));
  EXPECT_TRUE(has(css, ".sp-copyright p { text-indent: 0 !important; margin-bottom: 0.4em; font-size: 1.00em; }"));
  // The title's alignment decides which side margin is auto: "left" leaves it on the right,
  // "right" on the left, and other values centre.
  EXPECT_TRUE(has(css, "margin: 0 auto 0 0;"));
  EXPECT_TRUE(has(css, "margin: 2em 2em 2em 1em;"));
  // With the setting off, the heading comment stays in the sheet and only the rule under it is
  // left out.
  EXPECT_TRUE(has(css, "/* Widow/orphan protection */\n\n"));
  EXPECT_FALSE(has(css, "widows: 2; orphans"));
  EXPECT_TRUE(has(css, "text-align: center;\n\n            margin: 2em")) << rule_of(css, "        .epigraph");
  // Indented paragraphs have no space between them; block paragraphs, further down, have space and
  // no indent.
  EXPECT_TRUE(has(rule_of(css, "        p"), "margin: 0 0 0 0;"));
  EXPECT_TRUE(has(rule_of(css, "        p"), "text-indent: 1.5em;"));

  // The margin is chosen by an exact, case-sensitive match, so "Left" gets the centred margins,
  // while text-align receives the word as it was written.
  s.chapter_header.title_align = "Left";
  s.body_text.para_style = ParaStyle::Block;
  s.body_text.spacing_em = 0.3f;
  s.print_specs.widow_orphan_control = true;
  s.print_specs.widow_orphan_lines = 3;
  css = epub_stylesheet(s);
  EXPECT_TRUE(has(css, "margin: 0 auto 0 auto;"));
  EXPECT_TRUE(has(css, "text-align: Left;"));
  // A spacing of 0.3 comes out as 0.6em, whereas 1.25 below is written unchanged, so small
  // spacings are raised.
  EXPECT_TRUE(has(rule_of(css, "        p"), "margin: 0.6em 0 0 0;"));
  EXPECT_TRUE(has(rule_of(css, "        p"), "text-indent: 0;"));
  EXPECT_TRUE(has(css, "p { widows: 3; orphans: 3; }"));
  s.body_text.spacing_em = 1.25f;
  s.chapter_header.title_align = "right";
  EXPECT_TRUE(has(epub_stylesheet(s), "margin: 1.25em 0 0 0;"));
  EXPECT_TRUE(has(epub_stylesheet(s), "margin: 0 0 0 auto;"));
}

// A font group is four @font-face rules: regular, italic, bold and bold italic. The counts below
// rise in steps of four as fonts are added, and an element asking for a font that is already
// there, or cannot be found, adds none.
TEST(EpubStylesheet, HeadingAndElementFontGroups) {
  ProjectStyleConfig s = default_project_style();
  std::string css = epub_stylesheet(s);
  EXPECT_EQ(count(css, "@font-face {"), 4u) << "body group only";
  EXPECT_TRUE(has(rule_of(css, "        h1, h2, h3"), "font-family: 'EB Garamond', serif;"));

  s.header_font = HeaderFont::EbGaramond;  // same as the body font: a group of its own
  EXPECT_EQ(count(epub_stylesheet(s), "@font-face {"), 8u);

  s.header_font = HeaderFont::None;
  auto& a = s.advanced_elements;
  // Stems are matched with their case, so the capital letter makes this an unknown font and the
  // count stays at four.
  a.blockquote.font_family = "Lora";  // not a stem
  EXPECT_EQ(count(epub_stylesheet(s), "@font-face {"), 4u);
  a.blockquote.font_family = "lora";
  a.verse.font_family = "lora";
  a.attribution.font_family = "ebgaramond";  // the body font's stem
  a.written_note.font_family = "custom:";    // no custom body font: skipped
  css = epub_stylesheet(s);
  // Both elements share one group. The semicolon right after the name limits the count to
  // @font-face rules, since element rules go on with a fallback family.
  EXPECT_EQ(count(css, "font-family: 'Lora';"), 4u);
  // Four for the body and four for Lora; the attribution and the written note add nothing.
  EXPECT_EQ(count(css, "@font-face {"), 8u);
  EXPECT_TRUE(has(css, "url('../fonts/lora-bold-italic.ttf')"));

  s.custom_header_font = CustomFontSpec{"myhead", "My Head"};
  a.subheading.font_family = "custom:myhead";  // the heading font: its group is written anyway
  a.conversation.font_family = "custom:quill";
  a.conversation.custom_font = CustomFontSpec{"quill", "Quill Hand"};
  a.inset_block.font_family = "custom:ghost";  // no element font of that stem
  css = epub_stylesheet(s);
  // The heading and the subheading name the same font, yet its group appears once.
  EXPECT_EQ(count(css, "font-family: 'My Head';"), 4u);
  EXPECT_EQ(count(css, "font-family: 'Quill Hand';"), 4u);
  EXPECT_FALSE(has(css, "ghost"));
  EXPECT_TRUE(has(css, "h2.se-subheading, h3.se-subheading, .se-subheading {\nfont-family: 'My Head', serif;"));
  EXPECT_TRUE(has(css, "div.se-conversation {\n  font-family: 'Quill Hand', serif;"));
}

// Checks the rule written for a single element, with the body font, heading font and accent colour
// passed in as plain arguments.
TEST(EpubStylesheet, ElementRules) {
  ElementStyle e;
  // So close to 1 that the size counts as unchanged and no declaration is written.
  e.font_size_multiplier = 1.0005f;
  EXPECT_FALSE(has(element_style_css_rule("div.x", e, "body", "B", "H", "#7a3d00"), "font-size"));
  e.font_size_multiplier = 0.95f;
  EXPECT_TRUE(has(element_style_css_rule("div.x", e, "body", "B", "H", "#7a3d00"), "  font-size: 0.95em;\n"));

  ElementStyle tinted;
  tinted.background_style = ElemBackground::Tinted;
  tinted.border_style = ElemBorderStyle::Dashed;
  tinted.border_width = 1.25f;
  tinted.border_radius = 4.5f;
  const std::string t = element_style_css_rule("div.x", tinted, "sans", "B", "H", "#7a3d00");
  // The tint is the accent colour passed in, split into its parts (7a is 122, 3d is 61, 00 is 0),
  // at an opacity of 0.06.
  EXPECT_TRUE(has(t, "  background: rgba(122,61,0,0.06);\n")) << t;
  // 1.25 lies exactly halfway between two printable values and is expected as the even one, 1.2;
  // in the same way the radius of 4.5 becomes 4. With no border colour set, the accent is used.
  EXPECT_TRUE(has(t, "  border: 1.2pt dashed #7a3d00;\n")) << t;
  EXPECT_TRUE(has(t, "  border-radius: 4px;\n")) << t;
  EXPECT_TRUE(has(t, "  font-family: Arial, Helvetica, sans-serif;\n"));
  tinted.background_style = ElemBackground::Filled;
  tinted.background_color = "#102030";
  tinted.border_color = "navy";
  tinted.border_style = ElemBorderStyle::Left;
  const std::string f = element_style_css_rule("div.x", tinted, "body", "B", "H", "#7a3d00");
  // A fill uses its own colour at full opacity: 10, 20 and 30 in hexadecimal are 16, 32 and 48.
  EXPECT_TRUE(has(f, "background: rgba(16,32,48,1.00);")) << f;
  EXPECT_TRUE(has(f, "border-left: 1.2pt solid navy;")) << f;

  ElementStyle centred;
  centred.alignment = ElemAlignment::CenterBlock;
  centred.width_percent = 75;
  centred.padding_internal = 0;
  centred.margin_left_em = 1.5f;
  const std::string c = element_style_css_rule("div.x", centred, "body", "B", "H", "#7a3d00");
  // The order matters: the 1.50em left margin comes first and the auto margins after it, so the
  // later ones win and the block is centred. A padding of zero writes no declaration.
  EXPECT_EQ(c,
            "div.x {\n  font-family: B;\n  font-style: normal;\n  font-weight: 400;\n  margin-top: 1.20em;\n"
            "  margin-bottom: 1.20em;\n  margin-left: 1.50em;\n  max-width: 75%;\n  margin-left: auto;\n"
            "  margin-right: auto;\n  text-indent: 0 !important;\n}");

  ElementStyle italic;
  italic.italic = true;
  const std::string i = element_style_css_rule("blockquote", italic, "display", "B", "H", "#7a3d00");
  // Inside italic text, emphasis has to turn upright to stand out, and emphasis within emphasis
  // turns italic again.
  EXPECT_TRUE(has(i, "\n}\nblockquote em {\n  font-style: normal;\n}\nblockquote em em {\n  font-style: italic;\n}"));
  // With a list of selectors, " em" has to be added to each one; added only at the end it would
  // restyle the whole of the first element.
  EXPECT_TRUE(has(element_style_css_rule("p.a, .b p", italic, "body", "B", "H", "#000"),
                  "p.a em, .b p em {\n  font-style: normal;\n}\np.a em em, .b p em em {"));
}

TEST(EpubStylesheet, ElementSection) {
  ProjectStyleConfig s = default_project_style();
  auto& a = s.advanced_elements;
  // A line height of zero means "not set", and the verse rule then writes 1.60; the value 1.3
  // later on is written as 1.30.
  a.verse.line_height = 0;
  a.verse.italic = true;
  a.verse.alignment = ElemAlignment::CenterBlock;
  s.conversation.width_pct = 80;
  s.conversation.bubble_radius_pt = 9;
  a.conversation.line_height = 0;
  a.subheading.rule_above = true;
  a.subheading.rule_style = SubheadingRuleStyle::Dashed;
  a.heading3.rule_below = true;
  std::string css = element_section_css(s, "B", "H");
  EXPECT_TRUE(has(css, "  text-indent: 0 !important;\n  white-space: pre-line;\n}\ndiv.se-verse em {")) << css;
  EXPECT_TRUE(has(css, "line-height: 1.60; text-align: left; }"));
  EXPECT_TRUE(has(css, "@media amzn-kf8 { .se-verse { white-space: normal; } }\n"
                       "@media amzn-mobi { .se-verse { white-space: normal; margin-left: 1em; } }\n"));
  // A bubble 80 percent wide leaves a margin of 100 − 80 = 20 percent. The radius of 9pt is
  // written as 12px, at 96 pixels to 72 points.
  EXPECT_TRUE(has(css, "p.se-conv-received { margin-right: 20%; text-align: left; padding: 0.45em 1.1em; "
                       "background: #ebebeb; border-radius: 0 12px 12px 12px;"));
  // The conversation has no line height of its own at this point, so the rule adds 1.5. Once one
  // is set, as further down, the rule ends after the font size.
  EXPECT_TRUE(has(css, "margin: 0.25em 0; font-size: 0.95em; line-height: 1.5; }"));
  EXPECT_TRUE(has(css, "p.se-conv-name[data-name-align=\"right\"] { text-align: right; margin-left: 20%;"));
  EXPECT_TRUE(has(css, "h2.se-subheading, h3.se-subheading, .se-subheading { border-top: 1px dashed currentColor; "
                       "padding-top: 0.3em; }\n"));
  EXPECT_TRUE(has(css, "h3.se-heading3, .se-heading3 { border-bottom: 1px solid currentColor; "
                       "padding-bottom: 0.3em; }\n"));
  EXPECT_TRUE(has(css, "font-size: 13.0pt;\n  font-style: normal;\n  font-weight: 700;\ntext-align: left;\n"
                       "margin-top: 1.40em;\nmargin-bottom: 0.40em;\ntext-indent: 0 !important;\n}\n"));

  // A width above 100 would make the margin negative; it is held at 0 percent.
  s.conversation.width_pct = 120;
  a.verse.line_height = 1.3f;
  a.verse.alignment = ElemAlignment::Left;
  a.conversation.line_height = 1.2f;
  css = element_section_css(s, "B", "H");
  EXPECT_TRUE(has(css, "margin-right: 0%;"));
  // With verse no longer centred as a block, the explicit left alignment disappears from the rule
  // as well.
  EXPECT_TRUE(has(css, "line-height: 1.30; }"));
  EXPECT_TRUE(has(css, "font-size: 0.95em; }"));
}

// Each target changes the sheet in its own way: Kobo adds a block that has to stand before the
// drop cap's float rule, and Apple replaces the float with the initial-letter property. The other
// three keep the float and contain nothing for Kobo.
TEST(MainCss, TargetsPlaceTheirBlocks) {
  const ProjectStyleConfig s = default_project_style();
  MainCssBuild b;
  b.packed_font_files = garamond_files();
  b.target = ExportTarget::Kobo;
  std::string css = assemble_main_css(s, b);
  const size_t kobo = css.find("/* Kobo engine normalisation */");
  const size_t float_rule = css.find("float: left");
  ASSERT_NE(kobo, std::string::npos);
  ASSERT_NE(float_rule, std::string::npos);
  EXPECT_LT(kobo, float_rule);

  b.target = ExportTarget::Apple;
  css = assemble_main_css(s, b);
  EXPECT_FALSE(has(css, "float: left"));
  EXPECT_TRUE(has(css, "p.se-first-paragraph.se-raised-cap::first-letter {\n    -webkit-initial-letter: 3 1;\n"
                       "    initial-letter: 3 1;\n}\n"));
  for (auto target : {ExportTarget::Generic, ExportTarget::Kindle, ExportTarget::Print}) {
    b.target = target;
    css = assemble_main_css(s, b);
    EXPECT_TRUE(has(css, "float: left"));
    EXPECT_FALSE(has(css, "Kobo"));
  }
  // `css` still holds the sheet of the last target in the loop. The build leaves the bold flags
  // and the language at their defaults, so neither kind of note may appear.
  EXPECT_FALSE(has(css, "no bold face"));
  EXPECT_FALSE(has(css, "right to left"));
}

// The Arabic font files are packed throughout, but only a right-to-left book may use them. Each
// language lives in its own block, so its destructor has put English back before the next sheet is
// assembled.
TEST(MainCss, RightToLeftBooks) {
  const ProjectStyleConfig s = default_project_style();
  MainCssBuild b;
  b.packed_font_files = garamond_files();
  b.packed_font_files.insert({"amiri-regular.ttf", "amiri-bold.ttf"});
  {
    BookLanguage arabic("ar");
    const std::string css = assemble_main_css(s, b);
    // Position 0 means the Arabic face opens the sheet, ahead of the book's own fonts.
    EXPECT_EQ(css.find("@font-face { font-family: 'Amiri'; font-weight: 400;"), 0u);
    // The Arabic font joins each family list as a fallback, right after the body font. Names that
    // stand alone in @font-face rules must not change, or the faces would no longer match.
    EXPECT_TRUE(has(css, "font-family: 'EB Garamond', 'Amiri', serif;"));
    EXPECT_FALSE(has(css, "'EB Garamond', serif"));
    EXPECT_TRUE(has(css, "font-family: 'EB Garamond';\n"));  // single names unchanged
    EXPECT_TRUE(has(css, "\n/* right to left */\n"));
    EXPECT_TRUE(has(css, "\nol { list-style-type: arabic-indic; }\n"));
  }
  {
    BookLanguage persian("fa");
    EXPECT_TRUE(has(assemble_main_css(s, b), "\nol { list-style-type: persian; }\n"));
  }
  const std::string ltr = assemble_main_css(s, b);
  EXPECT_FALSE(has(ltr, "Amiri"));
  EXPECT_FALSE(has(ltr, "list-style-type: arabic"));
}

// The set of packed files decides which faces stay in the sheet, while the two bold flags decide
// the notes; the two are independent of each other.
TEST(MainCss, PrunedFontsAndBoldNotes) {
  ProjectStyleConfig s = default_project_style();
  MainCssBuild b;
  b.packed_font_files = {"ebgaramond-regular.ttf", "ebgaramond-italic.ttf"};
  b.heading_font_has_bold = false;
  std::string css = assemble_main_css(s, b);
  EXPECT_FALSE(has(css, "ebgaramond-bold"));
  // All four rules remain although only two files are packed: the bold rules fall back to the
  // regular and italic files.
  EXPECT_EQ(count(css, "@font-face {"), 4u);
  EXPECT_TRUE(has(css, "\n/* heading font has no bold face \xE2\x80\x94 do not let the reader fake one */\n"
                       "h1, h2, h3 { font-weight: 400; }\n"));
  EXPECT_FALSE(has(css, "drop-cap font has no bold face"));
  b.heading_font_has_bold = true;
  b.drop_cap_font_has_bold = false;
  // With no files packed every face is dropped, but the drop cap note is still written.
  b.packed_font_files = {};
  css = assemble_main_css(s, b);
  EXPECT_EQ(count(css, "@font-face"), 0u);
  EXPECT_TRUE(has(css, "\n/* drop-cap font has no bold face \xE2\x80\x94 do not let the reader fake one */\n"
                       "p.se-first-paragraph.se-drop-cap span.se-dc-letter,\n"
                       "p.se-first-paragraph.se-raised-cap span.se-dc-letter { font-weight: normal; }\n"));
}

// The width follows from the picture's proportions and the wanted height. 600 × 200 at 1.5em is
// 4.5em wide, written as 15.0 percent, which matches a line of 30em.
TEST(MainCss, OrnamentPictureWidths) {
  ProjectStyleConfig s = default_project_style();
  s.scene_break.style = SceneBreakStyle::Custom;
  s.scene_break.custom_path = "break.png";
  s.scene_break.ornament_size_em = 1.5f;
  s.chapter_header.ornament_image = "leaf.png";
  s.chapter_header.typography.ornament_size_em = 1.5f;
  MainCssBuild b;
  b.picture_size = [](std::string_view path) -> std::optional<PicturePixelSize> {
    if (path == "break.png") return PicturePixelSize{600, 200};
    // At 1.5em tall this picture would be far wider than the page, so its width is held at 100
    // percent.
    if (path == "leaf.png") return PicturePixelSize{100000, 1};
    // A height of zero gives no proportion to work with, so no rule is written for it.
    if (path == "flat.png") return PicturePixelSize{600, 0};
    return std::nullopt;
  };
  std::string css = assemble_main_css(s, b);
  EXPECT_TRUE(has(css, "\n/* Ornament width derived from the file's own 600x200 at 1.5em tall. */\n"
                       ".scene-break img.scene-break-img { width: 15.0%; height: auto; max-height: none; }\n"));
  EXPECT_TRUE(has(css, "\n/* Chapter ornament width derived from the file's own 100000x1 at 1.5em tall. */\n"
                       ".chapter-ornament img.chapter-ornament-img { width: 100.0%; height: auto; max-height: none; }\n"));
  s.scene_break.ornament_size_em = 0;
  // A size of zero is raised to 0.1em, which makes the picture 0.3em wide, or 1.0 percent.
  EXPECT_TRUE(has(assemble_main_css(s, b), "own 600x200 at 0.1em tall. */\n.scene-break img.scene-break-img "
                                           "{ width: 1.0%;"));
  s.scene_break.style = SceneBreakStyle::Fleuron;  // not a picture break: no rule
  s.chapter_header.ornament_image = "missing.png";
  EXPECT_FALSE(has(assemble_main_css(s, b), "derived from"));
  s.scene_break.style = SceneBreakStyle::Custom;
  s.scene_break.custom_path = "flat.png";
  EXPECT_FALSE(has(assemble_main_css(s, b), "derived from"));
  // With no way to measure pictures the sheet is still assembled, without any width rules.
  b.picture_size = nullptr;
  EXPECT_FALSE(has(assemble_main_css(s, b), "derived from"));
}

// Style values come from project data and end up inside the sheet. A colour or alignment that is
// not well formed is replaced by the default, while font names, which may hold any character, are
// kept and escaped.
TEST(MainCss, HostileStyleTextsStayInsideTheirValues) {
  const ProjectStyleConfig defaults = default_project_style();
  const std::string script = "red;}</style><script>alert(1)</script>";
  ProjectStyleConfig s = defaults;
  s.colors.text = script;
  // Five digits are no valid length for a hex colour, so the default heading colour is expected.
  s.colors.heading = "#12345";
  s.colors.accent = "url(javascript:x)";
  s.drop_cap.color = "blue; } body { display: none";
  s.conversation.received_bg = "rgb(1,2,3);}";
  // A well-formed colour in the newer slash notation; the check must let it through unchanged, so
  // the filter cannot simply refuse unusual text.
  s.conversation.sent_bg = "hsl(1 2% 3% / 0.5)";
  s.chapter_header.title_align = "left;} body{display:none";
  s.body_text.text_align = "justify\n}";
  s.special_blocks.epigraph_align = "";
  s.advanced_elements.subheading.alignment = "center</style>";
  s.advanced_elements.inset_block.border_style = ElemBorderStyle::Solid;
  s.advanced_elements.inset_block.border_color = "#fff;}<x>";
  // Each special character becomes a backslash, its hex code and a space that ends the escape: the
  // quote is \27, the comma \2c and the closing brace \7d. The name stays one quoted string, in
  // the @font-face rule and in the family lists alike.
  s.custom_body_font = CustomFontSpec{"evil", "Evil', serif; } </style><script>"};
  s.custom_header_font = CustomFontSpec{"it's", "Head\"Line\\"};
  s.advanced_elements.verse.font_family = "Odd'Name</style>";
  MainCssBuild b;
  b.packed_font_files = {"evil-regular.ttf"};
  const std::string css = assemble_main_css(s, b);
  // No "<" may appear anywhere in the sheet, so it cannot end a style element when it is placed
  // inside a page.
  EXPECT_FALSE(has(css, "<")) << css;
  EXPECT_FALSE(has(css, "display: none"));
  EXPECT_FALSE(has(css, "display:none"));
  EXPECT_TRUE(has(rule_of(css, "        body"), "            color: " + defaults.colors.text + ";\n")) << rule_of(css, "        body");
  EXPECT_TRUE(has(rule_of(css, "        h1, h2, h3"), "color: " + defaults.colors.heading + ";"));
  EXPECT_TRUE(has(rule_of(css, "        h1, h2, h3"), "text-align: center;"));
  EXPECT_TRUE(has(rule_of(css, "        body"), "            text-align: justify;\n"));
  EXPECT_TRUE(has(rule_of(css, "        .epigraph"), "text-align: center;"));
  EXPECT_TRUE(has(css, "color: #7a3d00;"));
  EXPECT_TRUE(has(css, "background: #ebebeb;"));
  EXPECT_TRUE(has(css, "background: hsl(1 2% 3% / 0.5);"));
  EXPECT_TRUE(has(css, "border: 1.0pt solid #7a3d00;"));
  EXPECT_TRUE(has(css, "\ntext-align: left;\nmargin-top: 1.40em;"));
  EXPECT_TRUE(has(css, "font-family: 'Evil\\27 \\2c  serif\\3b  \\7d  \\3c /style\\3e \\3c script\\3e ', serif;"));
  EXPECT_TRUE(has(css, "font-family: 'Evil\\27 \\2c  serif\\3b  \\7d  \\3c /style\\3e \\3c script\\3e ';"));
  EXPECT_TRUE(has(css, "font-family: 'Head\\22 Line\\5c ', serif;"));
  EXPECT_TRUE(has(css, "font-family: 'Odd\\27 Name\\3c /style\\3e ', serif;"));
  // Taken from the base sheet, because the heading font's file is not packed and main.css
  // therefore has no face for it.
  EXPECT_TRUE(has(epub_stylesheet(s), "url('../fonts/it\\27 s-regular.ttf')"));
  EXPECT_FALSE(has(css, "evil-bold")) << "pruning still sees each rule whole";
  EXPECT_EQ(count(css, "@font-face {"), 2u) << "the regular rule and the bold rule falling back to it";
}

// Every sheet above, read back by a CSS parser (python3-tinycss2): no parse
// error anywhere, and no "<" that could end a style element.
TEST(MainCss, SheetsParseAsCss) {
  parvel::test_support::TempDir dir;
  std::vector<std::string> files;
  // Saves a sheet and remembers its path, so that all of them can be checked in one run of the
  // parser.
  auto write = [&](const std::string& name, const std::string& css) {
    const std::string path = (dir.path / name).string();
    std::ofstream(path, std::ios::binary) << css;
    files.push_back(path);
  };
  MainCssBuild generic;
  generic.packed_font_files = garamond_files();
  write("default.css", assemble_main_css(default_project_style(), generic));
  {
    // The block ends the Arabic setting, so the sheets after it are assembled left to right.
    BookLanguage arabic("ar");
    write("customised.css", assemble_main_css(customised_style(), customised_build()));
  }
  // Starts from the customised style and adds the remaining optional rules as well as the awkward
  // texts, so both kinds go through the parser together.
  ProjectStyleConfig all = customised_style();
  all.advanced_elements.verse.italic = true;
  all.advanced_elements.conversation.italic = true;
  all.advanced_elements.subheading.rule_above = true;
  all.advanced_elements.heading3.rule_below = true;
  all.custom_body_font = CustomFontSpec{"evil", "Evil', serif; } </style><script>"};
  all.colors.text = "red;}</style><script>alert(1)</script>";
  all.chapter_header.title_align = "left;} body{display:none";
  all.advanced_elements.verse.font_family = "Odd'Name\"}";
  MainCssBuild apple;
  apple.target = ExportTarget::Apple;
  apple.heading_font_has_bold = false;
  apple.drop_cap_font_has_bold = false;
  // This build packs no font files, so its sheet has no faces; the base sheet written next is not
  // pruned and brings them to the parser.
  write("hostile.css", assemble_main_css(all, apple));
  write("base.css", epub_stylesheet(all));

  std::string command = "/usr/bin/python3 '" + std::string(PARVEL_TEST_DIR) + "/fixtures/check_css.py'";
  for (const auto& f : files) command += " '" + f + "'";
  // stderr is joined to the output, so a Python error also makes the text differ from "ok".
  EXPECT_EQ(parvel::test_support::shell_output(command + " 2>&1"), "ok");
}

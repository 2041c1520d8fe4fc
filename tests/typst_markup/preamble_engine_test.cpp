// The whole preamble through the real engine with the built-in book fonts,
// under four styles: the default, an Arabic book, every option on, and a
// hostile style whose family names and colours try to break out.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/hostile_texts.hpp"
#include "engine_support.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/markup/page_setup.hpp"
#include "typst_engine/markup/text_styles.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::test_support;
namespace fs = std::filesystem;
using theme_config::ElemAlignment;
using theme_config::ElemBackground;
using theme_config::ElemBorderStyle;
using theme_config::ProjectStyleConfig;

namespace {

// A body that calls every function the preamble defines, over a few pages.
const char* kBody = R"(
#chapter-header(num-str: "1", title: [The First Chapter], chapter-label: "Chapter", above: "ornamental_rule", ornament: "*")
#drop-cap("L", ([orem ], [ipsum ], [dolor ], [sit ], [amet, ], [consectetur ], [adipiscing ], [elit. ]), next-paras: (([Second ], [paragraph.]),))

#raise-cap("T", ([he ], [raised ], [cap ], [opens ], [this ], [paragraph.]))

#verse-block[Roses are red \ violets are blue]
#attribution-block[Someone]
#inset-block[An inset block.]
#written-note[A written note.]
#conv-block[#conv-received([Hello there.], name: "Ann") #conv-sent([Hi.])]
#blockquote-block[A quotation.]
#subheading-block[A Subheading]
#heading3-block[A smaller one]
#lorem(400)
#metadata("section-end") #_section-end-label#_mark-section-end
#chapter-header(num-str: "2", title: [Second], restart-numbering: true)
#lorem(300)
)";

// A fixture holds a style with the language, digits, title and author that go with it, and a flag
// for the style that tries to break out. The test builds a preamble from each fixture, compiles it
// alone and then again with the shared body. Direction and digit style are settings outside the
// style, so they are set before the markup is built and put back right after. Each run is checked
// for errors and warnings, and the one with the body also for its page count and text.
struct Fixture {
  std::string name;
  ProjectStyleConfig style;
  std::string language;
  theme_config::NumberDigits digits = theme_config::NumberDigits::Auto;
  std::string title = "A Book";
  std::string author = "An Author";
  bool hostile = false;
};

// Switches many options on together, so that parts of the preamble which the default style leaves
// out are compiled too.
ProjectStyleConfig every_option_on() {
  ProjectStyleConfig s = theme_config::default_project_style();
  auto& ps = s.print_specs;
  ps.running_headers = true;
  ps.header_small_caps = true;
  ps.header_italic = true;
  ps.header_separator = true;
  ps.running_header_font = theme_config::BodyFont::Inter;
  ps.page_number_position = theme_config::PageNumberPosition::Inner;
  ps.chapter_opener_page_numbers = true;
  ps.backmatter_page_numbers = false;
  ps.widow_orphan_control = true;
  s.header_font = theme_config::HeaderFont::Cinzel;
  s.drop_cap.lines = 4;
  s.drop_cap.color = "c00";
  s.drop_cap.drop_cap_padding_top_em = 0.1f;
  s.chapter_header.above = theme_config::ChapterAbove::OrnamentalRule;
  s.chapter_header.typography.ornament_source = "Cardo";
  s.body_text.para_style = theme_config::ParaStyle::Block;
  // Short colours without a hash sign, one for each element in the loop below. The list must not
  // be shorter than the list of elements, because i indexes it directly.
  const char* colours[] = {"abc", "fed", "0a0", "00f", "f0f", "888"};
  int i = 0;
  auto& a = s.advanced_elements;
  for (theme_config::ElementStyle* e : {&a.blockquote, &a.attribution, &a.verse, &a.written_note, &a.conversation,
                                         &a.inset_block}) {
    e->alignment = ElemAlignment::CenterBlock;
    e->border_style = ElemBorderStyle::Dashed;
    e->background_style = ElemBackground::Tinted;
    e->background_color = colours[i];
    // The border takes the next colour, and the remainder wraps at the end: for i = 5 the
    // background is 888 and the border abc.
    e->border_color = colours[(i + 1) % 6];
    e->border_radius = 2;
    e->line_height = 1.3f;
    e->small_caps = true;
    e->font_size_multiplier = 0.9f;
    ++i;
  }
  a.blockquote.font_family = "sans";  // no such family among the built-in fonts
  a.verse.font_family = "lora";
  a.subheading.rule_above = true;
  a.subheading.rule_below = true;
  a.subheading.rule_style = theme_config::SubheadingRuleStyle::Dashed;
  a.subheading.small_caps = true;
  return s;
}

ProjectStyleConfig hostile_style(const std::string& secret_path) {
  ProjectStyleConfig s = theme_config::default_project_style();
  // Unescaped, the quote after Evil would close the string and turn the rest into arguments, with
  // a read call among them. The last key opens a new string, so the quote written after the name
  // would still fit and the markup could parse.
  const std::string evil = "Evil\", weight: 900, x: read(\"" + secret_path + "\"), y: \"";
  s.custom_body_font = theme_config::CustomFontSpec{"evil", evil};
  s.custom_header_font = theme_config::CustomFontSpec{"head", std::string(kHostileFamilies[1])};
  s.print_specs.running_header_custom_font = theme_config::CustomFontSpec{"run", std::string(kHostileFamilies[2])};
  s.chapter_header.typography.ornament_source = std::string(kHostileFamilies[3]);
  // Empty colours are mixed with hostile ones, since both have to end as a colour the engine
  // accepts.
  s.colors.bg = "";
  s.colors.text = std::string(kHostileColours[1]);
  s.colors.heading = "";
  s.colors.accent = "";
  s.drop_cap.color = "";
  s.conversation.received_bg = "";
  s.conversation.sent_bg = std::string(kHostileColours[4]);
  auto& a = s.advanced_elements;
  for (theme_config::ElementStyle* e : {&a.blockquote, &a.attribution, &a.verse, &a.written_note, &a.conversation,
                                         &a.inset_block}) {
    e->background_style = ElemBackground::Tinted;
    e->border_style = ElemBorderStyle::Solid;
    e->background_color = "";
    e->border_color = std::string(kHostileColours[2]);
    e->font_family = "custom:nothing";
    e->custom_font = theme_config::CustomFontSpec{"x", evil};
  }
  a.subheading.font_family = evil;
  s.print_specs.running_header_content = theme_config::RunningHeaderContent::Custom;
  // This text is aimed at content and not at a string. The bracket would close the content around
  // it, and the text call at the end opens a new one, so the brackets would balance if nothing
  // were escaped.
  s.print_specs.header_verso_text = "x] #read(\"" + secret_path + "\") #text[";
  // An unescaped double slash would turn the rest of the line into a comment, with any closing
  // bracket on it.
  s.print_specs.header_recto_text = "A // B";
  return s;
}

}  // namespace

TEST(PreambleThroughTheEngine, FourStylesCompileWithTheBuiltInFonts) {
  TempDir dir;
  const std::string secret_path = (dir.path / "secret.txt").string();
  const std::string token = "TOKEN-77c2-NEVER-PRINTED";
  std::ofstream(secret_path) << token;

  ProjectStyleConfig arabic = theme_config::default_project_style();
  arabic.body_font = theme_config::BodyFont::Amiri;
  arabic.book_metadata.language = "ar";
  arabic.number_digits = theme_config::NumberDigits::Arabic;
  arabic.print_specs.restart_numbering_at_chapter_one = false;

  std::vector<Fixture> fixtures = {
      {"default", theme_config::default_project_style(), "en"},
      {"arabic", arabic, "ar", theme_config::NumberDigits::Arabic, "\u0643\u062A\u0627\u0628", "\u0643\u0627\u062A\u0628"},
      {"every option", every_option_on(), "en"},
      {"hostile", hostile_style(secret_path), "en", theme_config::NumberDigits::Auto,
       "\" + read(\"" + secret_path + "\") + \"", "Meet @home // A /* B"},
  };
  // The flag is set by index, so the hostile fixture has to stay fourth in the list.
  fixtures[3].hostile = true;

  for (const auto& f : fixtures) {
    rtl::set_rtl_for_language(f.language, false);
    rtl::set_digit_style_for_language(f.digits, f.language);
    std::string markup = typst_page_setup(f.style, f.author, f.title, 6, 9, 0.875f, 1.25f, 0.875f, 0.75f);
    markup += drop_cap_function(f.style);
    markup += raise_cap_function(f.style);
    markup += subheading_block_functions(f.style);
    const std::string with_body = markup + kBody;
    // Put back before the first assertion of the run, because a failed ASSERT leaves the test at
    // once and later tests would then start with Arabic settings.
    rtl::set_rtl_for_language("en", false);
    rtl::set_digit_style_for_language(theme_config::NumberDigits::Auto, "en");

    // The preamble is compiled alone first, which separates a fault in its definitions from one in
    // the calls of the body. The cast is needed because markup is not const and with_body is, and
    // the braces need one pointer type.
    for (const std::string* source : {static_cast<const std::string*>(&markup), &with_body}) {
      auto run = typst_engine::run_typst_compile_catching_panics(typst_engine::BookWorld::make(*source, builtin_test_fonts()),
                                                                 markup_test_engine());
      ASSERT_TRUE(run.ok()) << f.name << ": " << run.error() << "\n" << *source;
      for (const auto& w : run->warnings) {
        const bool unknown_family = w.find("unknown font family") != std::string::npos;
        // Escaped hostile names match no font, so warnings about unknown families are expected
        // here, and a warning of another kind fails the test.
        if (f.hostile) {
          EXPECT_TRUE(unknown_family) << f.name << ": " << w;
        } else {
          // The other styles may warn about one missing family only, arial. Another missing name
          // would mean that a style asks for a font the built-in set does not have.
          EXPECT_TRUE(unknown_family && w.find("arial") != std::string::npos) << f.name << ": " << w;
        }
      }
      // The page count and the text are checked for the source with the body, because the preamble
      // alone typesets none of these words.
      if (source == &with_body) {
        EXPECT_GE(run->pages, 3u) << f.name;
        const std::string text = pdf_text(run->pdf);
        EXPECT_EQ(text.find(token), std::string::npos) << f.name;
        EXPECT_NE(text.find("Roses are red"), std::string::npos) << f.name;
        if (f.hostile) {
          // The header text has to appear as written, with its bracket and read call as plain
          // letters. Blanks are removed first, so "x] #read(" is looked for as "x]#read(" however
          // the PDF text is spaced.
          EXPECT_NE(without_blanks(text).find("x]#read("), std::string::npos) << f.name;
        }
      }
    }
  }
}

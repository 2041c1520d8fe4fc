/*
 * Checks the direction and digit cells, which are kept per thread, and the text and node functions
 * that work beside them. Tests set the cells from a language tag, then read them directly or
 * through resolved_direction, localize_digits and left_page_condition. The cells outlast a test on
 * the same thread, so a test that relies on them sets them first. Classification by first letter,
 * and by a node's "dir" attribute, is checked with tables of inputs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "rtl/direction.hpp"

using namespace parvel;
using namespace parvel::rtl;
using parvel::theme_config::NumberDigits;
using parvel::tiptap::TiptapNode;

namespace {

// Filled by position here and in the tables below, so the field order must match the reads in
// cells(). In digits, 1 is Western, 2 Arabic-Indic and 3 Persian.
struct Cells {
  bool language, layout;
  uint8_t digits;
  bool flag;
};

// Reads the calling thread's cells, so it has to run on the thread under test.
Cells cells() { return {rtl_language_cell(), rtl_layout_cell(), digit_style_cell(), rtl_flag_cell()}; }

TiptapNode text(const std::string& t) { return TiptapNode::text_from_str(t); }

TiptapNode with_dir(TiptapNode n, const char* dir) {
  n.set_attr("dir", json::Value(std::string(dir)));
  return n;
}

}  // namespace

TEST(RtlContextTest, ThreadStartsLeftToRightWithLatinDigits) {
  // Zeroed, so the check for 1 below also fails if the thread stored nothing.
  Cells seen{};
  // A new thread is needed because earlier tests may have changed this one's cells. The join makes
  // the write to seen complete before it is read.
  std::thread([&] { seen = cells(); }).join();
  EXPECT_FALSE(seen.language);
  EXPECT_FALSE(seen.layout);
  EXPECT_EQ(seen.digits, 1);
  EXPECT_FALSE(seen.flag);
}

TEST(RtlContextTest, EachThreadKeepsItsOwnCells) {
  set_rtl_for_language("ar", false);
  set_digit_style_for_language(NumberDigits::Auto, "ar");
  Cells other{};
  std::thread([&] {
    set_rtl_for_language("en", false);
    set_digit_style_for_language(NumberDigits::Auto, "en");
    other = cells();
  }).join();
  EXPECT_FALSE(other.language);
  EXPECT_TRUE(rtl_language_cell());
  EXPECT_EQ(digit_style_cell(), 2);
}

TEST(RtlContextTest, LanguageTagsSetDirectionAndDigits) {
  struct Case {
    const char* language;
    bool forced;
    Cells want;
  };
  // The first subtag is compared whole, after trimming (Unicode spaces too) and ignoring case:
  // "AR-eg" and "fa_IR" match, "ara" does not, and "-ar" has an empty first subtag. Forcing "en"
  // turns on the layout cell alone.
  const Case cases[] = {
      {"AR-eg", false, {true, true, 2, true}},
      {" ar ", false, {true, true, 2, true}},
      {"\u00A0he\u2003", false, {true, true, 1, true}},
      {"fa_IR", false, {true, true, 3, true}},
      {"ur-PK", false, {true, true, 3, true}},
      {"ps", false, {true, true, 2, true}},
      {"ara", false, {false, false, 1, false}},
      {"heb", false, {false, false, 1, false}},
      {"iw", false, {true, true, 1, true}},
      {"yi", false, {true, true, 1, true}},
      {"", false, {false, false, 1, false}},
      {"-ar", false, {false, false, 1, false}},
      {"en", true, {false, true, 1, false}},
      {"de-DE", false, {false, false, 1, false}},
  };
  for (const Case& c : cases) {
    // Both setters run for each row, since the last row's values are still there: "ara" after "ps"
    // must bring all four cells back.
    set_rtl_for_language(c.language, c.forced);
    set_digit_style_for_language(NumberDigits::Auto, c.language);
    Cells got = cells();
    EXPECT_EQ(got.language, c.want.language) << c.language;
    EXPECT_EQ(got.layout, c.want.layout) << c.language;
    EXPECT_EQ(got.digits, c.want.digits) << c.language;
    EXPECT_EQ(got.flag, c.want.flag) << c.language;
  }
}

TEST(RtlContextTest, DigitSettingOverridesLanguage) {
  set_digit_style_for_language(NumberDigits::Western, "ar");
  EXPECT_EQ(digit_style_cell(), 1);
  set_digit_style_for_language(NumberDigits::Persian, "en");
  EXPECT_EQ(digit_style_cell(), 3);
  set_digit_style_for_language(NumberDigits::Arabic, "");
  EXPECT_EQ(digit_style_cell(), 2);
}

TEST(RtlContextTest, ScopedFlagRestoresThePreviousValue) {
  // The flag has to start false, or the restore at the end of the block would not show.
  set_rtl_for_language("en", false);
  {
    ScopedRtlFlag block(true);
    EXPECT_TRUE(rtl_flag_cell());
    // "42" has no letter to decide by, so the answer comes from the flag.
    EXPECT_EQ(resolved_direction(TiptapNode::paragraph({text("42")})), TextDirection::Rtl);
  }
  EXPECT_FALSE(rtl_flag_cell());
}

TEST(TextDirectionTest, ClassifiesByFirstLetter) {
  struct Case {
    const char* text;
    TextDirection first;
    bool rtl_letters;
  };
  // The first letter decides, and digits, spaces and punctuation before it are skipped.
  // has_rtl_letters looks at the whole text: "hello" followed by Hebrew is Ltr, yet true.
  const Case cases[] = {
      {"12 \u00AB \u0645\u0631\u062D\u0628\u0627 hello", TextDirection::Rtl, true},
      {"123", TextDirection::Neutral, false},
      {"", TextDirection::Neutral, false},
      {"\u0660\u0661\u0662", TextDirection::Neutral, false},  // Arabic-Indic digits are no letters
      {"hello \u05E9\u05DC\u05D5\u05DD", TextDirection::Ltr, true},
      {"\u00E9t\u00E9", TextDirection::Ltr, false},
      {"\xFF\xFE x", TextDirection::Ltr, false},  // malformed bytes are no letters
      {"\u064B", TextDirection::Rtl, true},        // a combining Arabic mark is Alphabetic
      {"\U00010900", TextDirection::Rtl, true},    // Phoenician letter
      {"\U0001E900", TextDirection::Rtl, true},    // Adlam letter
      {"\uFB1D", TextDirection::Rtl, true},
      {"\uFEFF", TextDirection::Neutral, false},   // in range but not a letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_strong_direction(std::string_view(c.text)), c.first) << c.text;
    EXPECT_EQ(has_rtl_letters(c.text), c.rtl_letters) << c.text;
  }
}

TEST(TextDirectionTest, NodeDirections) {
  const TiptapNode digits = TiptapNode::paragraph({text("42")});
  set_rtl_for_language("he", false);
  EXPECT_EQ(resolved_direction(digits), TextDirection::Rtl);
  // Forcing sets the layout cell but not the flag, so bare digits resolve to Ltr.
  set_rtl_for_language("en", true);
  EXPECT_EQ(resolved_direction(digits), TextDirection::Ltr);

  // The node's own "dir" wins in resolved_direction, while first_strong_direction goes by the
  // letters and contains_rtl still finds the Hebrew.
  const TiptapNode ltr_over_hebrew = with_dir(TiptapNode::paragraph({text("\u05E9\u05DC\u05D5\u05DD")}), "ltr");
  EXPECT_TRUE(contains_rtl(ltr_over_hebrew));
  EXPECT_EQ(resolved_direction(ltr_over_hebrew), TextDirection::Ltr);
  EXPECT_EQ(first_strong_direction(ltr_over_hebrew), TextDirection::Rtl);

  // Depth first, the first strong child wins; "dir" is only read on the node itself.
  const TiptapNode nested = TiptapNode::blockquote(
      {TiptapNode::paragraph({text("7.")}), with_dir(TiptapNode::paragraph({text("\u0646\u0635 text")}), "ltr")});
  EXPECT_EQ(first_strong_direction(nested), TextDirection::Rtl);
  EXPECT_EQ(resolved_direction(nested), TextDirection::Rtl);

  EXPECT_TRUE(contains_rtl(with_dir(TiptapNode::paragraph({text("plain")}), "rtl")));
  EXPECT_FALSE(contains_rtl(TiptapNode::paragraph({text("plain \u0661")})));

  struct AttrCase {
    json::Value value;
    TextDirection want;
  };
  // The match is exact and case-sensitive; other strings and non-strings count as no direction.
  const AttrCase attrs[] = {{json::Value(std::string("rtl")), TextDirection::Rtl},
                            {json::Value(std::string("ltr")), TextDirection::Ltr},
                            {json::Value(std::string("RTL")), TextDirection::Neutral},
                            {json::Value(std::string("auto")), TextDirection::Neutral},
                            {json::Value(true), TextDirection::Neutral}};
  for (const AttrCase& a : attrs) {
    TiptapNode n("paragraph");
    n.set_attr("dir", a.value);
    EXPECT_EQ(dir_attr(n), a.want);
  }
  EXPECT_EQ(dir_attr(TiptapNode("paragraph")), TextDirection::Neutral);
}

TEST(TextDirectionTest, DigitsAndPages) {
  set_rtl_for_language("en", false);
  set_digit_style_for_language(NumberDigits::Arabic, "en");
  EXPECT_EQ(localize_digits("Chapter 12"), "Chapter \u0661\u0662");
  EXPECT_EQ(digit_one_for_style(), "\u0661");
  set_digit_style_for_language(NumberDigits::Persian, "en");
  EXPECT_EQ(localize_digits("0-9 \u0645"), "\u06F0-\u06F9 \u0645");
  EXPECT_EQ(digit_one_for_style(), "\u06F1");
  set_digit_style_for_language(NumberDigits::Western, "en");
  EXPECT_EQ(localize_digits("Chapter 12"), "Chapter 12");
  EXPECT_EQ(digit_one_for_style(), "1");

  set_rtl_for_language("ar", false);
  EXPECT_EQ(left_page_condition("here().page()"), "calc.odd(here().page())");
  set_rtl_for_language("en", true);
  // The layout cell is on here too, yet left pages stay even: the page side does not follow that
  // cell.
  EXPECT_EQ(left_page_condition("here().page()"), "calc.even(here().page())");
}

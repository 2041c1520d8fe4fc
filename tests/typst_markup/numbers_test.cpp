// Chapter numbers in words, Roman numerals and localised digits.
#include <gtest/gtest.h>

#include "rtl/direction.hpp"
#include "typst_engine/markup/numbers.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using theme_config::ChapterNumberFormat;

// Checks how a chapter number becomes text as English words, as a Roman numeral or as digits of
// the book's script. The first two tests call the converters directly through tables. The other
// two go through chapter_number_text, whose Arabic format follows the digit style set beforehand.
// That setting outlasts the call, so each of these tests sets its own first.
TEST(Numbers, InWords) {
  // Words go up to 99, and from 100 on the number is written in digits.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "Zero"},         {1, "One"},         {13, "Thirteen"},  {19, "Nineteen"}, {20, "Twenty"},
      {21, "Twenty-One"},  {40, "Forty"},      {99, "Ninety-Nine"}, {100, "100"},    {2024, "2024"},
  };
  for (auto [n, words] : cases) EXPECT_EQ(number_in_words(n), words) << n;
}

TEST(Numbers, Roman) {
  // Zero has no Roman form and gives an empty text. Past 3999 the M is simply repeated.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, ""}, {1, "I"}, {4, "IV"}, {9, "IX"}, {14, "XIV"}, {21, "XXI"}, {40, "XL"}, {90, "XC"},
      {400, "CD"}, {1999, "MCMXCIX"}, {2024, "MMXXIV"}, {4000, "MMMM"},
  };
  for (auto [n, roman] : cases) EXPECT_EQ(roman_numeral(n), roman) << n;
}

TEST(Numbers, ChapterNumberText) {
  rtl::set_digit_style_for_language(theme_config::NumberDigits{}, "en");
  EXPECT_EQ(chapter_number_text(21, ChapterNumberFormat::Hidden), "");
  EXPECT_EQ(chapter_number_text(21, ChapterNumberFormat::Arabic), "21");
  EXPECT_EQ(chapter_number_text(21, ChapterNumberFormat::SpelledOut), "Twenty-One");
  EXPECT_EQ(chapter_number_text(21, ChapterNumberFormat::Uppercase), "TWENTY-ONE");
  EXPECT_EQ(chapter_number_text(21, ChapterNumberFormat::Roman), "XXI");
  EXPECT_EQ(chapter_number_text(100, ChapterNumberFormat::SpelledOut), "100");
  EXPECT_EQ(chapter_number_text(100, ChapterNumberFormat::Uppercase), "100");
}

TEST(Numbers, ArabicInTheBookDigitStyle) {
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Arabic, "en");
  EXPECT_EQ(chapter_number_text(12, ChapterNumberFormat::Arabic), "١٢");
  // The digit style changes digits only, so the Roman form stays in Latin letters.
  EXPECT_EQ(chapter_number_text(12, ChapterNumberFormat::Roman), "XII");
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Persian, "en");
  EXPECT_EQ(chapter_number_text(12, ChapterNumberFormat::Arabic), "۱۲");
  // Automatic style follows the language, which here brings back Western digits.
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Auto, "en");
  EXPECT_EQ(chapter_number_text(12, ChapterNumberFormat::Arabic), "12");
}

/*
 * Turns a chapter number into display text, with chapter_number_text choosing between the two
 * converters and the localised digits. The functions keep no state of their own, though the Arabic
 * format goes through rtl::localize_digits.
 */
#include "typst_engine/markup/numbers.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "rtl/direction.hpp"

namespace parvel::typst_markup {

std::string number_in_words(uint32_t number) {
  static constexpr std::array<std::string_view, 20> kSmall{
      "Zero",     "One",     "Two",     "Three",     "Four",     "Five",    "Six",
      "Seven",    "Eight",   "Nine",    "Ten",       "Eleven",   "Twelve",  "Thirteen",
      "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
  // The first two slots are only fillers so that the tens digit can serve as the index; numbers
  // below 20 return before the lookup.
  static constexpr std::array<std::string_view, 10> kTens{"",      "",      "Twenty",  "Thirty", "Forty",
                                                          "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
  if (number < 20) return std::string(kSmall[number]);
  if (number >= 100) return std::to_string(number);
  std::string out(kTens[number / 10]);
  // 42 gives "Forty", then "-" and "Two"; 40 stops at "Forty", so "Zero" is never appended.
  if (number % 10 != 0) {
    out += '-';
    out += kSmall[number % 10];
  }
  return out;
}

std::string roman_numeral(uint32_t number) {
  // The values must stay in descending order with the subtractive pairs in their places, because
  // the loop takes the largest value that still fits. 1994 goes M, CM, XC, IV, leaving 994, 94, 4
  // and 0.
  static constexpr std::array<std::pair<uint32_t, std::string_view>, 13> kPairs{{{1000, "M"},
                                                                                 {900, "CM"},
                                                                                 {500, "D"},
                                                                                 {400, "CD"},
                                                                                 {100, "C"},
                                                                                 {90, "XC"},
                                                                                 {50, "L"},
                                                                                 {40, "XL"},
                                                                                 {10, "X"},
                                                                                 {9, "IX"},
                                                                                 {5, "V"},
                                                                                 {4, "IV"},
                                                                                 {1, "I"}}};
  std::string out;
  for (auto [value, letters] : kPairs) {
    while (number >= value) {
      out += letters;
      number -= value;
    }
  }
  return out;
}

std::string chapter_number_text(uint32_t number, theme_config::ChapterNumberFormat format) {
  using theme_config::ChapterNumberFormat;
  switch (format) {
    case ChapterNumberFormat::Hidden:
      return {};
    case ChapterNumberFormat::Arabic:
      return rtl::localize_digits(std::to_string(number));
    case ChapterNumberFormat::SpelledOut:
      return number_in_words(number);
    case ChapterNumberFormat::Roman:
      return roman_numeral(number);
    case ChapterNumberFormat::Uppercase: {
      std::string words = number_in_words(number);
      // Only ASCII letters change, so 21 becomes "TWENTY-ONE" with its hyphen, and 120, which
      // arrives as digits, stays "120".
      for (char& c : words)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      return words;
    }
  }
  // Reached only by a value outside the enumerators, which then prints nothing, as Hidden does.
  return {};
}

}  // namespace parvel::typst_markup

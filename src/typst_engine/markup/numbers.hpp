// Chapter numbers as words, Roman numerals or digits in the book's digit
// style: the same texts on the typeset page, in the contents and in the EPUB.
#pragma once

#include <cstdint>
#include <string>

#include "theme_config/style.hpp"

namespace parvel::typst_markup {

// "Zero" to "Nineteen", the tens with a hyphenated unit ("Twenty-One") up to
// 99; from 100 on the decimal digits (never localised).
std::string number_in_words(uint32_t number);

// Upper-case Roman numerals, greedy from M down to I; 0 gives the empty text
// and thousands repeat M (4000 is "MMMM").
std::string roman_numeral(uint32_t number);

// The number in a chapter-number format: hidden empty, arabic the digits in
// the calling thread's digit style, spelled_out in words, roman, uppercase
// the words in capitals.
std::string chapter_number_text(uint32_t number, theme_config::ChapterNumberFormat format);

}  // namespace parvel::typst_markup

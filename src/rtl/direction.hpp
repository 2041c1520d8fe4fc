// Text direction and digit style of one build.
//
// Each writer (typesetting markup, section preview, EPUB, HTML pages, DOCX)
// fills the calling thread's RtlContext before it writes anything:
//   set_rtl_for_language(language, content_is_rtl);
//   set_digit_style_for_language(style.number_digits, language);
// Everything below then reads that thread's cells. The classifiers walk the
// text once, stop at the first decisive character and allocate nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"
#include "tiptap/model.hpp"

namespace parvel::rtl {

enum class DigitStyle : uint8_t {
  Latin = 1,                // 0-9
  ArabicIndic = 2,          // U+0660 to U+0669
  ExtendedArabicIndic = 3,  // U+06F0 to U+06F9
};

enum class TextDirection : uint8_t { Ltr = 0, Rtl = 1, Neutral = 2 };

// The per-thread direction record of a build.
struct RtlContext {
  bool rtl_language = false;  // the book's language is written right to left
  bool rtl_layout = false;    // the book is laid out right to left (language or content)
  uint8_t digit_style = static_cast<uint8_t>(DigitStyle::Latin);
  bool rtl_flag = false;      // direction of text without letters of its own
};

// The calling thread's cells, for reading and writing.
bool& rtl_language_cell();
bool& rtl_layout_cell();
uint8_t& digit_style_cell();
bool& rtl_flag_cell();

// Keeps rtl_flag_cell at a block's direction while the block is written and
// puts the previous value back afterwards.
class ScopedRtlFlag {
 public:
  explicit ScopedRtlFlag(bool rtl) : saved_(rtl_flag_cell()) { rtl_flag_cell() = rtl; }
  ~ScopedRtlFlag() { rtl_flag_cell() = saved_; }
  ScopedRtlFlag(const ScopedRtlFlag&) = delete;
  ScopedRtlFlag& operator=(const ScopedRtlFlag&) = delete;

 private:
  bool saved_;
};

// The primary subtag of a language tag: trimmed of Unicode white space, ASCII
// letters lower-cased, cut at the first "-" or "_".
std::string primary_language_subtag(std::string_view language);

// Language cell and flag from the language ("ar", "he", "iw", "fa", "ur",
// "yi", "ps", "sd", "ku", "dv"); the layout cell from the language or `forced`
// (the book's content holds right-to-left text).
void set_rtl_for_language(std::string_view language, bool forced);
// A setting other than auto is the digit style itself; auto follows the
// language: ar, ps, sd, ku Arabic-Indic; fa, ur Extended Arabic-Indic; else Latin.
void set_digit_style_for_language(theme_config::NumberDigits setting, std::string_view language);

// U+0590-08FF, U+FB1D-FDFF, U+FE70-FEFF, U+10800-10FFF, U+1E800-1EFFF.
bool in_rtl_range(char32_t c);
// A character with the Unicode Alphabetic property (digits and marks are not letters).
bool is_letter(char32_t c);
// At least one right-to-left letter.
bool has_rtl_letters(std::string_view text);
// The direction of the first letter; Neutral without letters.
TextDirection first_strong_direction(std::string_view text);

// ---- Document nodes ----

// Attribute "dir": exactly "rtl" or "ltr"; anything else Neutral.
TextDirection dir_attr(const tiptap::TiptapNode& node);
// The node's own text, else its children depth first; "dir" is not consulted.
TextDirection first_strong_direction(const tiptap::TiptapNode& node);
// "dir", else the first strong letter, else the current flag. Never Neutral.
TextDirection resolved_direction(const tiptap::TiptapNode& node);
// "dir" of "rtl" or right-to-left letters on the node or any descendant.
bool contains_rtl(const tiptap::TiptapNode& node);

// ---- Digits and pages ----

// ASCII digits in the current digit style.
std::string localize_digits(std::string_view text);
// "1", "١" or "۱" for the current digit style.
std::string_view digit_one_for_style();
// Typst condition for a left-hand page: calc.even(...), or calc.odd(...) when
// the book's language is written right to left.
std::string left_page_condition(std::string_view page_expression);

}  // namespace parvel::rtl

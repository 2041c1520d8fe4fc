// libFuzzer target for the right-to-left rewriting of DOCX parts and archives
// and the right-to-left style sheet helpers.
//
// The first byte chooses the book's language and digits; the rest is the
// input. Checks, for any input:
//   - nothing crashes, and every text function gives a result;
//   - in a left-to-right book with Latin digits, a part without right-to-left
//     letters comes back unchanged;
//   - the mirrored style sheet always starts with its comment, and a neutral
//     direction leaves markup unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "rtl/direction.hpp"
#include "rtl/docx_rtl.hpp"
#include "rtl/stylesheet.hpp"

using namespace parvel;

namespace {


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* languages[] = {"en", "ar", "fa", "he"};
  const uint8_t mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* language = languages[mode & 3];
  const bool forced = mode & 4;
  const auto digits = static_cast<theme_config::NumberDigits>((mode >> 3) & 3);
  rtl::set_rtl_for_language(language, forced);
  rtl::set_digit_style_for_language(digits, language);

  const std::string story = rtl::rtl_fix_story_part(input);
  const std::string numbering = rtl::rtl_fix_numbering_part(input);
  if ((mode & 7) == 0 && rtl::digit_style_cell() == 1 && !rtl::has_rtl_letters(input)) {
    check(story == input);
    check(numbering == input);
  }
  (void)rtl::docx_text_content(input);
  (void)rtl::add_rtl_run_properties(input);
  (void)rtl::rtl_fix_docx(input);

  check(rtl::rtl_stylesheet_rules(input).starts_with("\n/* right to left */\n"));
  (void)rtl::insert_rtl_fallback_font(input);
  (void)rtl::mirror_css_declaration(input);
  check(rtl::add_dir_to_first_tag(input, rtl::TextDirection::Neutral) == input);
  (void)rtl::add_dir_to_first_tag(input, rtl::TextDirection::Rtl);
  return 0;
}

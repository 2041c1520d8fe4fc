// Right-to-left style sheets and markup for the EPUB and HTML page builders.
//
// Text in, text out: each function makes one forward pass with plain
// substring searches (no CSS or HTML parser) and never fails. Mirrored rules
// apply to elements inside, or carrying, the class "se-rtl".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rtl/direction.hpp"

namespace parvel::rtl {

// "rtl" or "ltr"; empty for Neutral.
std::string_view direction_word(TextDirection dir);

// The fragment with class "se-rtl"/"se-ltr" (first in an existing class list)
// and dir="rtl"/"ltr" added to its first start tag; Neutral changes nothing.
std::string add_dir_to_first_tag(std::string_view html, TextDirection dir);

// "\n/* right to left */\n" followed by one mirrored rule for each rule of
// the sheet that has a mirrored declaration (at-rules are left out).
std::string rtl_stylesheet_rules(std::string_view css);

// One declaration mirrored: float, clear and text-align swap left and right;
// margin, padding and border sides swap and reset the old side. None for
// anything else.
std::optional<std::string> mirror_css_declaration(std::string_view declaration);

// "'Amiri'" before the last family of every font stack of two or more
// families that does not name Amiri yet.
std::string insert_rtl_fallback_font(std::string_view css);

// The @font-face rules of the Amiri files in `font_folder` (ending in "/";
// pages of an EPUB reach them as "../fonts/").
std::string amiri_regular_font_face_css(std::string_view font_folder);
std::string amiri_bold_font_face_css(std::string_view font_folder);
// Both rules, regular first.
std::string amiri_font_face_css(std::string_view font_folder = "../fonts/");

// Ordered lists numbered in the current digit style; empty for Latin digits.
std::string rtl_ordered_list_css();

}  // namespace parvel::rtl

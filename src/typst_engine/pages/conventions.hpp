// What every page writer of the typeset book shares: the marker that closes
// a section, the comments that name the sections of the source, veils in the
// page colour and the alignment of special-page titles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"

namespace parvel::typst_markup {

// Closes every special page inside its page block and follows every chapter
// body (62 characters, no line feed).
inline constexpr std::string_view kSectionEnd = "#metadata(\"section-end\") #_section-end-label#_mark-section-end";

// "\n// ── " + name + " " + run box-drawing characters + "\n". The name is
// comment text: a line break in it becomes a blank.
std::string section_comment(std::string_view name, unsigned run);
// The comment of a page titled by its document: the title escaped for a
// string and a run of 63.
std::string titled_section_comment(std::string_view title);

// Two upper-case hex digits of (100 - percent) x 255 / 100; percent at most 100.
std::string veil_alpha(uint8_t percent);
// "rgb(\"#" + the page colour with the veil's alpha + "\")"; a colour that is
// not three or six hex digits is read as white, three digits are widened.
std::string veil_colour(const theme_config::ProjectStyleConfig& style, uint8_t opacity_pct);

// "left", "right" or "center" from an element alignment; under the
// right-to-left layout "left" is "start" and "right" is "end".
std::string title_alignment(theme_config::ElemAlignment alignment);

// `sink_pct` / 100 with three decimals.
std::string sink_text(const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup

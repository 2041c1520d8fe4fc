// Colour texts of the book style turned into the forms the outputs need.
// Colours are free text; none of these helpers fails.
#pragma once

#include <string>
#include <string_view>

namespace parvel::theme_config {

// "#" and six upper-case hex digits from a three- or six-digit colour (white
// space around it and any number of leading "#" allowed); "#FFFFFF" otherwise.
std::string normalize_hex_color(std::string_view color);

// "rgba(R,G,B,A)" with the opacity to two decimals. Fewer than six digits
// give rgba(120,60,0,A); a pair that cannot be read gives 120, 60 or 0 for
// its channel.
std::string hex_color_to_rgba_css(std::string_view color, float opacity);

// The grey of the same luminance, "#yyyyyy" in lower case; the argument
// unchanged when it cannot be read as a colour.
std::string hex_color_to_grey(std::string_view color);

}  // namespace parvel::theme_config

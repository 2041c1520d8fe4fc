// Sizes of preview pages in pixels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvel::typst_engine {

// Rewrites the first width="...pt" and the first height="...pt" after it into
// whole pixels at 96 per inch times `scale` (halves rounded away from zero).
// A width that is missing or not in points leaves the rest unchanged; the view
// box and content stay as they are, so the page keeps its proportions.
std::string svg_pixel_size(std::string_view svg, float scale);

// Every page through svg_pixel_size, with the scale raised to at least 1.
std::vector<std::string> pages_in_pixels(std::vector<std::string> pages, float scale);

}  // namespace parvel::typst_engine

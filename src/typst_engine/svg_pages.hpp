// Cutting the engine's SVG of a whole document into one SVG per page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::typst_engine {

// A page of the engine's SVG as the host finds it: its exact size in points
// as written in the page's SVG, the opening tag of the page's group (without
// its move), and the byte range of the group's content.
struct SvgPageCut {
  std::string width;
  std::string height;
  std::string head;
  size_t from = 0;
  size_t to = 0;
};

// One SVG document per page, with its own view box and size: the style
// sheets, only the definitions (glyph outlines, clip paths) that the page
// refers to, directly or through other definitions, in the engine's order, a
// white sheet, then the page's group. [shared_from, shared_to) holds the style
// sheets and definition lists before the first page. An error when a range
// lies outside the SVG.
Result<std::vector<std::string>> cut_svg_pages(std::string_view svg, size_t shared_from, size_t shared_to,
                                               const std::vector<SvgPageCut>& pages);

}  // namespace parvel::typst_engine

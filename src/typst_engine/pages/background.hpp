// Two book-wide pictures set up as page layers: a page background (an image
// behind every page, optionally veiled in the page colour, optionally with a
// panel of page colour behind the text block) and forced edges (one picture
// sliced into as many strips as the book has pages, each printed into the
// outer bleed of its page, so the closed book shows it on its fore edge).
#pragma once

#include <cstdint>
#include <string>

#include "theme_config/style.hpp"
#include "typst_engine/body/images.hpp"
#include "typst_engine/pages/geometry.hpp"

namespace parvel::typst_markup {

// Empty when there is no usable background image.
std::string typst_page_background(const theme_config::ProjectStyleConfig& style, ImageBase image_base,
                                  const PageGeometry& geometry);

// Empty when page_count is 0 or there is no usable image. `preview` shows the
// middle strip of a nominal 300 pages.
std::string typst_forced_edges(const theme_config::ProjectStyleConfig& style, ImageBase image_base,
                               float outer_margin, float bleed, uint32_t page_count, bool preview = false);

}  // namespace parvel::typst_markup

/*
 * Derives the page box in inches from the print settings: page_geometry adds the bleed to the trim
 * size and margins, and asks gutter_minimum for the least inside margin.
 */
#include "typst_engine/pages/geometry.hpp"

#include <algorithm>

namespace parvel::typst_markup {

using theme_config::PageSize;

float trim_width(PageSize size) { return static_cast<float>(theme_config::trim_size(size).width_in); }
float trim_height(PageSize size) { return static_cast<float>(theme_config::trim_size(size).height_in); }

float gutter_minimum(uint32_t estimated_pages) {
  if (estimated_pages <= 150) return 0.375f;
  if (estimated_pages <= 300) return 0.5f;
  if (estimated_pages <= 500) return 0.625f;
  if (estimated_pages <= 700) return 0.75f;
  return 0.875f;
}

PageGeometry page_geometry(const theme_config::PrintSpecsConfig& specs, uint32_t estimated_pages) {
  const float bleed = specs.bleed_size_in;
  PageGeometry g;
  // A 6 by 9 in trim with 0.125 bleed gives a page of 6.125 by 9.25.
  g.width = trim_width(specs.page_size) + bleed;
  g.height = trim_height(specs.page_size) + 2 * bleed;
  g.top = specs.margin_top_in + bleed;
  g.bottom = specs.margin_bottom_in + bleed;
  g.inside = specs.margin_inner_in;
  if (specs.page_size != PageSize::UsLetter && specs.page_size != PageSize::A4)
    g.inside = std::max(g.inside, gutter_minimum(estimated_pages));
  g.outside = specs.margin_outer_in + bleed;
  return g;
}

}  // namespace parvel::typst_markup

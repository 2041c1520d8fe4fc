// The page box of the typeset book: the trim size of the chosen page size
// with the bleed added at the outer edge, the top and the bottom (never at
// the spine), and the inside margin raised to what the book's thickness
// needs.
#pragma once

#include <cstdint>

#include "theme_config/style.hpp"

namespace parvel::typst_markup {

// All in inches.
struct PageGeometry {
  float width = 0;    // trim width + bleed
  float height = 0;   // trim height + 2 x bleed
  float top = 0;      // top margin + bleed
  float bottom = 0;   // bottom margin + bleed
  float inside = 0;   // inner margin, at least the gutter minimum
  float outside = 0;  // outer margin + bleed
  bool operator==(const PageGeometry&) const = default;
};

// The trim width and height of a page size, in inches (32-bit).
float trim_width(theme_config::PageSize size);
float trim_height(theme_config::PageSize size);

// The least inside margin for a book of about this many pages: up to 150
// pages 0.375, 300 0.5, 500 0.625, 700 0.75, above 0.875.
float gutter_minimum(uint32_t estimated_pages);

// The page box for the print settings; the bleed is `bleed_size_in` as given
// (a book without bleed is handed a style whose bleed is 0). The gutter
// minimum applies to every size but us_letter and A4.
PageGeometry page_geometry(const theme_config::PrintSpecsConfig& specs, uint32_t estimated_pages);

}  // namespace parvel::typst_markup

/*
 * Writes the Typst page settings for two book-wide pictures, one behind the pages and one cut into
 * strips along their outer edges. Both functions first turn the image setting into a path literal
 * and return an empty string when that fails, so the caller can append the result unchecked. The
 * background is a stack of layers; the forced edges are a foreground that works out its strip on
 * each page as Typst lays it out.
 */
#include "typst_engine/pages/background.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "rtl/direction.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/pages/conventions.hpp"

namespace parvel::typst_markup {

namespace {

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The path literal of a book-wide picture, or none when it cannot be used.
std::optional<std::string> picture_literal(std::string_view setting, ImageBase image_base) {
  // A setting of nothing but white space counts as no picture.
  const std::string image = trimmed(setting);
  if (image.empty()) return std::nullopt;
  auto path = typst_image_or_skip(image, image_base);
  if (!path) return std::nullopt;
  return typst_path_literal(*path);
}

std::string inches(float value) { return typst_number(value, 4) + "in"; }

}  // namespace

std::string typst_page_background(const theme_config::ProjectStyleConfig& style, ImageBase image_base,
                                  const PageGeometry& geometry) {
  const auto& bg = style.page_background;
  const auto p = picture_literal(bg.image, image_base);
  // Without a usable picture the veil and the panel are dropped too.
  if (!p) return {};
  // The order of the pieces is the order of painting: picture, veil over it, panel on top. Moving
  // the panel forward would let the veil or picture cover it.
  std::vector<std::string> pieces;
  pieces.push_back("place(top + left, image(\"" + *p + "\", width: 100%, height: 100%, fit: \"" +
                   (bg.fit == theme_config::PageBackgroundFit::Contain ? "contain" : "cover") + "\"))");
  // At a presence of 100 the picture shows in full and needs no veil.
  if (bg.presence < 100)
    pieces.push_back("place(top + left, rect(width: 100%, height: 100%, fill: " + veil_colour(style, bg.presence) +
                     "))");
  if (bg.extent == theme_config::PageBackgroundExtent::MarginsOnly) {
    // The panel is the page less its margins: a width of 6 in with 0.75 inside and 0.5 outside
    // leaves 4.75 in.
    float tw = geometry.width - geometry.inside - geometry.outside;
    float th = geometry.height - geometry.top - geometry.bottom;
    // Written as a negated comparison so that a NaN also ends up at the minimum, as do margins
    // wider than the page.
    if (!(tw > 0.1f)) tw = 0.1f;
    if (!(th > 0.1f)) th = 0.1f;
    // The left edge of the text is the outside margin on a left-hand page and the inside margin on
    // a right-hand one. here() works only within a context, so Typst makes this choice page by
    // page.
    pieces.push_back("context {\n    let _dx = if " + rtl::left_page_condition("here().page()") + " { " +
                     inches(geometry.outside) + " } else { " + inches(geometry.inside) +
                     " }\n    place(top + left, dx: _dx, dy: " + inches(geometry.top) + ", rect(width: " +
                     inches(tw) + ", height: " + inches(th) + ", fill: rgb(\"#" +
                     typst_colour_hex(style.colors.bg, kWhiteHex) + "\")))\n  }");
  }
  std::string value = "{\n  ";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) value += "\n  ";
    value += pieces[i];
  }
  value += "\n}";
  return section_comment("Page background", 55) + "#set page(background: " + value + ")\n";
}

std::string typst_forced_edges(const theme_config::ProjectStyleConfig& style, ImageBase image_base,
                               float outer_margin, float bleed, uint32_t page_count, bool preview) {
  // Leaving early also protects page_count - 1 below, which would wrap around at zero.
  if (page_count == 0) return {};
  const auto p = picture_literal(style.forced_edge.image, image_base);
  if (!p) return {};
  // The strip is the smaller of outer margin and inset, each with a floor, plus the bleed. A
  // margin of 0.5, an inset of 0.25 and a bleed of 0.125 give 0.375 in.
  const float slice = std::min(std::max(outer_margin, 0.05f), std::max(style.forced_edge.inset_in, 0.02f)) + bleed;
  // With 300 pages of 0.375 in the picture is stretched to 112.5 in, and each page shows its own
  // strip of that.
  const float total = static_cast<float>(page_count) * slice;
  const std::string n = std::to_string(page_count);
  std::string index;
  // Strips count from 0. Page 1 takes strip 0, or the last strip when reversed. The clamp below
  // keeps the index in range if the book runs past page_count.
  if (preview)
    index = "150";
  else if (style.forced_edge.reverse)
    index = n + " - _p";
  else
    index = "_p - 1";
  // True on pages whose outer edge is the left one: even pages in a left-to-right book, odd pages
  // in a right-to-left one.
  const std::string side = rtl::rtl_language_cell() ? "calc.odd(_p)" : "calc.even(_p)";
  return section_comment("Forced edges", 58) + "// Fore-edge artwork sliced across " + n +
         " pages; slice N is printed into\n// the outer bleed of page N, so the trimmed block shows the picture "
         "edge-on.\n#set page(foreground: context {\n  let _p = here().page()\n  let _i = calc.clamp(" +
         index + ", 0, " + std::to_string(page_count - 1) + ")\n  place(\n    (if " + side +
         " { left } else { right }) + top,\n    box(width: " + inches(slice) +
         ", height: 100%, clip: true, place(top + left, dx: -_i * " + inches(slice) + ", image(\"" + *p +
         "\", width: " + inches(total) + ", height: 100%, fit: \"stretch\")))\n  )\n})\n";
}

}  // namespace parvel::typst_markup

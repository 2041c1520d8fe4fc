#include "typst_engine/svg_size.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace parvel::typst_engine {

namespace {

// Replaces the value of the first `name="` at or after `from` when it is in
// points; returns the position after the value's closing quote, or npos when
// the attribute is missing or not in points.
size_t rewrite_points(std::string& s, std::string_view name, size_t from, float scale) {
  std::string key = std::string(name) + "=\"";
  size_t at = s.find(key, from);
  if (at == std::string::npos) return std::string::npos;
  size_t start = at + key.size();
  size_t end = s.find('"', start);
  if (end == std::string::npos) return std::string::npos;
  std::string_view value(s.data() + start, end - start);
  if (value.size() < 2 || value.substr(value.size() - 2) != "pt") return std::string::npos;
  std::string number(value.substr(0, value.size() - 2));
  char* stop = nullptr;
  float pt = std::strtof(number.c_str(), &stop);
  if (number.empty() || stop != number.c_str() + number.size() || !std::isfinite(pt)) pt = 0.0f;
  float px = scale * 1.3333334f * pt;
  long long rounded = std::llround(px);  // halves away from zero
  std::string text = std::to_string(rounded);
  s.replace(start, end - start, text);
  return start + text.size() + 1;
}

// The width, then the height after it, rewritten in place.
void pixel_size_in_place(std::string& s, float scale) {
  size_t next = rewrite_points(s, "width", 0, scale);
  if (next != std::string::npos) rewrite_points(s, "height", next, scale);
}

}  // namespace

std::string svg_pixel_size(std::string_view svg, float scale) {
  std::string s(svg);
  pixel_size_in_place(s, scale);
  return s;
}

std::vector<std::string> pages_in_pixels(std::vector<std::string> pages, float scale) {
  if (!(scale >= 1.0f)) scale = 1.0f;
  // Pages run to hundreds of kilobytes each: they are not copied.
  for (auto& p : pages) pixel_size_in_place(p, scale);
  return pages;
}

}  // namespace parvel::typst_engine

// The 29 built-in book fonts, in the fixed order of the book style's font
// enumerations (the body font's value is the row index; the heading font's
// value is the row index + 1, with 0 meaning "none").
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace parvel::fonts {

struct BuiltinFont {
  std::string_view stem;     // id and file-name stem, e.g. "ebgaramond"
  std::string_view display;  // family name in markup and CSS
  std::string_view css;      // complete CSS font-family value
};

inline constexpr size_t kBuiltinFontCount = 29;

extern const std::array<BuiltinFont, kBuiltinFontCount> kBuiltinFonts;

// Row of a stem, or none.
std::optional<size_t> builtin_font_index(std::string_view stem);

// Style file names in their fixed order.
inline constexpr std::array<std::string_view, 4> kVariantNames = {"regular", "italic", "bold", "bold-italic"};

}  // namespace parvel::fonts

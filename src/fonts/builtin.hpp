// Built-in font files: the folder they live in, reading style files, CSS
// sources, and small naming helpers shared by the exporters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/faces.hpp"
#include "platform/result.hpp"

namespace parvel::fonts {

// One style file held in memory.
struct BuiltinFontFile {
  std::string stem;
  std::string variant;  // "regular", "italic", "bold" or "bold-italic"
  FontBytes bytes;
};

// The two CSS `src` values of one style file.
struct FontCssSource {
  std::string file_url;  // url('../fonts/<stem>-<variant>.ttf')
  std::string data_url;  // url('data:font/truetype;base64,...')
  bool operator==(const FontCssSource&) const = default;
};

// The built-in fonts folder, next to the executable: ../Resources/assets/fonts
// (made canonical), else assets/fonts, else fonts (unchecked).
std::filesystem::path builtin_fonts_dir();
// Same search from a given base folder (empty: relative to the current folder).
std::filesystem::path builtin_fonts_dir_from(const std::filesystem::path& base);

// Reads <folder>/<stem>-<style>.ttf whole; the error text is
// "<path>: <system error>".
Result<std::string> read_font_variant(const std::filesystem::path& folder, std::string_view stem,
                                      std::string_view style);

// "regular" first, always; then each optional style whose file exists.
std::vector<std::string> font_variant_files(const std::filesystem::path& folder, std::string_view stem);

// One warning per optional style file of the built-in font at `row` that
// cannot be read from `folder`.
std::vector<std::string> missing_font_variant_warnings(size_t row, const std::filesystem::path& folder);

FontCssSource css_source(std::string_view stem, std::string_view variant, std::string_view bytes);
std::vector<FontCssSource> format_font_entries(const std::vector<BuiltinFontFile>& files);

// Standard Base64 with padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// Every byte but ASCII letters, digits, '-', '.' and '_' becomes %XX.
std::string percent_encode(std::string_view text);

// The URL under which the asset protocol serves a local file to the interface.
inline constexpr std::string_view kAssetPrefix = "asset://localhost/";
std::string asset_url_for_path(const std::filesystem::path& path);

// The drop-cap block of the e-book style sheet for a cap spanning `lines`
// lines of body text at `line_height`.
std::string epub_drop_cap_css(uint8_t lines, float line_height);

// Unicode-aware stem of a display name: letters and digits kept, ASCII
// capitals lowered, everything else dropped ("EB Garamond" -> "ebgaramond").
std::string font_stem_from_display(std::string_view display);

// A stem or variant name that may become part of a file name: not empty, no
// path separator, no "..", no NUL.
bool is_safe_font_name_part(std::string_view part);

}  // namespace parvel::fonts

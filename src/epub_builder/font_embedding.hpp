// The font files an EPUB carries ("OEBPS/fonts/{stem}-{variant}.ttf"): the
// body and heading fonts, the built-in families of the element styles, the
// custom fonts and, for a right-to-left book, the right-to-left font; with
// their manifest ids and the families that have a bold face of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_cache.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::epub_builder {

struct EpubFontEntry {
  std::string id;
  std::string path;  // "OEBPS/fonts/{stem}-{variant}.ttf"
  bool operator==(const EpubFontEntry&) const = default;
};

struct EmbeddedFonts {
  std::vector<EpubFontEntry> entries;  // in the order the files were written
  std::set<std::string, std::less<>> bold_face_families;

  // The last path components of the entries ("lora-regular.ttf").
  std::set<std::string, std::less<>> file_names() const;
  bool has_path(std::string_view path) const;
};

// Writes one archive entry (path, bytes); an error ends the build.
using FontFileSink = std::function<Status(std::string_view path, std::string_view bytes)>;

// Writes the files of the book's fonts through the sink, in the order body,
// heading, element families, custom body and heading, custom element fonts,
// right-to-left font. The built-in files come from the font cache (none
// without one); custom files are read from `custom_fonts_dir`, and one that
// cannot be read is left out. The right-to-left step runs when the calling
// thread's right-to-left layout flag is set.
Result<EmbeddedFonts> embed_epub_fonts(const theme_config::ProjectStyleConfig& style,
                                       const std::optional<std::filesystem::path>& custom_fonts_dir,
                                       const fonts::SharedFontCache* font_table, const FontFileSink& write);

// The family keys whose bold face the bold-face notes of the style sheet
// ask after: (heading key, drop-cap key).
std::pair<std::string, std::string> bold_note_keys(const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::epub_builder

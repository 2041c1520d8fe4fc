// The EPUB's one style sheet, "OEBPS/Styles/main.css": the base sheet built
// from the book style alone (also embedded by the proof page), and main.css
// assembled from it for one build: target blocks, right-to-left rewrite,
// list digits, @font-face rules pruned to the packed files, bold-face notes
// and ornament picture widths.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "json/shared_records.hpp"
#include "theme_config/style.hpp"

namespace parvel::epub_builder {

// The base sheet. Pure; style texts are checked on the way in (colours,
// alignments, quoted family names), so a value from someone else's preset
// cannot end a declaration, a rule or a style element.
std::string epub_stylesheet(const theme_config::ProjectStyleConfig& style);

// Pixel size of a picture of the project, as a picture reader finds it.
struct PicturePixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
// Finds a picture named by a style path (scene-break or chapter ornament)
// and reads its size; none when it is missing or cannot be read.
using PictureSizeReader = std::function<std::optional<PicturePixelSize>(std::string_view path)>;

// What one build adds to the base sheet.
struct MainCssBuild {
  shared::ExportTarget target = shared::ExportTarget::Generic;
  // File names ("lora-regular.ttf") of the fonts packed into the archive.
  std::set<std::string, std::less<>> packed_font_files;
  // Whether the heading font and the drop-cap font have a real bold face
  // among the packed files; without one the sheet forbids a faked bold.
  bool heading_font_has_bold = true;
  bool drop_cap_font_has_bold = true;
  // Reader of ornament picture sizes; none leaves out the width rules.
  PictureSizeReader picture_size;
};

// main.css of one build. Reads the calling thread's right-to-left layout
// flag and digit style, so it runs on the building thread after they are
// set for the book's language.
std::string assemble_main_css(const theme_config::ProjectStyleConfig& style, const MainCssBuild& build);

}  // namespace parvel::epub_builder

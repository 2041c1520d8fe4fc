// Images in the typeset book: whether a file is a picture the engine can
// read (PNG, JPEG, WebP and GIF, or SVG), where it lies under the project
// folder, the markup of an image node, and the full-page image settings of a
// document.
//
// PNG, JPEG, WebP and GIF files are decoded completely before they are
// accepted, once per path, size and modification time for the life of the
// process; SVG is accepted by its first bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"
#include "tiptap/model.hpp"

namespace parvel::typst_markup {

// The project folder holding the image folders; nullptr when unknown.
using ImageBase = const std::filesystem::path*;

// The markup of an "image" node: a centred figure at its size variant with
// its caption, or a page of its own ("fpb"). An unusable image writes nothing
// and, with an image base, adds an export warning.
std::string typst_image_node(const tiptap::TiptapNode& image, const theme_config::ProjectStyleConfig& style,
                             ImageBase image_base);

// The usable file for an image path of another writer (scene-break
// ornaments, chapter images, backgrounds); none, with a log line, when the
// file is missing or not a usable picture.
std::optional<std::string> typst_image_or_skip(std::string_view path, ImageBase image_base);

// A picture the engine can read: PNG, JPEG, WebP or GIF that decodes
// completely, or SVG.
bool sniff_image_file_format(const std::filesystem::path& path);
// The first kilobyte, after byte-order marks and white space, starts with
// "<" and holds "<svg" (ASCII case ignored).
bool looks_like_svg(const std::filesystem::path& path);

// The engine reads image files from the root of the last absolute image path.
void set_image_root(const std::filesystem::path& path);
// The export warning of an image that is missing or not readable.
void warn_unreadable_image(std::string_view source);

// A path for the inside of a Typst string: "\" to "/", then "\"" escaped.
std::string typst_path_literal(std::string_view path);

enum class BeginOn : uint8_t { Right = 0, Left = 1, Next = 2 };

struct FullPageImageSettings {
  bool spread = false;
  bool bleed = true;
  BeginOn begin_on = BeginOn::Right;

  // Byte 0 spread, byte 1 bleed, byte 2 where the image begins.
  uint32_t packed() const {
    return uint32_t(spread) | (uint32_t(bleed) << 8) | (uint32_t(begin_on) << 16);
  }
  bool operator==(const FullPageImageSettings&) const = default;
};

// The "fullPageImage" object of a document's content JSON; the defaults
// (single page, bleed, begin on the right) when absent or unreadable.
FullPageImageSettings full_page_image_flags(std::string_view content_json);

}  // namespace parvel::typst_markup

// The custom fonts folder's manifest.json: one entry per family.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::fonts {

struct CustomFontManifestEntry {
  std::string stem;
  std::string display;
  std::vector<std::string> variants;
  std::optional<std::string> parent;
  bool operator==(const CustomFontManifestEntry&) const = default;
};

// A book style's reference to a custom family.
using CustomFontSpec = theme_config::CustomFontSpec;

inline constexpr std::string_view kManifestFileName = "manifest.json";

// Parses manifest text; an error when it is not a list of entries (a missing
// required key or a repeated key in any entry makes the whole text unusable).
Result<std::vector<CustomFontManifestEntry>> parse_custom_fonts_manifest(std::string_view text);
// A missing, unreadable or unparsable manifest reads as an empty list.
std::vector<CustomFontManifestEntry> read_custom_fonts_manifest(const std::filesystem::path& folder);
// Stem to display name; a stem listed again takes the later display name.
std::map<std::string, std::string> custom_font_display_names(std::vector<CustomFontManifestEntry> entries);
// Two-space indented array, all four keys always written.
std::string custom_fonts_manifest_text(const std::vector<CustomFontManifestEntry>& entries);
// Replaces manifest.json through a temporary file and a rename.
Status write_custom_fonts_manifest(const std::filesystem::path& folder,
                                   const std::vector<CustomFontManifestEntry>& entries);

}  // namespace parvel::fonts

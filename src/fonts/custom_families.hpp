// Adding, listing and removing custom font families: naming each family from
// the font's own tables, storing its files under the family's stem, deriving
// static styles from variable fonts, and keeping manifest.json up to date.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/custom_manifest.hpp"
#include "platform/result.hpp"

namespace parvel::fonts {

struct FontIdentity {
  std::string display;
  std::string variant;  // regular, italic, bold, bold-italic
  std::optional<std::string> parent;
  bool operator==(const FontIdentity&) const = default;
};

struct CustomFontInfo {
  std::string stem;
  std::string display;
  std::vector<std::string> variants;
  std::string asset_url;
};

// Mac OS Roman bytes as UTF-8 text.
std::string decode_mac_roman(std::string_view bytes);

// Names the first face of a font file and classifies its style.
Result<FontIdentity> identify_font_file(std::string_view bytes);

// The best-ranked name record with this ID in the first face, or none.
std::optional<std::string> lookup_font_name(std::string_view font_bytes, uint16_t name_id);

// Static bold/italic/bold-italic bytes from a named instance of a variable
// font; none when the font is not variable or has no matching instance.
Result<std::optional<std::string>> derive_static_variant(std::string_view bytes, std::string_view wanted);

Status install_font_file(const std::filesystem::path& folder, const std::filesystem::path& source,
                         std::vector<CustomFontManifestEntry>& entries);
Status install_font_folder(const std::filesystem::path& folder, const std::filesystem::path& source,
                           std::vector<CustomFontManifestEntry>& entries);
void borrow_parent_variants(const std::filesystem::path& folder, std::vector<CustomFontManifestEntry>& entries);
void remove_font_entries_with_stem(std::vector<CustomFontManifestEntry>& entries, std::string_view stem);

// The custom fonts folder of the application data folder, created when missing.
Result<std::filesystem::path> ensure_custom_fonts_dir();

// Command bodies (all take the custom fonts folder explicitly).
Status upload_custom_fonts(const std::filesystem::path& folder, const std::vector<std::string>& paths);
Status upload_custom_font_variant(const std::filesystem::path& folder, const std::string& stem,
                                  const std::string& display, const std::string& variant,
                                  const std::string& src_path);
Status delete_custom_font(const std::filesystem::path& folder, const std::string& stem);
Result<std::string> read_font_name_from_binary(const std::string& path);
std::vector<CustomFontInfo> get_custom_fonts(const std::filesystem::path& folder);

}  // namespace parvel::fonts

// Style presets: named book styles kept outside any project in
// style_presets.json, and preset archives that carry a preset with the custom
// fonts it uses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fonts/custom_manifest.hpp"
#include "json/record.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::settings {

struct StylePreset {
  std::string id;
  std::string name;
  theme_config::ProjectStyleConfig config;
  std::string created_at;
};
PARVEL_JSON_RECORD(StylePreset, "StylePreset",
                   field("id", &StylePreset::id),
                   field("name", &StylePreset::name),
                   field("config", &StylePreset::config),
                   field("created_at", &StylePreset::created_at))

struct SharedPresetManifest {
  std::string name;
  theme_config::ProjectStyleConfig config;
  std::string created_with_version;
};
PARVEL_JSON_RECORD(SharedPresetManifest, "SharedPresetManifest",
                   field("name", &SharedPresetManifest::name),
                   field("config", &SharedPresetManifest::config),
                   field("created_with_version", &SharedPresetManifest::created_with_version))

inline constexpr const char* kAppVersionText = "1.8.5";

// Where presets and custom fonts live: the application data folder.
struct PresetPlaces {
  std::filesystem::path app_data_dir;
  std::filesystem::path custom_fonts_dir() const { return app_data_dir / "custom_fonts"; }
};

Result<std::filesystem::path> style_presets_path(const PresetPlaces& places);
Result<std::vector<StylePreset>> load_style_presets(const PresetPlaces& places);
Status save_style_presets(const PresetPlaces& places, const std::vector<StylePreset>& presets);
Result<StylePreset> create_style_preset(const PresetPlaces& places, const std::string& name,
                                        theme_config::ProjectStyleConfig config);
Status update_style_preset(const PresetPlaces& places, const std::string& id, const std::string& name,
                           theme_config::ProjectStyleConfig config);
Status delete_style_preset(const PresetPlaces& places, const std::string& id);
void remove_presets_with_id(std::vector<StylePreset>& presets, const std::string& id);

// Custom fonts an archive of this style carries: body, heading, then the others in use.
std::vector<fonts::CustomFontSpec> custom_fonts_to_package(const theme_config::ProjectStyleConfig& config);
Status export_archive_fonts(const PresetPlaces& places, const std::vector<fonts::CustomFontSpec>& fonts,
                            const std::filesystem::path& folder);
Status install_archive_fonts(const PresetPlaces& places, const std::filesystem::path& folder);

Status write_preset_archive(const PresetPlaces& places, const StylePreset& preset, const std::filesystem::path& dest);
Result<StylePreset> import_preset_archive(const PresetPlaces& places, const std::filesystem::path& archive);
Status export_style_preset(const PresetPlaces& places, const std::string& id, const std::filesystem::path& dest);

// Unpacks every entry of an archive from outside into `folder`, refusing
// names that could escape it and capping sizes. `unsafe_message` is the text
// of a refused name.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const std::string& unsafe_message, const std::string& not_valid_prefix);

// UTC time in RFC 3339 with "+00:00" and 0, 3, 6 or 9 fraction digits.
std::string rfc3339_utc_now();

}  // namespace parvel::settings

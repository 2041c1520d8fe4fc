#include "settings/presets.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "backup/zip.hpp"
#include "backup/zip_walk.hpp"
#include "db/clock.hpp"
#include "fonts/builtin.hpp"
#include "fonts/style_fonts.hpp"
#include "platform/clock.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"
#include "platform/paths.hpp"
#include "theme_config/style_reads_back.hpp"

namespace parvel::settings {
namespace fs = std::filesystem;
namespace {

// Archives from outside: no entry above 256 MiB, no archive above 1 GiB unpacked.
constexpr uint64_t kMaxEntryBytes = 256ull << 20;
constexpr uint64_t kMaxTotalBytes = 1ull << 30;

using platform::read_file;
using platform::write_file;

// Elements of a presets file: nothing when the text is not a JSON array.
std::optional<std::vector<json::Value>> preset_elements(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  return parsed->as_array();
}

std::vector<StylePreset> readable_presets(const std::vector<json::Value>& elements) {
  std::vector<StylePreset> out;
  for (const auto& e : elements) {
    auto p = json::from_value<StylePreset>(e);
    if (p.ok()) out.push_back(std::move(p).value());
  }
  return out;
}

std::string local_stamp() { return platform::local_time_now("%Y%m%d-%H%M%S"); }

}  // namespace

std::string rfc3339_utc_now() {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count();
  std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (nanos != 0) {
    char frac[16];
    if (nanos % 1000000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03lld", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06lld", nanos / 1000);
    } else {
      std::snprintf(frac, sizeof frac, ".%09lld", nanos);
    }
    out += frac;
  }
  return out + "+00:00";
}

Result<fs::path> style_presets_path(const PresetPlaces& places) {
  std::error_code ec;
  fs::create_directories(places.app_data_dir, ec);
  if (ec) return Err("Cannot create app data dir: " + ec.message());
  return places.app_data_dir / "style_presets.json";
}

Result<std::vector<StylePreset>> load_style_presets(const PresetPlaces& places) {
  PARVEL_TRY(fs::path path, style_presets_path(places));
  auto text = read_file(path);
  if (!text.ok()) return std::vector<StylePreset>();
  auto elements = preset_elements(*text);
  if (!elements) return std::vector<StylePreset>();
  return readable_presets(*elements);
}

Status save_style_presets(const PresetPlaces& places, const std::vector<StylePreset>& presets) {
  PARVEL_TRY(fs::path path, style_presets_path(places));
  if (auto old = read_file(path); old.ok()) {
    bool backup = false;
    if (auto elements = preset_elements(*old)) {
      backup = readable_presets(*elements).size() != elements->size();
    } else {
      backup = old->find_first_not_of(" \t\n\f\r") != std::string::npos;
    }
    if (backup) {
      std::error_code ec;
      fs::copy_file(path, path.parent_path() / ("style_presets.unreadable-" + local_stamp() + ".json"),
                    fs::copy_options::overwrite_existing, ec);
    }
  }
  std::string text = json::to_pretty(presets);
  fs::path tmp = path;
  tmp.replace_extension("json.tmp");
  PARVEL_CHECK(write_file(tmp, text));
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return Err(ec.message());
  return {};
}

Result<StylePreset> create_style_preset(const PresetPlaces& places, const std::string& name,
                                        theme_config::ProjectStyleConfig config) {
  PARVEL_CHECK(theme_config::check_style_reads_back(config));
  PARVEL_TRY(auto presets, load_style_presets(places));
  config.book_metadata = theme_config::plain_book_metadata();
  StylePreset p{db::new_id(), name, std::move(config), rfc3339_utc_now()};
  presets.push_back(p);
  PARVEL_CHECK(save_style_presets(places, presets));
  return p;
}

Status update_style_preset(const PresetPlaces& places, const std::string& id, const std::string& name,
                           theme_config::ProjectStyleConfig config) {
  PARVEL_CHECK(theme_config::check_style_reads_back(config));
  PARVEL_TRY(auto presets, load_style_presets(places));
  for (auto& p : presets) {
    if (p.id != id) continue;
    p.name = name;
    config.book_metadata = theme_config::plain_book_metadata();
    p.config = std::move(config);
    return save_style_presets(places, presets);
  }
  return Err("Preset not found.");
}

void remove_presets_with_id(std::vector<StylePreset>& presets, const std::string& id) {
  presets.erase(std::remove_if(presets.begin(), presets.end(), [&](const StylePreset& p) { return p.id == id; }),
                presets.end());
}

Status delete_style_preset(const PresetPlaces& places, const std::string& id) {
  PARVEL_TRY(auto presets, load_style_presets(places));
  remove_presets_with_id(presets, id);
  return save_style_presets(places, presets);
}

std::vector<fonts::CustomFontSpec> custom_fonts_to_package(const theme_config::ProjectStyleConfig& config) {
  std::vector<fonts::CustomFontSpec> out;
  auto add = [&](const fonts::CustomFontSpec& f) {
    for (const auto& o : out)
      if (o.stem == f.stem) return;
    out.push_back(f);
  };
  if (config.custom_body_font) add(*config.custom_body_font);
  if (config.custom_header_font) add(*config.custom_header_font);
  for (const auto* f : fonts::collect_custom_fonts_in_use(config)) add(*f);
  return out;
}

Status export_archive_fonts(const PresetPlaces& places, const std::vector<fonts::CustomFontSpec>& wanted,
                            const fs::path& folder) {
  fs::path custom = places.custom_fonts_dir();
  std::error_code ec;
  fs::create_directories(custom, ec);
  if (ec) return Err("Cannot create custom_fonts dir: " + ec.message());
  if (wanted.empty()) return {};
  auto manifest = fonts::read_custom_fonts_manifest(custom);
  std::vector<fonts::CustomFontManifestEntry> packed;
  for (const auto& f : wanted) {
    const fonts::CustomFontManifestEntry* entry = nullptr;
    for (const auto& e : manifest)
      if (e.stem == f.stem) {
        entry = &e;
        break;
      }
    if (!entry || !fonts::is_safe_font_name_part(entry->stem)) continue;
    bool any = false;
    for (const auto& v : entry->variants) {
      if (!fonts::is_safe_font_name_part(v)) continue;
      std::string file = entry->stem + "-" + v + ".ttf";
      if (!fs::exists(custom / file, ec)) continue;
      fs::create_directories(folder / "fonts", ec);
      if (ec) return Err(ec.message());
      fs::copy_file(custom / file, folder / "fonts" / file, fs::copy_options::overwrite_existing, ec);
      if (ec) return Err(ec.message());
      any = true;
    }
    if (any) packed.push_back(*entry);
  }
  if (!packed.empty()) PARVEL_CHECK(write_file(folder / "fonts_manifest.json", fonts::custom_fonts_manifest_text(packed)));
  return {};
}

Status install_archive_fonts(const PresetPlaces& places, const fs::path& folder) {
  fs::path custom = places.custom_fonts_dir();
  std::error_code ec;
  fs::create_directories(custom, ec);
  if (ec) return Err("Cannot create custom_fonts dir: " + ec.message());
  auto cleanup = [&] {
    std::error_code rm;
    fs::remove(folder / "fonts_manifest.json", rm);
    fs::remove_all(folder / "fonts", rm);
  };
  auto text = read_file(folder / "fonts_manifest.json");
  if (!text.ok()) {
    cleanup();
    return {};
  }
  auto archive_list = fonts::parse_custom_fonts_manifest(*text);
  std::vector<fonts::CustomFontManifestEntry> entries = archive_list.ok() ? *archive_list : std::vector<fonts::CustomFontManifestEntry>{};
  auto installed = fonts::read_custom_fonts_manifest(custom);
  bool appended = false;
  for (const auto& e : entries) {
    bool known = false;
    for (const auto& i : installed)
      if (i.stem == e.stem) known = true;
    // A stem or variant that could leave the fonts folder is never used.
    if (known || !fonts::is_safe_font_name_part(e.stem)) continue;
    for (const auto& v : e.variants) {
      if (!fonts::is_safe_font_name_part(v)) continue;
      std::string file = e.stem + "-" + v + ".ttf";
      if (!fs::exists(folder / "fonts" / file, ec)) continue;
      fs::copy_file(folder / "fonts" / file, custom / file, fs::copy_options::overwrite_existing, ec);
      if (ec) return Err(ec.message());
    }
    installed.push_back(e);
    appended = true;
  }
  if (appended) PARVEL_CHECK(fonts::write_custom_fonts_manifest(custom, installed));
  cleanup();
  return {};
}

Status write_preset_archive(const PresetPlaces& places, const StylePreset& preset, const fs::path& dest) {
  platform::RemovedFolder tmp(platform::temp_dir() / ("parvel-preset-" + db::new_id()));
  std::error_code ec;
  fs::create_directories(tmp.path, ec);
  if (ec) return Err(ec.message());
  SharedPresetManifest manifest{preset.name, preset.config, kAppVersionText};
  PARVEL_CHECK(write_file(tmp.path / "preset.json", json::to_pretty(manifest)));
  PARVEL_CHECK(export_archive_fonts(places, custom_fonts_to_package(preset.config), tmp.path));
  return platform::replace_file_with(dest, [&](const fs::path& partial) -> Status {
    PARVEL_TRY(zip::Writer zw, zip::Writer::create(partial));
    auto added = backup::zip_add_folder(zw, tmp.path, "", {});
    if (!added.ok()) return Err(added.error());
    return zw.finish();
  });
}

Status export_style_preset(const PresetPlaces& places, const std::string& id, const fs::path& dest) {
  PARVEL_TRY(auto presets, load_style_presets(places));
  for (const auto& p : presets)
    if (p.id == id) return write_preset_archive(places, p, dest);
  return Err("Preset not found.");
}

Status unpack_archive(const fs::path& archive, const fs::path& folder, const std::string& unsafe_message,
                      const std::string& not_valid_prefix) {
  std::error_code ec;
  if (!fs::exists(archive, ec)) return Err(std::error_code(ENOENT, std::generic_category()).message());
  auto reader = zip::Reader::open(archive);
  if (!reader.ok()) return Err(not_valid_prefix + reader.error());
  // Every name is checked before anything is written.
  constexpr const char* kTooLarge = "The archive is too large to unpack.";
  std::vector<fs::path> targets;
  uint64_t total = 0;
  for (const auto& e : reader->entries()) {
    fs::path rel;
    if (!zip::enclosed_name(e.name, rel)) return Err(unsafe_message);
    targets.push_back(rel);
    total += e.size;
    if (e.size > kMaxEntryBytes || total > kMaxTotalBytes) return Err(kTooLarge);
  }
  // The sizes above are the archive's claims; the bytes actually unpacked are
  // counted again, and an entry that holds more or less than it claims is
  // refused.
  uint64_t unpacked = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    const auto& e = reader->entries()[i];
    if (targets[i].empty()) continue;  // the folder itself
    fs::path target = folder / targets[i];
    if (e.is_dir || (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\'))) {
      fs::create_directories(target, ec);
      if (ec) return Err(ec.message());
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err(ec.message());
    auto data = reader->read(i, std::min(kMaxEntryBytes, kMaxTotalBytes - unpacked));
    if (!data.ok()) {
      if (data.error() == zip::size_mismatch_text(e.name)) return Err(kTooLarge);
      return std::move(data).take_error();
    }
    unpacked += data->size();
    if (unpacked > kMaxTotalBytes) return Err(kTooLarge);
    PARVEL_CHECK(write_file(target, *data));
  }
  return {};
}

Result<StylePreset> import_preset_archive(const PresetPlaces& places, const fs::path& archive) {
  platform::RemovedFolder tmp(platform::temp_dir() / ("parvel-preset-import-" + db::new_id()));
  std::error_code ec;
  fs::create_directories(tmp.path, ec);
  if (ec) return Err(ec.message());
  PARVEL_CHECK(unpack_archive(archive, tmp.path, "Preset archive contains an unsafe file path.", "Not a valid preset file: "));
  auto text = read_file(tmp.path / "preset.json");
  if (!text.ok()) return Err("Preset file is missing its manifest, so it is not a valid Parvel preset.");
  // The archive was made elsewhere: every string read from it must be UTF-8.
  PARVEL_TRY(SharedPresetManifest manifest, json::from_text_b<SharedPresetManifest>(*text));
  PARVEL_CHECK(install_archive_fonts(places, tmp.path));
  return create_style_preset(places, manifest.name, std::move(manifest.config));
}

}  // namespace parvel::settings

// The last step of the sample: four ready-made book-style presets added by
// name to the application-wide preset list, so a second run adds nothing.
#include <system_error>

#include "db/clock.hpp"
#include "platform/paths.hpp"
#include "seed_demo/demo_builder.hpp"
#include "settings/presets.hpp"

namespace parvel::seed_demo {

namespace fs = std::filesystem;

namespace {

settings::StylePreset demo_style_preset(const DemoPreset& row) {
  theme_config::ProjectStyleConfig config = theme_config::default_project_style();
  config.colors.text = std::string(row.text);
  config.colors.bg = std::string(row.bg);
  config.colors.heading = std::string(row.heading);
  config.colors.accent = std::string(row.accent);
  config.chapter_header.sink_pct = row.sink_pct;
  config.book_metadata = theme_config::BookMetadata{};
  config.book_metadata.is_fiction = false;
  return settings::StylePreset{db::new_id(), std::string(row.name), std::move(config), settings::rfc3339_utc_now()};
}

Result<fs::path> merge_demo_presets() {
  auto app_data = platform::app_data_dir();
  if (!app_data.ok()) return Err("APPDATA env var not set");
  const settings::PresetPlaces places{*app_data};
  std::error_code ec;
  fs::create_directories(places.app_data_dir, ec);
  if (ec) return Err(ec.message());
  // A missing or unreadable list reads as empty; saving copies an unreadable
  // file aside before it is replaced.
  PARVEL_TRY(auto presets, settings::load_style_presets(places));
  for (const auto& row : demo_presets()) {
    bool held = false;
    for (const auto& p : presets) held = held || p.name == row.name;
    if (!held) presets.push_back(demo_style_preset(row));
  }
  PARVEL_CHECK(settings::save_style_presets(places, presets));
  return settings::style_presets_path(places);
}

}  // namespace

void seed_style_presets(const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Writing app-wide Styler presets ", 26) << '\n';
  auto file = merge_demo_presets();
  if (!file.ok()) {
    log.err << "style preset seeding failed (non-fatal): " << file.error() << '\n';
    return;
  }
  log.out << "  style presets in " << platform::path_to_text_lossy(*file) << '\n';
}

}  // namespace parvel::seed_demo

#include "main/bodies/style_bodies.hpp"

#include <mutex>

#include "db/style_store.hpp"
#include "fonts/font_cache.hpp"
#include "fonts/style_fonts.hpp"
#include "main/bodies/font_bodies.hpp"
#include "platform/paths.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;
namespace {

Result<settings::PresetPlaces> places_of(const AppPtr& app) {
  auto dir = app ? app->app_data_dir() : platform::app_data_dir();
  if (!dir.ok()) return Err("Cannot resolve app data dir: " + dir.error());
  return settings::PresetPlaces{*dir};
}

// One engine view of the shared font cache for the whole process.
std::shared_ptr<typst_engine::FontCacheView> font_view_of(const std::shared_ptr<fonts::SharedFontCache>& cache) {
  static std::mutex mu;
  static std::weak_ptr<fonts::SharedFontCache> for_cache;
  static std::shared_ptr<typst_engine::FontCacheView> view;
  std::lock_guard<std::mutex> lock(mu);
  if (!view || for_cache.lock() != cache) {
    view = typst_engine::shared_font_view(cache);
    for_cache = cache;
  }
  return view;
}

}  // namespace

Result<theme_config::ProjectStyleConfig> get_project_style(AppState& state) {
  PARVEL_TRY(auto db, state.db.lock());
  if (!db->has_connection()) return Err("No project open");
  return db::load_project_style(db->conn());
}

Status save_project_style(const AppPtr& app, AppState& state, theme_config::ProjectStyleConfig config) {
  {
    PARVEL_TRY(auto db, state.db.lock());
    if (!db->has_connection()) return Err("No project open");
    PARVEL_CHECK(db::store_project_style(db->conn(), config));
  }
  auto cache = state.fonts;
  if (!cache) return {};
  // Fonts new to the start-up cache are loaded and warmed in the background.
  typst_engine::StyleFontUse use;
  if (config.custom_body_font) use.body = typst_engine::CustomFontRef{config.custom_body_font->stem, config.custom_body_font->display};
  if (config.custom_header_font)
    use.heading = typst_engine::CustomFontRef{config.custom_header_font->stem, config.custom_header_font->display};
  for (const auto* f : fonts::collect_custom_fonts_in_use(config)) use.in_use.push_back({f->stem, f->display});
  bool any_new = (use.body && !cache->merged_at_startup(use.body->stem)) ||
                 (use.heading && !cache->merged_at_startup(use.heading->stem));
  for (const auto& f : use.in_use) any_new = any_new || !cache->merged_at_startup(f.stem);
  if (!any_new) return {};
  auto dir = ensure_custom_fonts_dir(app);
  if (!dir.ok()) return {};
  typst_engine::start_style_font_warm_up(cache, font_view_of(cache), std::move(use), dir->string());
  return {};
}

Result<std::vector<settings::StylePreset>> get_style_presets(const AppPtr& app) {
  PARVEL_TRY(auto places, places_of(app));
  return settings::load_style_presets(places);
}

Result<settings::StylePreset> create_style_preset(const AppPtr& app, std::string name,
                                                  theme_config::ProjectStyleConfig config) {
  PARVEL_TRY(auto places, places_of(app));
  return settings::create_style_preset(places, name, std::move(config));
}

Status update_style_preset(const AppPtr& app, std::string id, std::string name, theme_config::ProjectStyleConfig config) {
  PARVEL_TRY(auto places, places_of(app));
  return settings::update_style_preset(places, id, name, std::move(config));
}

Status delete_style_preset(const AppPtr& app, std::string id) {
  PARVEL_TRY(auto places, places_of(app));
  return settings::delete_style_preset(places, id);
}

Status export_style_preset(const AppPtr& app, std::string id, std::string dest_path) {
  PARVEL_TRY(auto places, places_of(app));
  return settings::export_style_preset(places, id, dest_path);
}

Result<settings::StylePreset> import_style_preset_from_file(const AppPtr& app, std::string zip_path) {
  PARVEL_TRY(auto places, places_of(app));
  return settings::import_preset_archive(places, zip_path);
}

}  // namespace parvel::bodies

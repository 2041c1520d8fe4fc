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
  typst_engine::StyleFontUse use = typst_engine::style_font_use(config);
  bool any_new = (use.body && !cache->merged_at_startup(use.body->stem)) ||
                 (use.heading && !cache->merged_at_startup(use.heading->stem));
  for (const auto& f : use.in_use) any_new = any_new || !cache->merged_at_startup(f.stem);
  if (!any_new) return {};
  auto dir = ensure_custom_fonts_dir(app);
  if (!dir.ok()) return {};
  typst_engine::start_style_font_warm_up(cache, typst_engine::shared_font_view_of(cache), std::move(use), dir->string());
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

// ---- Project templates ----

#include "db/collections.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "main/open_book_lock.hpp"
#include "settings/recent_projects.hpp"
#include "settings/settings_file.hpp"
#include "settings/templates.hpp"

namespace parvel::bodies {

Status export_project_as_template(const AppPtr& app, AppState& state, std::string dest_path, std::string template_name,
                                  std::string description, std::string creator_name) {
  std::optional<fs::path> file;
  {
    PARVEL_TRY(auto f, state.current_file.lock());
    file = *f;
  }
  if (!file) return Err("No project open");
  if (!file->has_parent_path()) return Err("Cannot resolve project folder");
  settings::TemplateManifest manifest{template_name, description, creator_name, settings::kAppVersionText, 1};
  PARVEL_TRY(auto places, places_of(app));
  PARVEL_TRY(auto db, state.db.lock());
  if (!db->has_connection()) return Err("No project open");
  return settings::write_template_archive(places, db->conn(), file->parent_path(), dest_path, manifest);
}

Result<json::Value> create_project_from_template(const AppPtr& app, AppState& state, ConfigState& cs,
                                                 std::string zip_path, std::string name, std::string parent_dir) {
  name = std::string(db::trim_unicode(name));
  if (name.empty()) return Err("Project name cannot be empty.");
  fs::path folder = fs::path(parent_dir) / name;
  auto places = places_of(app);
  std::optional<settings::PresetPlaces> fonts_places;
  if (places.ok()) fonts_places = *places;
  PARVEL_TRY(auto unpacked, settings::unpack_template_archive(fonts_places, zip_path, folder, name));
  PARVEL_TRY(db::Connection conn, db::open_outside_project_db(unpacked.project_file));
  PARVEL_TRY(db::SystemFolderIds ids, db::ensure_system_folders(conn));
  {
    // The open file's path first, then the database: the one lock order.
    PARVEL_TRY(auto both, lock_file_and_db(state));
    *both.db = ProjectDb::adopt(std::move(conn));
    *both.file = unpacked.project_file;
  }
  std::optional<fs::path> data_dir;
  if (app) {
    if (auto d = app->app_data_dir(); d.ok()) data_dir = *d;
  }
  hold_book_claim(claim_book_lock(data_dir, unpacked.project_file));
  {
    PARVEL_TRY(auto g, cs.config.lock());
    settings::remember_recent_project(*g, platform::path_to_text_lossy(unpacked.project_file));
    (void)settings::write_global_config(*g);
  }
  json::Object o;
  o.push_unique("projectFolder", platform::path_to_text_lossy(folder));
  o.push_unique("dbPath", platform::path_to_text_lossy(unpacked.project_file));
  o.push_unique("draftId", ids.draft);
  o.push_unique("notesId", ids.notes);
  o.push_unique("researchId", ids.research);
  o.push_unique("trashId", ids.trash);
  o.push_unique("templateName", unpacked.manifest.template_name);
  o.push_unique("templateCreator", unpacked.manifest.creator_name);
  return json::Value(std::move(o));
}

}  // namespace parvel::bodies

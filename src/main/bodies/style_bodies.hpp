// Command bodies of the book style and the style presets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "main/commands/invoke.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"
#include "settings/presets.hpp"
#include "theme_config/style.hpp"

namespace parvel::bodies {

using AppPtr = std::shared_ptr<commands::AppHandle>;

Result<theme_config::ProjectStyleConfig> get_project_style(AppState& state);
Status save_project_style(const AppPtr& app, AppState& state, theme_config::ProjectStyleConfig config);
Result<std::vector<settings::StylePreset>> get_style_presets(const AppPtr& app);
Result<settings::StylePreset> create_style_preset(const AppPtr& app, std::string name,
                                                  theme_config::ProjectStyleConfig config);
Status update_style_preset(const AppPtr& app, std::string id, std::string name, theme_config::ProjectStyleConfig config);
Status delete_style_preset(const AppPtr& app, std::string id);
Status export_style_preset(const AppPtr& app, std::string id, std::string dest_path);
Result<settings::StylePreset> import_style_preset_from_file(const AppPtr& app, std::string zip_path);

}  // namespace parvel::bodies

namespace parvel::bodies {

Status export_project_as_template(const AppPtr& app, AppState& state, std::string dest_path, std::string template_name,
                                  std::string description, std::string creator_name);
Result<json::Value> create_project_from_template(const AppPtr& app, AppState& state, ConfigState& cs,
                                                 std::string zip_path, std::string name, std::string parent_dir);

}  // namespace parvel::bodies

// Commands of the book style and the style presets.
#include "main/bodies/style_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> style_commands() {
  using text = std::string;
  using Style = theme_config::ProjectStyleConfig;
  using namespace bodies;
  return {
      sync("create_project_from_template", bodies::create_project_from_template, app(), state(), config_state(),
           arg<text>("zipPath"), arg<text>("name"), arg<text>("parentDir")),
      sync("create_style_preset", bodies::create_style_preset, app(), arg<text>("name"), arg<Style>("config")),
      sync("delete_style_preset", bodies::delete_style_preset, app(), arg<text>("id")),
      sync("export_style_preset", bodies::export_style_preset, app(), arg<text>("id"), arg<text>("destPath")),
      sync("export_project_as_template", bodies::export_project_as_template, app(), state(), arg<text>("destPath"),
           arg<text>("templateName"), arg<text>("description"), arg<text>("creatorName")),
      sync("get_project_style", get_project_style, state()),
      sync("get_style_presets", get_style_presets, app()),
      sync("import_style_preset_from_file", import_style_preset_from_file, app(), arg<text>("zipPath")),
      sync("save_project_style", save_project_style, app(), state(), arg<Style>("config")),
      sync("update_style_preset", bodies::update_style_preset, app(), arg<text>("id"), arg<text>("name"),
           arg<Style>("config")),
  };
}

}  // namespace parvel::commands

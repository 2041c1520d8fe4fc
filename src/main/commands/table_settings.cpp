// Commands of the application settings, themes, word lists and backup folder.
#include "main/bodies/settings_bodies.hpp"
#include "main/commands/command_areas.hpp"

namespace parvel::commands {

std::vector<Command> settings_commands() {
  using text = std::string;
  using namespace bodies;
  return {
      sync("add_to_dictionary", add_to_dictionary, config_state(), arg<text>("word")),
      sync("add_words_to_dictionary", add_words_to_dictionary, config_state(), arg<std::vector<text>>("words")),
      sync("export_custom_theme", bodies::export_custom_theme, arg<settings::CustomTheme>("theme"), arg<text>("destPath")),
      sync("get_effective_backup_dir", get_effective_backup_dir, state(), config_state()),
      sync("get_global_config", get_global_config, config_state()),
      sync("get_recent_projects", get_recent_projects, config_state()),
      sync("import_custom_theme", bodies::import_custom_theme, arg<text>("path")),
      sync("read_dictionary_file", read_dictionary_file, arg<text>("path")),
      sync("remove_recent_project", remove_recent_project, config_state(), arg<text>("path")),
      sync("remove_words_from_dictionary", remove_words_from_dictionary, config_state(), arg<std::vector<text>>("words")),
      sync("update_global_config", update_global_config, config_state(), arg<settings::Config>("newConfig")),
      sync("write_dictionary_file", write_dictionary_file, arg<text>("path"), arg<text>("contents")),
  };
}

}  // namespace parvel::commands

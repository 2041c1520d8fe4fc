// Command bodies of the application settings, themes and word lists.
#pragma once

#include <string>
#include <vector>

#include "main/state.hpp"
#include "platform/result.hpp"
#include "settings/config.hpp"

namespace parvel::bodies {

Result<settings::Config> get_global_config(ConfigState& cs);
Status update_global_config(ConfigState& cs, settings::Config new_config);
Result<std::vector<std::string>> add_to_dictionary(ConfigState& cs, std::string word);
Result<std::vector<std::string>> add_words_to_dictionary(ConfigState& cs, std::vector<std::string> words);
Result<std::vector<std::string>> remove_words_from_dictionary(ConfigState& cs, std::vector<std::string> words);
Result<std::string> read_dictionary_file(std::string path);
Status write_dictionary_file(std::string path, std::string contents);
Result<std::vector<std::string>> get_recent_projects(ConfigState& cs);
Status remove_recent_project(ConfigState& cs, std::string path);
Status export_custom_theme(settings::CustomTheme theme, std::string dest_path);
Result<settings::CustomTheme> import_custom_theme(std::string path);
Result<std::string> get_effective_backup_dir(AppState& state, ConfigState& cs);

}  // namespace parvel::bodies

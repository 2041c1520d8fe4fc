// The settings file config.json: where it is, loading it once at start-up and
// saving it whole after every change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "settings/config.hpp"

namespace parvel::settings {

// $PARVEL_CONFIG_DIR/config.json when the variable is set (even empty), else
// config.json in the "Manuscript" settings folder.
Result<std::filesystem::path> global_config_path();

// The settings of the file; writes the defaults when there is none, and moves
// a file that cannot be parsed aside to config.corrupt.<unix seconds>.json.
Result<Config> load_global_config();
Result<Config> load_global_config_at(const std::filesystem::path& path);

// Writes the record as indented JSON through config.json.tmp.<pid>. A file in
// the way that cannot be read as text is moved aside first, never overwritten.
Status save_global_config(const Config& config, const std::filesystem::path& path);
Status write_global_config(const Config& config);

// "<name> Backups" (or "Parvel Backups") in Downloads, else Desktop, else Documents.
Result<std::filesystem::path> default_backup_dir(const std::optional<std::string>& name);

// Text of the settings file for a record (no final line break).
std::string settings_file_text(const Config& config);

}  // namespace parvel::settings

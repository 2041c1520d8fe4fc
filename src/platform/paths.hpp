// The user's known folders and the program's own locations on Linux.
//
// The application data folder and the settings folder follow the XDG base
// directories, so HOME and the XDG_* variables steer every one of them:
//   application data  $XDG_DATA_HOME/com.parvel.app   (default ~/.local/share)
//                     holds logs/app.log, .window-state.json, custom_fonts/,
//                     style_presets.json and the open-books/ lock files
//   settings folder   $PARVEL_CONFIG_DIR when set (even empty), else
//                     $XDG_CONFIG_HOME/Manuscript      (default ~/.config)
// Documents, Downloads and Desktop come from the user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs), else ~/Documents, ~/Downloads, ~/Desktop.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

namespace fs = std::filesystem;

inline constexpr std::string_view kAppIdentifier = "com.parvel.app";
inline constexpr std::string_view kSettingsFolderName = "Manuscript";

// $HOME when set and not empty, else the home folder of the user database.
Result<fs::path> home_dir();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
Result<fs::path> data_home();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
Result<fs::path> config_home();

// The application data folder (see above). Not created here.
Result<fs::path> app_data_dir();
// The folder that holds config.json (see above). Not created here.
Result<fs::path> settings_dir();

// Known user folders from the user-dirs file, with the usual fallbacks.
Result<fs::path> documents_dir();
Result<fs::path> downloads_dir();
Result<fs::path> desktop_dir();

// $TMPDIR when it is an absolute path, else /tmp.
fs::path temp_dir();

// The running executable's absolute path (/proc/self/exe).
Result<fs::path> executable_path();
// The folder of the program's own resources: the executable's folder.
Result<fs::path> resource_dir();

// Looks `name` (for example "DOCUMENTS") up in a user-dirs file text, in the
// format written by xdg-user-dirs-update: XDG_<NAME>_DIR="$HOME/..." or an
// absolute path. Returns an empty path when the entry is absent or invalid.
fs::path parse_user_dirs(std::string_view text, std::string_view name, const fs::path& home);

// A path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_to_text_lossy(const fs::path& p);

}  // namespace parvel::platform

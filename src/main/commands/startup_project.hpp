// Opening the project named on the command line at start-up, as the desktop
// start and the headless command runner both do it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::commands {

struct StartupProject {
  ProjectDb db;
  // The file `db` belongs to; none while the project lives in memory.
  std::optional<std::filesystem::path> current_file;
  // The path named on the command line, waiting for the interface.
  std::optional<std::string> pending_file;
  // Why the named project was not opened (held elsewhere, unreadable); for
  // diagnostics only, the interface learns it when it opens the path itself.
  std::optional<std::string> not_opened_because;
};

// `named` is the first command-line argument, if any. It is a project path
// only when it ends with ".parvel" (lower case). A project path becomes the
// pending path; it is opened unless another process holds it (checked in the
// `open-books` folder of `app_data_dir` when that is known), its system
// folders are made sure of, and this process claims it. Otherwise, and when
// opening fails, the project is a new in-memory one. Fails only when not even
// the in-memory project can be made (with the database's error text).
// Removes what work cut short by a kill left behind (the hidden files and
// folders of replacements and copies noted under the data folder's
// "unfinished") and notes new work there from now on.
void remove_unfinished_work(const std::optional<std::filesystem::path>& app_data_dir);

Result<StartupProject> open_startup_project(const std::optional<std::string>& named,
                                            const std::optional<std::filesystem::path>& app_data_dir);

// Builds the managed `AppState` from the opened project and the shared font
// cache.
std::unique_ptr<AppState> make_app_state(StartupProject project,
                                         std::shared_ptr<fonts::SharedFontCache> fonts = nullptr);

// The folder of the built-in font files: assets/fonts in the resource folder
// when it exists, else fonts there; the fonts folder found next to the
// executable when the resource folder does not resolve.
std::filesystem::path startup_fonts_dir();

// The managed `ConfigState` of the run: the settings file (config.json in the
// settings folder), or the default settings, not saved, when it cannot be read.
std::unique_ptr<ConfigState> load_startup_settings();

}  // namespace parvel::commands

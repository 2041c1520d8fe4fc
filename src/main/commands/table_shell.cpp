// Commands of the windows, the asset scope, the system opener and the clipboard.
#include "main/commands/command_areas.hpp"
#include "main/state.hpp"
#include "platform/paths.hpp"
#include "platform/shell/core/shell_host.hpp"

namespace parvel::commands {
namespace {

using AppPtr = std::shared_ptr<AppHandle>;

void show_main_window(const AppPtr&) { shell::show_main_window(); }
Status open_new_window(const AppPtr&) { return shell::open_new_window(); }

// Only the folder of the project that is open can be opened to the page.
Status allow_project_scope(const AppPtr& app, std::string path) {
  AppState* state = app ? app->app_state() : nullptr;
  std::optional<std::filesystem::path> open;
  if (state) {
    PARVEL_TRY(auto file, state->current_file.lock());
    open = *file;
  }
  return shell::allow_project_scope(path, open);
}

// The application data folder (the tour's sample book, presets and fonts live there).
Result<std::string> get_app_data_dir(const AppPtr& app) {
  auto dir = app ? app->app_data_dir() : platform::app_data_dir();
  if (!dir.ok()) return Err("Cannot resolve app data dir: " + dir.error());
  return platform::path_to_text_lossy(*dir);
}

Status open_path_in_system(std::string path) { return shell::open_path_in_system(path); }
Status open_external_url(std::string url) { return shell::open_external_url(url); }

Result<std::string> paste_clipboard_text() {
  PARVEL_TRY(auto text, shell::read_clipboard_text());
  if (!text) return Err("The clipboard holds no text");
  return *text;
}

}  // namespace

std::vector<Command> shell_commands() {
  using text = std::string;
  return {
      sync("allow_project_scope", allow_project_scope, app(), arg<text>("path")),
      sync("get_app_data_dir", get_app_data_dir, app()),
      sync("open_external_url", open_external_url, arg<text>("url")),
      sync("open_new_window", open_new_window, app()),
      sync("open_path_in_system", open_path_in_system, arg<text>("path")),
      sync("paste_clipboard_text", paste_clipboard_text),
      sync("show_main_window", show_main_window, app()),
  };
}

}  // namespace parvel::commands

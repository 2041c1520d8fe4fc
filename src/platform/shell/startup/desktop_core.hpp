// What the desktop application runs beside its windows: the managed state,
// the command thread and the page bridge. The desktop shell and the loopback
// test bridge each build one and connect their pages to `bridge()`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main/commands/command_thread.hpp"
#include "main/commands/invoke.hpp"
#include "platform/result.hpp"
#include "platform/shell/core/page_bridge.hpp"

namespace parvel::fonts {
class SharedFontCache;
}

namespace parvel::shell {

struct CoreOptions {
  // The whole command line, the program's path first.
  std::vector<std::string> args;
  // Runs a step on the thread that owns the windows and waits for it.
  std::function<void(const std::function<void()>&)> run_on_main;
  // Services that need the window toolkit; may be null.
  ToolkitServices* toolkit = nullptr;
  // Warms the typesetting engine with the shared fonts on a background
  // thread (the desktop does; the test bridge does not): at once, or, when
  // `warm_up_later` is set, when start_warm_up() is called, so that it does
  // not compete with the window's first pages.
  bool warm_up_engine = false;
  bool warm_up_later = false;
  // Reports the display scale factor of a window, when known.
  std::function<std::optional<double>(const std::string& label)> scale_factor;
};

class DesktopCore {
 public:
  // Start-up steps that need no window: the log, the shared font cache (read
  // when first needed, or by the warm-up, which writes its summary line on
  // standard error), the project named by a first argument ending in
  // ".parvel" (lock, open, pending path), the managed state and the
  // settings. Fails only when not even an in-memory project can be made.
  static Result<std::unique_ptr<DesktopCore>> start(CoreOptions options);
  ~DesktopCore();

  // Starts the engine's warm-up, once; nothing when the options ask for none.
  void start_warm_up();

  PageBridge& bridge() { return *bridge_; }
  EventHub& hub() { return hub_; }
  std::shared_ptr<commands::AppHandle> app() { return app_; }
  // The application data folder, when it resolves.
  const std::optional<std::filesystem::path>& app_data_dir() const { return data_dir_; }

 private:
  DesktopCore() = default;
  void run_program_command(std::string name, json::Value args, std::string label, ReplyFn reply);

  CoreOptions options_;
  EventHub hub_;
  std::optional<std::filesystem::path> data_dir_;
  std::shared_ptr<fonts::SharedFontCache> fonts_;
  std::once_flag warm_up_once_;
  std::shared_ptr<commands::AppHandle> app_;
  std::unique_ptr<commands::CommandThread> commands_;
  std::unique_ptr<PageBridge> bridge_;
};

}  // namespace parvel::shell

// An application handle without a desktop shell: the managed state, the
// application data folder, and events handed to an EventSink. Used by the
// command runner (parvel-invoke) and by tests.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "main/commands/invoke.hpp"
#include "main/state.hpp"

namespace parvel::commands {

class HeadlessApp : public AppHandle {
 public:
  // `data_dir`: the application data folder; none resolves it from the
  // environment. `events` may be null (events are then dropped).
  HeadlessApp(std::unique_ptr<AppState> state, std::unique_ptr<ConfigState> config,
              std::optional<std::filesystem::path> data_dir, std::shared_ptr<EventSink> events);

  AppState* app_state() override { return state_.get(); }
  ConfigState* config_state() override { return config_.get(); }
  void emit(std::string_view event, const json::Value& payload) override;
  Result<std::filesystem::path> app_data_dir() override;
  std::string version() override;
  // There is no main thread: steps run on the calling thread, one at a time.
  void run_on_main(const std::function<void()>& step) override;

 private:
  std::unique_ptr<AppState> state_;
  std::unique_ptr<ConfigState> config_;
  std::optional<std::filesystem::path> data_dir_;
  std::shared_ptr<EventSink> events_;
  std::mutex main_mu_;
};

// The one window of a headless run, labelled "main", scale factor 1.
class HeadlessWindow : public WindowHandle {
 public:
  std::string label() const override { return "main"; }
  std::optional<double> scale_factor() override { return 1.0; }
};

}  // namespace parvel::commands

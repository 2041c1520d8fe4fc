#include "main/commands/headless_app.hpp"

#include "manifest/app_context.hpp"
#include "platform/paths.hpp"

namespace parvel::commands {

HeadlessApp::HeadlessApp(std::unique_ptr<AppState> state, std::unique_ptr<ConfigState> config,
                         std::optional<std::filesystem::path> data_dir, std::shared_ptr<EventSink> events)
    : state_(std::move(state)),
      config_(std::move(config)),
      data_dir_(std::move(data_dir)),
      events_(std::move(events)) {}

void HeadlessApp::emit(std::string_view event, const json::Value& payload) {
  if (events_) events_->emit(event, payload);
}

Result<std::filesystem::path> HeadlessApp::app_data_dir() {
  if (data_dir_) return *data_dir_;
  return platform::app_data_dir();
}

std::string HeadlessApp::version() { return std::string(manifest::kAppVersion); }

void HeadlessApp::run_on_main(const std::function<void()>& step) {
  std::lock_guard lock(main_mu_);
  step();
}

}  // namespace parvel::commands

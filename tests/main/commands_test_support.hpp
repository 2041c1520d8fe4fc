// A headless application handle for command tests.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "main/commands/invoke.hpp"
#include "main/state.hpp"

namespace parvel::commands {
inline void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok ? "ok " : "err ") << r.text; }
}  // namespace parvel::commands

namespace parvel::commands::testing {

class FakeApp : public AppHandle {
 public:
  explicit FakeApp(bool with_state = true) : with_state_(with_state) {}

  AppState* app_state() override { return with_state_ ? &state_ : nullptr; }
  ConfigState* config_state() override { return with_state_ ? &config_ : nullptr; }
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), payload);
  }
  Result<std::filesystem::path> app_data_dir() override { return Err("no application data folder"); }
  std::string version() override { return "0.0.0-test"; }
  void run_on_main(const std::function<void()>& step) override { step(); }

  std::vector<std::pair<std::string, json::Value>> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  bool with_state_;
  AppState state_;
  ConfigState config_;
  std::mutex mu_;
  std::vector<std::pair<std::string, json::Value>> events_;
};

class FakeWindow : public WindowHandle {
 public:
  std::string label() const override { return "main"; }
  std::optional<double> scale_factor() override { return 1.0; }
};

}  // namespace parvel::commands::testing

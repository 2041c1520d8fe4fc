#include "platform/shell/startup/desktop_core.hpp"

#include <cstdio>
#include <mutex>

#include "backup/backup_engine.hpp"
#include "fonts/font_cache.hpp"
#include "platform/app_log.hpp"
#include "main/bodies/backup_triggers.hpp"
#include "main/commands/runtime.hpp"
#include "main/commands/startup_project.hpp"
#include "main/state.hpp"
#include "manifest/app_context.hpp"
#include "platform/paths.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"

namespace parvel::shell {

namespace fs = std::filesystem;

namespace {

// The application handle the commands of the desktop application get.
class ShellApp : public commands::AppHandle {
 public:
  ShellApp(std::unique_ptr<AppState> state, std::unique_ptr<ConfigState> config, EventHub& hub,
           std::function<void(const std::function<void()>&)> run_on_main)
      : state_(std::move(state)), config_(std::move(config)), hub_(hub), run_on_main_(std::move(run_on_main)) {}

  AppState* app_state() override { return state_.get(); }
  ConfigState* config_state() override { return config_.get(); }
  void emit(std::string_view event, const json::Value& payload) override { hub_.broadcast(event, payload); }
  Result<fs::path> app_data_dir() override { return platform::app_data_dir(); }
  std::string version() override { return std::string(manifest::kAppVersion); }
  void run_on_main(const std::function<void()>& step) override {
    if (run_on_main_) {
      run_on_main_(step);
    } else {
      std::lock_guard lock(main_mu_);
      step();
    }
  }

 private:
  std::unique_ptr<AppState> state_;
  std::unique_ptr<ConfigState> config_;
  EventHub& hub_;
  std::function<void(const std::function<void()>&)> run_on_main_;
  std::mutex main_mu_;
};

class ShellWindow : public commands::WindowHandle {
 public:
  ShellWindow(std::string label, std::function<std::optional<double>(const std::string&)> scale)
      : label_(std::move(label)), scale_(std::move(scale)) {}
  std::string label() const override { return label_; }
  std::optional<double> scale_factor() override { return scale_ ? scale_(label_) : std::nullopt; }

 private:
  std::string label_;
  std::function<std::optional<double>(const std::string&)> scale_;
};

}  // namespace

Result<std::unique_ptr<DesktopCore>> DesktopCore::start(CoreOptions options) {
  std::unique_ptr<DesktopCore> core(new DesktopCore());
  core->options_ = std::move(options);
  const std::vector<std::string>& args = core->options_.args;

  // 1. The log, when the application data folder resolves.
  if (auto dir = platform::app_data_dir(); dir.ok()) {
    core->data_dir_ = *dir;
    init_app_log(*dir);
  }
  // 2. The database copies of backups that a crash cut short.
  backup::remove_stale_database_copies();
  commands::remove_unfinished_work(core->data_dir_);

  // 3. The shared font cache. Making it reads nothing; the warm-up thread
  // reads the fonts and writes the summary line, off the start path.
  std::optional<fs::path> custom;
  if (core->data_dir_) custom = *core->data_dir_ / "custom_fonts";
  std::shared_ptr<fonts::SharedFontCache> cache =
      fonts::build_shared_font_cache(commands::startup_fonts_dir(), custom);
  core->fonts_ = cache;

  // 4. The warm-up thread; nobody waits for it.
  if (!core->options_.warm_up_later) core->start_warm_up();

  // 5. The project named on the command line, else an empty one in memory.
  std::optional<std::string> named;
  if (args.size() >= 2) named = args[1];
  auto project = commands::open_startup_project(named, core->data_dir_);
  if (!project.ok()) return Err("Failed to init DB: " + project.error());

  // 6, 7. The managed state.
  auto state = commands::make_app_state(std::move(project).value(), cache);
  auto config = commands::load_startup_settings();
  bodies::remove_leftover_backups(*config);
  core->app_ = std::make_shared<ShellApp>(std::move(state), std::move(config), core->hub_,
                                          core->options_.run_on_main);

  core->commands_ = std::make_unique<commands::CommandThread>();
  DesktopCore* self = core.get();
  core->bridge_ = std::make_unique<PageBridge>(
      core->hub_,
      [self](std::string name, json::Value args, std::string label, ReplyFn reply) {
        self->run_program_command(std::move(name), std::move(args), std::move(label), std::move(reply));
      },
      core->options_.toolkit);
  return core;
}

void DesktopCore::start_warm_up() {
  if (!options_.warm_up_engine || !fonts_) return;
  std::call_once(warm_up_once_, [this] {
    typst_engine::start_startup_warm_up([cache = fonts_] {
      auto view = typst_engine::shared_font_view(cache);
      std::string line = fonts::cache_summary_line(*cache);
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      return view;
    });
  });
}

DesktopCore::~DesktopCore() {
  bridge_.reset();
  commands_.reset();  // serves what is queued, then stops
  bodies::settle_backups_at_exit();
  // A backup abandoned at quitting still holds the book on its thread.
  if (!backup::backups_abandoned() && !commands::let_go_last(app_, std::chrono::seconds(10)))
    write_app_log("quit", "a command still held the book as the program ended");
}

void DesktopCore::run_program_command(std::string name, json::Value args, std::string label, ReplyFn reply) {
  commands::Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.app = app_;
  inv.window = std::make_shared<ShellWindow>(std::move(label), options_.scale_factor);
  inv.responder = commands::Responder(
      [reply = std::move(reply)](commands::Reply r) { reply(PageReply{r.ok, std::move(r.text)}); }, name);
  commands_->post(std::move(inv));
}

}  // namespace parvel::shell

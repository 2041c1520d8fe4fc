// What a command request carries, and the handles a command body may ask for.
//
// The desktop shell and the headless command runner (parvel-invoke) both
// deliver requests as an `Invocation` and both implement `AppHandle` (and, for
// the desktop, `WindowHandle`). Nothing here depends on the shell.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel {

// The managed state records (defined by the application core). Commands get
// them by reference from the application handle.
struct AppState;
struct ConfigState;

namespace commands {

// A failure that reaches a reply in the engine's or the system's words for a
// full disk, in the writer's words; any other text as it is.
std::string failure_in_writers_words(std::string message);

// One reply to one request: success carries compact JSON text, failure an
// error text (sent to the interface as a JSON string).
struct Reply {
  bool ok = true;
  std::string text;

  static Reply success(std::string json_text) { return Reply{true, std::move(json_text)}; }
  static Reply failure(std::string message) { return Reply{false, failure_in_writers_words(std::move(message))}; }
  bool operator==(const Reply&) const = default;
};

// Takes exactly one reply. Further replies are dropped; a responder that is
// destroyed without having replied answers with an error, so a request is never
// left waiting.
class Responder {
 public:
  using Callback = std::function<void(Reply)>;

  Responder() = default;
  explicit Responder(Callback cb, std::string command = {})
      : cb_(std::move(cb)), command_(std::move(command)) {}
  Responder(Responder&& o) noexcept
      : cb_(std::exchange(o.cb_, nullptr)), command_(std::move(o.command_)) {}
  Responder& operator=(Responder&& o) noexcept {
    if (this != &o) {
      abandon();
      cb_ = std::exchange(o.cb_, nullptr);
      command_ = std::move(o.command_);
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { abandon(); }

  void reply(Reply r) {
    if (!cb_) return;
    auto cb = std::exchange(cb_, nullptr);
    cb(std::move(r));
  }
  bool pending() const { return static_cast<bool>(cb_); }

 private:
  void abandon() {
    if (cb_) reply(Reply::failure("command " + command_ + " ended without a reply"));
  }
  Callback cb_;
  std::string command_;
};

// Receives the named events that the backend sends to the interface
// ("backup-status", "backup-error", ...). Must accept calls from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
};

// Names of the events the backend sends.
namespace events {
// Payload: "started" when a backup begins, then "finished" or "errored".
inline constexpr std::string_view kBackupStatus = "backup-status";
// Payload: the backup's error text.
inline constexpr std::string_view kBackupError = "backup-error";
}  // namespace events

// The application handle of the calling window. Shared, so that work handed
// to another thread can keep a copy and fetch the managed state again there.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The managed state; nullptr while it is not registered.
  virtual AppState* app_state() = 0;
  virtual ConfigState* config_state() = 0;

  // Sends a named event to every window of the interface.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;

  // The application data folder (log, custom fonts, presets, lock files).
  virtual Result<std::filesystem::path> app_data_dir() = 0;

  // The application's version text ("1.8.5").
  virtual std::string version() = 0;

  // Runs `step` on the thread that owns the windows and the clipboard and
  // waits for it. A headless application runs it on the calling thread.
  virtual void run_on_main(const std::function<void()>& step) = 0;
};

// The window whose web view sent the request.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  // The window's label ("main", "popout-...").
  virtual std::string label() const = 0;
  // The display scale factor, when the window can report it.
  virtual std::optional<double> scale_factor() = 0;
};

// One command request as the shell (or parvel-invoke) delivers it.
struct Invocation {
  std::string name;
  // The arguments, normally an object with camelCase keys.
  json::Value args;
  // True when the request carried a raw byte payload instead of JSON.
  bool bytes_payload = false;
  std::shared_ptr<AppHandle> app;
  // The calling window; null when the calling web view is not a window's.
  std::shared_ptr<WindowHandle> window;
  Responder responder;
};

}  // namespace commands
}  // namespace parvel

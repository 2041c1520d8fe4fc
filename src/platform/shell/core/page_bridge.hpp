// The bridge between the pages of the interface and the program: every
// invoke passes the command authority with the label the shell gave the
// window (never one the page names), then goes to the program's command
// surface or to a shell service; events reach every window that listens, in
// the order they were sent.
//
// Used by the desktop shell (WebKitGTK script messages) and by the loopback
// test bridge (HTTP); neither the toolkit nor the transport shows here.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::shell {

// One answer to one invoke: the result's JSON text, or an error text.
struct PageReply {
  bool ok = true;
  std::string text;
};
using ReplyFn = std::function<void(PageReply)>;

// {"ok":true,"value":<json>} or {"ok":false,"error":"<text>"}.
std::string encode_reply(const PageReply& r);

// Windows and their event listeners.
class EventHub {
 public:
  // `deliver` receives {"event":..,"payload":..} texts for the window; it may
  // be called from any thread and must keep the order of its calls.
  void add_window(const std::string& label, std::function<void(std::string)> deliver);
  void remove_window(const std::string& label);
  bool has_window(const std::string& label) const;
  std::vector<std::string> labels() const;

  void listen(const std::string& label, const std::string& event, int64_t id);
  void unlisten(const std::string& label, const std::string& event, int64_t id);
  bool listens(const std::string& label, const std::string& event) const;

  // To every window that listens for the event.
  void broadcast(std::string_view event, const json::Value& payload);
  // To one window, when it listens.
  void emit_to(const std::string& label, std::string_view event, const json::Value& payload);

 private:
  struct Window {
    std::function<void(std::string)> deliver;
    std::multiset<std::pair<std::string, int64_t>> listeners;
  };
  mutable std::mutex mu_;
  std::map<std::string, Window> windows_;
};

// Runs a program command: name, arguments, calling window label, reply.
using ProgramCommandFn = std::function<void(std::string, json::Value, std::string, ReplyFn)>;

// Shell services that need the toolkit (window, webview, dialog, process).
class ToolkitServices {
 public:
  virtual ~ToolkitServices() = default;
  // Answers the key or returns false when it is not one of its services.
  virtual bool call(std::string_view key, const json::Value& args, const std::string& label, ReplyFn& reply) = 0;
};

class PageBridge {
 public:
  PageBridge(EventHub& hub, ProgramCommandFn program, ToolkitServices* toolkit)
      : hub_(hub), program_(std::move(program)), toolkit_(toolkit) {}

  // One invoke from a page. `local_page` tells whether the page is one of
  // the program's own (the app scheme's top-level page).
  void invoke(const std::string& label, bool local_page, const std::string& cmd, json::Value args, ReplyFn reply);

  EventHub& hub() { return hub_; }

 private:
  void event_service(std::string_view cmd, const json::Value& args, const std::string& label, ReplyFn& reply);

  EventHub& hub_;
  ProgramCommandFn program_;
  ToolkitServices* toolkit_;
};

enum class ShimTransport { WebKit, Http };

// The script that puts `window.__PARVEL__` on a page before its own scripts
// run. For WebKit, `token` and `label` are baked in; for HTTP, the page takes
// them from its address ("parvel-token", "parvel-label").
std::string page_shim_script(ShimTransport transport, std::string_view label, std::string_view token);

// A random token of 32 hex digits.
std::string random_token();

}  // namespace parvel::shell

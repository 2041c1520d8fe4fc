// The desktop shell on GTK 3 and WebKitGTK 4.1: windows with their web
// views, the application scheme (the embedded interface) and the asset
// scheme (project files in the asset scope), the page bridge's script
// messages, window notifications and the toolkit's shell services.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "manifest/app_context.hpp"
#include "platform/shell/core/page_bridge.hpp"
#include "platform/shell/core/shell_host.hpp"
#include "platform/shell/core/window_layout.hpp"
#include "platform/shell/startup/desktop_core.hpp"

namespace parvel::shell {

// With PARVEL_START_TRACE set, writes "[start] <milliseconds since the epoch>
// <what>" to standard error: the steps of the start, every request of the
// application scheme and every command of a page, so that a start can be
// laid beside what reached the screen (bench/startup/start_phases.py).
void start_trace(std::string_view what);
// Whether PARVEL_START_TRACE is set (read once).
bool start_trace_on();

struct WindowOptions {
  std::string label;
  std::string url = "index.html";  // relative to the application scheme
  std::string title = "Parvel";
  int width = 1400, height = 900;
  bool visible = true;
  bool resizable = true;
  bool focus = true;
  bool always_on_top = false;
  std::string parent;
};

class GtkShell : public ToolkitServices {
 public:
  GtkShell(const manifest::AppContext& context, std::vector<std::string> args, bool fixed_window);
  ~GtkShell() override;

  // Builds the web context, the schemes and the main window (hidden), runs
  // the start-up steps and then the event loop. Returns the exit status.
  int run();
  // Starts the typesetting engine's warm-up (once; later calls do nothing),
  // at once or, on the main thread, a little later.
  void start_warm_up();
  void warm_up_soon();

  // ---- used from any thread ----
  // Runs `fn` on the main thread, in the order of the calls. After the event
  // loop has ended nothing runs any more and this returns false.
  bool post(std::function<void()> fn);
  // Runs `fn` on the main thread and waits for it.
  void run_on_main(const std::function<void()>& fn);

  // ---- main thread ----
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  bool call(std::string_view key, const json::Value& args, const std::string& label, ReplyFn& reply) override;
  Result<std::string> create_window(const WindowOptions& opts);
  // Events of the core reach the window's page.
  void attach_to_hub(const std::string& label);
  GtkWindow* window(const std::string& label);
  WebKitWebView* view(const std::string& label);
  std::optional<Rect> outer_frame(const std::string& label);
  Status open_uri(const std::string& uri);
  void request_close(const std::string& label);

  struct Win {
    std::string label;
    std::string token;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkShell* shell = nullptr;
    bool maximized = false;
    bool fullscreen = false;
    // The address its page was loaded from, and when its web process last ended.
    std::string url;
    std::deque<gint64> page_ends;
  };

  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer win);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer win);
  static void on_destroy(GtkWidget*, gpointer win);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer win);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer win);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer win);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer win);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

 private:
  void setup_app();
  void restore_or_maximize_main();
  void place_second_window();
  void save_main_window_state();
  void dialog_open(const json::Value& args, const std::string& label, ReplyFn reply, bool save);
  void dialog_message(const json::Value& args, const std::string& label, ReplyFn reply);
  void restart();
  // Asks the web process of the window's page to collect the page's script
  // heap in full (the page extension, page_extension/page_heap.cpp).
  void collect_page_heap(const std::string& label, ReplyFn reply);
  // The page of a window whose web process ended is loaded again.
  void reload_ended_page(const std::string& label, bool over_memory_limit);
  ReplyFn on_main(ReplyFn reply);
  // Gives the memory that commands and served files let go of back to the
  // system once the page has been quiet for a moment (main thread).
  void trim_memory_soon();

  const manifest::AppContext& context_;
  std::vector<std::string> args_;
  bool fixed_window_;
  bool automation_ = false;
  bool automation_view_given_ = false;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<Win>> windows_;
  std::unique_ptr<DesktopCore> core_;
  bool warm_up_scheduled_ = false;
  guint trim_source_ = 0;
  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool loop_ended_ = false;
  std::thread::id main_thread_ = std::this_thread::get_id();

 public:
  // Called once the event loop has returned: runs what is still queued and
  // refuses further work, so no thread waits for the loop any longer.
  void end_main_thread_work();
};

}  // namespace parvel::shell

#include "platform/ascii.hpp"
#include "platform/shell/gtk_shell.hpp"

#include <libsoup/soup.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "json/request_bytes.hpp"
#include "platform/app_log.hpp"
#include "manifest/asset_server.hpp"
#include "manifest/authority.hpp"
#include "manifest/csp.hpp"
#include "manifest/scope.hpp"
#include "platform/paths.hpp"

namespace parvel::shell {

bool start_trace_on() {
  static const bool on = [] {
    const char* e = std::getenv("PARVEL_START_TRACE");
    return e && *e;
  }();
  return on;
}

void start_trace(std::string_view what) {
  if (!start_trace_on()) return;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(since).count();
  std::fprintf(stderr, "[start] %.3f %.*s\n", ms, static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

namespace {

constexpr const char* kAppPrefix = "parvel://localhost/";

std::string_view str_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void finish_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_bytes(WebKitURISchemeRequest* request, std::string body, const std::string& mime,
                  const std::optional<std::string>& csp, bool for_app_pages = false) {
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  // Files of the asset protocol are read by the application's pages only.
  if (for_app_pages) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "parvel://localhost");
  // The page may read which policy a local file is shown under.
  if (for_app_pages && csp) soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Security-Policy");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

GdkPixbuf* icon_pixbuf(const std::vector<uint8_t>& rgba) {
  if (rgba.size() != 32 * 32 * 4) return nullptr;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  return pb;
}

}  // namespace

GtkShell::GtkShell(const manifest::AppContext& context, std::vector<std::string> args, bool fixed_window)
    : context_(context), args_(std::move(args)), fixed_window_(fixed_window) {
  // The automation switch is the shell's own: the start-up sees the
  // arguments without it, so a project named after it is still the first.
  for (auto it = args_.begin(); it != args_.end();) {
    if (it != args_.begin() && *it == "--automation") {
      automation_ = true;
      it = args_.erase(it);
    } else {
      ++it;
    }
  }
  if (const char* e = std::getenv("PARVEL_AUTOMATION"); e && *e) automation_ = true;
}

GtkShell::~GtkShell() {
  if (trim_source_) g_source_remove(trim_source_);
  set_shell_host(nullptr);
  core_.reset();
  if (web_context_) g_object_unref(web_context_);
}

// ---- thread hand-over ----

bool GtkShell::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mu_);
    if (loop_ended_) return false;
    queue_.push_back(std::move(fn));
    if (!drain_scheduled_) {
      drain_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          auto* shell = static_cast<GtkShell*>(self);
          while (true) {
            std::deque<std::function<void()>> batch;
            {
              std::lock_guard lock(shell->queue_mu_);
              if (shell->queue_.empty()) {
                shell->drain_scheduled_ = false;
                return G_SOURCE_REMOVE;
              }
              batch.swap(shell->queue_);
            }
            for (auto& f : batch) f();
          }
        },
        this, nullptr);
  }
  return true;
}

void GtkShell::end_main_thread_work() {
  std::deque<std::function<void()>> rest;
  {
    std::lock_guard lock(queue_mu_);
    loop_ended_ = true;
    rest.swap(queue_);
  }
  for (auto& f : rest) f();
}

void GtkShell::run_on_main(const std::function<void()>& fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  if (!post([&fn, done] {
        fn();
        done->set_value();
      }))
    return;  // the program is ending; the step is dropped
  fut.wait();
}

ReplyFn GtkShell::on_main(ReplyFn reply) {
  return [this, reply = std::move(reply)](PageReply r) mutable {
    if (on_main_thread()) {
      reply(std::move(r));
      return;
    }
    post([reply, r = std::move(r)]() mutable { reply(std::move(r)); });
  };
}

// Freed memory stays with the allocator, in the arena of the thread that
// used it (each command thread has one); megabytes of it after a chapter or
// a bundle was served. Two seconds after the last reply it goes back.
void GtkShell::trim_memory_soon() {
  if (trim_source_) g_source_remove(trim_source_);
  trim_source_ = g_timeout_add_seconds(
      2,
      [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->trim_source_ = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

// ---- schemes ----

void GtkShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || std::strncmp(uri, kAppPrefix, std::strlen(kAppPrefix) - 1) != 0 ||
      (uri[std::strlen(kAppPrefix) - 1] != '/' && uri[std::strlen(kAppPrefix) - 1] != '\0')) {
    finish_error(request, "unknown host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = manifest::serve_asset(manifest::embedded_asset_table(), path ? path : "");
  if (!served.ok()) {
    write_app_log("assets", served.error());
    finish_error(request, served.error());
    return;
  }
  finish_bytes(request, std::move(served->body), served->mime, served->csp);
  if (start_trace_on()) start_trace(std::string("served ") + (path ? path : ""));
  static_cast<GtkShell*>(self_ptr)->trim_memory_soon();
}

void GtkShell::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  bool ours = false;
  for (const auto& [_, w] : self->windows_)
    if (w->view == from) ours = true;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!ours || !path || path[0] != '/') {
    finish_error(request, "asset request refused");
    return;
  }
  // "asset://localhost/" + the whole path percent-encoded as one component.
  std::string file = platform::percent_decode(std::string_view(path).substr(1));
  auto resolved = manifest::asset_scope().resolve(file);
  if (!resolved.ok()) {
    finish_error(request, resolved.error());
    return;
  }
  std::ifstream in(*resolved, std::ios::binary);
  if (!in) {
    finish_error(request, "asset cannot be read");
    return;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string body = ss.str();
  std::string mime = manifest::asset_mime_type(file, file, body);
  // A saved web page is shown as it was kept: it reaches nothing outside itself.
  finish_bytes(request, std::move(body), mime, manifest::local_file_policy(mime), true);
  self->trim_memory_soon();
}

// ---- windows ----

namespace {

// The background of the interface's page before its theme applies (the
// page's own first colour), painted by the window and the view until the
// page paints.
constexpr GdkRGBA kBootBackground{0x16 / 255.0, 0x12 / 255.0, 0x10 / 255.0, 1.0};
constexpr const char* kBootBackgroundCss = "window { background-color: #161210; }";

void paint_boot_background(GtkWidget* window, WebKitWebView* view) {
  webkit_web_view_set_background_color(view, &kBootBackground);
  GtkCssProvider* css = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(css, kBootBackgroundCss, -1, nullptr))
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

Result<std::string> GtkShell::create_window(const WindowOptions& o) {
  if (o.label.empty()) return Err("a window needs a label");
  if (windows_.count(o.label)) return Err("a window with the label " + o.label + " already exists");
  auto win = std::make_unique<Win>();
  win->label = o.label;
  win->token = random_token();
  win->shell = this;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "parvel", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received", G_CALLBACK(on_script_message), win.get());
  std::string shim = page_shim_script(ShimTransport::WebKit, o.label, win->token);
  WebKitUserScript* script = webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("PARVEL_DEVTOOLS") != nullptr);
  // Page console messages on standard output, for diagnosing the page.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("PARVEL_WEBVIEW_CONSOLE") != nullptr);
  // Without a GPU the web view paints the page straight into the window's
  // buffer: composited layers would each keep tiles of their own in memory
  // (tens of megabytes for a long chapter) and be composited on the
  // processor anyway.
  if (!shell::has_gpu_render_node("/dev/dri"))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            ucm, "settings", settings, "is-controlled-by-automation",
                                            automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), o.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), o.width, o.height);
  gtk_window_set_resizable(GTK_WINDOW(window), o.resizable);
  gtk_window_set_keep_above(GTK_WINDOW(window), o.always_on_top);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), o.focus);
  // An owned window stays above its owner (and goes with the main window, on_destroy).
  if (!o.parent.empty())
    if (GtkWindow* parent = this->window(o.parent)) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  if (GdkPixbuf* icon = icon_pixbuf(context_.default_window_icon)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  // Until the page paints, the window shows the page's own background
  // rather than the toolkit's.
  paint_boot_background(window, view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  win->window = GTK_WINDOW(window);
  win->view = view;
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), win.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), win.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), win.get());
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), win.get());
  g_signal_connect(view, "create", G_CALLBACK(on_create), win.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), win.get());

  std::string label = o.label;
  windows_[o.label] = std::move(win);
  if (core_) attach_to_hub(label);
  // "index.html" is the application's root page: the page's router knows it
  // as "/", and a pop-out's address only adds a fragment.
  std::string url = o.url;
  if (url.rfind("parvel://", 0) != 0) {
    while (!url.empty() && url[0] == '/') url.erase(0, 1);
    if (url.rfind("index.html", 0) == 0) url.erase(0, 10);
    url = kAppPrefix + url;
  }
  windows_.at(label)->url = url;
  webkit_web_view_load_uri(view, url.c_str());
  if (o.visible) gtk_widget_show(window);
  return label;
}

void GtkShell::attach_to_hub(const std::string& label) {
  core_->hub().add_window(label, [this, label](std::string message) {
    post([this, label, message = std::move(message)] {
      WebKitWebView* v = this->view(label);
      if (!v) return;
      std::string js = "window.__PARVEL_DELIVER__ && window.__PARVEL_DELIVER__(" + message + ");";
      webkit_web_view_evaluate_javascript(v, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  });
}

GtkWindow* GtkShell::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->window;
}

WebKitWebView* GtkShell::view(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

std::optional<Rect> GtkShell::outer_frame(const std::string& label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  return Rect{x * scale, y * scale, width * scale, height * scale};
}

Status GtkShell::open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "the link could not be opened";
    if (error) g_error_free(error);
    return Err(message);
  }
  return ok_status();
}

void GtkShell::request_close(const std::string& label) {
  GtkWindow* w = window(label);
  if (!w) return;
  if (core_ && core_->hub().listens(label, "window:close-requested")) {
    core_->hub().emit_to(label, "window:close-requested", json::Value(nullptr));
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(w));
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* win = static_cast<Win*>(p);
  GtkShell* shell = win->shell;
  if (win->label == manifest::kMainWindowLabel) shell->save_main_window_state();
  if (shell->core_ && shell->core_->hub().listens(win->label, "window:close-requested")) {
    shell->core_->hub().emit_to(win->label, "window:close-requested", json::Value(nullptr));
    return TRUE;  // the page destroys the window when it is done
  }
  return FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer p) {
  auto* win = static_cast<Win*>(p);
  GtkShell* shell = win->shell;
  std::string label = win->label;
  // No late signal of the view may reach the record freed below.
  g_signal_handlers_disconnect_by_data(win->view, win);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(win->view), win);
  g_signal_handlers_disconnect_by_data(win->window, win);
  if (shell->core_) shell->core_->hub().remove_window(label);
  shell->windows_.erase(label);  // frees win
  if (shell->core_) shell->core_->hub().broadcast("window:destroyed", json::Value(label));
  if (label == manifest::kMainWindowLabel) {
    // The program ends with its main window; pop-outs go with it.
    std::vector<GtkWindow*> rest;
    for (auto& [_, w] : shell->windows_) rest.push_back(w->window);
    for (GtkWindow* w : rest) gtk_widget_destroy(GTK_WIDGET(w));
    gtk_main_quit();
  }
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
  auto* win = static_cast<Win*>(p);
  win->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  win->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // The top-level page stays on the application's own origin; frames may show
  // files of the asset protocol and pages the interface fills itself.
  if (uri && (std::strncmp(uri, kAppPrefix, std::strlen(kAppPrefix)) == 0 ||
              std::strncmp(uri, "asset://", 8) == 0 || std::strncmp(uri, "about:", 6) == 0 ||
              std::strncmp(uri, "blob:", 5) == 0))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- the web process ----

namespace {

// A page whose web process ends this often within this time is not loaded
// again: something in it ends it at once each time.
constexpr size_t kPageEndsAtMost = 3;
constexpr gint64 kPageEndsWithinUs = 60 * G_USEC_PER_SEC;

constexpr const char* kPageKeepsEnding =
    "This window's page stopped three times within a minute, so Parvel does not load it again. Everything you "
    "typed up to a second before it stopped is saved in your book: close the window and open the book again.";

// The address a page whose web process ended is loaded again from: its own,
// telling the page why ("?restored=crashed" or "?restored=memory"). The page
// drops it from its address once read, so that a reload of its own says nothing.
std::string page_address_after_end(const std::string& url, bool over_memory_limit) {
  const size_t hash = url.find('#');
  std::string base = url.substr(0, hash);
  const size_t query = base.find('?');
  if (query != std::string::npos) base.erase(query);
  return base + "?restored=" + (over_memory_limit ? "memory" : "crashed") +
         (hash == std::string::npos ? std::string() : url.substr(hash));
}

}  // namespace

void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer p) {
  auto* win = static_cast<Win*>(p);
  const bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  const std::string why = memory ? "it went over its memory limit"
                          : reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                                                                 : "it was ended";
  const std::string line = "the web process of the window " + win->label + " ended (" + why + ")";
  std::fprintf(stderr, "[webview] %s\n", line.c_str());
  std::fflush(stderr);
  write_app_log("webview", line);
  // Loaded again from the main loop, outside the engine's own handling of the end.
  std::string label = win->label;
  GtkShell* shell = win->shell;
  shell->post([shell, label, memory] { shell->reload_ended_page(label, memory); });
}

// What a page listened for goes with it. A page loaded in its place (a
// reload, the page's own navigation) listens anew once its scripts have
// started: until then a close of the window closes it at once, rather than
// being sent to a page that no longer listens and is never answered.
void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
  auto* win = static_cast<Win*>(p);
  if (event == WEBKIT_LOAD_COMMITTED && win->shell->core_) win->shell->attach_to_hub(win->label);
}

void GtkShell::reload_ended_page(const std::string& label, bool over_memory_limit) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Win& win = *it->second;
  // What the ended page listened for went with it: until the new page
  // listens again, a close of the window closes it at once (the page had
  // sent every edit already) rather than waiting on a page that is gone.
  if (core_) attach_to_hub(label);
  const gint64 now = g_get_monotonic_time();
  win.page_ends.push_back(now);
  while (!win.page_ends.empty() && now - win.page_ends.front() > kPageEndsWithinUs) win.page_ends.pop_front();
  if (win.page_ends.size() >= kPageEndsAtMost) {
    write_app_log("webview", "the page of the window " + label + " ended " + std::to_string(kPageEndsAtMost) +
                                 " times within a minute; it is not loaded again");
    GtkWidget* box = gtk_message_dialog_new(win.window, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            kPageKeepsEnding);
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(box);
    return;
  }
  const std::string url = page_address_after_end(win.url, over_memory_limit);
  write_app_log("webview", "the page of the window " + label + " is loaded again");
  webkit_web_view_load_uri(win.view, url.c_str());
}

void GtkShell::collect_page_heap(const std::string& label, ReplyFn reply) {
  WebKitWebView* v = view(label);
  if (!v) {
    reply(PageReply{false, "web view not found: " + label});
    return;
  }
  auto* held = new ReplyFn(std::move(reply));
  webkit_web_view_send_message_to_page(
      v, webkit_user_message_new("parvel:collect-heap", nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<ReplyFn> answer(static_cast<ReplyFn*>(p));
        GError* error = nullptr;
        WebKitUserMessage* back = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!back) {
          // No page extension answered (the page is loading, or the
          // extension is missing from the program's folder).
          std::string message = std::string("the page's heap was not collected: ") + (error ? error->message : "");
          if (error) g_error_free(error);
          (*answer)(PageReply{false, message});
          return;
        }
        GVariant* took = webkit_user_message_get_parameters(back);
        double ms = took && g_variant_is_of_type(took, G_VARIANT_TYPE_DOUBLE) ? g_variant_get_double(took) : -1;
        g_object_unref(back);
        if (start_trace_on()) start_trace("page heap collected in " + std::to_string(ms) + " ms");
        (*answer)(PageReply{true, ms >= 0 ? json::to_string(json::Value(ms)) : "null"});
      },
      held);
}

// ---- the page bridge ----

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer p) {
  auto* win = static_cast<Win*>(p);
  GtkShell* shell = win->shell;
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  auto answer = [reply, js, shell](PageReply r) {
    std::string text = encode_reply(r);
    JSCValue* v = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
    shell->trim_memory_soon();
  };
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  auto msg = json::parse_request(text);
  const json::Value* cmd = msg.ok() ? msg->find("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) {
    answer(PageReply{false, "malformed command message"});
    return TRUE;
  }
  // Only the shim of this window's top-level page knows the token, and only
  // while the page is the application's own.
  const char* uri = webkit_web_view_get_uri(win->view);
  bool local = uri && std::strncmp(uri, kAppPrefix, std::strlen(kAppPrefix)) == 0 &&
               constant_time_equal(str_arg(*msg, "token"), win->token);
  if (!local) {
    answer(PageReply{false, manifest::not_allowed_message(cmd->as_string())});
    return TRUE;
  }
  const json::Value* args = msg->find("args");
  if (!shell->core_) {
    answer(PageReply{false, "the application is still starting"});
    return TRUE;
  }
  const std::string& name = cmd->as_string();
  ReplyFn then = answer;
  if (start_trace_on()) {
    start_trace("command " + name);
    then = [answer, name](PageReply r) {
      start_trace("answered " + name);
      answer(std::move(r));
    };
  }
  shell->core_->bridge().invoke(win->label, true, name, args ? *args : json::Value::object(),
                                shell->on_main(std::move(then)));
  return TRUE;
}

// ---- automation (WebDriver) ----

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Parvel");
  webkit_application_info_set_version(info, 1, 8, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  // The session drives the main window; it never opens windows of its own.
  if (self->automation_view_given_) return nullptr;
  self->automation_view_given_ = true;
  return self->view(std::string(manifest::kMainWindowLabel));
}

}  // namespace parvel::shell

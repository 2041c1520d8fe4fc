// The desktop start: the application context on its own thread, the web
// context with the two schemes, the main window (shown once placed), the
// start-up steps, and the event loop.
#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "main/desktop.hpp"
#include "manifest/csp.hpp"
#include "platform/paths.hpp"
#include "platform/shell/gtk_clipboard.hpp"
#include "platform/shell/core/window_layout.hpp"
#include "platform/shell/gtk_shell.hpp"

namespace parvel::shell {

namespace {

// The shell host the window and opener commands reach (from the command
// thread): every operation runs on the main thread.
class GtkHost : public ShellHost {
 public:
  explicit GtkHost(GtkShell& shell) : shell_(shell) {}
  bool has_main_window() override {
    bool has = false;
    shell_.run_on_main([&] { has = shell_.window(std::string(manifest::kMainWindowLabel)) != nullptr; });
    return has;
  }
  bool show_main_window(bool focus) override {
    bool done = false;
    start_trace("show main window");
    shell_.run_on_main([&] {
      shell_.warm_up_soon();
      GtkWindow* w = shell_.window(std::string(manifest::kMainWindowLabel));
      if (!w) return;
      if (focus) {
        gtk_window_set_focus_on_map(w, TRUE);
        gtk_widget_show(GTK_WIDGET(w));
        gtk_window_present(w);
      } else {
        gtk_window_set_focus_on_map(w, FALSE);
        gtk_widget_show(GTK_WIDGET(w));
      }
      done = true;
    });
    return done;
  }
  std::optional<bool> main_window_visible() override {
    std::optional<bool> v;
    shell_.run_on_main([&] {
      if (GtkWindow* w = shell_.window(std::string(manifest::kMainWindowLabel)))
        v = gtk_widget_get_visible(GTK_WIDGET(w));
    });
    return v;
  }
  std::optional<Rect> main_window_outer_frame() override {
    std::optional<Rect> r;
    shell_.run_on_main([&] { r = shell_.outer_frame(std::string(manifest::kMainWindowLabel)); });
    return r;
  }
  Status open_uri(const std::string& uri) override {
    Status st;
    shell_.run_on_main([&] { st = shell_.open_uri(uri); });
    return st;
  }
  Result<std::optional<std::string>> clipboard_text() override {
    Result<std::optional<std::string>> out = Err(kNoClipboard);
    shell_.run_on_main([&] {
      GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gchar* text = gtk_clipboard_wait_for_text(cb);
      out = text ? std::optional<std::string>(std::string(text)) : std::optional<std::string>();
      g_free(text);
    });
    return out;
  }
  Result<std::optional<std::string>> clipboard_png() override {
    Result<std::optional<std::string>> out = Err(kNoClipboard);
    shell_.run_on_main([&] {
      GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      GdkPixbuf* image = gtk_clipboard_wait_for_image(cb);
      if (!image) {
        out = std::optional<std::string>();
        return;
      }
      gchar* buffer = nullptr;
      gsize size = 0;
      GError* error = nullptr;
      if (gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", &error, nullptr)) {
        out = std::optional<std::string>(std::string(buffer, size));
      } else {
        out = Err(std::string("The clipboard image could not be read: ") + (error ? error->message : ""));
      }
      if (error) g_error_free(error);
      g_free(buffer);
      g_object_unref(image);
    });
    return out;
  }
  Result<std::optional<ClipboardPicture>> clipboard_picture() override {
    Result<std::optional<ClipboardPicture>> out = Err(kNoClipboard);
    shell_.run_on_main([&] { out = read_toolkit_clipboard_picture(); });
    return out;
  }

 private:
  GtkShell& shell_;
};

// The engine's warm-up reads every font and typesets a page with each: it
// waits until the interface has asked for its window (it then renders its
// first screen), and this long after; at the latest it starts after
// kWarmUpLatestMs.
constexpr guint kWarmUpPauseMs = 2500;
constexpr guint kWarmUpLatestMs = 15000;

gboolean start_core_warm_up(gpointer shell) {
  static_cast<GtkShell*>(shell)->start_warm_up();
  return G_SOURCE_REMOVE;
}

std::optional<std::string> read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// How the web process keeps its memory in check through a long session. It
// frees what it no longer uses (collected script objects, the pages of a
// chapter left, drawn text) into its own allocator and keeps it there until
// it is told to release memory; without a limit of its own it takes the
// machine's memory as its limit and never is told. Looked at every half
// minute: while it holds more than half of this limit (a book just open
// holds about a third) it drops what its caches keep and gives back what it
// freed; over three quarters it also drops its compiled code. At four times
// the limit, as a last bound, the engine ends it: the window then loads its
// page again over the open book (the page sends every edit within a second).
constexpr unsigned kWebMemoryLimitMb = 320;
constexpr double kWebMemoryConservative = 0.5;
constexpr double kWebMemoryStrict = 0.75;
constexpr double kWebMemoryKill = 4.0;
constexpr double kWebMemoryPollSeconds = 30.0;

WebKitMemoryPressureSettings* web_memory_pressure() {
  WebKitMemoryPressureSettings* m = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(m, kWebMemoryLimitMb);
  // The strict threshold goes first: the conservative one must stay below it.
  webkit_memory_pressure_settings_set_strict_threshold(m, kWebMemoryStrict);
  webkit_memory_pressure_settings_set_conservative_threshold(m, kWebMemoryConservative);
  webkit_memory_pressure_settings_set_kill_threshold(m, kWebMemoryKill);
  webkit_memory_pressure_settings_set_poll_interval(m, kWebMemoryPollSeconds);
  return m;
}

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int GtkShell::run() {
  // The web view keeps its storage (local storage of the interface, caches)
  // in a private folder of the application data folder, so it survives
  // between runs and no one else reads it. A folder there that is a link or
  // belongs to another user is refused; the storage then lasts for this run.
  WebKitWebsiteDataManager* data = nullptr;
  if (auto dir = platform::app_data_dir(); dir.ok()) {
    init_app_log(*dir);
    const std::filesystem::path data_root = *dir / "webview";
    if (Status st = platform::ensure_private_folder(data_root); st.ok()) {
      const std::string root = data_root.string(), cache_root = (data_root / "cache").string();
      data = webkit_website_data_manager_new("base-data-directory", root.c_str(), "base-cache-directory",
                                             cache_root.c_str(), nullptr);
    } else {
      const std::string line = "refused the web view's data folder " + platform::path_to_text_lossy(data_root) +
                               ": " + st.error() + "; what the interface stores lasts for this run only";
      say("[webview] " + line);
      write_app_log("webview", line);
    }
  }
  if (data == nullptr) data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* pressure = web_memory_pressure();
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                 "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  start_trace("web context made");
  // The page's part in the web process (page_extension/), in the folder
  // "web-extensions" beside the program; without it the page's heap is
  // collected by the engine's own plan alone.
  if (auto exe = platform::executable_path(); exe.ok()) {
    const std::filesystem::path extensions = exe->parent_path() / "web-extensions";
    std::error_code ec;
    if (std::filesystem::is_directory(extensions, ec))
      webkit_web_context_set_web_extensions_directory(web_context_, extensions.c_str());
    else
      write_app_log("webview", "no page extension in " + platform::path_to_text_lossy(extensions));
  }
  // One page of the application's own, served from memory: no back and
  // forward pages or dead resources are worth keeping in memory.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  for (std::string_view scheme : {manifest::kAppScheme, manifest::kAssetScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  webkit_web_context_register_uri_scheme(web_context_, std::string(manifest::kAppScheme).c_str(), on_app_scheme,
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, std::string(manifest::kAssetScheme).c_str(),
                                         on_asset_scheme, this, nullptr);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // The main window, hidden until its place and size are set. It is made
  // first, so that the web view's processes start and the page loads while
  // the core starts: no request of the page is served, and no command of it
  // handled, before the event loop runs.
  const manifest::WindowConfig& mw = context_.main_window();
  WindowOptions main;
  main.label = mw.label;
  main.url = mw.url;
  main.title = mw.title;
  main.width = static_cast<int>(mw.width);
  main.height = static_cast<int>(mw.height);
  main.visible = mw.visible;
  main.resizable = mw.resizable;
  main.focus = mw.focus;
  auto created = create_window(main);
  if (!created.ok()) {
    say("Building the application failed: " + created.error());
    return 101;
  }
  start_trace("main window made");
  // The toolkit-free start: log, fonts, project, managed state.
  CoreOptions options;
  options.args = args_;
  options.run_on_main = [this](const std::function<void()>& fn) { run_on_main(fn); };
  options.toolkit = this;
  options.warm_up_engine = true;
  options.warm_up_later = true;  // once the interface is up (warm_up_soon)
  options.scale_factor = [this](const std::string& label) -> std::optional<double> {
    std::optional<double> s;
    run_on_main([&] {
      if (GtkWindow* w = window(label)) s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    });
    return s;
  };
  auto core = DesktopCore::start(std::move(options));
  if (!core.ok()) {
    say(core.error());
    return 101;
  }
  core_ = std::move(core).value();
  start_trace("core started");
  set_shell_host(std::make_shared<GtkHost>(*this));
  for (const auto& [label, _] : windows_) attach_to_hub(label);

  setup_app();
  g_timeout_add(kWarmUpLatestMs, start_core_warm_up, this);
  // Shown at once, placed and painted in the page's own background, so the
  // window is there while the interface boots; the interface's later
  // show_main_window call only focuses it.
  if (GtkWindow* w = window(std::string(manifest::kMainWindowLabel))) {
    gtk_window_set_focus_on_map(w, std::getenv("PARVEL_WINDOW_NO_FOCUS") == nullptr && mw.focus);
    gtk_widget_show(GTK_WIDGET(w));
  }
  start_trace("event loop");
  gtk_main();
  save_main_window_state();
  end_main_thread_work();
  set_shell_host(nullptr);
  core_.reset();  // the command thread serves what is queued, then stops
  return 0;
}

void GtkShell::warm_up_soon() {
  if (warm_up_scheduled_) return;
  warm_up_scheduled_ = true;
  g_timeout_add(kWarmUpPauseMs, start_core_warm_up, this);
}

void GtkShell::start_warm_up() {
  if (core_) core_->start_warm_up();
}

void GtkShell::setup_app() {
  // The window steps of the start-up hook; the rest ran in DesktopCore.
  restore_or_maximize_main();
  if (has_new_window_arg(args_)) place_second_window();
}

void GtkShell::restore_or_maximize_main() {
  GtkWindow* w = window(std::string(manifest::kMainWindowLabel));
  if (!w || fixed_window_) return;
  std::optional<std::filesystem::path> file;
  if (auto dir = platform::app_data_dir(); dir.ok()) file = *dir / ".window-state.json";
  std::error_code ec;
  if (!file || !std::filesystem::exists(*file, ec)) {
    gtk_window_maximize(w);
    say("[window] main: maximized (first start)");
    return;
  }
  RestorePlan plan = plan_main_window_restore(read_text(*file));
  if (plan.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    say("[window] main: centered");
    return;
  }
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  if ((plan.flags & kStateSize) && plan.saved.has_size)
    gtk_window_resize(w, std::max<int>(1, static_cast<int>(plan.saved.width) / scale),
                      std::max<int>(1, static_cast<int>(plan.saved.height) / scale));
  if ((plan.flags & kStatePosition) && plan.saved.has_position)
    gtk_window_move(w, plan.saved.x / scale, plan.saved.y / scale);
  if ((plan.flags & kStateDecorations)) gtk_window_set_decorated(w, plan.saved.decorated);
  if (plan.maximize) gtk_window_maximize(w);
  say("[window] main: restored " + std::to_string(plan.saved.width) + "x" + std::to_string(plan.saved.height) +
      (plan.maximize ? " maximized" : ""));
}

void GtkShell::place_second_window() {
  GtkWindow* w = window(std::string(manifest::kMainWindowLabel));
  if (!w) return;
  NewWindowInputs in;
  in.frame = parse_window_frame_arg(args_);
  in.outer = outer_frame(std::string(manifest::kMainWindowLabel));
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  int iw = 0, ih = 0;
  gtk_window_get_size(w, &iw, &ih);
  in.inner_size = std::make_pair(iw * scale, ih * scale);
  in.scale = static_cast<double>(scale);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = nullptr;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) m = gdk_display_get_monitor_at_window(display, gw);
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (m) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    int s = gdk_monitor_get_scale_factor(m);
    in.monitor = Rect{g.x * s, g.y * s, g.width * s, g.height * s};
  }
  auto plan = plan_new_window_placement(in);
  if (!plan) return;
  gtk_window_unmaximize(w);
  gtk_window_resize(w, std::max(1, plan->inner_width / scale), std::max(1, plan->inner_height / scale));
  gtk_window_move(w, plan->x / scale, plan->y / scale);
  say("[window] main: placed at " + std::to_string(plan->x) + "," + std::to_string(plan->y) + " size " +
      std::to_string(plan->inner_width) + "x" + std::to_string(plan->inner_height));
}

void GtkShell::save_main_window_state() {
  if (fixed_window_) return;
  auto it = windows_.find(std::string(manifest::kMainWindowLabel));
  if (it == windows_.end()) return;
  Win& win = *it->second;
  GtkWindow* w = win.window;
  // A window that was never shown has nothing worth remembering.
  if (!gtk_widget_get_realized(GTK_WIDGET(w))) return;
  auto dir = platform::app_data_dir();
  if (!dir.ok()) return;
  SavedWindowState s;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  s.x = x * scale;
  s.y = y * scale;
  s.width = static_cast<uint32_t>(width * scale);
  s.height = static_cast<uint32_t>(height * scale);
  s.maximized = win.maximized || gtk_window_is_maximized(w);
  s.fullscreen = win.fullscreen;
  s.decorated = gtk_window_get_decorated(w);
  s.visible = gtk_widget_get_visible(GTK_WIDGET(w));
  std::filesystem::path file = *dir / ".window-state.json";
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  std::string text = update_window_state_text(read_text(file), manifest::kMainWindowLabel, s);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return;
  }
  std::filesystem::rename(tmp, file, ec);
}

}  // namespace parvel::shell

namespace parvel {

namespace {

struct ContextJob {
  const manifest::AssetTable* table = nullptr;
  std::optional<Result<manifest::AppContext>> result;
};

void* build_context(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  job->result = manifest::generated_app_context(*job->table);
  return nullptr;
}

int run_gtk_desktop(std::vector<std::string> args, bool fixed_window) {
  shell::start_trace("desktop loaded");
  // Every thread of the window's process allocates from one heap. A heap of
  // its own per thread (the allocator's default, one per command worker)
  // keeps what a big reply freed at the heap's end, and only the first heap's
  // end goes back when the window trims its memory after the last reply.
  // Set before the toolkit, the web view and the commands start their threads.
  ::mallopt(M_ARENA_MAX, 1);
  // Without a GPU, OpenGL is emulated on the processor, and the web view
  // starts and draws faster drawing on the processor itself. A value the
  // user has set is kept. Set before any thread or web process exists.
  const bool gpu = shell::has_gpu_render_node("/dev/dri");
  if (!gpu) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  // Without a GPU nothing in this process needs OpenGL (the web view paints
  // into the window on the processor), but the toolkit would still open it
  // on the display, to choose its visuals and then to draw the window: the
  // emulating driver's threads, one per core, and its memory. The web view
  // then notes on standard error that hardware acceleration is off, as it is
  // here anyway. The setting is read once, by gtk_init, and taken away again
  // so that the web processes start with the environment as it was.
  const bool toolkit_gl_off = !gpu && !getenv("GDK_GL");
  if (toolkit_gl_off) setenv("GDK_GL", "disable", 1);
  // The web process runs WebAssembly (the spell checker) on its single-pass
  // tier only: the optimizing tier recompiled the checker's hot functions on
  // many threads while a project opened, which left the web process about
  // 20 MB larger for the next ten seconds and 5 to 10 MB larger for good.
  // The interface keeps each word's answer, so typing does not wait on the
  // checker. A value the user has set is kept.
  setenv("JSC_useOMGJIT", "0", 0);
  int argc = 1;
  char* argv0 = args.empty() ? const_cast<char*>("parvel") : args[0].data();
  char** argv = &argv0;
  const bool display_open = gtk_init_check(&argc, &argv);
  if (toolkit_gl_off) unsetenv("GDK_GL");
  shell::start_trace("toolkit up");
  if (!display_open) {
    std::fprintf(stderr, "Parvel needs a graphical display to open its window.\n");
    return 1;
  }

  // The application context is built on a thread of its own with an 8 MiB stack.
  ContextJob job;
  job.table = &manifest::embedded_asset_table();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return 101;
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::fprintf(stderr, "The generated application context failed during creation%s%s\n",
                 job.result ? ": " : "", job.result ? job.result->error().c_str() : "");
    return 101;
  }

  shell::GtkShell shell(**job.result, std::move(args), fixed_window);
  return shell.run();
}

}  // namespace

}  // namespace parvel

// The entry `run_desktop` looks up after loading this library: a plain C
// name, so that the lookup needs no mangling and never meets the program's
// own `run_desktop`.
extern "C" __attribute__((visibility("default"))) int parvel_desktop_main(std::vector<std::string>* args,
                                                                           bool fixed_window) {
  static_assert(std::is_same_v<decltype(parvel_desktop_main), parvel::DesktopEntry>);
  return parvel::run_gtk_desktop(std::move(*args), fixed_window);
}

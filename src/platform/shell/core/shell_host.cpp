#include "platform/shell/core/shell_host.hpp"

#include <dlfcn.h>
#include <gio/gio.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "manifest/scope.hpp"
#include "platform/paths.hpp"
#include "platform/shared_library.hpp"

extern char** environ;

namespace parvel::shell {

namespace fs = std::filesystem;

namespace {
std::mutex g_host_mu;
std::shared_ptr<ShellHost> g_host;

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (static_cast<unsigned char>(c) >= 0x80);
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool has_control_chars(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}
}  // namespace

std::shared_ptr<ShellHost> shell_host() {
  std::lock_guard lock(g_host_mu);
  return g_host;
}

void set_shell_host(std::shared_ptr<ShellHost> host) {
  std::lock_guard lock(g_host_mu);
  g_host = std::move(host);
}

Result<std::optional<std::string>> read_clipboard_text() {
  auto host = shell_host();
  if (!host) return Err(ShellHost::kNoClipboard);
  return host->clipboard_text();
}

Result<std::optional<std::string>> read_clipboard_png() {
  auto host = shell_host();
  if (!host) return Err(ShellHost::kNoClipboard);
  return host->clipboard_png();
}

Result<ClipboardPicture> read_clipboard_picture() {
  auto host = shell_host();
  if (!host) return Err(ShellHost::kNoClipboard);
  PARVEL_TRY(std::optional<ClipboardPicture> picture, host->clipboard_picture());
  if (!picture) return Err("The clipboard holds no picture");
  return std::move(*picture);
}

void show_main_window() {
  auto host = shell_host();
  if (!host || !host->has_main_window()) return;
  if (std::getenv("PARVEL_WINDOW_NO_FOCUS") == nullptr) {
    host->show_main_window(true);
    return;
  }
  std::optional<bool> visible = host->main_window_visible();
  if (visible && *visible) return;
  host->show_main_window(false);
}

std::vector<std::string> new_window_args(const std::optional<Rect>& outer) {
  std::vector<std::string> args = {"--new-window"};
  if (outer) {
    args.push_back("--window-frame");
    args.push_back(std::to_string(outer->x) + "," + std::to_string(outer->y) + "," +
                   std::to_string(outer->width) + "," + std::to_string(outer->height));
  }
  return args;
}

Status open_new_window() {
  auto exe = platform::executable_path();
  if (!exe.ok()) return Err("Couldn't find Parvel to open a new window: " + exe.error());
  std::optional<Rect> outer;
  if (auto host = shell_host(); host && host->has_main_window()) outer = host->main_window_outer_frame();
  std::vector<std::string> argv = {exe->string()};
  for (std::string& a : new_window_args(outer)) argv.push_back(std::move(a));
  Status st = spawn_detached(argv);
  if (!st.ok()) return Err("Couldn't open a new window: " + st.error());
  return ok_status();
}

Status allow_project_scope(std::string_view path, const std::optional<fs::path>& open_project) {
  fs::path requested(path);
  if (requested.parent_path().empty()) return ok_status();
  auto canonical = [](const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : c;
  };
  if (!open_project || canonical(requested) != canonical(*open_project))
    return Err("Only the folder of the open project can be opened to the asset protocol");
  return manifest::asset_scope().allow_project_folder(canonical(*open_project).string());
}

std::string file_uri(std::string_view absolute_path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (char ch : absolute_path) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Status open_path_in_system(std::string_view path) {
  std::string p(path);
  if (p.empty() || p[0] == '-') return Err("Cannot open " + p + ": not an absolute path");
  if (p[0] != '/') return Err("Cannot open " + p + ": not an absolute path");
  if (has_control_chars(p)) return Err("Cannot open the path: it holds control characters");
  std::error_code ec;
  if (!fs::exists(fs::path(p), ec)) return Err("Cannot open " + p + ": it does not exist");
  auto host = shell_host();
  std::string uri = file_uri(p);
  if (host) return host->open_uri(uri);
  return spawn_detached({"xdg-open", uri});
}

namespace {

// The two GIO calls that reach the file manager over D-Bus. GIO is opened
// the first time they are needed, not with the program: it brings libraries
// of its own that the batch modes and the start have no use for.
struct GioCalls {
  decltype(&::g_bus_get_sync) bus_get_sync = nullptr;
  decltype(&::g_dbus_connection_call_sync) connection_call_sync = nullptr;
};

const GioCalls& gio_calls() {
  static const GioCalls calls = [] {
    GioCalls c;
    std::string failure;
#ifdef PARVEL_GIO_SONAME
    void* handle = platform::open_shared_library(PARVEL_GIO_SONAME, RTLD_NOW | RTLD_LOCAL, failure);
#else
    void* handle = RTLD_DEFAULT;
#endif
    if (handle == nullptr) return c;
    if (!platform::find_function(handle, "GIO", "g_bus_get_sync", c.bus_get_sync, failure) ||
        !platform::find_function(handle, "GIO", "g_dbus_connection_call_sync", c.connection_call_sync, failure)) {
      c = GioCalls{};
    }
    return c;
  }();
  return calls;
}

}  // namespace

Status reveal_in_file_manager(const fs::path& file) {
  const std::string uri = file_uri(file.string());
  const GioCalls& gio = gio_calls();
  GError* error = nullptr;
  GDBusConnection* bus = gio.bus_get_sync != nullptr ? gio.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
  if (bus != nullptr) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    GVariant* reply = gio.connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  }
  if (error != nullptr) g_error_free(error);
  return open_path_in_system(file.parent_path().string());
}

namespace {
std::string_view trim_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
}  // namespace

bool is_external_url_allowed(std::string_view url) {
  std::string_view u = trim_space(url);
  if (u.empty() || has_control_chars(u)) return false;
  if (starts_with_ci(u, "https://") || starts_with_ci(u, "http://")) {
    size_t start = u.find("://") + 3;
    return start < u.size() && u[start] != '/';
  }
  if (starts_with_ci(u, "mailto:")) return u.size() > 7;
  return false;
}

Status open_external_url(std::string_view url) {
  if (!is_external_url_allowed(url)) {
    // At most 80 characters of the link, cut on a character boundary.
    std::string shown(url.substr(0, 80));
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
    return Err("Parvel only opens web links. This one points somewhere else: " + shown);
  }
  // Handed on without the surrounding blanks, which no handler accepts.
  std::string u(trim_space(url));
  auto host = shell_host();
  if (host) return host->open_uri(u);
  return spawn_detached({"xdg-open", u});
}

bool is_shell_open_allowed(std::string_view a) {
  // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
  size_t prefix = 0;
  if (a.rfind("mailto:", 0) == 0)
    prefix = 7;
  else if (a.rfind("tel:", 0) == 0)
    prefix = 4;
  else if (a.rfind("https://", 0) == 0)
    prefix = 8;
  else if (a.rfind("http://", 0) == 0)
    prefix = 7;
  else
    return false;
  size_t i = prefix;
  while (i < a.size() && is_word_char(a[i])) ++i;
  if (i == prefix) return false;
  // At least one more character after a run of word characters. Backtracking
  // lets the run give its last character back when nothing follows it.
  return a.size() >= prefix + 2 && !has_control_chars(a);
}

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("nothing to start");
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // Double fork through a short-lived child, so the program never has to reap
  // the started process and it outlives this one.
  pid_t child = fork();
  if (child < 0) return Err(std::strerror(errno));
  if (child == 0) {
    setsid();
    pid_t grandchild = 0;
    int rc = posix_spawnp(&grandchild, cargv[0], nullptr, nullptr, cargv.data(), environ);
    _exit(rc == 0 ? 0 : 100 + (rc & 0x3f));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok_status();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  if (code >= 100) return Err(std::strerror(code - 100));
  return Err("the program could not be started");
}

}  // namespace parvel::shell

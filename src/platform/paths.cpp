#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/unicode.hpp"

namespace parvel::platform {

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v;
}

// An XDG base variable counts only when it is an absolute path.
const char* xdg_env(const char* name) {
  const char* v = env(name);
  return (v != nullptr && v[0] == '/') ? v : nullptr;
}

std::string read_small_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Result<fs::path> user_dir(std::string_view name, std::string_view fallback) {
  PARVEL_TRY(fs::path home, home_dir());
  if (auto cfg = config_home(); cfg.ok()) {
    const std::string text = read_small_file(*cfg / "user-dirs.dirs");
    fs::path p = parse_user_dirs(text, name, home);
    if (!p.empty()) return p;
  }
  return home / fallback;
}

}  // namespace

Result<fs::path> home_dir() {
  if (const char* h = env("HOME"); h != nullptr && h[0] != '\0') return fs::path(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
  passwd pw{};
  passwd* found = nullptr;
  const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
  if (rc == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return fs::path(found->pw_dir);
  }
  return Err(rc != 0 ? os_error_text(rc) : std::string("no home folder for this user"));
}

Result<fs::path> data_home() {
  if (const char* v = xdg_env("XDG_DATA_HOME")) return fs::path(v);
  PARVEL_TRY(fs::path home, home_dir());
  return home / ".local" / "share";
}

Result<fs::path> config_home() {
  if (const char* v = xdg_env("XDG_CONFIG_HOME")) return fs::path(v);
  PARVEL_TRY(fs::path home, home_dir());
  return home / ".config";
}

Result<fs::path> app_data_dir() {
  PARVEL_TRY(fs::path base, data_home());
  return base / std::string(kAppIdentifier);
}

Result<fs::path> settings_dir() {
  // Set, whatever its value: an empty value means the working folder.
  if (const char* v = env("PARVEL_CONFIG_DIR")) return fs::path(v);
  PARVEL_TRY(fs::path base, config_home());
  return base / std::string(kSettingsFolderName);
}

Result<fs::path> documents_dir() { return user_dir("DOCUMENTS", "Documents"); }
Result<fs::path> downloads_dir() { return user_dir("DOWNLOAD", "Downloads"); }
Result<fs::path> desktop_dir() { return user_dir("DESKTOP", "Desktop"); }

fs::path temp_dir() {
  if (const char* v = env("TMPDIR"); v != nullptr && v[0] == '/') return fs::path(v);
  return fs::path("/tmp");
}

Result<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Err(error_code_text(ec));
  return p;
}

Result<fs::path> resource_dir() {
  PARVEL_TRY(fs::path exe, executable_path());
  return exe.parent_path();
}

fs::path parse_user_dirs(std::string_view text, std::string_view name, const fs::path& home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    if (line.size() < 2 || line.front() != '"') continue;
    // The value runs to the first quote that the shell's escaping leaves
    // unescaped (\" \\ \$ \` stand for the character itself).
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      if (rest.empty()) return home;
      return home / rest;
    }
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return fs::path();
}

std::string path_to_text_lossy(const fs::path& p) { return to_valid_utf8(p.native()); }

}  // namespace parvel::platform

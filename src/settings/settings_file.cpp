#include "settings/settings_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/replace_file.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"

namespace parvel::settings {
namespace fs = std::filesystem;
namespace {

std::string sys_text(int e) { return std::error_code(e, std::generic_category()).message(); }

long long unix_seconds() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : secs;
}

// The whole file as UTF-8 text, or the system's (or UTF-8 reader's) error.
Result<std::string> read_text_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return Err(sys_text(errno ? errno : ENOENT));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Err(sys_text(EIO));
  std::error_code ec;
  if (fs::is_directory(p, ec)) return Err(sys_text(EISDIR));
  std::string text = ss.str();
  if (!platform::is_valid_utf8(text)) return Err("stream did not contain valid UTF-8");
  return text;
}

fs::path corrupt_name(const fs::path& path) {
  return path.parent_path() / ("config.corrupt." + std::to_string(unix_seconds()) + ".json");
}

}  // namespace

Result<fs::path> global_config_path() {
  if (const char* dir = std::getenv("PARVEL_CONFIG_DIR")) return fs::path(dir) / "config.json";
  auto folder = platform::settings_dir();
  if (!folder.ok()) return Err("Cannot resolve config directory");
  return *folder / "config.json";
}

std::string settings_file_text(const Config& config) { return json::to_pretty(config); }

Result<Config> load_global_config_at(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    Config defaults = default_global_config();
    PARVEL_CHECK(save_global_config(defaults, path));
    return defaults;
  }
  PARVEL_TRY(std::string text, read_text_file(path));
  auto parsed = json::from_text_a<Config>(text);
  if (parsed.ok()) return std::move(parsed).value();
  std::error_code rename_ec;
  fs::rename(path, corrupt_name(path), rename_ec);  // a failed rename is ignored
  return default_global_config();
}

Result<Config> load_global_config() {
  PARVEL_TRY(fs::path path, global_config_path());
  return load_global_config_at(path);
}

Status save_global_config(const Config& config, const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Err(ec.message());
  }
  // A settings file that exists but cannot be read (no permission, not
  // UTF-8) may still hold the user's settings: keep it beside the new one.
  if (fs::exists(path, ec) && !fs::is_directory(path, ec) && !read_text_file(path).ok()) {
    std::error_code mv;
    fs::rename(path, corrupt_name(path), mv);
    if (mv) return Err("The settings file " + path.string() + " cannot be read and could not be set aside: " + mv.message());
  }
  std::string text = settings_file_text(config);
  std::string file_name = path.filename().string();
  if (file_name.empty()) file_name = "config.json";
  return platform::replace_file(path.parent_path() / file_name, text);
}

Status write_global_config(const Config& config) {
  PARVEL_TRY(fs::path path, global_config_path());
  return save_global_config(config, path);
}

Result<fs::path> default_backup_dir(const std::optional<std::string>& name) {
  std::string folder = name ? *name + " Backups" : "Parvel Backups";
  for (auto known : {platform::downloads_dir, platform::desktop_dir, platform::documents_dir}) {
    auto dir = known();
    if (dir.ok()) return *dir / folder;
  }
  return Err("Cannot resolve a default backup directory (no Downloads, Desktop, or Documents folder found)");
}

}  // namespace parvel::settings

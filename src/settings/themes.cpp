#include "settings/themes.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/replace_file.hpp"
#include "platform/unicode.hpp"

namespace parvel::settings {
namespace {

constexpr const char* kNotATheme = "That file isn't a Parvel theme.";

std::string sys_text(int e) { return std::error_code(e, std::generic_category()).message(); }

}  // namespace

Status export_custom_theme(const CustomTheme& theme, const std::string& dest_path) {
  ThemeFile file{"parvel-theme", kThemeFormatVersion, theme};
  std::string text = json::to_pretty(file);
  if (auto st = platform::replace_file(dest_path, text); !st.ok()) return Err("Could not write theme file: " + st.error());
  return {};
}

Result<CustomTheme> import_custom_theme(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err("Could not read theme file: " + sys_text(errno ? errno : ENOENT));
  // A folder opens as a stream that reads nothing.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Err("Could not read theme file: " + sys_text(EISDIR));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Err("Could not read theme file: " + sys_text(EIO));
  std::string text = ss.str();
  if (!platform::is_valid_utf8(text)) return Err("Could not read theme file: stream did not contain valid UTF-8");
  auto parsed = json::from_text_a<ThemeFile>(text);
  if (!parsed.ok()) return Err(kNotATheme);
  if (parsed->format != "parvel-theme") return Err(kNotATheme);
  if (parsed->version > kThemeFormatVersion) {
    return Err("This theme was made with a newer version of Parvel (theme format " + std::to_string(parsed->version) +
               ", this build reads " + std::to_string(kThemeFormatVersion) + "). Update Parvel to use it.");
  }
  return std::move(parsed->theme);
}

}  // namespace parvel::settings

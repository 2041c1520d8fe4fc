#include "main/bodies/settings_bodies.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "backup/backup_engine.hpp"
#include "db/collections.hpp"
#include "platform/replace_file.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "settings/recent_projects.hpp"
#include "settings/settings_file.hpp"
#include "settings/themes.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMaxWordListBytes = 8ull * 1024 * 1024;

// Unicode white space (no-break and em spaces among it) is trimmed too: a
// word pasted between them would otherwise never match.
std::string trim(const std::string& s) { return std::string(db::trim_unicode(s)); }

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

Result<settings::Config> get_global_config(ConfigState& cs) {
  PARVEL_TRY(auto g, cs.config.lock());
  return *g;
}

Status update_global_config(ConfigState& cs, settings::Config new_config) {
  {
    PARVEL_TRY(auto g, cs.config.lock());
    new_config.recent_projects = g->recent_projects;
    new_config.last_project_path = g->last_project_path;
    new_config.custom_dictionary = g->custom_dictionary;
  }
  PARVEL_CHECK(settings::write_global_config(new_config));
  PARVEL_TRY(auto g, cs.config.lock());
  *g = std::move(new_config);
  return {};
}

Result<std::vector<std::string>> add_to_dictionary(ConfigState& cs, std::string word) {
  std::string w = trim(word);
  if (w.empty()) return Err("Cannot add an empty word to the dictionary");
  PARVEL_TRY(auto g, cs.config.lock());
  if (!contains(g->custom_dictionary, w)) {
    g->custom_dictionary.push_back(w);
    PARVEL_CHECK(settings::write_global_config(*g));
  }
  return g->custom_dictionary;
}

Result<std::vector<std::string>> add_words_to_dictionary(ConfigState& cs, std::vector<std::string> words) {
  PARVEL_TRY(auto g, cs.config.lock());
  bool added = false;
  for (const auto& word : words) {
    std::string w = trim(word);
    if (w.empty() || contains(g->custom_dictionary, w)) continue;
    g->custom_dictionary.push_back(w);
    added = true;
  }
  if (added) PARVEL_CHECK(settings::write_global_config(*g));
  return g->custom_dictionary;
}

Result<std::vector<std::string>> remove_words_from_dictionary(ConfigState& cs, std::vector<std::string> words) {
  PARVEL_TRY(auto g, cs.config.lock());
  auto& dict = g->custom_dictionary;
  size_t before = dict.size();
  dict.erase(std::remove_if(dict.begin(), dict.end(), [&](const std::string& w) { return contains(words, w); }),
             dict.end());
  if (dict.size() != before) PARVEL_CHECK(settings::write_global_config(*g));
  return dict;
}

Result<std::string> read_dictionary_file(std::string path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return Err("Couldn't open " + path + ": " + ec.message());
  if (size > kMaxWordListBytes) {
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(size) / 1048576.0);
    return Err(path + " is " + mb + " MB, which is too large to be a word list. Pick a .txt or .dic file with one word per line.");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err("Couldn't read " + path + ": " + std::error_code(errno ? errno : EIO, std::generic_category()).message());
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Err("Couldn't read " + path + ": " + std::error_code(EIO, std::generic_category()).message());
  return platform::to_valid_utf8(ss.str());
}

Status write_dictionary_file(std::string path, std::string contents) {
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty()) ext = ext.substr(1);
  if (!ext.empty() && platform::is_valid_utf8(ext)) {
    const std::string lower = platform::to_lower_full(ext);
    if (lower != "txt" && lower != "dic")
      return Err("A dictionary is saved as a plain word list \xE2\x80\x94 .txt or .dic, not ." + lower + ".");
  }
  if (auto st = platform::replace_file(path, contents); !st.ok()) return Err("Couldn't write " + path + ": " + st.error());
  return {};
}

Result<std::vector<std::string>> get_recent_projects(ConfigState& cs) {
  PARVEL_TRY(auto g, cs.config.lock());
  return settings::distinct_recent_projects(g->recent_projects);
}

Status remove_recent_project(ConfigState& cs, std::string path) {
  PARVEL_TRY(auto g, cs.config.lock());
  settings::forget_recent_project(*g, path);
  return settings::write_global_config(*g);
}

Status export_custom_theme(settings::CustomTheme theme, std::string dest_path) {
  return settings::export_custom_theme(theme, dest_path);
}

Result<settings::CustomTheme> import_custom_theme(std::string path) { return settings::import_custom_theme(path); }

Result<std::string> get_effective_backup_dir(AppState& state, ConfigState& cs) {
  std::optional<std::string> stem;
  {
    PARVEL_TRY(auto file, state.current_file.lock());
    if (*file) {
      std::string s = (*file)->stem().string();
      if (!s.empty() && platform::is_valid_utf8(s)) stem = s;
    }
  }
  PARVEL_TRY(auto g, cs.config.lock());
  PARVEL_TRY(fs::path dir, backup::resolve_backup_dir(*g, stem));
  return platform::path_to_text_lossy(dir);
}

}  // namespace parvel::bodies

#include "settings/recent_projects.hpp"

#include <algorithm>

#include "platform/unicode.hpp"

namespace parvel::settings {

std::string recent_project_key(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  static const std::string kExt = ".parvel";
  if (s.size() >= kExt.size()) {
    std::string tail = s.substr(s.size() - kExt.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    if (tail == kExt) {
      size_t slash = s.rfind('/');
      if (slash != std::string::npos) s = s.substr(0, slash);
    }
  }
  return platform::to_lower_full(s);
}

std::vector<std::string> distinct_recent_projects(const std::vector<std::string>& list) {
  std::vector<std::string> out, keys;
  for (const auto& p : list) {
    std::string k = recent_project_key(p);
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
    keys.push_back(std::move(k));
    out.push_back(p);
  }
  return out;
}

void forget_recent_project(Config& config, std::string_view path) {
  std::string key = recent_project_key(path);
  auto& list = config.recent_projects;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& p) { return recent_project_key(p) == key; }),
             list.end());
}

void remember_recent_project(Config& config, const std::string& path) {
  forget_recent_project(config, path);
  config.recent_projects.insert(config.recent_projects.begin(), path);
  if (config.recent_projects.size() > kMaxRecentProjects) config.recent_projects.resize(kMaxRecentProjects);
  config.last_project_path = path;
}

}  // namespace parvel::settings

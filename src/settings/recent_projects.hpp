// The recent-projects list of the settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/config.hpp"

namespace parvel::settings {

inline constexpr size_t kMaxRecentProjects = 10;

// Two paths name the same project when their keys are equal: backslashes as
// slashes, trailing slashes dropped, a project file taken as its folder, and
// lower case.
std::string recent_project_key(std::string_view path);

// The list without entries that name the same project as an earlier one.
std::vector<std::string> distinct_recent_projects(const std::vector<std::string>& list);

// Puts the path first, drops other entries naming the same project, keeps ten,
// and makes it the last project.
void remember_recent_project(Config& config, const std::string& path);

// Removes every entry naming the same project as the path.
void forget_recent_project(Config& config, std::string_view path);

}  // namespace parvel::settings

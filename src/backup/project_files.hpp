// The folders that belong to a project besides its database file, and
// copying them next to another project file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace parvel::backup {

// (folder name, folder path) of a folder directly inside the project folder.
using ProjectFolder = std::pair<std::string, std::filesystem::path>;

// .parvel-assets, research, Images, images and the first folder of every
// relative file path the project's documents and research items name; only
// folders that exist, each once. Never fails.
std::vector<ProjectFolder> collect_project_files(const std::filesystem::path& project_dir,
                                                 const std::filesystem::path& db_path);

// Copies each collected folder into dest/<name>; stops at the first failure.
Status copy_project_files(const std::filesystem::path& project_dir, const std::filesystem::path& db_path,
                          const std::filesystem::path& dest);

// Copies a folder tree into an existing destination folder, refusing trees
// nested more than 64 levels deep or still being copied past the deadline.
Status copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst, int depth,
                          std::chrono::steady_clock::time_point deadline, const std::filesystem::path& root);

}  // namespace parvel::backup

// Adding folder trees to zip archives, guarded against self-nested folders
// and runaway walks.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "platform/result.hpp"

namespace parvel::backup {

using Deadline = std::chrono::steady_clock::time_point;

inline constexpr int kMaxWalkDepth = 64;
inline constexpr std::chrono::seconds kWalkLimit{600};

// Adds every regular file below `folder` (links followed) as a stored entry
// named prefix + "/" + path. A folder deeper than 64 levels, anything that is
// neither a regular file nor a folder (pipe, socket, device), and whatever is
// left once the deadline has passed (checked per folder and per file) are
// skipped: a log line says so and `complete` turns false. Other failures stop
// the walk.
Status zip_add_tree(zip::Writer& zw, const std::filesystem::path& folder, const std::string& prefix,
                    const std::vector<std::string>& excluded_extensions, int depth, Deadline deadline,
                    bool& complete);

// The walk above with a fresh 600-second deadline; answers the complete flag.
Result<bool> zip_add_folder(zip::Writer& zw, const std::filesystem::path& folder, const std::string& prefix,
                            const std::vector<std::string>& excluded_extensions);

// Packs a folder into a new archive, leaving out the side files of SQLite databases.
Status zip_folder_to_file(const std::filesystem::path& folder, const std::filesystem::path& archive);

// File name as text, with bytes that are not UTF-8 replaced by U+FFFD.
std::string path_display_text(const std::filesystem::path& p);

}  // namespace parvel::backup

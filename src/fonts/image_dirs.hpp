// Where a project's images live, and which file an image reference names.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::fonts {

inline constexpr std::string_view kAssetsDirName = ".parvel-assets";

// .parvel-assets, Images and images of the project folder, in that order.
std::array<std::filesystem::path, 3> project_image_dirs(const std::filesystem::path& project_dir);

// Creates .parvel-assets when needed (the leading dot hides it) and gives its path.
Result<std::filesystem::path> ensure_assets_dir(const std::filesystem::path& project_dir);

// The first existing file named by the reference's last part ("/" or "\"
// separated) in the image folders, or none. Links are followed, and a file
// that then lies outside the image folders counts as missing.
std::optional<std::filesystem::path> resolve_project_image_path(const std::filesystem::path& project_dir,
                                                                std::string_view reference);

// True only when the file's stem is a SHA-256 digest its content does not match.
bool sha256_name_mismatch(const std::filesystem::path& file);

}  // namespace parvel::fonts

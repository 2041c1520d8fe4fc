// Whole-file writes that replace a file only once the new bytes are safely
// on disk.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

// Writes the bytes to a new file beside `path` and renames it over `path`, so
// a failed or interrupted write leaves an earlier file there whole. A new file
// gets the usual permissions; one that is replaced keeps its own.
Status replace_file(const std::filesystem::path& path, std::string_view data);

}  // namespace parvel::platform

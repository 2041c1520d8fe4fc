// Whole-file writes that replace a file only once the new bytes are safely
// on disk.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

// Writes the bytes to a new file beside `path` (a hidden name made unique by
// mkostemp), flushes it and renames it over `path`, so a failed or
// interrupted write leaves an earlier file there whole. A link at `path` is
// followed; a replaced file keeps its permissions, a new one is made 0644. Errors are the system's texts.
Status replace_file(const std::filesystem::path& path, std::string_view data);

}  // namespace parvel::platform

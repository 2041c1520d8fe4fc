// A file system layer for reading damaged project files: a read that reaches
// past the end of the file fails, where the engine would otherwise take the
// missing bytes as zeros and hand out rows made of them.
#pragma once

#include <filesystem>
#include <string>

namespace parvel::recovery {

// The layer's name; registered at the first call.
const char* whole_pages_vfs_name();
// A "file:" name that opens the file through the layer (SQLITE_OPEN_URI).
std::string whole_pages_uri(const std::filesystem::path& file);

}  // namespace parvel::recovery

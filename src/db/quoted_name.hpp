// How the database layer's sentences for the writer name a file: by its name
// alone, between quotation marks.
#pragma once

#include <filesystem>
#include <string>

#include "platform/paths.hpp"

namespace parvel::db {

inline std::string quoted_file_name(const std::filesystem::path& file) {
  return "\u201C" + platform::path_to_text_lossy(file.filename()) + "\u201D";
}

}  // namespace parvel::db

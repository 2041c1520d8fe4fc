// Whole-file reads and writes with the system's error text on failure.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

// The file's bytes, or the system's description of the failure.
Result<std::string> read_file(const std::filesystem::path& path);
// The same, refusing a file longer than `max_bytes` (counted as read, so a
// growing or lying file is still bounded): "the file is larger than N MB".
Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes);
// Creates or truncates the file and writes the bytes.
Status write_file(const std::filesystem::path& path, std::string_view data);

// A working folder removed with everything in it when the guard goes away.
struct RemovedFolder {
  std::filesystem::path path;
  explicit RemovedFolder(std::filesystem::path p) : path(std::move(p)) {}
  ~RemovedFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  RemovedFolder(const RemovedFolder&) = delete;
  RemovedFolder& operator=(const RemovedFolder&) = delete;
};

}  // namespace parvel::platform

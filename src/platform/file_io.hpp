// Whole-file reads and writes with the system's error text on failure.
#pragma once

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

// The file's bytes, or the system's description of the failure.
Result<std::string> read_file(const std::filesystem::path& path);
// The same for files from outside: none when the file holds more than
// max_bytes (reading stops there, whatever its size claims).
Result<std::optional<std::string>> read_file_at_most(const std::filesystem::path& path, uint64_t max_bytes);
// The same, refusing a file longer than `max_bytes` (counted as read, so a
// growing or lying file is still bounded): "the file is larger than N MB".
Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes);
// Creates or truncates the file and writes the bytes.
Status write_file(const std::filesystem::path& path, std::string_view data);

// Makes the folder with mode 0700 when it is missing (its parents as usual).
// One that is there must be a real folder (not a symbolic link) owned by this
// user; its mode is narrowed to 0700. Otherwise the text says why not.
Status ensure_private_folder(const std::filesystem::path& folder);

// A working folder removed with everything in it when the guard goes away,
// and then forgotten as unfinished work (see unfinished.hpp; a folder never
// noted so is not either). Clearing `path` keeps the folder.
struct RemovedFolder {
  std::filesystem::path path;
  explicit RemovedFolder(std::filesystem::path p) : path(std::move(p)) {}
  ~RemovedFolder();
  RemovedFolder(const RemovedFolder&) = delete;
  RemovedFolder& operator=(const RemovedFolder&) = delete;
};

}  // namespace parvel::platform

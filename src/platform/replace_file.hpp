// Whole-file writes that replace a file only once the new bytes are safely
// on disk.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

// Writes the bytes to a new file beside `path` (a hidden name with a random
// ending, noted as unfinished work until it lands), flushes it and renames it over `path`, so a failed or
// interrupted write leaves an earlier file there whole. A link at `path` is
// followed; a replaced file keeps its permissions, a new one is made 0644. Errors are the system's texts.
Status replace_file(const std::filesystem::path& path, std::string_view data);

// The same for writers that make the file themselves: `write` is handed the
// new hidden file's path (already there, empty; opening it for writing is
// fine) and the file replaces `path` only when `write` succeeds. On failure
// the new file is removed and `write`'s error is returned.
Status replace_file_with(const std::filesystem::path& path,
                         const std::function<Status(const std::filesystem::path& tmp)>& write);

// A new hidden folder beside `dest` (".NAME.partial-XXXXXX") for a copy
// that takes dest's name once whole (`rename_new`).
Result<std::filesystem::path> make_partial_folder(const std::filesystem::path& dest);
// Flushes the file's bytes to the disk.
Status sync_file(const std::filesystem::path& path);
// Renames `from` to `to`, which must not exist, and flushes the folder.
Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads a file found by walking a folder from outside: none when it holds
// more than max_bytes; a symbolic link, a pipe, a device or anything else
// that is not a plain file is refused ("not a regular file") without
// waiting on it.
Result<std::optional<std::string>> read_regular_file_at_most(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace parvel::platform

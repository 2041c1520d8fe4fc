// What every importer reads from outside goes through here, with the same
// limits: an input file of at most 1 GiB, archive entries of at most 256 MiB
// each, and at most 1 GiB unpacked from one archive in all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backup/zip.hpp"
#include "platform/result.hpp"

namespace parvel::ingest {

inline constexpr uint64_t kMaxImportBytes = uint64_t{1} << 30;     // input file, and all entries of one archive
inline constexpr uint64_t kMaxEntryBytes = uint64_t{256} << 20;    // one archive entry
inline constexpr uint64_t kMaxMarkdownBytes = uint64_t{64} << 20;  // one Markdown file

// "NAME is too large to import (more than 1 GB)"
std::string too_large_to_import(std::string_view name);

// The bytes of an input file, or its read error's display text, or
// "NAME is too large to import (more than 1 GB)" (NAME: the file name).
Result<std::string> read_import_file(const std::filesystem::path& path);

// A zip archive held in memory, read entry by entry under the limits above.
class ImportArchive {
 public:
  // `name` names the archive in the too-large message. Fails with libzip's
  // text when the bytes are not a zip archive.
  static Result<ImportArchive> open(std::string bytes, std::string name);

  const std::vector<zip::EntryInfo>& entries() const { return reader_.entries(); }
  // Index of the entry with exactly this name, or -1.
  long find(std::string_view entry_name) const { return reader_.find(entry_name); }
  bool contains(std::string_view entry_name) const { return find(entry_name) >= 0; }
  // An entry whole: "zip entry NAME is too large" past 256 MiB (declared or
  // while inflating), the too-large-to-import text once the archive's budget
  // is spent, or libzip's text for a damaged entry.
  Result<std::string> read(size_t index);
  Result<std::string> read(std::string_view entry_name);
  uint64_t bytes_read() const { return read_; }

 private:
  ImportArchive(zip::Reader r, std::string name) : reader_(std::move(r)), name_(std::move(name)) {}
  zip::Reader reader_;
  std::string name_;
  uint64_t read_ = 0;
};

}  // namespace parvel::ingest

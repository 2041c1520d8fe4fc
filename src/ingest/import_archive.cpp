#include "ingest/import_archive.hpp"

#include <algorithm>

#include "platform/file_io.hpp"
#include "platform/paths.hpp"

namespace parvel::ingest {

std::string too_large_to_import(std::string_view name) {
  return std::string(name) + " is too large to import (more than 1 GB)";
}

Result<std::string> read_import_file(const std::filesystem::path& path) {
  PARVEL_TRY(auto bytes, platform::read_file_at_most(path, kMaxImportBytes));
  if (!bytes) return Err(too_large_to_import(platform::path_to_text_lossy(path.filename())));
  return std::move(*bytes);
}

Result<ImportArchive> ImportArchive::open(std::string bytes, std::string name) {
  // libzip reads zero bytes as an empty archive; from outside they are none.
  if (bytes.empty()) return Err("Not a zip archive");
  PARVEL_TRY(zip::Reader r, zip::Reader::open_bytes(std::move(bytes)));
  return ImportArchive(std::move(r), std::move(name));
}

Result<std::string> ImportArchive::read(size_t index) {
  if (index >= entries().size()) return Err("Invalid argument");
  const uint64_t remaining = kMaxImportBytes - read_;
  const zip::EntryInfo& info = entries()[index];
  if (info.size <= kMaxEntryBytes && info.size > remaining) return Err(too_large_to_import(name_));
  const uint64_t cap = std::min(kMaxEntryBytes, remaining);
  auto data = reader_.read(index, cap);
  if (!data.ok()) {
    // Past the budget rather than past the entry limit: say so.
    if (cap < kMaxEntryBytes && data.error() == "zip entry " + info.name + " is too large")
      return Err(too_large_to_import(name_));
    return data;
  }
  read_ += data->size();
  return data;
}

Result<std::string> ImportArchive::read(std::string_view entry_name) {
  long i = find(entry_name);
  if (i < 0) return Err("file not found in zip archive: " + std::string(entry_name));
  return read(static_cast<size_t>(i));
}

}  // namespace parvel::ingest

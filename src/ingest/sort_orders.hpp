// Orders of folder listings that the imports share: the natural order of
// display names ("Chapter 2" before "Chapter 10") and folders before files.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>

namespace parvel::ingest {

// Runs of ASCII digits by numeric value (leading zeros skipped), other
// characters by their Unicode lower-case forms; a text that ends first is
// lower; texts equal by these rules fall back to their bytes, so only
// identical texts are equal ("Chapter" before "chapter", "007" before "7").
std::strong_ordering natural_compare(std::string_view a, std::string_view b);

// A folder's name, a file's name without its last extension (".notes" keeps
// its dot); the empty text when there is no name or it is not valid UTF-8.
std::string path_display_name(const std::filesystem::path& path);

// natural_compare of the two display names says less.
bool display_name_natural_less(const std::filesystem::path& a, const std::filesystem::path& b);

// One entry of a folder listing.
struct FolderEntry {
  std::filesystem::path path;
  std::string file_name;
};
// Folders (links followed; unreadable entries count as files) before files,
// then file names in byte order.
bool folder_entry_less(const FolderEntry& a, const FolderEntry& b);

}  // namespace parvel::ingest

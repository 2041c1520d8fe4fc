// The listing of the genre kits that the developer mode builds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::genre_kits {

struct KitItem {
  std::string title;
  std::string folder;  // under the kit folder
  std::string key;
};

struct KitEntry {
  std::string title;
  std::filesystem::path path;
  std::string key;
  std::string description;
};

// Per item: its title, the kit folder joined with its folder, its key, and
// the kit's description.
std::vector<KitEntry> kit_entries(const std::vector<KitItem>& items, std::string_view kit_name,
                                  const std::filesystem::path& kit_folder);

}  // namespace parvel::genre_kits

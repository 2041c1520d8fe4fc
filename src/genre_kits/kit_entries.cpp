/*
 * Builds one listing entry per kit item, in the order given, with each path formed under the kit
 * folder.
 */
#include "genre_kits/kit_entries.hpp"

namespace parvel::genre_kits {

std::vector<KitEntry> kit_entries(const std::vector<KitItem>& items, std::string_view kit_name,
                                  const std::filesystem::path& kit_folder) {
  // Only the kit's name varies in this text, so it is built once and copied into each entry.
  const std::string description =
      "The " + std::string(kit_name) +
      " kit, ready to start writing: placeholder chapters in beat order with guidance on every card, genre Codex "
      "sheets, front and back matter, and the kit's design.";
  std::vector<KitEntry> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back({item.title, kit_folder / item.folder, item.key, description});
  return out;
}

}  // namespace parvel::genre_kits

/*
 * Ranks note files by the start of their stem and compares them by that rank, then by name.
 */
#include "genre_kits/kit_notes.hpp"

#include <string_view>

#include "platform/paths.hpp"

namespace parvel::genre_kits {

std::pair<uint8_t, std::string> kit_note_file_key(const std::filesystem::path& path) {
  // A path without a file name gets an empty stem and so falls to rank 3.
  std::string stem = path.has_filename() ? platform::path_to_text_lossy(path.stem()) : std::string();
  const std::string_view s = stem;
  uint8_t rank = 3;
  if (s.starts_with("beat-map")) {
    rank = 0;
  } else if (s.starts_with("conventions")) {
    rank = 1;
  } else if (s.starts_with("revision-checklist")) {
    rank = 2;
  }
  return {rank, std::move(stem)};
}

bool kit_note_file_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Pairs compare rank first, so "revision-checklist.md" precedes "a.md" despite its name.
  return kit_note_file_key(a) < kit_note_file_key(b);
}

}  // namespace parvel::genre_kits

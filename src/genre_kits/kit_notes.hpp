// The order in which a kit's note files enter its project: the beat map,
// the genre conventions and the revision checklist first, then the rest by
// name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace parvel::genre_kits {

// (rank, stem): the file stem as text (invalid UTF-8 replaced by U+FFFD);
// rank 0 for a stem beginning with "beat-map", 1 "conventions",
// 2 "revision-checklist", else 3.
std::pair<uint8_t, std::string> kit_note_file_key(const std::filesystem::path& path);

// Lower rank first, then the stems in byte order. Stable-sort with it: equal
// keys keep the listing's order.
bool kit_note_file_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace parvel::genre_kits

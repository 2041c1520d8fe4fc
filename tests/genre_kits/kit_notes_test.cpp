// The order of a kit's note files.
#include "genre_kits/kit_notes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace parvel::genre_kits;
namespace fs = std::filesystem;

TEST(KitNotes, FixedNotesFirstThenByStem) {
  std::vector<fs::path> files = {"notes/zeta.md",      "notes/revision-checklist.md", "notes/conventions.md",
                                 "notes/Beat-Map.md",  "notes/beat-map-extra.md",     "notes/beat-map.md",
                                 "notes/alpha.txt",    "notes/alpha.md"};
  std::stable_sort(files.begin(), files.end(), kit_note_file_less);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"beat-map.md", "beat-map-extra.md", "conventions.md",
                                             "revision-checklist.md", "Beat-Map.md", "alpha.txt", "alpha.md",
                                             "zeta.md"}));
  EXPECT_EQ(kit_note_file_key("notes/"), (std::pair<uint8_t, std::string>{3, ""}));
}

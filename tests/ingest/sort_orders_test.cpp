// Orders of folder listings: natural display-name order and folders first.
#include "ingest/sort_orders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../support/temp_dir.hpp"

using namespace parvel::ingest;
namespace fs = std::filesystem;

// Runs of digits compare by value, so "x9" comes before "x10" although the byte '9' is greater
// than '1'. Names that differ only in case or leading zeros are still not equal: "Chapter 1"
// precedes "chapter 1" and "007" precedes "7".
TEST(NaturalCompare, Cases) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  } cases[] = {
      {"Chapter 2", "Chapter 10", std::strong_ordering::less},
      {"x9", "x10", std::strong_ordering::less},
      {"img12b", "img12a", std::strong_ordering::greater},
      {"a", "a1", std::strong_ordering::less},
      {"Chapter 1", "chapter 1", std::strong_ordering::less},
      {"007", "7", std::strong_ordering::less},
      {"a01", "a1", std::strong_ordering::less},
      {"Été 2", "été 10", std::strong_ordering::less},
      {"same", "same", std::strong_ordering::equal},
      {"", "a", std::strong_ordering::less},
  };
  for (const auto& c : cases) EXPECT_EQ(natural_compare(c.a, c.b), c.order) << c.a << " / " << c.b;
}

TEST(SortOrders, DisplayNamesAndFolderListings) {
  parvel::test_support::TempDir dir;
  fs::create_directories(dir.path / "Part 2");
  fs::create_directories(dir.path / "b");
  for (const char* f : {"chapter 1.md", "Chapter 10.md", "Chapter 9.md", "Part 10.md", "a.md", "B.md", ".notes"}) {
    std::ofstream(dir.path / f) << "x";
  }
  // The link points at a real folder, because the listing below expects a link to a folder to rank
  // with the folders.
  fs::create_directory_symlink(dir.path / "b", dir.path / "link-to-b");

  EXPECT_EQ(path_display_name(dir.path / "Part 2"), "Part 2");
  EXPECT_EQ(path_display_name(dir.path / "Chapter 9.md"), "Chapter 9");
  EXPECT_EQ(path_display_name(dir.path / ".notes"), ".notes");
  // Only the last extension is dropped. This file is not on disk, so the name must come from the
  // path alone.
  EXPECT_EQ(path_display_name(dir.path / "x.tar.gz"), "x.tar");
  // The byte 0xFF cannot occur in UTF-8, and such a name yields an empty display name instead of a
  // failure.
  EXPECT_EQ(path_display_name(dir.path / std::string("bad\xff.md")), "");

  std::vector<fs::path> natural = {dir.path / "Chapter 10.md", dir.path / "Part 10.md", dir.path / "chapter 1.md",
                                   dir.path / "Part 2", dir.path / "Chapter 9.md"};
  std::stable_sort(natural.begin(), natural.end(), display_name_natural_less);
  std::vector<std::string> names;
  for (const auto& p : natural) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"chapter 1.md", "Chapter 9.md", "Chapter 10.md", "Part 2", "Part 10.md"}));

  std::vector<FolderEntry> entries;
  // Nothing named "missing" was created; it must sort among the files. Within each group names go
  // by bytes, so "B.md" (0x42) precedes "a.md" (0x61).
  for (const char* f : {"a.md", "B.md", "b", "link-to-b", "missing"}) entries.push_back({dir.path / f, f});
  std::stable_sort(entries.begin(), entries.end(), folder_entry_less);
  names.clear();
  for (const auto& e : entries) names.push_back(e.file_name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "link-to-b", "B.md", "a.md", "missing"}));
}

// The start screen's recent books: each project's title, author and a small
// JPEG cover, read through a read-only connection of its own so that a book
// open elsewhere, or a damaged one, costs at most its cover.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"


namespace parvel::recent_covers {

struct RecentBookInfo {
  std::string path;
  std::string title;
  std::string author;
  std::optional<std::string> cover;  // a JPEG data URL; null when there is none
  std::string source;                // "cover", "title_page" or ""
  bool operator==(const RecentBookInfo&) const = default;
};

// Covers taller than this are reduced to fit within kCoverMaxWidth × kCoverMaxHeight.
inline constexpr int kCoverMaxWidth = 720;
inline constexpr int kCoverMaxHeight = 360;
inline constexpr int kCoverJpegQuality = 75;

// The entry of one recent project. `path` is the path as the interface gave
// it; `project_file` the project file it names (none when it names none).
// Never fails: what cannot be read keeps its fallback.
RecentBookInfo recent_project_cover(std::string_view path,
                                    const std::optional<std::filesystem::path>& project_file);

// The cover's size for a picture: reduced to fit 720 × 360 when taller than
// 360, else unchanged.
std::pair<int, int> cover_size(int width, int height);

// A picture file as a cover: reduced, 8-bit RGB, JPEG quality 75, as a data
// URL; fails when the picture cannot be read or encoded, or is too large.
Result<std::string> cover_data_url(const std::filesystem::path& picture);

}  // namespace parvel::recent_covers

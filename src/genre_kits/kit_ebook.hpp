// The kit e-book: a folder of Markdown sources (a front file and numbered
// chapter files) made into a project with front matter, one chapter per file
// and the non-fiction kit's book design with a title page of its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::genre_kits {

inline constexpr std::string_view kKitEbookTitle = "From Parvel to the Stores";

// The e-book's clean-up of Markdown: rules ("---", also quoted) and
// "[SCREENSHOT ...]" lines go, "> ### Tip" becomes "> **Tip**".
std::string clean_ebook_text(std::string_view text);

// The chapter files of a source folder: extension exactly "md", a name that
// starts with an ASCII digit but not with "00"; sorted by path in byte order.
// Fails with the system's text when the folder cannot be listed.
Result<std::vector<std::filesystem::path>> kit_ebook_chapter_files(const std::filesystem::path& source_dir);

// "1. Getting Started" -> "Getting Started"; other titles stay as they are.
std::string strip_chapter_number(std::string_view title);

// Where the sources' book design comes from: "kits/non-fiction" beside the
// source folder.
std::filesystem::path kit_ebook_style_folder(const std::filesystem::path& source_dir);

// Writes the project "<out>/From Parvel to the Stores/From Parvel to the
// Stores.parvel" from the sources and returns its path. Nothing is written to
// the output folder until every source has been read. A failure's text is the
// one line the mode reports.
Result<std::filesystem::path> write_kit_ebook_project(const std::filesystem::path& source_dir,
                                                      const std::filesystem::path& out_dir);

}  // namespace parvel::genre_kits

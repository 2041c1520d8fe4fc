// What the three codex exports share: the project root they look pictures up
// in, the lookup itself, and an entry's accent colour.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/shared_records.hpp"

namespace parvel::codex_export {

using shared::CodexBook;
using shared::SheetAppearance;
using shared::SheetEntry;
using shared::SheetField;
using shared::SheetGroup;

// The book with `project_root` set to the folder holding the open project
// file (as text, invalid UTF-8 replaced), or "" when no file is open or the
// path has no folder part. Whatever the interface sent is discarded.
CodexBook codex_book_with_project_root(CodexBook book, const std::optional<std::filesystem::path>& project_file);

// The existing regular file that a picture name stands for: its last
// component looked up in the project's image folders. None for an empty root
// or name, a missing file or a folder. A file found records the typesetting
// root of this thread, so a world built afterwards here can read it.
std::optional<std::filesystem::path> resolve_project_image(std::string_view project_root, std::string_view name);

// "#" and six lower-case hex digits from a 3- or 6-digit colour (one leading
// "#" and outer white space allowed), else "#8a7a63".
std::string normalize_role_color(std::string_view text);

// Empty after trimming Unicode white space.
bool is_blank(std::string_view text);
// Trimmed of Unicode white space at both ends.
std::string trimmed(std::string_view text);
// A path as UTF-8 text, invalid bytes replaced.
std::string path_text(const std::filesystem::path& path);
// The text split at line feeds, each piece trimmed, empty pieces dropped.
std::vector<std::string> text_paragraphs(std::string_view text);

}  // namespace parvel::codex_export

// Books from elsewhere that are read into a new file of the program's own:
// where the book as it was is kept, and what the writer is told.
#pragma once

#include <filesystem>
#include <string>

#include "db/outside_files.hpp"
#include "platform/result.hpp"
#include "settings/settings_file.hpp"

namespace parvel::bodies {

// Keeps the book's file, and any log beside it, byte for byte in one
// pre-open copy in the book's backup folder (rotated with the others), and
// gives the copy's path; refused with a sentence when it cannot be kept.
Result<std::filesystem::path> keep_book_as_it_was(const settings::Config& config, const std::filesystem::path& file);
// The options of an open whose book, when it is from elsewhere, is kept so.
db::OutsideOpenOptions keep_in_backup_folder(const settings::Config& config);
// What the writer is told of a book read into a new file.
std::string read_anew_notice(const std::filesystem::path& kept, const std::string& rows_note = "");

}  // namespace parvel::bodies

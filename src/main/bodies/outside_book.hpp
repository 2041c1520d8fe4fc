// Books from elsewhere that are read into a new file of the program's own:
// where the book as it was is kept, and what the writer is told.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "db/outside_files.hpp"
#include "main/open_book_lock.hpp"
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

// A book of the writer's, opened for work.
struct OpenedBook {
  db::Connection conn;
  // The book's open-book lock, claimed for this process (by the file the
  // book is once opened); the caller makes it the held one.
  BookClaim claim;
  // Set when the book was read into a new file: where it is kept as it was.
  std::optional<std::filesystem::path> read_anew;
  // What the writer is told (logs set aside, the book read into a new file);
  // empty when nothing is to be told.
  std::string notice;
};

// The one open of a book file of the writer's, for every door (the window,
// the book named at the start, the batch modes, repair): claims the book's
// open-book lock (refused with a sentence while another process holds it),
// then opens the file through `db::open_outside_book`, which deals with the
// logs beside it, verifies it and notes it open in `app_data_dir`. A book
// read into a new file is kept as it was by `keep`, or else in a pre-open
// copy in its backup folder. Without an application data folder nothing is
// claimed or noted, and the book is verified in full.
// `told`, when given, receives what the writer is to be told also when the
// open fails (a log set aside before a damaged book could not be read).
// `claimed`, when given, is the book's lock the caller took already (a
// repair, which holds the book from its first look to its last): the open
// takes it on success and leaves it with the caller on failure.
// A file of no bytes is refused first, by every door, with one sentence.
Result<OpenedBook> open_book_file(
    const std::optional<std::filesystem::path>& app_data_dir, const settings::Config& config,
    const std::filesystem::path& file,
    std::function<Result<std::filesystem::path>(const std::filesystem::path& book)> keep = {},
    std::string* told = nullptr, BookClaim* claimed = nullptr);

// Notes that what the open of `file` said of the versions made with its
// set-aside logs was shown to the writer (see `db::note_versions_told`).
void note_told(const std::optional<std::filesystem::path>& app_data_dir, const std::filesystem::path& file);

// The refusal of a door that works on a book without a window (`doing`:
// "exported", "repaired") while another process of the program holds it: a
// window, a repair or a batch run.
std::string book_busy_words(const std::filesystem::path& file, const std::string& doing);

}  // namespace parvel::bodies

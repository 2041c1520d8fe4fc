// The open-books folder of the application data folder keeps, for each book
// file the program has had, its lock file, named by the file's key (earlier
// versions of the program also kept a note there). Beside them the program keeps the path the book was claimed by, so
// that what is kept for a book that is gone (deleted, replaced by another
// file, moved away) is swept at the next start. That path only ever tells
// the sweep what to look at: a book still at it, or one whose lock another
// process holds, keeps all it has.
#pragma once

#include <filesystem>
#include <string_view>

namespace parvel {

// Keeps `project_path` (made absolute) as the path of the book of `key` in
// `<app_data_dir>/open-books/<key>.book`; failures are ignored.
void remember_book_path(const std::filesystem::path& app_data_dir, std::string_view key,
                        const std::filesystem::path& project_path);

// Removes the lock file, path and any old note of every book whose path no longer
// leads to the file of its key, unless another process holds its lock.
// Gives how many books' files were removed.
int sweep_books_gone(const std::filesystem::path& app_data_dir);

}  // namespace parvel

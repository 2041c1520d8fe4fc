#include <sqlite3.h>

#include <array>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "db/write_refusals.hpp"

namespace parvel::db {

namespace {

constexpr const char* kDiskFull =
    "The disk is full, so this could not be done. Nothing saved before was lost. Make room on the disk (empty the "
    "bin, or move large files to another drive), then try again.";
constexpr const char* kNotInTheBook =
    "What this was for is no longer in the book (it may have been deleted in another window), so nothing was "
    "changed.";
constexpr const char* kRefersToGone =
    "Something this refers to is no longer in the book (it may have been deleted in another window), so the change "
    "was not saved.";
constexpr const char* kForeignShape =
    "The book's file was changed by another program in a way Parvel cannot work with, so this could not be done. "
    "Nothing was changed. Open one of the book's backups, or ask whoever changed the file for a copy made with "
    "Parvel.";

constexpr const char* kChangedElsewhere =
    "Another program changed this book's file while it was open here, so Parvel wrote nothing of this and left "
    "what the other program wrote as it is. Close the book and open it again to go on with it as it now stands.";

// The engine's messages, each with the writer's sentence for it: `exact`
// when the whole message must match, else when it starts with `text` (the
// engine names the table, column or function after it).
struct EngineWords {
  std::string_view text;
  bool exact;
  const char* words;
};

constexpr std::array<EngineWords, 18> kEngineWords = {{
    {"database or disk is full", true, kDiskFull},
    {"database is locked", true,
     "The book is busy: another program (another copy of Parvel, a backup or a synchronising tool) is writing to "
     "its file, so this could not be done. Nothing saved before was lost. Close that program or wait a moment, "
     "then try again."},
    {"attempt to write a readonly database", true,
     "Parvel can no longer write to this book (its file or folder has become read-only, or its drive was "
     "removed), so this could not be saved. Nothing saved before was lost. Make the book writable again, or copy "
     "its folder to a drive you can write to and open it from there."},
    {"access permission denied", true, kChangedElsewhere},
    {"authorization denied", true, kHeldReadOnly},
    {"database disk image is malformed", true,
     "Part of the book's file is damaged, so this could not be done. Nothing else was changed. Close the book and "
     "open it again: Parvel then checks it and offers to repair it."},
    {kNoRows, true, kNotInTheBook},
    {"FOREIGN KEY constraint failed", true, kRefersToGone},
    {"UNIQUE constraint failed", false,
     "This could not be saved because the book already holds one like it (with the same name or number), so "
     "nothing was changed."},
    {"CHECK constraint failed", false,
     "This could not be saved because the book's file does not accept that value (a rule another program put "
     "into it), so nothing was changed."},
    {"NOT NULL constraint failed", false,
     "This could not be saved because a value the book's file needs was missing, so nothing was changed."},
    {"views may not be indexed", true, kForeignShape},
    {"no such collation sequence: ", false, kForeignShape},
    {"no such column: ", false, kForeignShape},
    {"no such table: ", false, kForeignShape},
    {"no such function: ", false, kForeignShape},
    {"unknown function: ", false, kForeignShape},
    {"malformed database schema", false, kForeignShape},
}};

}  // namespace

bool is_disk_full_failure(std::string_view message) {
  return message.starts_with("The disk is full") || message == sqlite3_errstr(SQLITE_FULL) ||
         message.find("No space left on device") != std::string_view::npos;
}

std::optional<std::string> engine_failure_words(std::string_view message) {
  // The system's text for a full disk inside a file error ("Failed to write
  // PDF: No space left on device", a backup's archive).
  if (message.find("No space left on device") != std::string_view::npos) return std::string(kDiskFull);
  for (const EngineWords& w : kEngineWords) {
    if (w.exact ? message == w.text : message.starts_with(w.text)) return std::string(w.words);
  }
  return std::nullopt;
}

}  // namespace parvel::db

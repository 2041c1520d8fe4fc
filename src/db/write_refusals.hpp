// What a write answers when the row it is for is not there, or when the disk
// takes nothing: sentences the writer can act on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvel::db {

// A save of a document's text whose document was deleted (in another window,
// say) or never existed.
inline constexpr const char* kDocumentGoneSave =
    "This document no longer exists (it may have been deleted in another window). Your text is still in the "
    "editor: copy it or save it as a new document.";
// A rename, a move or another change to such a document.
inline constexpr const char* kDocumentGone =
    "This document no longer exists (it may have been deleted in another window), so the change was not saved.";

// A template made from a note that was deleted meanwhile.
inline constexpr const char* kNoteGoneTemplate =
    "This note no longer exists (it may have been deleted in another window), so no template was made from it.";
// A new document, or a move, into a folder that is not there.
inline constexpr const char* kFolderGone =
    "The folder this was to go into no longer exists (it may have been deleted in another window), so the change "
    "was not saved.";
// A restore from the Trash of an item whose folder was deleted since: the
// item itself is still there, in the Trash.
inline constexpr const char* kRestoreFolderGone =
    "The folder this came from is no longer in the book, so it is still in the Trash. Drag it out of the Trash to "
    "the place you want it.";
// A change to a timeline event that is not there.
inline constexpr const char* kEventGone =
    "This event no longer exists (it may have been deleted in another window), so the change was not saved.";
// A restore of a snapshot that is not there (a snapshot goes with its
// document).
inline constexpr const char* kSnapshotGone =
    "This snapshot no longer exists (it may have been deleted in another window, or with its document), so "
    "nothing was restored.";

// Any change to a book held read-only (its open could not be noted), also an
// import into it or a picture for it.
inline constexpr const char* kHeldReadOnly =
    "This book is open read-only, because Parvel could not note in its own folder that it is open (another window "
    "could be writing to it too), so nothing of this was saved. Make room in (or give back write access to) "
    "Parvel's folder in your home folder, then close the book and open it again.";

// The writer's sentence for an engine's message (a full disk, a busy or
// read-only file, a damaged page, a row that is not there, a rule or a shape
// of the file that another program made) or a file error of a full disk;
// none for any other text. Every answer to the writer goes through it.
std::optional<std::string> engine_failure_words(std::string_view message);

// Whether a failure is a full disk: the engine's or the system's words for
// it, or one of the program's own sentences for it (each begins "The disk is
// full").
bool is_disk_full_failure(std::string_view message);

// The writer's words for an engine failure of a save: a full disk, a file or
// folder that can no longer be written, a failing disk. Any other text is
// returned as it is.
std::string save_failure_words(std::string_view engine_error);

}  // namespace parvel::db

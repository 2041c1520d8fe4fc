// The logs beside a book (its "-journal", "-wal" and "-shm") that the engine
// would replay into it or follow, and the notes the program keeps of the
// books it closed.
//
// The program is the only writer of its books and writes them in rollback
// mode, each process's open a session whose journals carry its proof (see
// session_journal.hpp). A hot journal is copied into a private folder once
// and judged there: it is put back into the book only when its proof holds
// under the program's key and it is the journal of the book's own
// unfinished write (the book's identity and page size, the change counter
// the session's record gives, the book's header showing that very write
// under way, sizes the book and the journal can hold), and it names no
// other journal. Then the private copy is put back onto a private copy of
// the book by the program's own reader, which takes the book's place once it
// passes the engine's check of its pages: the engine never reads a journal
// another process could swap. Any other log is set aside before anything
// could replay it, and the version of the book with it replayed is built the
// same way beside the book, never in its place. A clean close notes the
// file's content (a SHA-256 of it) under the book's identity; only a file
// whose content is exactly that goes without the check of its pages, and the
// content is hashed at the open only for a book with such a note.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/private_dir.hpp"
#include "platform/result.hpp"

namespace parvel::db {

// The name a book file goes by for the program's open-book lock: the file
// itself, by its device and inode, whatever path reaches it.
std::string book_file_key(uint64_t device, uint64_t inode);

// Notes, in the application data folder `notes_dir`, that the program closed
// a book whose content is exactly what the file `book` holds now (under the
// book's identity; a book without one is not noted).
Status note_book_closed(const std::filesystem::path& notes_dir, const std::filesystem::path& book);
// Whether the program noted a clean close of exactly the content the file
// `book` holds: only then may the check of its pages be left out. The
// content is read only when the note of the book's identity names the
// book's change counter.
bool closed_cleanly_as_it_stands(const std::filesystem::path& notes_dir, const std::filesystem::path& book);
// Notes, in place of a clean close, that another program wrote the book
// while the program had it open (its close could not prove the file its
// own); `changed_while_open` tells it until the next clean close.
void note_book_changed_while_open(const std::filesystem::path& notes_dir, const std::filesystem::path& book);
bool changed_while_open(const std::filesystem::path& notes_dir, const std::filesystem::path& book);
// The writer's sentence for it.
std::string changed_while_open_words();

// What a journal holds, read as the engine reads a hot journal to replay it.
struct JournalPages {
  std::string first_header;  // its first 512 bytes
  uint32_t page_size = 0;
  uint32_t initial_pages = 0;  // the book's size, in pages, before the write
  bool names_super_journal = false;
  // The pages to put back (number, offset of its bytes in the journal), the
  // first image of each, as far as the records' checksums hold.
  std::vector<std::pair<uint32_t, uint64_t>> pages;
  // What its copy of page 1 holds, when it holds page 1: the change counter,
  // the book's size in pages and the counter that size is valid for.
  std::optional<uint32_t> page_one_count;
  uint32_t page_one_size = 0;
  uint32_t page_one_valid_for = 0;
};
// None when `journal` is not a hot journal with a sound first header.
std::optional<JournalPages> read_journal_pages(const std::filesystem::path& journal);

// Whether the hot journal `journal` is the journal of the unfinished write
// of the program's own into the book `file` as it stands, by its content,
// the book's header and the session's record in `notes_dir` (see above).
// Without `notes_dir` no journal is.
bool journal_is_the_programs(const std::filesystem::path& file, const std::filesystem::path& journal,
                             const std::optional<std::filesystem::path>& notes_dir);

// Whether a process other than this one holds the engine's lock on `file`
// (it is writing or reading the book right now).
bool book_is_busy_elsewhere(const std::filesystem::path& file);

// A hot journal of the program's own for `file` beside it under another
// book's name (the book was renamed after the session that wrote it ended
// inside a save), whose own book is gone; none when there is none.
std::optional<std::filesystem::path> journal_left_under_another_name(const std::filesystem::path& file,
                                                                     const std::optional<std::filesystem::path>& notes_dir);

// What lay in a log's place beside a book.
enum class LogKind {
  Log,     // a file of its own: a journal or a write-ahead log
  Link,    // a symbolic link (to another file, or to nothing)
  Pipe,    // a named pipe
  Folder,  // a folder
  Other,   // a device or a socket
};

// A log moved out of the engine's way: where it was and where it now lies.
struct SetAsideLog {
  std::filesystem::path from;
  std::filesystem::path to;
  LogKind kind = LogKind::Log;
};

// What was done with the logs beside a book.
struct BookLogs {
  std::vector<SetAsideLog> set_aside;
  // A hot journal the program left beside this very file, to be put back
  // (`put_back_own_journal`): the private copy that was judged, in a
  // private folder that goes with this.
  bool own_journal = false;
  std::shared_ptr<platform::PrivateDir> private_dir;
  std::filesystem::path own_journal_copy;
  // Where that journal lay, when it lay under the book's old name.
  std::optional<std::filesystem::path> moved_from;
};

// Sets aside (renames to "<log>.not-this-book", or "<log>.not-this-book-2"
// and on when taken) every log beside `file` that is not the program's own:
// anything in a log's place that is not a file of its own (a link, a pipe, a
// folder), every "-wal" that is not empty (the program never leaves one)
// with its "-shm", and a "-journal" that is not empty unless it is hot and
// proves itself the program's own for this file (`journal_is_the_programs`).
// The program's own journal left under the book's old name is brought back
// beside it. An empty journal (what every finished save leaves) stays.
// Nothing is opened and the book itself is never written. Fails when a log
// cannot be renamed.
Result<BookLogs> set_aside_logs_not_of_the_book(const std::filesystem::path& file,
                                                const std::optional<std::filesystem::path>& notes_dir);

// Puts the program's own journal, judged in `logs`, back into the book: its
// private copy is replayed by the program's own reader onto a private copy
// of the book beside it, which takes the book's place once it passes the
// engine's check of its pages (while the book is still the file copied);
// then the journal beside the book goes (set aside when it is no longer the
// bytes put back) and the session's record with it. Fails, the book as it
// was, when the copy is no sound book or cannot be made.
Status put_back_own_journal(const std::filesystem::path& file, const BookLogs& logs,
                            const std::optional<std::filesystem::path>& notes_dir);
// Sets the log at `log` aside as one the program could not put back.
Result<SetAsideLog> set_log_aside(const std::filesystem::path& log);

// Whether a log beside `file` is anything but a file of its own.
bool has_log_that_is_not_a_file(const std::filesystem::path& file);

// Makes, from a private copy of the book `file`, the version of the book
// with the log set aside at `log` replayed, and when that version passes the
// engine's check of its pages, puts it beside the book under a name of its
// own ("<stem> (with its set-aside log).parvel", numbered when taken) and
// gives that name. A journal's pages are put back by the program's own
// reading of it (its header, page size and the book's size checked against
// the book; a super-journal it names is never looked at), so that nothing
// outside the private copy is read as a log, written or deleted; a
// write-ahead log is read by the engine from a private copy of it beside
// the private copy of the book. None when the replayed version is no sound
// book.
Result<std::optional<std::filesystem::path>> make_version_with_log(const std::filesystem::path& file,
                                                                   const SetAsideLog& log);

// The logs set aside beside `file` in an earlier open (a "-journal" or "-wal"
// under its "not-this-book" name) whose version was never made: a log is
// noted in `notes_dir` once its version was made or found no sound book.
std::vector<SetAsideLog> set_aside_logs_without_version(const std::filesystem::path& notes_dir,
                                                        const std::filesystem::path& file);
// Notes that the version of the set-aside log `log` was made (its name
// beside the book) or could not be (none). A version made is named again by
// every open (`versions_not_yet_told`) until `note_versions_told` notes that
// the writer was shown what the open said of it.
void note_version_made(const std::filesystem::path& notes_dir, const SetAsideLog& log,
                       const std::optional<std::filesystem::path>& version);
std::vector<std::pair<SetAsideLog, std::filesystem::path>> versions_not_yet_told(const std::filesystem::path& notes_dir,
                                                                                 const std::filesystem::path& file);
void note_versions_told(const std::filesystem::path& notes_dir, const std::filesystem::path& file);

// The sentence that tells the writer what was set aside and where it lies.
std::string set_aside_words(const SetAsideLog& log);

}  // namespace parvel::db

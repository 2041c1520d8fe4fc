// The logs beside a book (its "-journal", "-wal" and "-shm") that the engine
// would replay into it or follow, and the notes the program keeps of the
// books it has open, by which it knows a log it left itself.
//
// The program is the only writer of its books and writes them in rollback
// mode. When it opens a book it notes, in its application data folder, that
// the book is open (the file's device and inode and the change counter in its
// header); a clean close turns the note into one that says the book was closed
// so (with the file's size and counter then). A log travels with every copy of
// a book, so only a hot journal beside the very file whose note says the
// program had it open and ended without closing it is replayed: that is the
// one log that puts back the last save the writer was told of. Any other log
// is set aside before anything could replay it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace parvel::db {

// What the program noted of a book file.
struct BookNote {
  bool open = false;  // opened and not closed since (else closed cleanly)
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;          // when closed
  uint32_t change_count = 0;  // the header's file change counter then
};

// The name a book file goes by for the program (its note, its open-book
// lock): the file itself, by its device and inode, whatever path reaches it,
// so that a copy of the book (another inode) is another book.
std::string book_file_key(uint64_t device, uint64_t inode);

// The note of the file `book` (found by the file's device and inode) in the
// application data folder `notes_dir`, if there is one that reads.
std::optional<BookNote> read_book_note(const std::filesystem::path& notes_dir, const std::filesystem::path& book);
// Notes that the program has the file `book` open now.
Status note_book_open(const std::filesystem::path& notes_dir, const std::filesystem::path& book);
// Notes that the program closed the file `book` cleanly, as it stands now.
Status note_book_closed(const std::filesystem::path& notes_dir, const std::filesystem::path& book);
// Whether the note says the program closed this very file cleanly and
// nothing changed it since (device, inode, size, change counter): only then
// may the check of its pages be left out.
bool closed_cleanly_as_it_stands(const std::optional<BookNote>& note, const std::filesystem::path& book);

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
  // A hot journal the program left beside this very file, to be replayed.
  bool own_journal = false;
};

// Sets aside (renames to "<log>.not-this-book", or "<log>.not-this-book-2"
// and on when taken) every log beside `file` that is not the program's own:
// anything in a log's place that is not a file of its own (a link, a pipe, a
// folder), every "-wal" that is not empty (the program never leaves one)
// with its "-shm", and a "-journal" that is not empty unless it is hot and
// `note` says the program had this very file open and the journal fits what
// it noted. An empty journal (what every finished save leaves) stays.
// Nothing is opened and the book itself is never written. Fails when a log
// cannot be renamed.
Result<BookLogs> set_aside_logs_not_of_the_book(const std::filesystem::path& file,
                                                const std::optional<BookNote>& note);

// Whether a log beside `file` is anything but a file of its own.
bool has_log_that_is_not_a_file(const std::filesystem::path& file);

// Makes, from private copies of the book `file` and the log set aside at
// `log` (its "-journal" or "-wal" as it was), the version of the book with
// that log replayed, and when that version passes the engine's check of its
// pages, puts it beside the book under a name of its own
// ("<stem> (with its set-aside log).parvel", numbered when taken) and gives
// that name. None when the replayed version is no sounder book.
Result<std::optional<std::filesystem::path>> make_version_with_log(const std::filesystem::path& file,
                                                                   const SetAsideLog& log);

// The sentence that tells the writer what was set aside and where it lies.
std::string set_aside_words(const SetAsideLog& log);

}  // namespace parvel::db

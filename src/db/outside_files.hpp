// Project files that come from elsewhere (an open, a template, another
// book's codex, a repair): a file whose schema is exactly the program's is
// opened in place; any other is read, row by row, into a new file of the
// program's own schema, which then takes the file's place.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::db {

// How a book from elsewhere is opened.
struct OutsideOpenOptions {
  // Keeps the book as it was (its file and the logs beside it), before a new
  // file takes its place, and gives where it is kept. Unset: the file is a
  // private copy the program made, and is not kept.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& book)> keep;
  // When set, `keep` runs beside the read of the book into a new file (both
  // only read the book), and what it kept is handed to `unkeep` to take away
  // again when the book is then not opened. Unset, the book is kept once
  // its new file is whole.
  std::function<void(const std::filesystem::path& kept)> unkeep;
  // The application data folder, where the program notes the content of the
  // books it closed cleanly and the set-aside logs whose version it made (see
  // book_logs.hpp). Set for a book of the writer's: the open checks the pages
  // unless the book's content is exactly one the program closed cleanly, and
  // offers the version of a log set aside in an earlier open whose version
  // was never made. Unset (a private copy the program made): nothing is read
  // or noted, and the pages are checked.
  std::optional<std::filesystem::path> notes_dir;
  // Handed each sentence for the writer as it comes (logs set aside, a
  // version made with one), also when the open then fails.
  std::function<void(const std::string&)> tell;
  // Whether the version of the book with a log set aside from beside it
  // replayed is made beside it for the writer to open.
  // Off for a private copy that nobody opens but the program (another book
  // of the series): no log set aside there is ever replayed.
  bool make_log_version = true;
};

// What a read into a new file did to rows it could not bring over as they
// were; every other row of every table the program knows came over.
struct NewFileRows {
  int64_t mended_documents = 0;                 // cells read as well as they allowed (`mend_damaged_documents`)
  std::vector<std::string> renamed_documents;  // names of documents whose identifier another document held
  std::map<std::string, int64_t> renamed;       // table -> other rows given a fresh identifier so
  std::map<std::string, int64_t> left_out;      // table -> rows whose key another row already held
};
// The writer's sentence for it; empty when nothing was mended or left out.
std::string new_file_rows_words(const NewFileRows& rows);

// What the open of a book from elsewhere did.
struct OutsideOpen {
  Connection conn;
  // Set when the book was read into a new file: where the book as it was is
  // kept (empty for a private copy).
  std::optional<std::filesystem::path> read_anew;
  // What the read into a new file mended or left out (`new_file_rows_words`
  // says it to the writer).
  NewFileRows rows;
};

// The one open of a book file, for every door (the window, the start, the
// batch modes, repair, templates, style packages, another book's codex).
// A book another process holds is refused as busy, its logs left as they
// are. Then the logs beside the book that are not proven the program's own
// are set aside (`set_aside_logs_not_of_the_book`), and its own hot journal
// is put back from the private copy that was judged
// (`put_back_own_journal`). Then the book is verified: its schema rows must be exactly the
// program's (as this version writes them, or as an older version's file
// stands before the schema's steps run) and its pages pass the engine's
// integrity check (left out only when the note says the program closed this
// very content cleanly). A book that passes is opened in place as
// open_project_db_truncate does; any other is read into a new file beside it
// (`read_into_new_file`), which is renamed over it only while the book is
// still the file that was read, the book as it was first kept by
// `options.keep`. For each log set aside, the version with that log
// replayed is made from copies and, when it passes the check, put beside the
// book as a book of its own (`make_version_with_log`), the writer told which
// of the two is likely the latest. The session's connection holds the book
// until it is closed. A refusal
// or a failure leaves the file byte for byte as it was.
Result<OutsideOpen> open_outside_book(const std::filesystem::path& path, const OutsideOpenOptions& options);
// The same for a private copy the program made (nothing is kept).
Result<Connection> open_outside_project_db(const std::filesystem::path& path);

// Whether the schema's rows (type, name, table, statement) of the
// connection's database are all the program's own: none when they are,
// else a few words on the first row that is not (for the log).
Result<std::optional<std::string>> foreign_schema_row(Connection& conn);
// The same for a file, read without writing anything.
Result<std::optional<std::string>> foreign_schema_row_of(const std::filesystem::path& path);

// The refusal of a file that holds tables but not the table of documents:
// opened, it would show an empty book while what it still holds (its
// snapshots) stayed out of reach. None when the table is there, or the file
// holds no table at all (a book not begun). `no_documents_words` is its
// sentence, naming the snapshots when there are any.
Result<std::optional<std::string>> missing_documents_refusal(Connection& conn);
std::string no_documents_words(int64_t snapshots);

// Makes the new file `target` (which may exist, empty) with the program's
// schema and copies into it, column by column and by name, the rows of every
// table of the program's that the file `source` holds, reading `source`
// read-only; then mends its damaged document cells, puts in the built-in
// rows and checks it: sound, of the program's schema, and holding every row
// of every such table of the book's, counted on both sides, but for those
// the answer names. A book whose tables are missing, under another name or
// of another kind (a view, a generated column) is refused with a sentence.
// Nothing of the source's schema reaches the target. `rows_begin`, when
// set, is called once the book's tables have all been looked at and its
// rows start to move (work that only reads the book may run beside it).
Result<NewFileRows> read_into_new_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                       const std::function<void()>& rows_begin = {});

// Sets back a table's key counter (`sqlite_sequence`) that another program
// left near the largest number, so that new rows can still be made.
Status mend_spent_sequences(Connection& conn);
// Document rows whose cells cannot be read as their columns say (text that
// is not UTF-8, a BLOB for a text, a text or a fraction for a number) are
// read as well as they allow and stored so, each with a recovery note that
// says what was mended; a row whose identifier cannot be read gets a fresh
// one, and every column that named the row by its old identifier (its
// children, snapshots, comments, statistics, targets, baselines, events)
// follows it. The count of mended rows is returned and logged.
Result<int64_t> mend_damaged_documents(Connection& conn);
// Refuses a project file that cannot be a book: an empty file, or one whose
// first bytes are not a database's. A missing file passes (the opener
// reports it).
Status check_project_file_kind(const std::filesystem::path& path);
// The one sentence every door gives a book file of no bytes (which the
// engine would take for a new, empty database); none for any other file.
std::optional<std::string> empty_book_refusal(const std::filesystem::path& path);

}  // namespace parvel::db

// The proof by which the program knows a journal it wrote itself, and the
// one session each process has on a book it holds open.
//
// The program keeps a random key in its application data folder
// ("journal.key", readable by this user only), which it never writes into a
// book, a journal, a note or an export. Each process has one session on a
// book it has open: every connection it opens to that file (the window's, an
// importer's, a repair's) joins it, with its proof, its records and its hold.
// Every journal the session writes carries in its first header's unused
// bytes (the engine reads only the first 28 bytes of a journal header and
// zero-fills the rest) a proof: the session, the book's identity (its
// header's application id, a random number the program writes into a book
// once), the book's change counter as the write began, and a keyed hash
// (HMAC-SHA-256 under that key) over these and the header's own fields (the
// checksum nonce, the book's size before the write, the sector and page
// sizes). Nobody without the key can make a proof that holds, and nothing in
// a book or beside it tells the key.
//
// The session keeps a record in the data folder ("sessions/<session>"): the
// change counter the book held as its last finished write ended. A journal
// whose proof holds is of the book's unfinished write only when it names the
// counter that record gives; a copy of an earlier journal of the session (a
// synchronising tool's, a backup's) names an older one. When the record
// cannot be made (a full data folder), the proof says so, and the book's
// counter alone decides.
//
// While a session has the book open, a log the engine looks for beside it (a
// hot journal it would replay, a write-ahead log it would follow) is set
// aside before the engine could adopt it, unless it is the journal of this
// process's own write that has not ended (one in flight, or one an error cut
// short, which the engine rolls back). And the same layer keeps the open book
// from being written unnoticed: a write begins only while the book's header
// holds what this process's own last write left there (its change counter
// and identity); after another program wrote the book, the write is refused
// ("access permission denied") before anything of it is written, and the
// close then notes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "platform/result.hpp"

namespace parvel::db {

using SessionMark = std::array<uint8_t, 16>;
using JournalKey = std::array<uint8_t, 32>;

// The program's key in the application data folder `data_dir`, made there
// (mode 0600) when it is not there yet; fails when it can be neither read
// nor made.
Result<JournalKey> journal_key(const std::filesystem::path& data_dir);

// Opens the book file `path` (absolute) for this process's session on it:
// joins the session when the process has the book open already (its hold
// included), else begins one, its key and record in `data_dir` (none: its
// journals carry a proof under a key of the session's own, which no later
// open holds).
Result<Connection> open_session_connection(const std::filesystem::path& path,
                                           const std::optional<std::filesystem::path>& data_dir, int flags,
                                           int busy_timeout_ms);

// Writes a random identity into the connection's book when it has none and
// the connection began the session.
Status give_book_identity(Connection& conn);

// Holds the session's book read-only: every later write of any of its
// connections is refused ("authorization denied", which the writer reads as
// a book opened read-only).
Status hold_read_only(Connection& conn);
// Whether the connection's book is held so.
bool held_read_only(Connection& conn);

// The proof a journal's first header carries.
struct JournalProof {
  SessionMark session{};
  uint32_t book_id = 0;
  uint32_t start_counter = 0;
  bool recorded = false;  // the session keeps its record
  std::array<uint8_t, 32> hash{};
};
inline constexpr size_t kProofOffset = 32;
inline constexpr size_t kProofLength = 8 + 16 + 4 + 4 + 4 + 32;

// The proof a journal's first header (at least its first 512 bytes)
// carries, when it carries one.
std::optional<JournalProof> journal_proof(std::string_view first_header);
// Whether the proof holds under `key` for that header.
bool proof_holds(const JournalKey& key, std::string_view first_header, const JournalProof& proof);

// The change counter the book held as the last finished write of the
// session `session` ended, from its record in `data_dir`; none when there is
// no such record (the session ended cleanly, or never kept one).
std::optional<uint32_t> session_finished_counter(const std::filesystem::path& data_dir, const SessionMark& session);
// Takes away the record of a session whose unfinished write was put back.
void forget_session(const std::filesystem::path& data_dir, const SessionMark& session);

// Whether this process's last session on the file `book`, now ended, left it
// as it stands: its header's change counter and identity are what that
// session's own last write left there, and none of its writes was refused as
// another program's (false: another program wrote it meanwhile). None when
// the process has no ended session on the file (or one is still open).
std::optional<bool> session_left_book_as_it_stands(const std::filesystem::path& book);

// The change counter and identity (application id) of a book's header; none
// when the file is shorter than a header.
struct BookHeader {
  uint32_t counter = 0;
  uint32_t id = 0;
  uint32_t page_size = 0;
};
std::optional<BookHeader> read_book_header(const std::filesystem::path& book);

}  // namespace parvel::db

// The mark by which the program knows a journal it wrote itself.
//
// Each open of a book for work is a session with a random mark of its own.
// Its first transaction writes the mark's tag into the book's header (the
// application id, which the program uses for nothing else), and every
// journal header the session's connection writes carries the whole mark in
// the header's unused bytes (the engine reads only the first 28 bytes of a
// journal header and zero-fills the rest). A hot journal is the program's
// own, for this very book, when its first header carries a mark whose tag
// the book holds: that survives a rename, a move, a copied folder or a
// remount, and no other program's journal, nor one of an older session,
// carries it. While the session's connection is open, a log the engine looks
// for beside the book (a hot journal it would replay, a write-ahead log it
// would follow) that the session did not write is set aside by the same
// file layer before the engine could adopt it.
//
// The same layer keeps the open book from being written unnoticed: a write
// transaction of a session's connection begins only while the book's header
// holds what this process's own last write left there (its change counter
// and application id); after another program wrote the book, the write is
// refused ("access permission denied") before anything of it is written.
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

// A fresh random mark.
SessionMark new_session_mark();
// The 32-bit tag of a mark that the book's header holds (never 0).
uint32_t session_tag(const SessionMark& mark);

// Opens the book file `path` (absolute) for a session with the mark `mark`:
// its journals are marked. The caller writes the tag in the first
// transaction (`write_session_tag`).
Result<Connection> open_marked_connection(const std::filesystem::path& path, const SessionMark& mark, int flags,
                                          int busy_timeout_ms);
// Writes the mark's tag into the book's header, in a transaction of its own.
Status write_session_tag(Connection& conn, const SessionMark& mark);

// Holds the session's book read-only: every later write of the connection is
// refused ("authorization denied", which the writer reads as a book opened
// read-only).
Status hold_read_only(Connection& conn);

// Where the mark lies in a journal header, and its length.
inline constexpr size_t kMarkOffset = 32;
inline constexpr size_t kMarkLength = 8 + 16;

// The mark a journal's first header carries; none when it carries none.
std::optional<SessionMark> journal_mark(std::string_view first_header);

}  // namespace parvel::db

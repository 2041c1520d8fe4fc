// The writing history: one row of `writing_events` per burst of writing in one
// document, chained by SHA-256 so that a changed, inserted or removed row
// breaks the chain at that point.
//
// A row's hash covers, in this order and without separators: the previous
// row's hash, `at`, `doc_id`, `kind`, the four added/removed counts (8 bytes
// little-endian each), the two pasted counts (only when either is not 0),
// "place:" and the place (only when it is not "draft"), the version text and,
// in the current form, the byte length of `doc_name` (8 bytes little-endian)
// followed by `doc_name`. Rows written before the name was hashed use the
// legacy form, which ends after the version text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "json/shared_records.hpp"
#include "platform/result.hpp"

namespace parvel::chronicle {

// The hash of one event as 64 lower-case hexadecimal digits. The event's own
// `place` is hashed; `with_doc_name` false gives the legacy form.
std::string writing_event_hash(std::string_view prev_hash, const shared::NewBurst& event, std::string_view app_version,
                               bool with_doc_name);

// Appends one burst, placed by where its document lies in the binder and
// chained to the last row. An "edit" without added or removed words or
// characters is dropped (success, no row). A failed insert answers the
// database's error text.
Status append_writing_event(db::Connection& conn, shared::NewBurst burst, std::string_view app_version);

// The id of the first row whose hash or link does not check (a row that
// cannot be read counts as broken); none for an intact or empty log. A log
// that cannot be queried answers "The writing history could not be read: "
// and the database's error.
Result<std::optional<int64_t>> verify_writing_events(db::Connection& conn);

// Bursts newest first (by `at`, then id), optionally of one day (the first ten
// characters of `at`). The limit is brought into 1..500 and a negative offset
// read as 0. Unreadable rows are left out; an unusable statement gives none.
std::vector<shared::WritingBurst> list_writing_bursts(db::Connection& conn, const std::optional<std::string>& date,
                                                      int64_t limit, int64_t offset);

}  // namespace parvel::chronicle

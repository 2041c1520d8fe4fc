#include "chronicle/writing_log.hpp"

#include <algorithm>

#include "db/documents.hpp"
#include "platform/sha256.hpp"

namespace parvel::chronicle {

using db::Connection;
using db::Row;
using shared::NewBurst;
using shared::WritingBurst;

namespace {

void push_le64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void push_le64(std::string& out, int64_t v) { push_le64(out, static_cast<uint64_t>(v)); }

// A stored row with the columns that the check needs.
struct StoredEvent {
  int64_t id = 0;
  NewBurst event;
  std::string app_version;
  std::string prev_hash;
  std::string hash;
};

Result<StoredEvent> read_stored_event(const Row& r) {
  StoredEvent s;
  NewBurst& e = s.event;
  PARVEL_CHECK(r.read_all(s.id, e.at, e.doc_id, e.doc_name, e.kind, e.words_added, e.words_removed, e.chars_added,
                          e.chars_removed, e.pasted_words, e.pasted_chars, s.app_version, s.prev_hash, s.hash,
                          e.place));
  return s;
}

Result<WritingBurst> read_burst(const Row& r) {
  WritingBurst b;
  PARVEL_CHECK(r.read_all(b.id, b.at, b.doc_id, b.doc_name, b.kind, b.words_added, b.words_removed, b.chars_added,
                          b.chars_removed, b.pasted_words, b.pasted_chars, b.place));
  return b;
}

std::string last_hash(Connection& conn) {
  auto h = conn.opt<std::string>("SELECT hash FROM writing_events ORDER BY id DESC LIMIT 1");
  return h.ok() && *h ? **h : std::string();
}

constexpr const char* kUnreadableLog = "The writing history could not be read: ";

}  // namespace

std::string writing_event_hash(std::string_view prev_hash, const NewBurst& e, std::string_view app_version,
                               bool with_doc_name) {
  std::string bytes;
  bytes.reserve(prev_hash.size() + e.at.size() + e.doc_id.size() + e.kind.size() + 64 + app_version.size() +
                e.doc_name.size());
  bytes += prev_hash;
  bytes += e.at;
  bytes += e.doc_id;
  bytes += e.kind;
  for (int64_t n : {e.words_added, e.words_removed, e.chars_added, e.chars_removed}) push_le64(bytes, n);
  if (e.pasted_words != 0 || e.pasted_chars != 0) {
    push_le64(bytes, e.pasted_words);
    push_le64(bytes, e.pasted_chars);
  }
  if (e.place != "draft") {
    bytes += "place:";
    bytes += e.place;
  }
  bytes += app_version;
  if (with_doc_name) {
    push_le64(bytes, static_cast<uint64_t>(e.doc_name.size()));
    bytes += e.doc_name;
  }
  return platform::sha256_hex(bytes);
}

Status append_writing_event(Connection& conn, NewBurst burst, std::string_view app_version) {
  if (burst.kind == "edit" && burst.words_added == 0 && burst.words_removed == 0 && burst.chars_added == 0 &&
      burst.chars_removed == 0)
    return {};
  burst.place = db::find_document_root_role(conn, burst.doc_id);
  const std::string prev = last_hash(conn);
  const std::string hash = writing_event_hash(prev, burst, app_version, true);
  PARVEL_CHECK(conn.execute(
      "INSERT INTO writing_events (at, doc_id, doc_name, kind, words_added, words_removed, chars_added, "
      "chars_removed, pasted_words, pasted_chars, app_version, prev_hash, hash, place) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
      burst.at, burst.doc_id, burst.doc_name, burst.kind, burst.words_added, burst.words_removed, burst.chars_added,
      burst.chars_removed, burst.pasted_words, burst.pasted_chars, app_version, prev, hash, burst.place));
  return {};
}

Result<std::optional<int64_t>> verify_writing_events(Connection& conn) {
  auto prepared = conn.prepare(
      "SELECT id, at, doc_id, doc_name, kind, words_added, words_removed, chars_added, chars_removed, "
      "pasted_words, pasted_chars, app_version, prev_hash, hash, place FROM writing_events ORDER BY id");
  if (!prepared.ok()) return Err(kUnreadableLog + prepared.error());
  db::Statement& st = *prepared;
  if (auto bound = st.bind(); !bound.ok()) return Err(kUnreadableLog + bound.error());
  std::string expected_prev;
  for (;;) {
    auto has = st.step();
    if (!has.ok()) return Err(kUnreadableLog + has.error());
    if (!*has) break;
    auto row = read_stored_event(st.row());
    // A row that cannot be read cannot be shown to be intact.
    if (!row.ok()) return std::optional<int64_t>(sqlite3_column_int64(st.raw(), 0));
    const StoredEvent& s = *row;
    bool hashed = writing_event_hash(s.prev_hash, s.event, s.app_version, true) == s.hash ||
                  writing_event_hash(s.prev_hash, s.event, s.app_version, false) == s.hash;
    if (!hashed || s.prev_hash != expected_prev) return std::optional<int64_t>(s.id);
    expected_prev = s.hash;
  }
  return std::optional<int64_t>();
}

std::vector<WritingBurst> list_writing_bursts(Connection& conn, const std::optional<std::string>& date, int64_t limit,
                                              int64_t offset) {
  limit = std::clamp<int64_t>(limit, 1, 500);
  offset = std::max<int64_t>(offset, 0);
#define PARVEL_BURST_COLUMNS                                                                                      \
  "SELECT id, at, doc_id, doc_name, kind, words_added, words_removed, chars_added, chars_removed, pasted_words, " \
  "pasted_chars, place"
  auto rows = date ? conn.lossy_map<WritingBurst>(PARVEL_BURST_COLUMNS
                                                  " FROM writing_events WHERE substr(at, 1, 10) = ?1 "
                                                  "ORDER BY at DESC, id DESC LIMIT ?2 OFFSET ?3",
                                                  read_burst, *date, limit, offset)
                   : conn.lossy_map<WritingBurst>(PARVEL_BURST_COLUMNS
                                                  " FROM writing_events ORDER BY at DESC, id DESC LIMIT ?1 OFFSET ?2",
                                                  read_burst, limit, offset);
#undef PARVEL_BURST_COLUMNS
  return rows.ok() ? std::move(rows).value() : std::vector<WritingBurst>{};
}

}  // namespace parvel::chronicle

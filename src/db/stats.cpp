#include "db/stats.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "db/clock.hpp"
#include "db/counting.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/write_refusals.hpp"

namespace parvel::db {

namespace {

// The Draft folder and everything below it, with each document's type. UNION
// keeps each row once, so damaged parent links that loop cannot keep the walk
// going. The walk reads only the tree index (parent, id, type) and the index
// of system roles: a column stored after `content` would otherwise be reached
// through every row's content pages.
#define PARVEL_DRAFT_TREE                                                                      \
  "WITH RECURSIVE draft(id, doc_type) AS (SELECT id, doc_type FROM documents "                 \
  "WHERE system_role = 'draft' "                                                               \
  "UNION SELECT d.id, d.doc_type FROM documents d JOIN draft ON d.parent_id = draft.id) "

#define PARVEL_UNCOUNTED_TYPES "('folder','system_folder','imported','note','part')"

using Pair = std::pair<int64_t, int64_t>;

Result<Pair> read_pair(const Row& r) {
  Pair p;
  PARVEL_CHECK(r.read_all(p.first, p.second));
  return p;
}

struct SaveCounts {
  ContentCounts old_counts;
  ContentCounts new_counts;
  std::string today;
};

// Steps shared by the counted and the uncounted save: read the old content,
// store the new one, count both. D, the day the save counts under, is taken
// here once.
Result<SaveCounts> store_and_count(Connection& conn, std::string_view doc_id,
                                   std::string_view content) {
  // A document that is not there takes no text and gets no figures; a failed
  // read (a locked file, say) must not count the whole text as new writing.
  auto old = read_document_content(conn, doc_id);
  if (!old.ok()) return old.error() == kNoRows ? Err(kDocumentGoneSave) : std::move(old).take_error();
  const std::string old_content = std::move(old).value();
  PARVEL_CHECK(write_document_content(conn, doc_id, content));
  SaveCounts s;
  s.old_counts = count_document_content(conn, old_content);
  s.new_counts = count_document_content(conn, content);
  s.today = today_date_text();
  return s;
}

// The document's statistics row: the counts of the content just stored.
Status write_document_stats(Connection& conn, std::string_view doc_id, const SaveCounts& s) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO document_stats (doc_id, word_count, char_count) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(doc_id) DO UPDATE SET word_count = excluded.word_count, "
      "char_count = excluded.char_count",
      doc_id, s.new_counts.words, s.new_counts.chars));
  return {};
}

Status shift_baseline(Connection& conn, std::string_view date, std::string_view doc_id,
                      const SaveCounts& s) {
  PARVEL_CHECK(conn.execute(
      "UPDATE doc_day_baseline SET words = words + ?1, pasted_start = pasted_start + ?2, "
      "pasted_now = pasted_now + ?2 WHERE date = ?3 AND doc_id = ?4",
      s.new_counts.words - s.old_counts.words,
      s.new_counts.pasted_words - s.old_counts.pasted_words, date, doc_id));
  return {};
}

// Whether the document lies in the Draft (walking up its parents, which
// stops at a document met before) and has a type that counts.
Result<bool> document_counts_toward_day(Connection& conn, std::string_view doc_id) {
  PARVEL_TRY(std::vector<std::string> drafts,
             conn.all<std::string>("SELECT id FROM documents WHERE system_role = 'draft'"));
  if (drafts.empty()) return false;
  auto is_draft = [&](const std::string& id) {
    return std::find(drafts.begin(), drafts.end(), id) != drafts.end();
  };
  std::unordered_set<std::string> seen;
  std::optional<std::string> at{std::string(doc_id)};
  bool in_draft = false;
  while (at && seen.insert(*at).second) {
    if (is_draft(*at)) {
      in_draft = true;
      break;
    }
    PARVEL_TRY(auto up, conn.opt<std::optional<std::string>>(
                            "SELECT parent_id FROM documents WHERE id = ?1", *at));
    at = up ? *up : std::nullopt;
  }
  if (!in_draft) return false;
  PARVEL_TRY(auto type, conn.opt<std::string>("SELECT doc_type FROM documents WHERE id = ?1",
                                              doc_id));
  if (!type) return true;
  return !is_uncounted_doc_type(*type);
}

// The day's baselines start over from the current counts; baselines older
// than a week are dropped.
Status roll_over(Connection& conn, std::string_view today) {
  PARVEL_CHECK(conn.execute(
      "UPDATE writing_activity SET words_carried = words_written, "
      "pasted_carried = pasted_words_written WHERE date = ?1",
      today));
  PARVEL_CHECK(conn.execute(
      "UPDATE doc_day_baseline SET words = COALESCE((SELECT s.word_count FROM document_stats s "
      "WHERE s.doc_id = doc_day_baseline.doc_id), words), pasted_start = pasted_now "
      "WHERE date = ?1",
      today));
  const std::string cutoff = local_date(now() - std::chrono::hours(24 * 7));
  PARVEL_CHECK(conn.execute("DELETE FROM doc_day_baseline WHERE date < ?1", cutoff));
  return {};
}

}  // namespace

std::string today_date_text() { return today_local(); }

Result<bool> day_has_baselines(Connection& conn, std::string_view date) {
  PARVEL_TRY(int64_t n, conn.count("SELECT COUNT(*) FROM doc_day_baseline WHERE date = ?1", date));
  return n > 0;
}

Result<Pair> sum_day_baseline_gains(Connection& conn, std::string_view date) {
  return conn.one_with(
      "SELECT COALESCE(SUM(COALESCE(s.word_count, b.words) - b.words), 0), "
      "COALESCE(SUM(b.pasted_now - b.pasted_start), 0) FROM doc_day_baseline b "
      "LEFT JOIN document_stats s ON s.doc_id = b.doc_id WHERE b.date = ?1",
      read_pair, date);
}

Result<Pair> read_day_carried(Connection& conn, std::string_view date) {
  return conn.one_with(
      "SELECT words_carried, pasted_carried FROM writing_activity WHERE date = ?1", read_pair,
      date);
}

Result<Pair> read_day_activity(Connection& conn, std::string_view date) {
  return conn.one_with(
      "SELECT words_written, pasted_words_written FROM writing_activity WHERE date = ?1",
      read_pair, date);
}

Pair read_day_activity_or_zero(Connection& conn, std::string_view date) {
  auto r = read_day_activity(conn, date);
  return r.ok() ? *r : Pair{0, 0};
}

namespace {

// The Draft's totals from two plain scans, the tree index and the statistics
// rows, walked in memory: the recursive query with a lookup per row costs a
// save more than its counting. Answers nothing wherever its reading could
// differ from the query's (an id, type or count that is not a text or an
// integer, or a sum beyond the 64-bit range), and where a counted document
// still lacks its statistics row; the query then answers.
Result<std::optional<WordsChars>> walk_draft_counts(Connection& conn) {
  // Every id read lies end to end in one text; the views into it are made
  // once it has stopped growing.
  struct Piece {
    size_t at = 0, size = 0;
  };
  std::string pool;
  auto keep = [&pool](std::string_view t) {
    Piece p{pool.size(), t.size()};
    pool.append(t);
    return p;
  };
  auto view = [&pool](Piece p) { return std::string_view(pool.data() + p.at, p.size); };
  struct Node {
    Piece id, parent;
    bool has_parent = false;
    bool counted = false;
  };
  std::vector<Node> nodes;
  {
    PARVEL_TRY(Statement st, conn.prepare("SELECT parent_id, id, doc_type FROM documents"));
    for (;;) {
      PARVEL_TRY(bool more, st.step());
      if (!more) break;
      const Row r = st.row();
      const int pt = r.column_type(0), it = r.column_type(1);
      if ((pt != SQLITE_TEXT && pt != SQLITE_NULL) || it != SQLITE_TEXT || r.column_type(2) != SQLITE_TEXT)
        return std::optional<WordsChars>();
      PARVEL_TRY(std::string_view id, r.text_view_unchecked(1));
      PARVEL_TRY(std::string_view type, r.text_view_unchecked(2));
      Node n;
      n.id = keep(id);
      n.counted = !is_uncounted_doc_type(type);
      if (pt == SQLITE_TEXT) {
        PARVEL_TRY(std::string_view parent, r.text_view_unchecked(0));
        n.parent = keep(parent);
        n.has_parent = true;
      }
      nodes.push_back(n);
    }
  }
  struct Stat {
    Piece id;
    int64_t words = 0, chars = 0;
  };
  std::vector<Stat> stat_rows;
  {
    PARVEL_TRY(Statement st, conn.prepare("SELECT doc_id, word_count, char_count FROM document_stats"));
    for (;;) {
      PARVEL_TRY(bool more, st.step());
      if (!more) break;
      const Row r = st.row();
      if (r.column_type(0) == SQLITE_NULL) continue;  // matches no document
      if (r.column_type(0) != SQLITE_TEXT || r.column_type(1) != SQLITE_INTEGER ||
          r.column_type(2) != SQLITE_INTEGER)
        return std::optional<WordsChars>();
      PARVEL_TRY(std::string_view id, r.text_view_unchecked(0));
      stat_rows.push_back({keep(id), sqlite3_column_int64(st.raw(), 1), sqlite3_column_int64(st.raw(), 2)});
    }
  }
  std::unordered_map<std::string_view, size_t> by_id, stats;
  std::unordered_map<std::string_view, std::vector<size_t>> children;
  by_id.reserve(nodes.size());
  stats.reserve(stat_rows.size());
  for (size_t k = 0; k < nodes.size(); ++k) {
    by_id.emplace(view(nodes[k].id), k);
    if (nodes[k].has_parent) children[view(nodes[k].parent)].push_back(k);
  }
  for (size_t k = 0; k < stat_rows.size(); ++k) stats.emplace(view(stat_rows[k].id), k);
  for (const Node& n : nodes)
    if (n.counted && !stats.count(view(n.id))) return std::optional<WordsChars>();
  PARVEL_TRY(std::vector<std::optional<std::string>> roots,
             conn.all<std::optional<std::string>>("SELECT id FROM documents WHERE system_role = 'draft'"));
  // Each document once, whatever loops damaged parent links make.
  std::vector<bool> seen(nodes.size(), false);
  std::vector<size_t> queue;
  for (const auto& root : roots) {
    if (!root) continue;
    auto at = by_id.find(*root);
    if (at != by_id.end() && !seen[at->second]) {
      seen[at->second] = true;
      queue.push_back(at->second);
    }
  }
  WordsChars sum;
  for (size_t q = 0; q < queue.size(); ++q) {
    const std::string_view id = view(nodes[queue[q]].id);
    if (nodes[queue[q]].counted) {
      const Stat& s = stat_rows[stats.find(id)->second];
      if (__builtin_add_overflow(sum.words, s.words, &sum.words) ||
          __builtin_add_overflow(sum.chars, s.chars, &sum.chars))
        return std::optional<WordsChars>();
    }
    auto kids = children.find(id);
    if (kids == children.end()) continue;
    for (size_t k : kids->second)
      if (!seen[k]) {
        seen[k] = true;
        queue.push_back(k);
      }
  }
  return std::optional<WordsChars>(sum);
}

}  // namespace

namespace {
// Whether the book's file was renamed, moved or deleted since the connection
// opened it: its path no longer leads to the file the connection writes.
bool book_file_moved(Connection& conn) {
  int moved = 0;
  return sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

constexpr std::string_view kBookMovedWords =
    "The book's file was renamed or moved to another folder while it was open, so Parvel can no longer save into "
    "it: this save was not stored. Nothing saved before was lost, and your text is still in the editor. Close the "
    "book and open it again from where it now is (or copy your text somewhere safe), then save again.";
}  // namespace

std::string save_failure_words(std::string_view engine_error) {
  if (engine_error == sqlite3_errstr(SQLITE_FULL))
    return "The disk is full, so this save could not be stored. Nothing saved before was lost, and your text is "
           "still in the editor. Make room on the disk (or copy your text somewhere safe), then save again.";
  if (engine_error == sqlite3_errstr(SQLITE_READONLY))
    return "Parvel can no longer write to this book (the file or its folder has become read-only), so this save "
           "could not be stored. Nothing saved before was lost, and your text is still in the editor. Make the "
           "book writable again (or copy your text somewhere safe), then save again.";
  if (engine_error == sqlite3_errstr(SQLITE_PERM))
    return "Another program changed this book's file while it was open here, so Parvel did not save into it: "
           "nothing of this save was written, and what the other program wrote is kept. Your text is still in the "
           "editor: copy it somewhere safe, then close the book and open it again, and put your text back where "
           "you want it.";
  if (engine_error == sqlite3_errstr(SQLITE_AUTH))
    return "This book is open read-only, because Parvel could not note in its own folder that it is open (another "
           "window could be writing to it too), so this save was not stored. Your text is still in the editor: "
           "copy it somewhere safe, make room in (or give back write access to) Parvel's folder in your home "
           "folder, then close the book, open it again and save.";
  if (engine_error == sqlite3_errstr(SQLITE_IOERR) || engine_error == sqlite3_errstr(SQLITE_CANTOPEN))
    return "The computer could not write this save to the disk, so it was not stored. Nothing saved before was "
           "lost, and your text is still in the editor. Check that the disk or drive holding the book is still "
           "there and has room, then save again.";
  return std::string(engine_error);
}

Result<WordsChars> sum_draft_counts(Connection& conn) {
  PARVEL_TRY(std::optional<WordsChars> walked, walk_draft_counts(conn));
  if (walked) return *walked;
  PARVEL_CHECK(ensure_document_stats(conn));
  return conn.one_with(PARVEL_DRAFT_TREE
                       "SELECT COALESCE(SUM(s.word_count), 0), COALESCE(SUM(s.char_count), 0) "
                       "FROM draft JOIN document_stats s ON s.doc_id = draft.id "
                       "WHERE draft.doc_type NOT IN " PARVEL_UNCOUNTED_TYPES,
                       [](const Row& r) -> Result<WordsChars> {
                         WordsChars w;
                         PARVEL_CHECK(r.read_all(w.words, w.chars));
                         return w;
                       });
}

namespace {

// Stores the content and then runs `figures` (which returns a Result or a
// Status) in a savepoint of the same transaction, so that the save commits
// once. When the figures fail, their savepoint is rolled back and the content
// still commits: the new text is kept with the figures as they were (a later
// save of the same content completes them), and the figures' error is the
// answer.
//
// The engine ends the whole transaction itself on some failures (a full disk
// met while its pages are written out): then nothing of the save is stored,
// and the answer is that failure, never the commit's complaint that no
// transaction is left. Failures of the disk are told in the writer's words.
template <typename F>
auto store_then_figures(Connection& conn, std::string_view doc_id, std::string_view content, F&& figures)
    -> decltype(figures(std::declval<const SaveCounts&>())) {
  using Answer = decltype(figures(std::declval<const SaveCounts&>()));
  auto failed = [&conn](std::string error) -> Answer {
    if (sqlite3_extended_errcode(conn.raw()) == SQLITE_READONLY_DBMOVED) return Err(std::string(kBookMovedWords));
    return Err(save_failure_words(error));
  };
  // A save into a file that is no longer where the book was opened could be
  // lost with it (a move to another disk leaves the file written unnamed).
  if (book_file_moved(conn)) return Err(std::string(kBookMovedWords));
  // Immediate: the save reads the old content and then writes, and a
  // deferred transaction could not always take the write lock after its read.
  auto save = conn.transaction_immediate();
  if (!save.ok()) return failed(save.error());
  auto s = store_and_count(conn, doc_id, content);
  if (!s.ok()) return failed(s.error());
  auto result = [&]() -> Answer {
    PARVEL_TRY(Transaction tx, conn.transaction());
    auto r = figures(*s);
    if (r.ok()) PARVEL_CHECK(commit_transaction(tx));
    return r;
  }();
  if (!result.ok() && sqlite3_get_autocommit(conn.raw())) return failed(result.error());
  Status committed = commit_transaction(*save);
  if (!committed.ok()) return failed(committed.error());
  if (!result.ok()) return failed(result.error());
  return result;
}

Result<ContentSaveResult> record_figures(Connection& conn, std::string_view doc_id, const SaveCounts& s) {
  const std::string& today = s.today;
  PARVEL_CHECK(write_document_stats(conn, doc_id, s));
  PARVEL_TRY(bool counted, document_counts_toward_day(conn, doc_id));
  PARVEL_TRY(int64_t has_baseline,
             conn.count("SELECT COUNT(*) FROM doc_day_baseline WHERE date = ?1 AND doc_id = ?2",
                        today, doc_id));
  PARVEL_TRY(int64_t stale,
             conn.count("SELECT COUNT(*) FROM writing_activity WHERE date = ?1 AND "
                        "(words_reckoned IS NULL OR words_reckoned <> words_written)",
                        today));
  if (!counted) {
    if (has_baseline) PARVEL_CHECK(shift_baseline(conn, today, doc_id, s));
  } else {
    if (!has_baseline || stale) {
      bool roll = stale > 0;
      if (!roll) {
        PARVEL_TRY(bool any, day_has_baselines(conn, today));
        roll = !any;
      }
      if (roll) PARVEL_CHECK(roll_over(conn, today));
      PARVEL_CHECK(conn.execute(
          "INSERT INTO doc_day_baseline (date, doc_id, words, pasted_start, pasted_now) "
          "VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT(date, doc_id) DO UPDATE SET "
          "words = excluded.words, pasted_start = excluded.pasted_start, "
          "pasted_now = excluded.pasted_now",
          today, doc_id, s.old_counts.words, s.old_counts.pasted_words));
    }
    PARVEL_CHECK(conn.execute(
        "UPDATE doc_day_baseline SET pasted_now = ?1 WHERE date = ?2 AND doc_id = ?3",
        s.new_counts.pasted_words, today, doc_id));
    PARVEL_TRY(Pair gains, sum_day_baseline_gains(conn, today));
    Pair carried = read_day_carried(conn, today).value_or(Pair{0, 0});
    const Pair computed{gains.first + carried.first, gains.second + carried.second};
    Pair stored{0, 0};
    auto st = read_day_activity(conn, today);
    if (st.ok()) {
      stored = *st;
    } else if (st.error() != kNoRows) {
      return std::move(st).take_error();
    }
    if (computed != stored) {
      PARVEL_CHECK(conn.execute(
          "INSERT INTO writing_activity (date, words_written, pasted_words_written, "
          "words_reckoned) VALUES (?1, ?2, ?3, ?2) ON CONFLICT(date) DO UPDATE SET "
          "words_written = excluded.words_written, "
          "pasted_words_written = excluded.pasted_words_written, "
          "words_reckoned = excluded.words_reckoned",
          today, computed.first, computed.second));
    }
  }
  ContentSaveResult r;
  // The day the save counted under, not a second reading of the clock: a save
  // across midnight answers one day's date with that day's progress.
  r.today = today;
  PARVEL_TRY(WordsChars draft, sum_draft_counts(conn));
  const Pair day = read_day_activity_or_zero(conn, r.today);
  r.words = s.new_counts.words;
  r.chars = s.new_counts.chars;
  r.wordsDelta = s.new_counts.words - s.old_counts.words;
  r.charsDelta = s.new_counts.chars - s.old_counts.chars;
  r.todayActivity = DailyWords{day.first, day.second};
  r.draftWords = draft.words;
  r.draftChars = draft.chars;
  return r;
}

}  // namespace

Result<ContentSaveResult> record_document_counts(Connection& conn, std::string_view doc_id,
                                                 std::string_view content) {
  return store_then_figures(conn, doc_id, content,
                            [&](const SaveCounts& s) { return record_figures(conn, doc_id, s); });
}

Status write_content_uncounted(Connection& conn, std::string_view doc_id,
                               std::string_view content) {
  return store_then_figures(conn, doc_id, content, [&](const SaveCounts& s) -> Status {
    PARVEL_CHECK(write_document_stats(conn, doc_id, s));
    return shift_baseline(conn, s.today, doc_id, s);
  });
}

// ---- Readers ----

Result<std::map<std::string, DailyWords>> load_writing_activity(Connection& conn) {
  using Day = std::pair<std::string, DailyWords>;
  PARVEL_TRY(std::vector<Day> rows,
             conn.all_map<Day>(
                 "SELECT date, CAST(words_written AS INTEGER), CAST(pasted_words_written AS INTEGER) "
                 "FROM writing_activity",
                 [](const Row& r) -> Result<Day> {
                   Day d;
                   PARVEL_CHECK(r.read_all(d.first, d.second.words, d.second.pasted_words));
                   return d;
                 }));
  std::map<std::string, DailyWords> out;
  for (auto& [date, w] : rows) out[date] = w;
  return out;
}

std::string writing_activity_to_json(const std::map<std::string, DailyWords>& days) {
  std::string out = "{";
  bool first = true;
  for (const auto& [date, w] : days) {
    if (!first) out += ',';
    first = false;
    json::write_escaped(out, date);
    out += ':';
    out += json::to_compact(w);
  }
  out += '}';
  return out;
}

Status add_writing_minutes(Connection& conn, int64_t minutes) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO writing_time_activity (date, minutes_written) VALUES (?1, ?2) "
      "ON CONFLICT(date) DO UPDATE SET minutes_written = CASE "
      // The day's total stops at the largest or smallest count, where the
      // sum would leave the 64-bit range (and become a real number).
      "WHEN ?2 > 0 AND minutes_written > 9223372036854775807 - ?2 THEN 9223372036854775807 "
      "WHEN ?2 < 0 AND minutes_written < -9223372036854775808 - ?2 THEN -9223372036854775808 "
      "ELSE minutes_written + ?2 END",
      today_date_text(), minutes));
  return {};
}

Status write_day_words(Connection& conn, std::string_view date, int64_t words, int64_t pasted_words) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO writing_activity (date, words_written, pasted_words_written) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(date) DO UPDATE SET words_written = excluded.words_written, "
      "pasted_words_written = excluded.pasted_words_written",
      date, words, pasted_words));
  return {};
}

Status write_day_minutes(Connection& conn, std::string_view date, int64_t minutes) {
  PARVEL_CHECK(conn.execute(
      "INSERT INTO writing_time_activity (date, minutes_written) VALUES (?1, ?2) "
      "ON CONFLICT(date) DO UPDATE SET minutes_written = excluded.minutes_written",
      date, minutes));
  return {};
}

Result<std::map<std::string, int64_t>> load_writing_time_activity(Connection& conn) {
  using Day = std::pair<std::string, int64_t>;
  PARVEL_TRY(std::vector<Day> rows,
             // A total an earlier version let overflow into a real number
             // reads as the largest count.
             conn.all_map<Day>("SELECT date, CAST(minutes_written AS INTEGER) FROM writing_time_activity",
                               [](const Row& r) -> Result<Day> {
                                 Day d;
                                 PARVEL_CHECK(r.read_all(d.first, d.second));
                                 return d;
                               }));
  return std::map<std::string, int64_t>(rows.begin(), rows.end());
}

Result<std::vector<ChapterWordCount>> chapter_word_counts(Connection& conn) {
  PARVEL_CHECK(ensure_document_stats(conn));
  auto folders = ensure_system_folders(conn);
  if (!folders.ok()) return std::vector<ChapterWordCount>{};
  struct Node {
    std::string id;
    std::optional<std::string> parent;
    std::string name;
    std::string type;
    int64_t position = 0;
  };
  PARVEL_TRY(std::vector<Node> nodes,
             conn.all_map<Node>("SELECT id, parent_id, name, doc_type, position FROM documents",
                                [](const Row& r) -> Result<Node> {
                                  Node n;
                                  PARVEL_CHECK(r.read_all(n.id, n.parent, n.name, n.type,
                                                          n.position));
                                  return n;
                                }));
  using Stat = std::pair<std::string, int64_t>;
  PARVEL_TRY(std::vector<Stat> stat_rows,
             conn.all_map<Stat>("SELECT doc_id, word_count FROM document_stats",
                                [](const Row& r) -> Result<Stat> {
                                  Stat s;
                                  PARVEL_CHECK(r.read_all(s.first, s.second));
                                  return s;
                                }));
  std::unordered_map<std::string, int64_t> words(stat_rows.begin(), stat_rows.end());
  // Children in position order, equal positions in reading order.
  std::unordered_map<std::string, std::vector<const Node*>> children;
  for (const auto& n : nodes)
    if (n.parent) children[*n.parent].push_back(&n);
  for (auto& [p, list] : children)
    std::stable_sort(list.begin(), list.end(),
                     [](const Node* a, const Node* b) { return a->position < b->position; });
  auto kids = [&](const std::string& id) -> const std::vector<const Node*>& {
    static const std::vector<const Node*> none;
    auto it = children.find(id);
    return it == children.end() ? none : it->second;
  };
  // A chapter's words: its own and those of everything below it. The visited
  // set keeps damaged links that loop from being walked twice.
  std::function<int64_t(const std::string&, std::unordered_set<std::string>&)> total =
      [&](const std::string& id, std::unordered_set<std::string>& seen) -> int64_t {
    if (!seen.insert(id).second) return 0;
    auto it = words.find(id);
    int64_t sum = it == words.end() ? 0 : it->second;
    for (const Node* c : kids(id)) sum += total(c->id, seen);
    return sum;
  };
  std::vector<ChapterWordCount> out;
  std::unordered_set<std::string> walked;
  std::function<void(const std::string&)> walk = [&](const std::string& parent) {
    if (!walked.insert(parent).second) return;
    for (const Node* n : kids(parent)) {
      if (n->type == "part" || n->type == "folder") {
        walk(n->id);
      } else if (n->type == "chapter") {
        std::unordered_set<std::string> seen;
        out.push_back({n->id, n->name, total(n->id, seen)});
      }
    }
  };
  walk(folders->draft);
  return out;
}

Result<std::unordered_map<std::string, WordsChars>> load_document_word_counts(Connection& conn) {
  PARVEL_CHECK(ensure_document_stats(conn));
  PARVEL_TRY(Statement st, conn.prepare(
                               "SELECT d.id, s.word_count, s.char_count, "
                               "CASE WHEN s.doc_id IS NULL THEN d.content END "
                               "FROM documents d LEFT JOIN document_stats s ON s.doc_id = d.id"));
  PARVEL_CHECK(st.bind());
  std::unordered_map<std::string, WordsChars> out;
  for (;;) {
    PARVEL_TRY(bool has, st.step());
    if (!has) break;
    Row r = st.row();
    PARVEL_TRY(std::string id, r.text(0));
    if (r.column_type(1) == SQLITE_NULL) {
      PARVEL_TRY(std::string_view content, r.text_view(3));
      ContentCounts c = count_document_content(conn, content);
      out[id] = {c.words, c.chars};
    } else {
      WordsChars w;
      PARVEL_TRY(w.words, r.i64(1));
      PARVEL_TRY(w.chars, r.i64(2));
      out[id] = w;
    }
  }
  return out;
}

}  // namespace parvel::db

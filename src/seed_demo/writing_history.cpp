// A year of writing history for the sample: the per-day activity rows of the
// 365 days that end today (UTC) and the writing sessions behind them, appended
// to the hash-chained event log. Fixed-seed generators make every run give
// the same numbers relative to its own date.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "chronicle/writing_log.hpp"
#include "db/clock.hpp"
#include "db/project_db.hpp"
#include "db/stats.hpp"
#include "seed_demo/demo_builder.hpp"

namespace parvel::seed_demo {

namespace {

using namespace std::chrono;

// 32-bit xorshift: each draw replaces the state and yields it.
class XorShift32 {
 public:
  explicit XorShift32(uint32_t seed) : s_(seed) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }

 private:
  uint32_t s_;
};

constexpr uint32_t kActivitySeed = 2654435769u;
constexpr uint32_t kSessionSeed = 458533331u;

struct BackfillDay {
  uint32_t words = 0;
  uint32_t pasted = 0;
  uint32_t minutes = 0;
  sys_days date;
};

struct DraftTarget {
  std::string id;
  std::string name;
};

std::string date_text(sys_days d) {
  const year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// The local offset from UTC at the moment of seeding, as "+02:00".
std::string local_offset_text() {
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(db::now()));
  std::tm tm{};
  localtime_r(&t, &tm);
  const long off = tm.tm_gmtoff;
  const long a = off < 0 ? -off : off;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
  return buf;
}

std::vector<BackfillDay> seed_writing_activity(db::Connection& conn, const SeedLog& log) {
  const sys_days today = floor<days>(db::now());
  const sys_days start = today - days(364);
  XorShift32 rng(kActivitySeed);
  std::vector<BackfillDay> out;
  uint64_t total = 0;
  for (sys_days d = start; d <= today; d += days(1)) {
    // The last fourteen days are always writing days.
    if ((today - d).count() >= 14 && rng.next() % 100 > 61) continue;
    BackfillDay day;
    day.date = d;
    day.words = rng.next() % 1450 + 150;
    day.pasted = rng.next() % 10 == 0 ? day.words / 4 : 0;
    day.minutes = day.words / 18 + rng.next() % 15;
    const std::string date = date_text(d);
    Status st = db::write_day_words(conn, date, day.words, day.pasted);
    if (st.ok()) st = db::write_day_minutes(conn, date, day.minutes);
    if (!st.ok()) log.err << "seed writing_activity failed for " << date << ": " << st.error() << '\n';
    out.push_back(day);
    total += day.words;
  }
  log.out << "  " << out.size() << " writing days over the last year, ~" << total << " total words logged\n";
  return out;
}

void seed_writing_sessions(db::Connection& conn, const std::vector<BackfillDay>& backfill, const SeedLog& log) {
  auto docs = db::load_all_documents(conn);
  if (!docs.ok()) {
    log.err << "seed_writing_sessions: could not read the draft: " << docs.error() << '\n';
    return;
  }
  std::vector<DraftTarget> targets;
  for (const auto& d : *docs) {
    if ((d.doc_type == "scene" || d.doc_type == "chapter") && db::find_document_root_role(conn, d.id) == "draft") {
      targets.push_back({d.id, d.name});
    }
  }
  const int64_t n = static_cast<int64_t>(targets.size());
  const int64_t days_count = static_cast<int64_t>(backfill.size());
  if (n == 0 || days_count == 0) return;

  // Without a transaction the sessions are written one by one.
  auto tx = conn.transaction();
  const std::string offset = local_offset_text();
  XorShift32 rng(kSessionSeed);
  uint64_t sessions = 0;
  for (int64_t k = 0; k < days_count; ++k) {
    const BackfillDay& day = backfill[static_cast<size_t>(k)];
    const int64_t base = n * k / days_count;
    const uint32_t last = rng.next() % 3;
    uint32_t hour = rng.next() % 6 + 8;
    int64_t left = day.words;
    int64_t pasted_left = day.pasted;
    for (uint32_t j = 0; j <= last; ++j) {
      int64_t w;
      if (j == last) {
        w = left;
      } else {
        const int64_t share = std::max<int64_t>(day.words / (last + 1), 1);
        w = std::min<int64_t>(rng.next() % 60 + share, left);
      }
      if (w < 2) w = 1;
      int64_t removed;
      if (rng.next() % 4 != 0) {
        removed = rng.next() % 25;
      } else {
        removed = w / 3 + rng.next() % 40;
      }
      int64_t p = 0;
      if (pasted_left > 0) {
        if (j == last) {
          p = std::min(pasted_left, w);
        } else {
          p = rng.next() % 2 == 1 ? 0 : std::min(pasted_left, w);
        }
        pasted_left -= p;
      }
      const int64_t t = std::clamp<int64_t>(base - static_cast<int64_t>(rng.next() % 4), 0, n - 1);
      const uint32_t hh = std::min<uint32_t>(hour, 22);
      const uint32_t mm = rng.next() % 60;
      char clock[16];
      std::snprintf(clock, sizeof clock, "T%02u:%02u:00", hh, mm);

      shared::NewBurst burst;
      burst.at = date_text(day.date) + clock + offset;
      burst.doc_id = targets[static_cast<size_t>(t)].id;
      burst.doc_name = targets[static_cast<size_t>(t)].name;
      burst.kind = "edit";
      burst.words_added = w;
      burst.words_removed = removed;
      burst.chars_added = 6 * w;
      burst.chars_removed = 6 * removed;
      burst.pasted_words = p;
      burst.pasted_chars = 6 * p;
      burst.place = "draft";
      if (auto st = chronicle::append_writing_event(conn, burst, kSeedAppVersion); !st.ok()) {
        log.err << "seed_writing_sessions: " << st.error() << '\n';
        if (tx.ok()) tx->rollback();
        return;
      }
      ++sessions;
      left -= w;
      const uint32_t x = rng.next();
      if (left <= 0) break;
      hour += x % 4 + 1;
    }
  }
  if (tx.ok()) {
    if (auto st = db::commit_transaction(*tx); !st.ok()) {
      log.err << "seed_writing_sessions: could not commit: " << st.error() << '\n';
      return;
    }
  }
  log.out << "  " << sessions << " writing sessions behind those days\n";
}

}  // namespace

void seed_writing_history(db::Connection& conn, const SeedLog& log) {
  log.out << heading_line("\u2500\u2500 Backfilling a year of writing activity ", 19) << '\n';
  const auto backfill = seed_writing_activity(conn, log);
  seed_writing_sessions(conn, backfill, log);
}

}  // namespace parvel::seed_demo

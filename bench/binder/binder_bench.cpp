// The binder's two hot paths on a project of 2,000 documents of 2,500 words in
// the Draft, the file on disk in the build folder:
//
// - saving a 10,000-word chapter (two versions one word apart, in turn)
//   against a bare UPDATE of the same bytes on the same file: budget 1.5
//   times (a save is one commit, as the UPDATE is);
// - listing every document up to the reply text against reading every column
//   of every row into strings through the SQLite C API: budget 3 times.
//
// Each iteration times both sides one after the other, so they share the same
// machine state; the counters report the medians and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "db/clock.hpp"
#include "db/counting.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/stats.hpp"
#include "db/stores.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

using Clock = std::chrono::steady_clock;

std::string make_content(int doc, int words) {
  static const char* vocab[] = {"the",   "quiet",  "harbour", "lantern", "stone", "river",
                                "woman", "walked", "towards", "distant", "light", "and",
                                "said",  "nothing", "because", "night",  "was",   "cold"};
  std::string out = R"({"type":"doc","content":[)";
  int w = 0;
  bool first_para = true;
  while (w < words) {
    if (!first_para) out += ",";
    first_para = false;
    out += R"({"type":"paragraph","content":[{"type":"text","text":")";
    for (int i = 0; i < 100 && w < words; ++i, ++w) {
      if (i) out += ' ';
      out += vocab[(doc * 7 + w * 13) % 18];
    }
    out += R"("}]})";
  }
  out += "]}";
  return out;
}

struct Project {
  std::filesystem::path path;
  std::string chapter;
  Project() {
    path = std::filesystem::path(PARVEL_BENCH_DIR) / ("parvel-bench-binder-" + std::to_string(getpid()) + ".parvel");
    std::filesystem::remove(path);
    auto conn = open_project_db_truncate(path);
    if (!conn.ok()) std::abort();
    auto folders = ensure_system_folders(*conn);
    if (!folders.ok()) std::abort();
    auto tx = conn->transaction();
    for (int d = 0; d < 2000; ++d) {
      std::string content = make_content(d, 2500);
      ContentCounts c = count_document_content(content, true);
      std::string id = new_id();
      (void)tx->conn().execute(
          "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, 'scene', ?5, ?6, ?6)",
          id, folders->draft, "Scene " + std::to_string(d), content, d, now_rfc3339());
      (void)tx->conn().execute("INSERT INTO document_stats (doc_id, word_count, char_count) VALUES (?1, ?2, ?3)", id,
                               c.words, c.chars);
    }
    chapter = new_id();
    (void)tx->conn().execute(
        "INSERT INTO documents (id, parent_id, name, content, doc_type, position, created_at, updated_at) "
        "VALUES (?1, ?2, 'Chapter', ?3, 'chapter', 2000, ?4, ?4)",
        chapter, folders->draft, make_content(9999, 10000), now_rfc3339());
    if (!tx->commit().ok()) std::abort();
  }
  ~Project() {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      std::filesystem::remove(path.string() + suffix, ec);
  }
};

const Project& project() {
  static Project p;
  return p;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double time_ms(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& yardstick,
            double budget) {
  const double a = median(ours);
  const double b = median(yardstick);
  state.counters["ours_ms"] = a;
  state.counters["yardstick_ms"] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  state.counters["budget"] = budget;
}

void BM_SaveChapterAgainstBareUpdate(benchmark::State& state) {
  const Project& p = project();
  auto conn = open_project_db_truncate(p.path);
  if (!conn.ok()) return state.SkipWithError(conn.error().c_str());
  const std::string v1 = make_content(9999, 10000);
  const std::string v2 = make_content(9999, 10001);
  std::vector<double> saves, updates;
  for (auto _ : state) {
    saves.push_back(time_ms([&] {
      auto r = record_document_counts(*conn, p.chapter, v1);
      if (!r.ok()) state.SkipWithError(r.error().c_str());
      benchmark::DoNotOptimize(r);
    }));
    updates.push_back(time_ms([&] {
      auto r = conn->execute("UPDATE documents SET content=?1 WHERE id=?2", v2, p.chapter);
      if (!r.ok()) state.SkipWithError(r.error().c_str());
    }));
  }
  report(state, saves, updates, 1.5);
}
BENCHMARK(BM_SaveChapterAgainstBareUpdate)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_AllDocumentsAgainstRawRead(benchmark::State& state) {
  const Project& p = project();
  auto conn = open_project_db_truncate(p.path);
  if (!conn.ok()) return state.SkipWithError(conn.error().c_str());
  std::vector<double> ours, raw;
  for (auto _ : state) {
    ours.push_back(time_ms([&] {
      auto docs = load_all_documents(*conn);
      if (!docs.ok()) return state.SkipWithError(docs.error().c_str());
      // The reply text as the command layer writes a list of records.
      std::string reply = "[";
      for (size_t i = 0; i < docs->size(); ++i) {
        if (i) reply += ',';
        json::TextWriter w(reply, false);
        json::write_text(w, (*docs)[i]);
      }
      reply += ']';
      benchmark::DoNotOptimize(reply);
    }));
    raw.push_back(time_ms([&] {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(conn->raw(), "SELECT * FROM documents ORDER BY position", -1, &st, nullptr);
      std::vector<std::vector<std::string>> rows;
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        const int n = sqlite3_column_count(st);
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
          const unsigned char* t = sqlite3_column_text(st, i);
          row.emplace_back(t ? reinterpret_cast<const char*>(t) : "", sqlite3_column_bytes(st, i));
        }
        rows.push_back(std::move(row));
      }
      sqlite3_finalize(st);
      benchmark::DoNotOptimize(rows);
    }));
  }
  report(state, ours, raw, 3);
}
BENCHMARK(BM_AllDocumentsAgainstRawRead)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();

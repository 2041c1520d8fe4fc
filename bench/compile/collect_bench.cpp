// Collecting a compile's documents against reading the binder rows alone, on
// a 5,000-document book (130,000 words; 1,000 nested items in the Trash, 200
// excluded), both timed in each iteration; the counter `ratio` is the quotient.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "compile/compile_document.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"

using namespace parvel;

namespace {

// The words are plain letters, so they go into the JSON without escaping. The step of 3 shares no
// factor with 8, so eight words in a row use the whole list, and n shifts the start: n = 1 begins
// at index 7, "walked", then (7 + 3) % 8 = 2, "harbour".
std::string content_of(int n, int words) {
  static const char* vocab[] = {"the", "quiet", "harbour", "lantern", "stone", "river", "woman", "walked"};
  std::string text;
  for (int w = 0; w < words; ++w) {
    if (w) text += ' ';
    text += vocab[(n * 7 + w * 3) % 8];
  }
  return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]}]})";
}

struct Book {
  db::Connection conn;
  Book() : conn(std::move(db::open_project_db()).value()) {
    auto folders = std::move(db::ensure_system_folders(conn)).value();
    int position = 0;
    // The position runs on across the whole book instead of restarting under each parent, so no
    // two documents added here share one. A failed insert aborts, as the ratio would otherwise
    // describe a smaller book.
    auto add = [&](const std::string& id, const std::string& parent, const std::string& type, const std::string& content) {
      db::Document d;
      d.id = id;
      d.parent_id = parent;
      d.name = id;
      d.content = content;
      d.doc_type = type;
      d.position = position++;
      d.created_at = d.updated_at = "2026-01-01T00:00:00Z";
      if (!db::insert_document(conn, d).ok()) std::abort();
    };
    (void)conn.execute_batch("BEGIN");
    // 3,800 Draft documents: 200 chapters of 18 scenes, each of 34 words.
    int n = 0;
    for (int c = 0; c < 200; ++c) {
      const std::string ch = "ch" + std::to_string(c);
      add(ch, folders.draft, "chapter", "");
      for (int s = 0; s < 18; ++s) add(ch + "s" + std::to_string(s), ch, "scene", content_of(n++, 34));
    }
    // 200 excluded chapters, and 1,000 items nested in the Trash.
    for (int x = 0; x < 200; ++x) {
      add("x" + std::to_string(x), folders.draft, "chapter", content_of(n++, 10));
      (void)conn.execute("UPDATE documents SET excluded_from_compile = 1 WHERE id = ?1", "x" + std::to_string(x));
    }
    std::string parent = folders.trash;
    for (int t = 0; t < 1000; ++t) {
      const std::string id = "t" + std::to_string(t);
      add(id, parent, "folder", content_of(n++, 5));
      // Every tenth item becomes the parent of the next ten: t0 to t9 sit directly in the Trash,
      // t10 to t19 in t9, t20 to t29 in t19, so the items go 100 levels deep.
      if (t % 10 == 9) parent = id;
    }
    (void)conn.execute_batch("COMMIT");
  }
};

void BM_CollectAgainstLoad(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the book is built once, before the timed loop.
  static Book book;
  double ours = 0;
  double base = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto docs = compile::collect_compile_documents(book.conn);
    auto t1 = std::chrono::steady_clock::now();
    auto rows = db::load_all_documents(book.conn);
    auto t2 = std::chrono::steady_clock::now();
    if (!docs.ok() || !rows.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(docs);
    benchmark::DoNotOptimize(rows);
    ours += std::chrono::duration<double>(t1 - t0).count();
    base += std::chrono::duration<double>(t2 - t1).count();
  }
  // The sums are divided, not the single ratios averaged: passes of 30 and 50 ms against 20 and 20
  // ms give 80 / 40 = 2.
  state.counters["ratio"] = base > 0 ? ours / base : 0;
}
BENCHMARK(BM_CollectAgainstLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

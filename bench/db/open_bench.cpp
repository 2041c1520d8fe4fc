// Opening a large project that is already at the current schema: the pragmas,
// the schema evolution (every step a no-op) and the recount at open.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/clock.hpp"
#include "db/counting.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

// Builds the stored JSON from the two numbers alone, so the same arguments give the same text. The
// step of 13 shares no factor with 18, so 18 words in a row use the whole list: document 1 starts
// at index 7, "walked", then (7 + 13) % 18 = 2, "harbour".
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
    // w counts on across paragraphs while i restarts, so 250 words give paragraphs of 100, 100 and
    // 50.
    for (int i = 0; i < 100 && w < words; ++i, ++w) {
      if (i) out += ' ';
      out += vocab[(doc * 7 + w * 13) % 18];
    }
    out += R"("}]})";
  }
  out += "]}";
  return out;
}

// Writes the book in one transaction and returns only its path; the connection is local and gone
// before a benchmark opens the file. /dev/shm is preferred because it is held in memory on Linux,
// which keeps disk speed out of the timings. The process id keeps runs at the same time apart.
std::filesystem::path make_project(int docs, int words_per_doc) {
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  auto path = std::filesystem::path(base) / ("parvel-bench-open-" + std::to_string(getpid()) +
                                             ".parvel");
  std::filesystem::remove(path);
  auto conn = open_project_db_truncate(path);
  if (!conn.ok()) std::abort();
  auto tx = conn->transaction();
  for (int d = 0; d < docs; ++d) {
    std::string content = make_content(d, words_per_doc);
    // The counts stored beside each document come from its own content, so the statistics rows
    // agree with the text.
    ContentCounts c = count_document_content(content, true);
    std::string id = new_id();
    (void)tx->conn().execute(
        "INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 'scene', ?4, ?5, ?5)",
        id, "Scene " + std::to_string(d), content, d, now_rfc3339());
    (void)tx->conn().execute(
        "INSERT INTO document_stats (doc_id, word_count, char_count) VALUES (?1, ?2, ?3)", id,
        c.words, c.chars);
  }
  if (!tx->commit().ok()) std::abort();
  return path;
}

// The large project, made once and removed when the program ends.
const std::filesystem::path& large_project() {
  // A local static is made on the first call, so a run filtered to benchmarks that don't need the
  // large book never builds it. The error_code overloads keep the destructor from throwing.
  struct Owner {
    std::filesystem::path path = make_project(2000, 2500);
    ~Owner() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      std::filesystem::remove(path.string() + "-journal", ec);
    }
  };
  static Owner owner;
  return owner.path;
}

void BM_OpenAndMigrate2000Docs(benchmark::State& state) {
  // Fetched before the loop, so building the book is not timed.
  const std::filesystem::path& path = large_project();
  for (auto _ : state) {
    // The connection lives for one pass, so its destruction is timed along with the open.
    auto conn = open_project_db_truncate(path);
    if (!conn.ok()) state.SkipWithError(conn.error().c_str());
    benchmark::DoNotOptimize(conn);
  }
}
BENCHMARK(BM_OpenAndMigrate2000Docs)->Unit(benchmark::kMillisecond);

// The same book opened as a book from elsewhere is (every open of the
// writer's): the tables compared with the program's definitions and every
// document row read for damaged cells.
void BM_OpenOutside2000Docs(benchmark::State& state) {
  const std::filesystem::path& path = large_project();
  for (auto _ : state) {
    auto conn = open_outside_project_db(path);
    if (!conn.ok()) state.SkipWithError(conn.error().c_str());
    benchmark::DoNotOptimize(conn);
  }
}
BENCHMARK(BM_OpenOutside2000Docs)->Unit(benchmark::kMillisecond);

void BM_CountDocument2500Words(benchmark::State& state) {
  const std::string content = make_content(1, 2500);
  for (auto _ : state) benchmark::DoNotOptimize(count_document_content(content, true));
  // The rate is over the whole JSON text, markup included, not only the words.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_CountDocument2500Words);

void BM_OpenInMemory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(open_project_db());
}
BENCHMARK(BM_OpenInMemory)->Unit(benchmark::kMillisecond);

}  // namespace



namespace {
void BM_ReadAllContent(benchmark::State& state) {
  auto conn = open_project_db_truncate(large_project());
  for (auto _ : state) {
    // The statement is prepared anew in each pass, so that cost is part of the figure. The join
    // leaves out documents without a statistics row, and the sizes of the content column are
    // summed so that the read has a result to keep.
    auto st = conn->prepare("SELECT d.id, d.content, s.word_count, s.char_count "
                            "FROM documents d JOIN document_stats s ON s.doc_id = d.id");
    (void)st->bind();
    size_t n = 0;
    while (*st->step()) n += st->row().text_view(1)->size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReadAllContent)->Unit(benchmark::kMillisecond);
}  // namespace

namespace {
void BM_OpenSmallExisting(benchmark::State& state) {
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  auto path = std::filesystem::path(base) / ("parvel-bench-small-" + std::to_string(getpid()) +
                                             ".parvel");
  std::filesystem::remove(path);
  { auto c = open_project_db_truncate(path); }
  // The block above has already made the file and let its connection go, so each pass opens an
  // existing book. The temporary result ends with the statement, before the next open.
  for (auto _ : state) benchmark::DoNotOptimize(open_project_db_truncate(path));
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + "-journal");
}
BENCHMARK(BM_OpenSmallExisting)->Unit(benchmark::kMillisecond);
}  // namespace
BENCHMARK_MAIN();

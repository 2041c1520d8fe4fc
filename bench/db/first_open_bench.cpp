// The first open of a book from elsewhere of 3,000 documents (each with its
// statistics row), whose documents table another program changed so that
// its scenes follow their label out: read into a new file of the program's
// own schema (as the program opens it), against the same book made the
// program's in place, as the program once did (its documents table renamed,
// made again in the program's form, its rows copied and the old table
// dropped, the indexes made again, in one transaction on the file itself).
// Each round opens a fresh copy of the book; the copy is not timed.
// Then a plain open of a book of the program's own (32 MB and 289 MB), with
// the engine's check of its pages against without it, in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "db/book_logs.hpp"
#include "db/clock.hpp"
#include "db/counting.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

std::string scene_text(int doc) {
  static const char* vocab[] = {"the", "quiet", "harbour", "lantern", "stone", "river", "woman", "walked", "towards",
                                "distant", "light", "and", "said", "nothing", "because", "night", "was", "cold"};
  std::string out = R"({"type":"doc","content":[)";
  for (int p = 0; p < 15; ++p) {
    if (p) out += ",";
    out += R"({"type":"paragraph","content":[{"type":"text","text":")";
    for (int w = 0; w < 100; ++w) out += std::string(w ? " " : "") + vocab[(doc * 7 + p * 100 + w * 13) % 18];
    out += R"("}]})";
  }
  return out + "]}";
}

std::filesystem::path bench_path(const std::string& name) {
  const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  return std::filesystem::path(base) / ("parvel-bench-first-open-" + std::to_string(getpid()) + "-" + name);
}

void remove_book(const std::filesystem::path& path) {
  std::error_code ec;
  for (const char* side : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path.string() + side, ec);
}

// Fills a new book of the program's own with `scenes` scenes of real size
// (1,500 words each), each with its statistics row: 3,000 make a 32 MB
// book, 27,000 a 289 MB one.
void fill_book(const std::filesystem::path& path, int scenes) {
  remove_book(path);
  auto conn = open_project_db_truncate(path);
  if (!conn.ok()) std::abort();
  const std::string label = *conn->one<std::string>("SELECT id FROM labels LIMIT 1");
  auto tx = conn->transaction();
  for (int d = 0; d < scenes; ++d) {
    const std::string content = scene_text(d);
    const ContentCounts c = count_document_content(content, true);
    const std::string id = new_id();
    (void)tx->conn().execute(
        "INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at, label_id) "
        "VALUES (?1, ?2, ?3, 'scene', ?4, ?5, ?5, ?6)",
        id, "Scene " + std::to_string(d), content, d, now_rfc3339(), label);
    (void)tx->conn().execute("INSERT INTO document_stats (doc_id, word_count, char_count) VALUES (?1, ?2, ?3)", id,
                             c.words, c.chars);
  }
  if (!tx->commit().ok()) std::abort();
}

// The book from elsewhere, made once and removed when the program ends.
const std::filesystem::path& foreign_book() {
  struct Owner {
    std::filesystem::path path = bench_path("source.parvel");
    Owner() {
      fill_book(path, 3000);
      auto raw = Connection::open(path.string(), SQLITE_OPEN_READWRITE);
      if (!raw->execute_batch("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql, "
                              "'label_id TEXT REFERENCES labels(id) ON DELETE SET NULL', 'label_id TEXT REFERENCES "
                              "labels(id) ON DELETE CASCADE') WHERE name = 'documents'; PRAGMA writable_schema=OFF;")
               .ok())
        std::abort();
    }
    ~Owner() { remove_book(path); }
  };
  static Owner owner;
  return owner.path;
}

// A fresh copy of the book from elsewhere for one round.
std::filesystem::path fresh_copy() {
  const std::filesystem::path copy = bench_path("round.parvel");
  remove_book(copy);
  std::filesystem::copy_file(foreign_book(), copy);
  return copy;
}

// The documents table made the program's in the file itself.
Status conform_in_place(Connection& conn, const std::string& own_sql) {
  PARVEL_CHECK(conn.execute_batch("PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON;"));
  PARVEL_TRY(Transaction tx, conn.transaction_immediate());
  PARVEL_CHECK(migrate_schema(conn, SchemaSteps::WithoutSeeds));
  PARVEL_CHECK(conn.execute_batch("ALTER TABLE documents RENAME TO parvel_old_documents;" + own_sql + ";"));
  PARVEL_TRY(std::vector<std::string> columns,
             conn.all<std::string>("SELECT name FROM pragma_table_info('documents')"));
  std::string list;
  for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
  PARVEL_CHECK(conn.execute_batch("INSERT INTO documents (" + list + ", rowid) SELECT " + list +
                                  ", rowid FROM parvel_old_documents; DROP TABLE parvel_old_documents;"
                                  "CREATE INDEX IF NOT EXISTS idx_doc_parent ON documents(parent_id);"
                                  "CREATE INDEX IF NOT EXISTS idx_doc_tree ON documents(parent_id, id, doc_type);"
                                  "CREATE INDEX IF NOT EXISTS idx_doc_role ON documents(system_role) WHERE "
                                  "system_role IS NOT NULL;"));
  PARVEL_CHECK(migrate_schema(conn, SchemaSteps::SeedsOnly));
  PARVEL_CHECK(mend_damaged_documents(conn));
  PARVEL_CHECK(tx.commit());
  return conn.execute_batch("PRAGMA legacy_alter_table=OFF; PRAGMA foreign_keys=ON;");
}

void BM_FirstOpenFromElsewhere3000Docs_NewFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path copy = fresh_copy();
    state.ResumeTiming();
    auto opened = open_outside_book(copy, {});
    if (!opened.ok()) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
  }
  remove_book(bench_path("round.parvel"));
}
BENCHMARK(BM_FirstOpenFromElsewhere3000Docs_NewFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstOpenFromElsewhere3000Docs_InPlace(benchmark::State& state) {
  std::string own_sql;
  {
    auto own = open_project_db();
    own_sql = *own->one<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'documents'");
  }
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path copy = fresh_copy();
    state.ResumeTiming();
    auto conn = Connection::open(copy.string(), kProjectOpenFlags);
    if (!conn.ok()) state.SkipWithError(conn.error().c_str());
    if (!conn->execute_batch("PRAGMA journal_mode=TRUNCATE").ok()) state.SkipWithError("journal mode");
    Status done = conform_in_place(*conn, own_sql);
    if (!done.ok()) state.SkipWithError(done.error().c_str());
    benchmark::DoNotOptimize(conn);
  }
  remove_book(bench_path("round.parvel"));
}
BENCHMARK(BM_FirstOpenFromElsewhere3000Docs_InPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain open of a book of the program's own, with the engine's check of
// its pages (no note says the program closed this very file cleanly: a
// book copied in, or left by a program that ended without closing it)
// against without it (the note says so), in one run. Argument: scenes.
struct OwnBook {
  std::filesystem::path path, notes;
  explicit OwnBook(int scenes)
      : path(bench_path("own-" + std::to_string(scenes) + ".parvel")),
        notes(bench_path("notes-" + std::to_string(scenes))) {
    fill_book(path, scenes);
  }
  ~OwnBook() {
    remove_book(path);
    std::error_code ec;
    std::filesystem::remove_all(notes, ec);
  }
};

OwnBook& own_book(int scenes) {
  static std::map<int, std::unique_ptr<OwnBook>> books;
  auto& b = books[scenes];
  if (!b) b = std::make_unique<OwnBook>(scenes);
  return *b;
}

void plain_open(benchmark::State& state, bool closed_cleanly) {
  OwnBook& book = own_book(static_cast<int>(state.range(0)));
  OutsideOpenOptions options;
  options.notes_dir = book.notes;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    std::filesystem::remove_all(book.notes, ec);
    if (closed_cleanly && !note_book_closed(book.notes, book.path).ok()) state.SkipWithError("note");
    state.ResumeTiming();
    auto opened = open_outside_book(book.path, options);
    if (!opened.ok()) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(book.path)) / (1 << 20);
}

void BM_PlainOpen_WithPageCheck(benchmark::State& state) { plain_open(state, false); }
void BM_PlainOpen_ClosedCleanlyNoCheck(benchmark::State& state) { plain_open(state, true); }
BENCHMARK(BM_PlainOpen_WithPageCheck)->Arg(3000)->Arg(27000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainOpen_ClosedCleanlyNoCheck)->Arg(3000)->Arg(27000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

// The first open of a book from elsewhere against the open of the same rows
// in the program's own schema, at 32 MB and 289 MB of scenes (each with its
// statistics row), as the open does them: the book from elsewhere is kept as
// it was in a pre-open archive, read into a new file of the program's own
// schema that takes its place, then opened; either book then has its
// system folders made sure of, every document listed and its folders
// checked for cycles. The book from elsewhere differs only in one rule of
// its documents table (its scenes follow their label out), so the rows are
// byte for byte the same. Each round opens a fresh copy of its book; the
// copy is not timed. The goal: the first at most 1.5 times the second.
// The second is measured with the engine's check of every page, as a first
// open of a book the program did not close itself has it, and without it,
// as the open of a book the program's note says it closed cleanly. Beside them,
// the open of a book of 30,000 folders each inside the one before (the open
// walks every folder's way up to the top once).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "backup/backup_engine.hpp"
#include "db/book_logs.hpp"
#include "db/clock.hpp"
#include "db/counting.hpp"
#include "db/documents.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"

using namespace parvel;
using namespace parvel::db;

namespace {

// A scene of about 1,500 words from a vocabulary of 2,000 made-up words of
// two to eleven letters, so that its text is as varied as prose.
std::string scene_text(std::mt19937& gen) {
  static const std::vector<std::string> vocab = [] {
    std::mt19937 words(7);
    std::vector<std::string> out;
    for (int i = 0; i < 2000; ++i) {
      std::string w;
      const int len = 2 + static_cast<int>(words() % 10);
      for (int k = 0; k < len; ++k) w += static_cast<char>('a' + words() % 26);
      out.push_back(std::move(w));
    }
    return out;
  }();
  std::string out = R"({"type":"doc","content":[)";
  for (int p = 0; p < 15; ++p) {
    if (p) out += ",";
    out += R"({"type":"paragraph","content":[{"type":"text","text":")";
    for (int w = 0; w < 100; ++w) out += (w ? " " : "") + vocab[gen() % vocab.size()];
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

// The two books of a size (in MB), made once and removed when the program
// ends.
struct Books {
  std::filesystem::path own, foreign;
};

const Books& books(int megabytes) {
  struct Owner {
    std::map<int, Books> made;
    ~Owner() {
      for (auto& [mb, b] : made) {
        remove_book(b.own);
        remove_book(b.foreign);
      }
    }
  };
  static Owner owner;
  auto found = owner.made.find(megabytes);
  if (found != owner.made.end()) return found->second;
  Books b{bench_path("own-" + std::to_string(megabytes) + ".parvel"),
          bench_path("foreign-" + std::to_string(megabytes) + ".parvel")};
  remove_book(b.own);
  remove_book(b.foreign);
  {
    auto conn = open_project_db_truncate(b.own);
    if (!conn.ok()) std::abort();
    const std::string label = *conn->one<std::string>("SELECT id FROM labels LIMIT 1");
    auto tx = conn->transaction();
    std::mt19937 gen(1);
    const int64_t wanted = int64_t{megabytes} << 20;
    for (int d = 0; *conn->one<int64_t>("PRAGMA page_count") * 4096 < wanted; ++d) {
      const std::string content = scene_text(gen);
      const ContentCounts c = count_document_content(content, true);
      const std::string id = new_id();
      (void)tx->conn().execute(
          "INSERT INTO documents (id, name, content, doc_type, position, created_at, updated_at, label_id) "
          "VALUES (?1, ?2, ?3, 'scene', ?4, ?5, ?5, ?6)",
          id, "Scene " + std::to_string(d), content, d, now_rfc3339(), d % 5 == 0 ? std::optional<std::string>(label) : std::nullopt);
      (void)tx->conn().execute("INSERT INTO document_stats (doc_id, word_count, char_count) VALUES (?1, ?2, ?3)", id,
                               c.words, c.chars);
    }
    if (!tx->commit().ok()) std::abort();
  }
  std::filesystem::copy_file(b.own, b.foreign);
  auto raw = Connection::open(b.foreign.string(), SQLITE_OPEN_READWRITE);
  if (!raw->execute_batch("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql, "
                          "'label_id TEXT REFERENCES labels(id) ON DELETE SET NULL', 'label_id TEXT REFERENCES "
                          "labels(id) ON DELETE CASCADE') WHERE name = 'documents'; PRAGMA writable_schema=OFF;")
           .ok())
    std::abort();
  return owner.made.emplace(megabytes, b).first->second;
}

// A fresh copy of a book for one round.
std::filesystem::path fresh_copy(const std::filesystem::path& book) {
  const std::filesystem::path copy = bench_path("round.parvel");
  remove_book(copy);
  std::filesystem::copy_file(book, copy);
  return copy;
}

// The open's work on the database, after the file is opened.
void list_book(benchmark::State& state, Connection& conn) {
  auto ids = ensure_system_folders(conn);
  if (!ids.ok()) return state.SkipWithError(ids.error().c_str());
  auto docs = load_all_documents(conn);
  if (!docs.ok()) return state.SkipWithError(docs.error().c_str());
  benchmark::DoNotOptimize(docs->size());
  auto cycles = repair_parent_cycles(conn, ids->draft);
  if (!cycles.ok()) return state.SkipWithError(cycles.error().c_str());
}

void BM_FirstOpenFromElsewhere(benchmark::State& state) {
  const Books& b = books(static_cast<int>(state.range(0)));
  const std::filesystem::path backups = bench_path("backups");
  OutsideOpenOptions options;
  options.keep = [&backups](const std::filesystem::path& book) {
    return backup::backup_before_open(book, {}, "round", backups);
  };
  // As the window's open keeps it: beside the read, taken away again when
  // the open fails.
  options.unkeep = [](const std::filesystem::path& kept) {
    std::error_code ec;
    std::filesystem::remove(kept, ec);
  };
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path copy = fresh_copy(b.foreign);
    std::error_code ec;
    std::filesystem::remove_all(backups, ec);
    state.ResumeTiming();
    auto opened = open_outside_book(copy, options);
    if (!opened.ok()) {
      state.SkipWithError(opened.error().c_str());
      break;
    }
    if (!opened->read_anew) {
      state.SkipWithError("the book was not read into a new file");
      break;
    }
    list_book(state, opened->conn);
  }
  remove_book(bench_path("round.parvel"));
  std::error_code ec;
  std::filesystem::remove_all(backups, ec);
}
BENCHMARK(BM_FirstOpenFromElsewhere)->Arg(32)->Arg(289)->Unit(benchmark::kMillisecond)->UseRealTime();

// The open of the same rows in the program's own schema. `checked`: as a
// first open of a book the program did not itself close has it, with the
// engine's check of every page; else as the open of a book the program's
// note says it closed cleanly, without it.
void open_in_the_programs_schema(benchmark::State& state, bool checked) {
  const Books& b = books(static_cast<int>(state.range(0)));
  const std::filesystem::path notes = bench_path("notes");
  OutsideOpenOptions options;
  options.notes_dir = notes;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path copy = fresh_copy(b.own);
    std::error_code ec;
    std::filesystem::remove_all(notes, ec);
    if (!checked && !note_book_closed(notes, copy).ok()) {
      state.SkipWithError("could not note the book closed");
      break;
    }
    state.ResumeTiming();
    auto opened = open_outside_book(copy, options);
    if (!opened.ok()) {
      state.SkipWithError(opened.error().c_str());
      break;
    }
    list_book(state, opened->conn);
  }
  remove_book(bench_path("round.parvel"));
  std::error_code ec;
  std::filesystem::remove_all(notes, ec);
}

void BM_OpenInTheProgramsSchema(benchmark::State& state) { open_in_the_programs_schema(state, false); }
BENCHMARK(BM_OpenInTheProgramsSchema)->Arg(32)->Arg(289)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenInTheProgramsSchemaWithItsCheck(benchmark::State& state) { open_in_the_programs_schema(state, true); }
BENCHMARK(BM_OpenInTheProgramsSchemaWithItsCheck)->Arg(32)->Arg(289)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenOf30000NestedFolders(benchmark::State& state) {
  const std::filesystem::path book = bench_path("nested.parvel");
  remove_book(book);
  {
    auto conn = open_project_db_truncate(book);
    if (!conn.ok()) std::abort();
    auto tx = conn->transaction();
    std::optional<std::string> parent;
    for (int d = 0; d < 30000; ++d) {
      const std::string id = "f" + std::to_string(d);
      (void)tx->conn().execute("INSERT INTO documents (id, parent_id, name, doc_type, position, created_at, "
                               "updated_at) VALUES (?1, ?2, ?1, 'folder', 0, 'x', 'x')",
                               id, parent);
      parent = id;
    }
    if (!tx->commit().ok()) std::abort();
  }
  for (auto _ : state) {
    auto opened = open_outside_book(book, {});
    if (!opened.ok()) {
      state.SkipWithError(opened.error().c_str());
      break;
    }
    list_book(state, opened->conn);
  }
  remove_book(book);
}
BENCHMARK(BM_OpenOf30000NestedFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Deep recovery of an intact 5,000-row project, against the yardstick of a
// VACUUM INTO copy of the same file measured in the same run. The goal is a
// ratio under 10 (see the "ratio" counter of the recovery run).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "db/project_db.hpp"
#include "recovery/deep_recovery.hpp"

using namespace parvel;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path dir;
  fs::path file;
  Fixture() {
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/parvel-bench-recovery-XXXXXX";
    dir = mkdtemp(tmpl.data());
    file = dir / "Book.parvel";
    auto c = db::open_project_db_truncate(file);
    (void)c->execute_batch("BEGIN");
    for (int i = 0; i < 5000; ++i) {
      (void)c->execute(
          "INSERT INTO documents (id, parent_id, name, content, position, doc_type, created_at, updated_at) "
          "VALUES (?1, 'root', ?2, ?3, ?4, 'scene', 't', 't')",
          "d" + std::to_string(i), "Scene " + std::to_string(i),
          std::string(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")") +
              std::string(400, 'w') + R"("}]}]})",
          i);
    }
    (void)c->execute_batch("COMMIT");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds_of_copy() {
  auto& f = fixture();
  const fs::path target = f.dir / "copy.parvel";
  std::error_code ec;
  fs::remove(target, ec);
  auto start = std::chrono::steady_clock::now();
  auto c = db::Connection::open(f.file.string(), SQLITE_OPEN_READONLY);
  (void)db::copy_database_to(*c, target);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VacuumIntoCopy(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(seconds_of_copy());
}
BENCHMARK(BM_VacuumIntoCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DeepRecovery(benchmark::State& state) {
  auto& f = fixture();
  double copy = 0, recovery = 0;
  for (auto _ : state) {
    copy += seconds_of_copy();
    auto start = std::chrono::steady_clock::now();
    auto r = recovery::deep_recover_database(f.file, f.dir / "backups", "Book");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    recovery += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = copy > 0 ? recovery / copy : 0;
}
BENCHMARK(BM_DeepRecovery)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Deep recovery of an intact 5,000-row project, against the yardstick of a
// VACUUM INTO copy of the same file measured in the same run. The goal is a
// ratio under 10: the "ratio" counter of the recovery run, the ratio of the
// medians of both, timed in turns in each of its iterations.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_DeepRecovery(benchmark::State& state) {
  auto& f = fixture();
  std::vector<double> copies, recoveries;
  for (auto _ : state) {
    copies.push_back(seconds_of_copy());
    auto start = std::chrono::steady_clock::now();
    auto r = recovery::deep_recover_database(f.file, f.dir / "backups", "Book");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    recoveries.push_back(s);
    state.SetIterationTime(s);
  }
  const double copy = median(copies);
  state.counters["ratio"] = copy > 0 ? median(recoveries) / copy : 0;
}
BENCHMARK(BM_DeepRecovery)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

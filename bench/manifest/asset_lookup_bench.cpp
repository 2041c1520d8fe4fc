// The asset server's lookup: one hash and one comparison per key, and the
// whole request path (fallbacks, unpacking, policy header) for a page and a
// script.
#include <benchmark/benchmark.h>

#include "manifest/asset_server.hpp"

namespace {

using namespace parvel::manifest;

void BM_FindEveryKey(benchmark::State& state) {
  const AssetTable& t = embedded_asset_table();
  for (auto _ : state)
    for (const AssetEntry& e : t.entries) benchmark::DoNotOptimize(t.find(e.key));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.entries.size()));
}
BENCHMARK(BM_FindEveryKey);

void BM_ServeBootPage(benchmark::State& state) {
  const AssetTable& t = embedded_asset_table();
  for (auto _ : state) benchmark::DoNotOptimize(serve_asset(t, "/"));
}
BENCHMARK(BM_ServeBootPage);

void BM_ServeFallback(benchmark::State& state) {
  const AssetTable& t = embedded_asset_table();
  for (auto _ : state) benchmark::DoNotOptimize(resolve_asset(t, "/some/route/that/is/not/a/file"));
}
BENCHMARK(BM_ServeFallback);

}  // namespace

BENCHMARK_MAIN();

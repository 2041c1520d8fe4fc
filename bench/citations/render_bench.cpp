// Rendering a book's citations: 500 citations of 200 sources in the Chicago
// note style, with the bibliography, measured end to end (request built,
// sent to the engine host, answer read and tidied) against the host's own
// formatter time for the same request, reported in its reply, in the same run.
//
//   bench_citations
//
// The counter "ratio" is the end-to-end time over the host's time; it should
// stay under 1.3, and the whole render well under 2 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "citations/render.hpp"
#include "typst_engine/typst_engine.hpp"

using namespace parvel;
using namespace parvel::citations;

namespace {

const char* kFamilies[] = {"Archer", "Baker", "Cole",   "Dunn",  "Ellis", "Frost", "Grant", "Hale",
                           "Irwin",  "Jones", "Keller", "Lowe",  "Moss",  "Nash",  "Owens", "Price",
                           "Quinn",  "Reed",  "Stone",  "Tate",  "Usher", "Vance", "Wells", "Young"};
const char* kTypes[] = {"book", "article-journal", "chapter", "webpage", "report", "thesis", "paper-conference"};

std::vector<CitationSource> sources(size_t n) {
  std::vector<CitationSource> out;
  for (size_t i = 0; i < n; ++i) {
    CitationSource s;
    s.id = "src" + std::to_string(i);
    s.source_type = kTypes[i % std::size(kTypes)];
    s.title = "A Study of Harbours, Volume " + std::to_string(i) + ": Lights and Tides";
    s.authors = {std::string(kFamilies[i % std::size(kFamilies)]) + ", Ann " + std::to_string(i / 24)};
    if (i % 3 == 0) s.authors.push_back(std::string(kFamilies[(i + 5) % std::size(kFamilies)]) + ", Bob");
    if (i % 11 == 0) s.authors.clear();
    s.year = std::to_string(1950 + i % 70);
    s.container_title = "Journal of Coastal Things";
    s.publisher = "Harbour Press";
    s.publisher_place = "Bristol";
    s.volume = std::to_string(i % 40 + 1);
    s.pages = std::to_string(i) + "-" + std::to_string(i + 12);
    if (i % 4 == 0) s.doi = "10.1000/h." + std::to_string(i);
    if (i % 5 == 0) s.url = "https://example.org/h/" + std::to_string(i);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<CitationReference> references(size_t n, size_t nsources) {
  std::vector<CitationReference> out;
  for (size_t i = 0; i < n; ++i) {
    CitationReference r;
    r.source_id = "src" + std::to_string((i * 7) % nsources);
    if (i % 3 == 0) r.locator = std::to_string(i % 90 + 1);
    out.push_back(std::move(r));
  }
  return out;
}

void BM_RenderChicagoNotes(benchmark::State& state) {
  const auto srcs = sources(200);
  const auto refs = references(500, 200);
  theme_config::CitationsConfig config;
  config.enabled = true;
  config.style = theme_config::CitationStyleId::ChicagoNotes;
  auto& engine = typst_engine::export_engine();
  if (auto warm = render_bibliography(refs, srcs, config, &engine); !warm.ok()) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  double total_ms = 0;
  double host_ms = 0;
  size_t entries = 0;
  for (auto _ : state) {
    CitationRenderTiming timing;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = render_bibliography(refs, srcs, config, &engine, &timing);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    entries = r->entries.size();
    total_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    host_ms += timing.host_ms;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["render_ms"] = total_ms / n;
  state.counters["host_ms"] = host_ms / n;
  state.counters["ratio"] = host_ms > 0 ? total_ms / host_ms : 0;
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_RenderChicagoNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

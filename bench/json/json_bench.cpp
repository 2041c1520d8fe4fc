// Parsing and writing a 1 MB editor document, and reading the book style
// from text, beside the same work done by RapidJSON. BM_RatiosToRapidJSON
// times each of our three jobs and RapidJSON's in turns in every iteration
// and reports the ratios of their medians: "parse_release" (at most 2 is the
// goal), "build_only" and "write".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"
#include "theme_config/style.hpp"

#ifdef PARVEL_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif


namespace {

using namespace parvel;

// A document of the editor's shape: paragraphs of marked text runs.
const std::string& document_text() {
  static const std::string text = [] {
    json::Array content;
    size_t approx = 0;
    int n = 0;
    while (approx < (1u << 20)) {
      json::Array runs;
      for (int k = 0; k < 4; ++k) {
        json::Object run{{"type", "text"},
                         {"text", "The quick brown fox \"jumps\" over the lazy dog, caf\xC3\xA9 " + std::to_string(n)}};
        if (k % 2) run.set("marks", json::Value(json::Array{json::Value(json::Object{{"type", "bold"}})}));
        runs.push_back(json::Value(std::move(run)));
      }
      json::Object attrs{{"textAlign", "left"}, {"indent", 0}, {"lineHeight", 1.5}, {"id", "p-" + std::to_string(n)}};
      json::Object para{{"type", "paragraph"}, {"attrs", json::Value(std::move(attrs))},
                        {"content", json::Value(std::move(runs))}};
      content.push_back(json::Value(std::move(para)));
      approx += 330;
      ++n;
    }
    json::Value doc(json::Object{{"type", "doc"}, {"content", json::Value(std::move(content))}});
    return json::to_string(doc);
  }();
  return text;
}

// The default book style as a preset stores it (indented text).
const std::string& style_text() {
  static const std::string text = theme_config::style_to_pretty(theme_config::default_project_style());
  return text;
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

// Building the tree alone; the tree is freed outside the timed part.
void BM_ParseDocumentBuildOnly(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    state.PauseTiming();
    { auto drop = std::move(v); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDocumentBuildOnly)->Unit(benchmark::kMillisecond);

void BM_WriteDocument(benchmark::State& state) {
  const std::string& text = document_text();
  json::Value v = *json::parse(text);
  for (auto _ : state) {
    std::string out = json::to_string(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ReadStyleFromText(benchmark::State& state) {
  const std::string& text = style_text();
  for (auto _ : state) {
    auto s = theme_config::style_from_text_b(text);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadStyleFromText);

#ifdef PARVEL_HAVE_RAPIDJSON
void BM_RapidJSON_ParseDocument(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJSON_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_RapidJSON_ParseDocumentBuildOnly(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto* d = new rapidjson::Document;
    d->Parse(text.data(), text.size());
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    delete d;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJSON_ParseDocumentBuildOnly)->Unit(benchmark::kMillisecond);

void BM_RapidJSON_WriteDocument(benchmark::State& state) {
  const std::string& text = document_text();
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    d.Accept(w);
    benchmark::DoNotOptimize(buf.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJSON_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_RapidJSON_ParseStyle(benchmark::State& state) {
  const std::string& text = style_text();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJSON_ParseStyle);

// Each job against RapidJSON's, timed in turns in every iteration of the same
// run; a ratio is that of the medians, so a moment's load on a shared machine
// does not decide it.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_RatiosToRapidJSON(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const std::string& text = document_text();
  const json::Value tree = *json::parse(text);
  rapidjson::Document parsed;
  parsed.Parse(text.data(), text.size());
  std::vector<double> ours[3], theirs[3];
  auto seconds = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  for (auto _ : state) {
    // Parse and release.
    auto t0 = clock::now();
    { auto v = json::parse(text); benchmark::DoNotOptimize(v); }
    auto t1 = clock::now();
    { rapidjson::Document d; d.Parse(text.data(), text.size()); benchmark::DoNotOptimize(d); }
    auto t2 = clock::now();
    ours[0].push_back(seconds(t0, t1));
    theirs[0].push_back(seconds(t1, t2));
    // Building alone.
    {
      t0 = clock::now();
      auto v = json::parse(text);
      t1 = clock::now();
      auto* d = new rapidjson::Document;
      d->Parse(text.data(), text.size());
      t2 = clock::now();
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(d);
      delete d;
      ours[1].push_back(seconds(t0, t1));
      theirs[1].push_back(seconds(t1, t2));
    }
    // Writing.
    t0 = clock::now();
    { std::string out = json::to_string(tree); benchmark::DoNotOptimize(out); }
    t1 = clock::now();
    {
      rapidjson::StringBuffer buf;
      rapidjson::Writer<rapidjson::StringBuffer> w(buf);
      parsed.Accept(w);
      benchmark::DoNotOptimize(buf.GetString());
    }
    t2 = clock::now();
    ours[2].push_back(seconds(t0, t1));
    theirs[2].push_back(seconds(t1, t2));
  }
  const char* names[] = {"parse_release", "build_only", "write"};
  for (int k = 0; k < 3; ++k) {
    const double base = median(theirs[k]);
    state.counters[names[k]] = base > 0 ? median(ours[k]) / base : 0;
  }
}
BENCHMARK(BM_RatiosToRapidJSON)->MinTime(2.0)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

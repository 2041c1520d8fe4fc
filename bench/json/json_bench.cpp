// Parsing and writing a 1 MB editor document, and reading the book style
// from text, beside the same work done by RapidJSON.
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

// Parse and release against RapidJSON, turn by turn in each iteration so that
// both sides share the machine's state; the counters are the medians and
// their ratio (goal at most 1.8).
void BM_ParseAgainstRapidJSON(benchmark::State& state) {
  const std::string& text = document_text();
  using Clock = std::chrono::steady_clock;
  auto time_ms = [](auto&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  std::vector<double> ours, yardstick;
  for (auto _ : state) {
    ours.push_back(time_ms([&] {
      auto v = json::parse(text);
      benchmark::DoNotOptimize(v);
    }));
    yardstick.push_back(time_ms([&] {
      rapidjson::Document d;
      d.Parse(text.data(), text.size());
      benchmark::DoNotOptimize(d);
    }));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double a = median(ours), b = median(yardstick);
  state.counters["ours_ms"] = a;
  state.counters["yardstick_ms"] = b;
  state.counters["ratio"] = b > 0 ? a / b : 0;
  state.counters["budget"] = 1.8;
}
BENCHMARK(BM_ParseAgainstRapidJSON)->Unit(benchmark::kMillisecond)->Iterations(200);
#endif

}  // namespace

BENCHMARK_MAIN();

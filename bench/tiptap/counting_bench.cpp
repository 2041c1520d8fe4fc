// Counting runs on every save: a 50,000-word chapter must count well within
// a few milliseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "json/value.hpp"
#include "pasted_text/pasted_text.hpp"
#include "tiptap/counting.hpp"
#include "tiptap/model.hpp"
#include "tiptap/text.hpp"

namespace {

using namespace parvel;

// About 50,000 words in 2,500 paragraphs of 20 words, some runs bold or pasted.
std::string chapter_json() {
  static const char* words[] = {"the", "quiet", "harbour", "lay", "under", "a", "grey", "sky", "while",
                                "Élodie", "counted", "boats", "and", "gulls", "over", "stone", "walls", "of",
                                "town", "again"};
  std::string s = R"({"type":"doc","content":[)";
  for (int p = 0; p < 2500; ++p) {
    if (p) s += ',';
    s += R"({"type":"paragraph","content":[{"type":"text","text":")";
    for (int w = 0; w < 14; ++w) {
      s += words[(p + w) % 20];
      s += ' ';
    }
    s += R"("},{"type":"text","text":")";
    for (int w = 14; w < 20; ++w) {
      s += words[(p * 7 + w) % 20];
      if (w < 19) s += ' ';
    }
    s += p % 5 == 0 ? R"(","marks":[{"type":"pasted"}]})" : R"(","marks":[{"type":"bold"}]})";
    s += "]}";
  }
  s += "]}";
  return s;
}

const std::string& chapter() {
  static const std::string c = chapter_json();
  return c;
}

const json::Value& chapter_value() {
  static const json::Value v = *json::parse(chapter());
  return v;
}

void BM_CollectAndCount(benchmark::State& state) {
  const json::Value& v = chapter_value();
  for (auto _ : state) {
    tiptap::DocTextCounts c = tiptap::count_doc_value(v);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CollectAndCount)->Unit(benchmark::kMillisecond);

void BM_ParseCollectAndCount(benchmark::State& state) {
  const std::string& text = chapter();
  for (auto _ : state) {
    auto v = json::parse(text);
    tiptap::DocTextCounts c = tiptap::count_doc_value(*v);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ParseCollectAndCount)->Unit(benchmark::kMillisecond);

void BM_ParseDocJson(benchmark::State& state) {
  const std::string& text = chapter();
  for (auto _ : state) {
    tiptap::TiptapDoc d = tiptap::parse_doc_json(text);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ParseDocJson)->Unit(benchmark::kMillisecond);

void BM_ReadDocJson(benchmark::State& state) {
  const std::string& text = chapter();
  for (auto _ : state) {
    auto d = tiptap::read_doc_json(text);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ReadDocJson)->Unit(benchmark::kMillisecond);

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = chapter();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_PlainText(benchmark::State& state) {
  tiptap::TiptapDoc d = tiptap::parse_doc_json(chapter());
  for (auto _ : state) {
    std::string t = tiptap::nodes_to_plain_text(d.content);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);

void BM_CollapseExpand(benchmark::State& state) {
  const std::string& text = chapter();
  for (auto _ : state) {
    std::string stored = pasted_text::collapse_pasted_text(text);
    std::string back = pasted_text::expand_pasted_text(stored);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_CollapseExpand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Parsing and writing a 1 MB editor document, and reading a nested record
// from text, beside the same work done by RapidJSON.
#include <benchmark/benchmark.h>

#include <string>

#include "json/record.hpp"
#include "json/value.hpp"

#ifdef PARVEL_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace bench_records {

enum class Align { Left, Center, Right, Justify };
PARVEL_JSON_ENUM(Align, variant(Align::Left, "left"), variant(Align::Center, "center"),
                 variant(Align::Right, "right"), variant(Align::Justify, "justify"))

struct Font {
  std::string stem;
  std::string display;
};
PARVEL_JSON_RECORD(Font, "Font", field("stem", &Font::stem), field("display", &Font::display))

struct Heading {
  std::string font;
  float size_pt = 24;
  float spacing = 1.2f;
  Align align = Align::Center;
  bool small_caps = false;
  uint8_t weight = 70;
  std::optional<Font> custom;
};
PARVEL_JSON_RECORD(Heading, "Heading",
    field("font", &Heading::font),
    field("size_pt", &Heading::size_pt, Default(24.0f)),
    field("spacing", &Heading::spacing, Default(1.2f)),
    field("align", &Heading::align, Default(Align::Center)),
    field("small_caps", &Heading::small_caps, Default(false)),
    field("weight", &Heading::weight, Default(70)),
    field("custom", &Heading::custom, Default()))

struct Style {
  std::string body_font;
  float body_size_pt = 11;
  float line_height = 1.4f;
  std::optional<Font> custom_body_font;
  std::vector<Heading> headings;
  Heading chapter;
  Heading part;
  std::string ornament;
  bool justify = true;
  std::vector<std::string> languages;
};
PARVEL_JSON_RECORD(Style, "Style",
    field("body_font", &Style::body_font),
    field("body_size_pt", &Style::body_size_pt),
    field("line_height", &Style::line_height),
    field("custom_body_font", &Style::custom_body_font),
    field("headings", &Style::headings, Default()),
    field("chapter", &Style::chapter),
    field("part", &Style::part),
    field("ornament", &Style::ornament, Default()),
    field("justify", &Style::justify, Default(true)),
    field("languages", &Style::languages, Default()))

}  // namespace bench_records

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

const std::string& style_text() {
  static const std::string text = [] {
    bench_records::Style s;
    s.body_font = "lora";
    s.custom_body_font = bench_records::Font{"my-font", "My Font"};
    for (int k = 0; k < 6; ++k) s.headings.push_back({"unna", 20.0f - k, 1.1f, bench_records::Align::Left, k % 2 == 0, 60, std::nullopt});
    s.chapter = {"unna", 28, 1.3f, bench_records::Align::Center, true, 80, bench_records::Font{"x", "X"}};
    s.part = s.chapter;
    s.languages = {"en", "fr"};
    return json::to_pretty(s);
  }();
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
    auto s = json::from_text_b<bench_records::Style>(text);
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
#endif

}  // namespace

BENCHMARK_MAIN();

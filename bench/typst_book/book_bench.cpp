// The print PDF of a generated 130,000-word novel (36 chapters with scene
// breaks, italics, footnotes and headings; title page, copyright, contents;
// the default style), each figure a ratio against its yardstick measured in
// the same iterations:
//   compile_pdf end to end / the bare engine compiling and exporting the same
//     markup (captured from that build): at most 1.2 (the markup build alone
//     and the page count are reported beside it; a book with fore-edge
//     artwork, laid out twice by design, separately);
//   both page estimates / one parse of every document's JSON: at most 1.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "compile/page_estimate.hpp"
#include "fonts/font_cache.hpp"
#include "json/value.hpp"
#include "typst_engine/book/book_markup.hpp"
#include "typst_engine/book/pdf_book.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/pdf_export.hpp"

using namespace parvel;
using namespace parvel::typst_book;
using compile::CompileItemKind;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

const char* kWords[] = {"the",   "harbour", "light",  "was",    "burning", "when",  "she",   "came",
                        "down",  "to",      "water",  "and",    "every",   "boat",  "had",   "already",
                        "left",  "for",     "night",  "quiet",  "over",    "stone", "steps", "where",
                        "gulls", "waited",  "silent", "letter", "in",      "her",   "coat",  "pocket"};

std::string text_node(const std::string& text, bool italic) {
  std::string n = R"({"type":"text","text":")" + text + "\"";
  if (italic) n += R"(,"marks":[{"type":"italic"}])";
  return n + "}";
}

// One chapter of about `words` words: paragraphs with italics, a footnote in
// every fifth paragraph, a heading and a scene break in each third.
std::string chapter_content(size_t words, std::mt19937& rng) {
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::string out = R"({"type":"doc","content":[)";
  size_t done = 0;
  int para = 0;
  while (done < words) {
    if (para) out += ",";
    if (para % 12 == 6) out += R"({"type":"sceneBreak"},)";
    if (para % 12 == 3) out += R"({"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"A turn"}]},)";
    out += R"({"type":"paragraph","content":[)";
    std::string plain;
    for (int i = 0; i < 90 && done < words; ++i, ++done) {
      plain += std::string(i ? " " : "") + kWords[pick(rng)];
      if (i == 40) {
        out += text_node(plain + " ", false) + "," + text_node(kWords[pick(rng)], true) + ",";
        plain = " ";
      }
    }
    out += text_node(plain + ".", false);
    if (para % 5 == 0) {
      out += R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",)"
             R"(\"content\":[{\"type\":\"text\",\"text\":\"A note on the harbour.\"}]}]}"}})";
    }
    out += "]}";
    ++para;
  }
  return out + "]}";
}

std::vector<CompileDocument> novel() {
  static const std::vector<CompileDocument> docs = [] {
    std::mt19937 rng(42);
    std::vector<CompileDocument> d;
    auto add = [&](std::string id, std::string title, std::string type, CompileItemKind kind, bool opens,
                   std::string content, uint32_t words) {
      CompileDocument c;
      c.id = std::move(id);
      c.title = std::move(title);
      c.doc_type = std::move(type);
      c.kind = kind;
      c.starts_chapter = opens;
      c.content = std::move(content);
      c.word_count = words;
      c.is_front_matter = kind == CompileItemKind::FrontMatter;
      d.push_back(std::move(c));
    };
    add("title", "The Harbour", "title_page", CompileItemKind::FrontMatter, false, "", 0);
    add("copyright", "Copyright", "copyright", CompileItemKind::FrontMatter, false, "", 0);
    for (int i = 0; i < 36; ++i) {
      add("ch" + std::to_string(i), "Chapter " + std::to_string(i + 1), "chapter", CompileItemKind::Chapter, true,
          chapter_content(130000 / 36, rng), 130000 / 36);
      d.back().chapter_number = i + 1;
    }
    return d;
  }();
  return docs;
}

compile::FontCachePtr book_fonts() {
  static compile::FontCachePtr cache = [] {
    auto c = fonts::build_shared_font_cache(fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
    c->faces();  // read before the timing, as at a program's start
    return c;
  }();
  return cache;
}

CompileRequest request(const std::string& out) {
  CompileRequest r;
  r.output_path = out;
  r.metadata.title = "The Harbour";
  r.metadata.author = "Ada Quill";
  r.metadata.year = "2026";
  r.metadata.language = "en";
  r.options.include_toc = true;
  return r;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void run_novel(benchmark::State& state, bool forced_edge) {
  const fs::path dir = fs::temp_directory_path() / ("parvel-bench-novel-" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  theme_config::ProjectStyleConfig style = theme_config::default_project_style();
  if (forced_edge) {
    // A 1 x 1 picture is enough to slice.
    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x68, 0x70, 0x50, 0x00, 0x00, 0x02, 0x24, 0x00, 0xE1, 0xAB, 0x59, 0x62,
                                 0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::ofstream((dir / "edge.png").string(), std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    style.forced_edge.image = (dir / "edge.png").string();
  }
  const auto docs = novel();
  const CompileRequest req = request((dir / "novel.pdf").string());
  auto view = typst_engine::shared_font_view_of(book_fonts());
  // The engine host started and the book's fonts loaded before timing.
  (void)compile_pdf(req, docs, style, book_fonts(), 255);
  double end_to_end = 0, bare = 0, markup_ms = 0, engine_half = 0;
  std::string timing_lines;
  uint32_t pages = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = compile_pdf(req, docs, style, book_fonts(), 255);
    auto t1 = Clock::now();
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    end_to_end += ms(t0, t1);
    // The yardstick: the same markup, compiled and exported by the engine.
    std::string markup = read(dir / "cache/parvel/parvel_typst_debug.typ");
    auto t2 = Clock::now();
    auto raw = typst_engine::run_typst_compile_catching_panics(typst_engine::BookWorld::make(std::move(markup), view),
                                                               typst_engine::export_engine());
    auto t3 = Clock::now();
    if (!raw.ok()) {
      state.SkipWithError(raw.error().c_str());
      break;
    }
    bare += ms(t2, t3);
    pages = raw->pages;
    auto t4 = Clock::now();
    benchmark::DoNotOptimize(build_book_markup(req, docs, style, false, 0));
    markup_ms += ms(t4, Clock::now());
    // The engine half alone on the same markup (layout, boxes, writes).
    typst_engine::BookPdfJob job;
    job.markup = read(dir / "cache/parvel/parvel_typst_debug.typ");
    job.shared_fonts = view;
    job.bleed_in = style.print_specs.bleed_size_in;
    job.output_path = (dir / "half.pdf").string();
    auto t5 = Clock::now();
    timing_lines.clear();
    (void)typst_engine::typeset_book_pdf(std::move(job), typst_engine::export_engine(),
                                         [&](std::string_view m) { timing_lines += std::string(m) + "; "; });
    engine_half += ms(t5, Clock::now());
  }
  fs::remove_all(dir);
  const double n = static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
  state.counters["compile_pdf_ms"] = end_to_end / n;
  state.counters["bare_engine_ms"] = bare / n;
  state.counters["markup_build_ms"] = markup_ms / n;
  state.counters["engine_half_ms"] = engine_half / n;
  state.counters["ratio"] = end_to_end / bare;
  state.SetLabel(timing_lines);
}

void BM_NovelPdf(benchmark::State& state) { run_novel(state, false); }
BENCHMARK(BM_NovelPdf)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_NovelPdfForcedEdge(benchmark::State& state) { run_novel(state, true); }
BENCHMARK(BM_NovelPdfForcedEdge)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_NovelEstimates(benchmark::State& state) {
  const auto docs = novel();
  const auto style = theme_config::default_project_style();
  double estimates = 0, parse = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(compile::estimate_page_count(docs, style));
    benchmark::DoNotOptimize(compile::estimate_page_count_default(docs));
    auto t1 = Clock::now();
    for (const auto& d : docs) benchmark::DoNotOptimize(json::parse(d.content));
    auto t2 = Clock::now();
    estimates += ms(t0, t1);
    parse += ms(t1, t2);
  }
  state.counters["estimates_ms"] = estimates / static_cast<double>(state.iterations());
  state.counters["one_parse_ms"] = parse / static_cast<double>(state.iterations());
  state.counters["ratio"] = estimates / parse;
}
BENCHMARK(BM_NovelEstimates)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

// Engine speed: cold start, warm section previews, and a whole book export.
//
//   bench_typst_engine --benchmark_filter=Preview
//
// The book is generated markup of 130,000 words (36 chapters); its run reports
// the page count, the PDF size and the host's resident memory after each
// export, which must stay flat from run to run because the export engine drops
// its cache after every book.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "typst_engine/book_world.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/pdf_export.hpp"
#include "typst_engine/typst_engine.hpp"

using namespace parvel::typst_engine;

namespace {

std::shared_ptr<SimpleFontCache> fonts() {
  static auto cache = std::make_shared<SimpleFontCache>(
      std::vector<std::string>{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                               "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
                               "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
                               "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf"},
      std::vector<std::string>{"Liberation Serif"});
  return cache;
}

const char* kWords[] = {"the",   "harbour", "light",  "was",    "burning", "when",  "she",   "came",
                        "down",  "to",      "water",  "and",    "every",   "boat",  "had",   "already",
                        "left",  "for",     "night",  "quiet",  "over",    "stone", "steps", "where",
                        "gulls", "waited",  "silent", "letter", "in",      "her",   "coat",  "pocket"};

// Paragraphs of plain words with some emphasis, as book markup has them.
std::string paragraphs(size_t words, std::mt19937& rng) {
  std::string out;
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> para_len(60, 140);
  size_t done = 0;
  while (done < words) {
    int n = para_len(rng);
    for (int i = 0; i < n && done < words; ++i, ++done) {
      if (i) out += ' ';
      if (i % 37 == 5) {
        out += "_";
        out += kWords[pick(rng)];
        out += "_";
      } else {
        out += kWords[pick(rng)];
      }
    }
    out += ".\n\n";
  }
  return out;
}

const char* kPreamble =
    "#set page(width: 6in, height: 9in, margin: (inside: 0.875in, outside: 0.625in, y: 0.75in),"
    " numbering: \"1\")\n"
    "#set text(font: \"Liberation Serif\", size: 11pt, lang: \"en\", hyphenate: true)\n"
    "#set par(justify: true, leading: 0.65em, first-line-indent: 1.5em, spacing: 0.65em)\n"
    "#show heading.where(level: 1): it => { pagebreak(weak: true); v(2in); align(center, text(size: 20pt, it.body)); v(0.5in) }\n";

std::string book_markup(size_t words, size_t chapters) {
  std::mt19937 rng(42);
  std::string m = kPreamble;
  for (size_t c = 0; c < chapters; ++c) {
    m += "= Chapter " + std::to_string(c + 1) + "\n\n";
    m += paragraphs(words / chapters, rng);
  }
  return m;
}

// About 20 pages of a 6 x 9 book: 7,000 words.
std::string section_markup(int variant) {
  std::mt19937 rng(7);
  std::string m = kPreamble;
  m += "= The Section\n\n";
  m += paragraphs(7000, rng);
  m += "Edit number " + std::to_string(variant) + ".\n";
  return m;
}

void BM_ColdStart(benchmark::State& state) {
  for (auto _ : state) {
    TypstEngine engine(EngineOptions{});
    auto r = compile_world_svg(BookWorld::make("#set page(width: 2in, height: 2in)\nHello", fonts()), engine);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    engine.shutdown();
  }
}
BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmSectionPreview(benchmark::State& state) {
  TypstEngine& engine = interactive_engine();
  auto warm = compile_world_svg(BookWorld::make(section_markup(0), fonts()), engine);
  if (!warm.ok()) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  int edit = 0;
  size_t pages = 0;
  double layout = 0, render = 0;
  for (auto _ : state) {
    // Every preview follows an edit, as in the editor.
    EngineCompileRequest req = BookWorld::make(section_markup(++edit), fonts()).into_request();
    req.want_svg = true;
    auto r = engine.compile(req);
    if (r.outcome != EngineOutcome::Ok) state.SkipWithError(r.detail.c_str());
    pages = r.svgs.size();
    layout += r.layout_ms;
    render += r.export_ms;
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["host_layout_ms"] = layout / static_cast<double>(state.iterations());
  state.counters["host_svg_ms"] = render / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WarmSectionPreview)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BookExport130k(benchmark::State& state) {
  TypstEngine& engine = export_engine();
  const std::string markup = book_markup(130000, 36);
  PdfRun last;
  double layout_ms = 0, boxes_ms = 0;
  double first_rss = -1, last_rss = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = compile_world_pdf(BookWorld::make(markup, fonts()), kNoPdfStandard, engine);
    auto t1 = std::chrono::steady_clock::now();
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    auto boxed = apply_page_boxes(std::move(r->pdf), 0.125, false);
    auto t2 = std::chrono::steady_clock::now();
    layout_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    boxes_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
    last.pages = r->pages;
    last.pdf = std::move(boxed.pdf);
    last_rss = static_cast<double>(engine.host_memory_kib().value_or(0)) / 1024.0;
    if (first_rss < 0) first_rss = last_rss;
  }
  state.counters["pages"] = last.pages;
  state.counters["pdf_kib"] = static_cast<double>(last.pdf.size()) / 1024.0;
  state.counters["layout_export_ms"] = layout_ms;
  state.counters["page_boxes_ms"] = boxes_ms;
  state.counters["host_rss_first_mib"] = first_rss;
  state.counters["host_rss_last_mib"] = last_rss;
}
BENCHMARK(BM_BookExport130k)->Unit(benchmark::kMillisecond)->Iterations(4);

// The engine half of a book export end to end (world, debug copy, layout and
// export, page boxes, file write) against the engine's own layout and export
// of the same markup, measured in the same iterations: the ratio is what the
// program adds around the engine.
void BM_BookPdfEndToEnd(benchmark::State& state) {
  TypstEngine& engine = export_engine();
  const std::string markup = book_markup(130000, 36);
  const std::string out =
      (std::filesystem::temp_directory_path() / ("parvel-bench-book-" + std::to_string(getpid()) + ".pdf")).string();
  double end_to_end = 0, host = 0, boxes = 0;
  uint32_t pages = 0;
  for (auto _ : state) {
    // The engine alone: the host's layout and export time.
    EngineCompileRequest req = BookWorld::make(markup, fonts()).into_request();
    req.want_pdf = true;
    auto raw = engine.compile(std::move(req));
    if (raw.outcome != EngineOutcome::Ok) {
      state.SkipWithError(raw.detail.c_str());
      break;
    }
    host += raw.layout_ms + raw.export_ms;
    pages = raw.pages;
    auto b0 = std::chrono::steady_clock::now();
    auto boxed = apply_page_boxes(std::move(raw.pdf), 0.125, false);
    boxes += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b0).count();

    BookPdfJob job;
    job.markup = markup;
    job.shared_fonts = fonts();
    job.bleed_in = 0.125;
    job.output_path = out;
    auto t0 = std::chrono::steady_clock::now();
    auto st = typeset_book_pdf(std::move(job), engine, [](std::string_view) {});
    end_to_end += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!st.ok()) {
      state.SkipWithError(st.error().c_str());
      break;
    }
  }
  std::filesystem::remove(out);
  const double n = static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
  state.counters["end_to_end_ms"] = end_to_end / n;
  state.counters["engine_layout_export_ms"] = host / n;
  state.counters["page_boxes_ms"] = boxes / n;
  state.counters["ratio"] = end_to_end / host;
}
BENCHMARK(BM_BookPdfEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();

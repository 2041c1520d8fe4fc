// The EPUB of a generated 130,000-word novel (40 chapters of three scenes
// with italics, dialogue, 60 footnotes and a subheading each), default style,
// target generic, no pictures, built in memory by write_epub; against the
// yardstick of the same archive entries, read back from the result and
// deflated into a new archive by the same zip writer at the same level.
// Goals: at most 0.3 s, and at most 1.6 times the yardstick. Each iteration
// times both sides, in turns; the counters report the medians and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "compile/compile_request.hpp"
#include "compile/section_preview.hpp"
#include "epub_builder/package.hpp"
#include "epub_builder/proof_page.hpp"
#include "fonts/font_cache.hpp"
#include "theme_config/style.hpp"

using namespace parvel;

namespace {

using Clock = std::chrono::steady_clock;

// The words are plain ASCII without quotes or backslashes, so make_novel can paste them into JSON
// unescaped. Its step of 13 shares no factor with 18, so 18 words in a row use each entry once.
const char* kVocab[] = {"the",     "quiet", "harbour", "lantern", "stone",   "river",   "woman", "walked", "towards",
                        "distant", "light", "and",     "said",    "nothing", "because", "night", "was",    "cold"};

// Writes the chapter JSON by hand. The word and paragraph counters run on across chapters: 40
// chapters of 36 paragraphs of 90 words give 129,600 words, the same on every run.
std::vector<compile::CompileDocument> make_novel() {
  std::vector<compile::CompileDocument> docs;
  int w = 0;
  int paragraphs = 0;
  for (int c = 0; c < 40; ++c) {
    std::string json = R"({"type":"doc","content":[)";
    bool first = true;
    for (int scene = 0; scene < 3; ++scene) {
      if (scene) json += R"(,{"type":"sceneBreak"})";
      if (scene == 1) json += R"(,{"type":"subheading","content":[{"type":"text","text":"Later"}]})";
      for (int p = 0; p < 12; ++p, ++paragraphs) {
        std::string text;
        for (int i = 0; i < 90; ++i, ++w) text += std::string(i ? " " : "") + kVocab[(c * 7 + w * 13) % 18];
        if (!first) json += ",";
        first = false;
        json += R"({"type":"paragraph","content":[{"type":"text","text":"\u201c)" + text.substr(0, text.size() / 2) +
                R"(,\u201d she said. "},{"type":"text","marks":[{"type":"italic"}],"text":")" +
                text.substr(text.size() / 2, 20) + R"("},{"type":"text","text":")" + text.substr(text.size() / 2 + 20) +
                R"("})";
        // Paragraphs 0, 24, 48 and so on of the 1,440 carry a note, which makes 60. The note is
        // itself a JSON document held in a string attribute, hence the escaped quotes.
        if (paragraphs % 24 == 0)
          json += R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"A note on the text.\"}]}]}"}})";
        json += "]}";
      }
    }
    json += "]}";
    compile::CompileDocument d;
    d.id = "c" + std::to_string(c);
    d.title = "Chapter " + std::to_string(c + 1);
    d.content = std::move(json);
    d.doc_type = "chapter";
    d.starts_chapter = true;
    d.chapter_number = c + 1;
    docs.push_back(std::move(d));
  }
  return docs;
}

// The cost covers inflating the entries as well as deflating them again. Walking them in the
// reader's order leaves mimetype in its place, and it is stored because EPUB wants that entry
// uncompressed.
std::string yardstick(const std::string& epub) {
  auto reader = zip::Reader::open_bytes(epub).value();
  zip::Writer w = zip::Writer::in_memory();
  const zip::DosTime when = zip::dos_time_now_utc();
  for (size_t i = 0; i < reader.entries().size(); ++i) {
    const std::string data = reader.read(i).value();
    const std::string& name = reader.entries()[i].name;
    (void)(name == "mimetype" ? w.add_stored(name, data, when) : w.add_always_deflated(name, data, when));
  }
  return w.finish_to_bytes().value();
}

void BM_NovelEpub(benchmark::State& state) {
  const auto docs = make_novel();
  const auto fonts =
      fonts::build_shared_font_cache(std::filesystem::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
  compile::CompileRequest request;
  request.format = compile::ExportFormat::Epub;
  request.target = shared::ExportTarget::Generic;
  request.metadata.title = "Bench";
  request.metadata.author = "A Writer";
  request.metadata.language = "en";
  const theme_config::ProjectStyleConfig style = theme_config::default_project_style();
  // Written once before the loop, so that making it stays out of the samples; time_base repacks
  // this same archive each time.
  const std::string sample = epub_builder::write_epub(request, docs, style, fonts.get()).value();
  std::vector<double> ours, base;
  auto time_ours = [&] {
    auto t0 = Clock::now();
    auto bytes = epub_builder::write_epub(request, docs, style, fonts.get());
    benchmark::DoNotOptimize(bytes);
    ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  };
  auto time_base = [&] {
    auto t0 = Clock::now();
    auto bytes = yardstick(sample);
    benchmark::DoNotOptimize(bytes);
    base.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  };
  // Swapping the order gives each side the first place in 5 of the 10 iterations, so neither gains
  // steadily from caches the other has warmed.
  bool ours_first = true;
  for (auto _ : state) {
    if (ours_first) {
      time_ours();
      time_base();
    } else {
      time_base();
      time_ours();
    }
    ours_first = !ours_first;
  }
  // Sorts a copy, so the samples keep their order. With 10 samples it takes index 5, the sixth
  // smallest; it needs at least one sample.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double a = median(ours), b = median(base);
  state.counters["epub_s"] = a;
  state.counters["yardstick_s"] = b;
  state.counters["ratio"] = a / b;
  state.counters["budget"] = 1.6;
  state.counters["goal_s"] = 0.3;
}
BENCHMARK(BM_NovelEpub)->Iterations(10)->Unit(benchmark::kMillisecond);

// The nested proof of a part with 20 chapters of about 5,000 words (built
// page by page on one thread and joined, as the proof command does) against
// exporting the same 20 chapters with write_epub, timed in turns in the same
// iterations. Goal: the proof takes no longer than the export (ratio <= 1).
void BM_NestedPartProof(benchmark::State& state) {
  std::vector<compile::CompileDocument> chapters = make_novel();
  chapters.resize(20);
  for (auto& c : chapters) {
    // Two novel chapters' worth of text: about 5,000 words.
    const std::string body = c.content.substr(c.content.find('[') + 1, c.content.rfind(']') - c.content.find('[') - 1);
    // The first bracket opens the outer content array and the last one closes it, so brackets in
    // between don't matter: [A] becomes [A,A].
    c.content = R"({"type":"doc","content":[)" + body + "," + body + "]}";
    c.parent_id = "part";
  }
  compile::CompileDocument part;
  part.id = "part";
  part.title = "Part One";
  part.doc_type = "part";
  part.kind = compile::CompileItemKind::Part;
  std::vector<compile::CompileDocument> section{part};
  section.insert(section.end(), chapters.begin(), chapters.end());

  const auto fonts =
      fonts::build_shared_font_cache(std::filesystem::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
  const theme_config::ProjectStyleConfig style = theme_config::default_project_style();
  compile::CompileRequest request;
  request.format = compile::ExportFormat::Epub;
  request.target = shared::ExportTarget::Generic;
  request.metadata.title = "Bench";
  request.metadata.author = "A Writer";
  request.metadata.language = "en";

  epub_builder::ProofPageInput input;
  input.style = &style;
  input.meta = request.metadata;
  input.fonts = fonts;
  input.all_documents = &section;
  auto proof = [&] {
    // A new cache for each proof lets the pages of one proof share work but carries nothing into
    // the next timed one. The pointer in input is good just until the lambda returns, and the next
    // call sets it again before use.
    epub_builder::ProofPageCache shared;
    input.cache = &shared;
    auto pages = compile::render_preview_pages_html(section, [&](const compile::CompileDocument& d) {
      input.section = &d;
      // Tells the part from its chapters by address, so it relies on being handed the elements of
      // section themselves; a copy of the part would count as a chapter.
      input.body_only = &d != &section.front();
      return epub_builder::build_preview_html_document(input);
    });
    std::string first = std::move(pages.front());
    pages.erase(pages.begin());
    // The first page is the whole document and the bodies of the others go in before its last
    // closing body tag. The first must be taken out of pages beforehand, or it would appear twice.
    first.insert(first.rfind("</body>"), compile::join_preview_pages_html(std::move(pages)));
    return first;
  };
  (void)proof();
  std::vector<double> ours, base;
  size_t proof_bytes = 0;
  bool ours_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      // With ours_first true, turn 0 runs the proof and turn 1 the export; with false it is the
      // other way round. Either way both run once per iteration.
      if ((turn == 0) == ours_first) {
        const std::string page = proof();
        proof_bytes = page.size();
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      } else {
        auto bytes = epub_builder::write_epub(request, chapters, style, fonts.get());
        benchmark::DoNotOptimize(bytes);
        base.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      }
    }
    ours_first = !ours_first;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double a = median(ours), b = median(base);
  state.counters["proof_s"] = a;
  state.counters["epub_s"] = b;
  state.counters["ratio"] = a / b;
  state.counters["proof_mb"] = static_cast<double>(proof_bytes) / 1e6;
}
BENCHMARK(BM_NestedPartProof)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

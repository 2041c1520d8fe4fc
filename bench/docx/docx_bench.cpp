// The DOCX manuscript of a generated 130,000-word novel (chapters of scenes
// with italics, footnotes and comment marks), from stored JSON to DOCX bytes,
// against the same paragraphs' plain text written as minimal
// WordprocessingML (one paragraph, one run, no properties) and zipped with the
// same zip code. Budget: 3 times. Each iteration times both sides one after
// the other, in turns; the counters report the medians and their ratio.
// "cpu_ratio" is the same for the processor time of the process: on a
// machine busy with other work, wall times swing with the load and this one
// much less.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "compile/docx_manuscript.hpp"
#include "db/project_db.hpp"

using namespace parvel;
using namespace parvel::compile;

namespace {

using Clock = std::chrono::steady_clock;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const char* kVocab[] = {"the",   "quiet",  "harbour", "lantern", "stone", "river",  "woman",  "walked", "towards",
                        "distant", "light", "and",    "said",    "nothing", "because", "night", "was",   "cold"};

struct Novel {
  std::vector<CompileDocument> docs;
  std::vector<std::string> plain;  // every paragraph's text
};

Novel make_novel() {
  Novel n;
  int w = 0;
  for (int c = 0; c < 40; ++c) {
    std::string json = R"({"type":"doc","content":[)";
    bool first = true;
    for (int scene = 0; scene < 3; ++scene) {
      if (scene) json += R"(,{"type":"sceneBreak"})";
      for (int p = 0; p < 12; ++p) {
        std::string text;
        for (int i = 0; i < 90; ++i, ++w) text += std::string(i ? " " : "") + kVocab[(c * 7 + w * 13) % 18];
        n.plain.push_back(text);
        if (!first) json += ",";
        first = false;
        json += R"({"type":"paragraph","content":[{"type":"text","text":")" + text.substr(0, text.size() / 2) +
                R"("},{"type":"text","marks":[{"type":"italic"}],"text":")" + text.substr(text.size() / 2, 20) +
                R"("},{"type":"text","marks":[{"type":"comment","attrs":{"commentId":"a)" + std::to_string(p) +
                R"("}}],"text":")" + text.substr(text.size() / 2 + 20) + R"("})";
        if (p % 4 == 0)
          json += R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"A note.\"}]}]}"}})";
        json += "]}";
      }
    }
    json += "]}";
    CompileDocument d;
    d.id = "c" + std::to_string(c);
    d.title = "Chapter " + std::to_string(c + 1);
    d.content = std::move(json);
    d.doc_type = "chapter";
    d.starts_chapter = true;
    n.docs.push_back(std::move(d));
  }
  return n;
}

std::string yardstick(const std::vector<std::string>& plain) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\""
                    "http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (const std::string& p : plain) xml += "<w:p><w:r><w:t>" + p + "</w:t></w:r></w:p>";
  xml += "</w:body></w:document>";
  zip::Writer w = zip::Writer::in_memory();
  (void)w.add_deflated("word/document.xml", xml, zip::dos_time_now_utc());
  return w.finish_to_bytes().value();
}

void BM_ManuscriptDocx(benchmark::State& state) {
  const Novel novel = make_novel();
  db::Connection conn = std::move(db::open_project_db()).value();
  CompileRequest request;
  request.metadata.title = "Bench";
  request.metadata.author = "A Writer";
  const theme_config::ProjectStyleConfig style;
  std::vector<double> ours, base, ours_cpu, base_cpu;
  auto time_ours = [&] {
    const double c0 = process_cpu_seconds();
    auto t0 = Clock::now();
    auto bytes = build_manuscript_docx(request, novel.docs, style, conn).to_bytes();
    benchmark::DoNotOptimize(bytes);
    ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    ours_cpu.push_back(process_cpu_seconds() - c0);
  };
  auto time_base = [&] {
    const double c0 = process_cpu_seconds();
    auto t0 = Clock::now();
    auto plain = yardstick(novel.plain);
    benchmark::DoNotOptimize(plain);
    base.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    base_cpu.push_back(process_cpu_seconds() - c0);
  };
  // The two sides take turns at going first, so that neither always runs on
  // memory the other has just let go (the allocator hands it back to the
  // system, and touching it again costs page faults that belong to neither).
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
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double a = median(ours), b = median(base);
  state.counters["docx_s"] = a;
  state.counters["yardstick_s"] = b;
  state.counters["ratio"] = a / b;
  state.counters["cpu_ratio"] = median(ours_cpu) / median(base_cpu);
  state.counters["budget"] = 3;
}
BENCHMARK(BM_ManuscriptDocx)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

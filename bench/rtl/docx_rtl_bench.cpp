// Right-to-left rewriting of a whole novel's DOCX must cost at most twice
// what reading and re-writing the same archive unchanged costs through the
// same zip code. BM_RtlFixDocx reports that ratio as "x_unchanged": both are
// timed in each of its iterations, in turns, and the ratio is that of the
// medians, so neither always runs on memory the other has just let go and a
// moment's load on the machine does not decide it. "cpu_x_unchanged" is the
// same for the processor time of the process, which swings much less than
// wall time on a machine busy with other work. BM_RewriteUnchanged times the yardstick alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "rtl/direction.hpp"
#include "rtl/docx_rtl.hpp"

namespace {

using namespace parvel;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr const char* kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// About 130,000 words in 6,500 paragraphs of 20 words: Arabic paragraphs,
// English ones, and mixed runs, in the forms the DOCX writer writes.
std::string novel_document() {
  static const char* arabic[] = {"\u0643\u0627\u0646", "\u0627\u0644\u0645\u064A\u0646\u0627\u0621",
                                 "\u0647\u0627\u062F\u0626\u0627", "\u062A\u062D\u062A",
                                 "\u0633\u0645\u0627\u0621", "\u0631\u0645\u0627\u062F\u064A\u0629"};
  static const char* english[] = {"the", "quiet", "harbour", "lay", "under", "a", "grey", "sky"};
  std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") + kW +
                  "><w:body>";
  for (int p = 0; p < 6500; ++p) {
    s += "<w:p><w:pPr><w:pStyle w:val=\"Normal\" /><w:spacing w:line=\"480\" /><w:ind w:firstLine=\"720\" /></w:pPr>";
    s += "<w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" /><w:sz w:val=\"24\" "
         "/></w:rPr><w:t xml:space=\"preserve\">";
    for (int w = 0; w < 20; ++w) {
      if (w) s += ' ';
      const bool en = p % 3 == 0 || (p % 3 == 1 && w % 7 == 3);
      s += en ? english[(p + w) % 8] : arabic[(p + w) % 6];
    }
    s += "</w:t></w:r></w:p>";
  }
  s += "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\" /><w:cols w:space=\"720\" /><w:docGrid w:linePitch=\"360\" "
       "/></w:sectPr></w:body></w:document>";
  return s;
}

const std::string& novel() {
  static const std::string bytes = [] {
    zip::Writer w = zip::Writer::in_memory();
    const auto when = zip::dos_time_now_utc();
    (void)w.add_deflated("[Content_Types].xml", "<Types/>", when);
    (void)w.add_deflated("word/document.xml", novel_document(), when);
    (void)w.add_deflated("word/numbering.xml",
                         std::string("<w:numbering ") + kW +
                             "><w:abstractNum><w:lvl><w:numFmt w:val=\"decimal\" /></w:lvl></w:abstractNum></w:numbering>",
                         when);
    (void)w.add_deflated("word/styles.xml", std::string("<w:styles ") + kW + "/>", when);
    return *w.finish_to_bytes();
  }();
  return bytes;
}

std::string rewrite_unchanged(const std::string& bytes) {
  auto r = zip::Reader::open_bytes(bytes);
  zip::Writer w = zip::Writer::in_memory();
  const auto when = zip::dos_time_now_utc();
  for (size_t i = 0; i < r->entries().size(); ++i) (void)w.add_deflated(r->entries()[i].name, *r->read(i), when);
  return *w.finish_to_bytes();
}

void BM_RewriteUnchanged(benchmark::State& state) {
  const std::string& bytes = novel();
  for (auto _ : state) {
    std::string out = rewrite_unchanged(bytes);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RewriteUnchanged)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_RtlFixDocx(benchmark::State& state) {
  const std::string& bytes = novel();
  rtl::set_rtl_for_language("ar", false);
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Auto, "ar");
  using clock = std::chrono::steady_clock;
  std::vector<double> fix_s, plain_s, fix_cpu, plain_cpu;
  auto time_fix = [&] {
    const double c0 = process_cpu_seconds();
    auto t0 = clock::now();
    auto out = rtl::rtl_fix_docx(bytes);
    benchmark::DoNotOptimize(out);
    const double s = std::chrono::duration<double>(clock::now() - t0).count();
    fix_s.push_back(s);
    fix_cpu.push_back(process_cpu_seconds() - c0);
    return s;
  };
  auto time_plain = [&] {
    const double c0 = process_cpu_seconds();
    auto t0 = clock::now();
    std::string plain = rewrite_unchanged(bytes);
    benchmark::DoNotOptimize(plain);
    plain_s.push_back(std::chrono::duration<double>(clock::now() - t0).count());
    plain_cpu.push_back(process_cpu_seconds() - c0);
  };
  bool fix_first = true;
  for (auto _ : state) {
    double s;
    if (fix_first) {
      s = time_fix();
      time_plain();
    } else {
      time_plain();
      s = time_fix();
    }
    fix_first = !fix_first;
    state.SetIterationTime(s);
  }
  const double plain = median(plain_s);
  state.counters["x_unchanged"] = plain > 0 ? median(fix_s) / plain : 0;
  const double plain_c = median(plain_cpu);
  state.counters["cpu_x_unchanged"] = plain_c > 0 ? median(fix_cpu) / plain_c : 0;
}
BENCHMARK(BM_RtlFixDocx)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

// The text rewrite of the story part alone, without the archive.
void BM_StoryPartOnly(benchmark::State& state) {
  const std::string xml = novel_document();
  rtl::set_rtl_for_language("ar", false);
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Auto, "ar");
  for (auto _ : state) {
    std::string out = rtl::rtl_fix_story_part(xml);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_StoryPartOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

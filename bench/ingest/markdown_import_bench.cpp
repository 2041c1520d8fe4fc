// Importing a 2,000-note vault into a fresh project file, against md4c
// parsing the same files with empty callbacks (files read in both). Both are
// timed in each iteration; the counter `x_md4c` is the quotient (aim: at
// most 10). The notes sit in 40 folders of 50, with headings, emphasis, wiki
// links, a list and a callout each.
#include <benchmark/benchmark.h>
#include <md4c.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/markdown_folders.hpp"

using namespace parvel;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> make_vault(const fs::path& root) {
  static const char* words[] = {"the", "quiet", "harbour", "lay", "under", "a", "grey", "sky", "and", "lanterns"};
  fs::remove_all(root);
  std::vector<fs::path> files;
  for (int f = 0; f < 40; ++f) {
    const fs::path folder = root / ("Part " + std::to_string(f + 1));
    fs::create_directories(folder);
    for (int n = 0; n < 50; ++n) {
      const int i = f * 50 + n;
      std::string text = "---\ntags: [draft]\n---\n# Scene " + std::to_string(i) + "\n\n";
      for (int p = 0; p < 4; ++p) {
        for (int w = 0; w < 40; ++w) text += std::string(w ? " " : "") + words[(i + p + w) % 10];
        text += " *softly* and **loud**, see [[Scene " + std::to_string((i + 1) % 2000) + "]].\n\n";
      }
      text += "- one\n- two\n\n> [!note] Check\n> the dates %%later%%\n";
      files.push_back(folder / ("Scene " + std::to_string(i) + ".md"));
      std::ofstream(files.back(), std::ios::binary) << text;
    }
  }
  return files;
}

int on_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int on_span(MD_SPANTYPE, void*, void*) { return 0; }
int on_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void parse_all(const std::vector<fs::path>& files) {
  MD_PARSER p{};
  p.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
  p.enter_block = on_block;
  p.leave_block = on_block;
  p.enter_span = on_span;
  p.leave_span = on_span;
  p.text = on_text;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    md_parse(s.data(), static_cast<MD_SIZE>(s.size()), &p, nullptr);
  }
}

void BM_ImportVault(benchmark::State& state) {
  const fs::path root = fs::path(PARVEL_BENCH_DIR) / "markdown-bench";
  const std::vector<fs::path> files = make_vault(root / "Vault");
  using clock = std::chrono::steady_clock;
  double import_s = 0, parse_s = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path project = root / ("project-" + std::to_string(n++));
    fs::remove_all(project);
    fs::create_directories(project / "assets");
    auto conn = std::move(db::open_project_db_truncate(project / "Book.parvel")).value();
    auto ids = std::move(db::ensure_system_folders(conn)).value();
    ingest::MarkdownImportRequest request;
    request.project_path = project / "Book.parvel";
    request.source_path = (root / "Vault").string();
    request.parent_id = ids.draft;
    request.images_folder = project / "assets";
    state.ResumeTiming();
    const auto t0 = clock::now();
    auto id = ingest::import_markdown_manuscript(conn, request);
    const auto t1 = clock::now();
    state.PauseTiming();
    if (!id.ok() || *conn.count("SELECT COUNT(*) FROM documents WHERE doc_type = 'scene'") != 2000) {
      state.SkipWithError(id.ok() ? "the import is incomplete" : id.error().c_str());
      break;
    }
    const auto t2 = clock::now();
    parse_all(files);
    const auto t3 = clock::now();
    conn = db::Connection();
    fs::remove_all(project);
    state.ResumeTiming();
    import_s += std::chrono::duration<double>(t1 - t0).count();
    parse_s += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["x_md4c"] = parse_s > 0 ? import_s / parse_s : 0;
  fs::remove_all(root);
}
BENCHMARK(BM_ImportVault)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

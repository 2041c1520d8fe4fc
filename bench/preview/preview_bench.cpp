// A warm section preview of a 20-page chapter against its yardstick, timed
// turn by turn in the same iterations. The yardstick is the bare engine: the
// engine package alone in a Node process of its own (bare_engine.js, with the
// same fonts), compiling the same markup (the preview's private copy) and
// drawing the engine's SVG of the whole document.
//   preview_section_svg (the command through the dispatcher: database read,
//     document collection, markup, engine, pages in pixels) / bare engine:
//     goal at most 1.3 (`ratio`; `ratio_min` and `ratio_max` give the range
//     over the iterations);
//   render_preview alone / bare engine is reported beside it.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "compile/compile_document.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "fonts/font_cache.hpp"
#include "json/value.hpp"
#include "main/commands/command_table.hpp"
#include "main/commands/dispatch.hpp"
#include "main/commands/headless_app.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/book/section_preview.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/font_bridge/shared_font_view.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/typst_engine.hpp"

using namespace parvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

const char* kWords[] = {"the",  "harbour", "light", "was",   "burning", "when",  "she",    "came",
                        "down", "to",      "water", "and",   "every",   "boat",  "had",    "already",
                        "left", "for",     "night", "quiet", "over",    "stone", "steps",  "where"};

// About 20 pages of the default trim size: paragraphs of 90 words.
std::string chapter_content() {
  std::string out = R"({"type":"doc","content":[)";
  for (int p = 0; p < 84; ++p) {
    if (p) out += ",";
    std::string text;
    for (int i = 0; i < 90; ++i) text += std::string(i ? " " : "") + kWords[(p * 7 + i * 3) % std::size(kWords)];
    out += R"({"type":"paragraph","content":[{"type":"text","text":")" + text + ".\"}]}";
  }
  return out + "]}";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The bare engine: a Node process running bare_engine.js, asked one markup
// file per line.
class BareEngine {
 public:
  BareEngine(const std::string& host_dir, const fs::path& font_list) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    posix_spawn_file_actions_addclose(&fa, to_child[1]);
    posix_spawn_file_actions_addclose(&fa, from_child[0]);
    const std::string script = std::string(PARVEL_SOURCE_DIR) + "/bench/preview/bare_engine.js";
    std::vector<std::string> args{"node", script, host_dir, font_list.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  ~BareEngine() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // Pages and SVG length, or none when the engine failed.
  std::optional<std::string> draw(const fs::path& markup) {
    if (!in_ || !out_ || pid_ <= 0) return std::nullopt;
    std::fprintf(in_, "%s\n", markup.c_str());
    std::fflush(in_);
    char line[256];
    if (!std::fgets(line, sizeof line, out_)) return std::nullopt;
    std::string answer(line);
    if (answer.rfind("error", 0) == 0) return std::nullopt;
    return answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

void BM_WarmChapterPreview(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("parvel-bench-preview-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Book");
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

  const fs::path file = dir / "Book/Book.parvel";
  auto conn = db::open_project_db_truncate(file);
  if (!conn.ok()) {
    state.SkipWithError(conn.error().c_str());
    return;
  }
  auto folders = db::ensure_system_folders(*conn);
  auto fonts_cache = fonts::build_shared_font_cache(fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
  fonts_cache->faces();  // read before the timing, as at a program's start
  auto app = std::make_shared<commands::HeadlessApp>(
      std::make_unique<AppState>(ProjectDb::adopt(std::move(conn).value()), file, std::nullopt, fonts_cache),
      std::make_unique<ConfigState>(), dir / "data", nullptr);
  auto window = std::make_shared<commands::HeadlessWindow>();
  const auto& table = commands::command_table();

  json::Object made_args{{"parentId", json::Value(folders->draft)},
                         {"name", json::Value(std::string("The Light"))},
                         {"docType", json::Value(std::string("chapter"))},
                         {"position", json::Value(int64_t{0})}};
  auto made = commands::call_command(table, "create_document", json::Value(std::move(made_args)), app, window);
  auto made_value = json::parse(made.text);
  const std::string id = made_value.ok() && made_value->find("id") ? made_value->find("id")->as_string() : "";
  json::Object content_args{{"id", json::Value(id)}, {"content", json::Value(chapter_content())}};
  (void)commands::call_command(table, "update_document_content", json::Value(std::move(content_args)), app, window);

  const auto style = theme_config::default_project_style();
  typst_book::PreviewInput input;
  {
    auto guard = app->app_state()->db.lock();
    auto docs = compile::collect_compile_documents(guard.value()->conn());
    if (!docs.ok() || docs->empty()) {
      state.SkipWithError("the chapter was not stored");
      return;
    }
    input.section = docs->front();
  }
  input.style = style;
  input.meta.title = "The Harbour";
  input.meta.author = "Ada Quill";
  input.meta.language = "en";
  input.images_dir = (dir / "Book").string();

  json::Value style_json = json::parse(json::to_compact(style)).value();
  auto command_args = [&] {
    json::Object a{{"docId", json::Value(id)}, {"config", style_json}};
    return json::Value(std::move(a));
  };

  // The engine started, the fonts loaded and the engine's memory warm.
  auto warm = typst_book::render_preview(input, fonts_cache);
  if (!warm.ok()) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  // The bare engine gets the same fonts: the start-up set's files, and its
  // faces held in memory written out beside them.
  auto view = typst_engine::shared_font_view_of(fonts_cache);
  auto set = view->startup_fonts();
  const fs::path font_list = dir / "fonts.txt";
  {
    std::ofstream list(font_list);
    for (const auto& f : set->files) list << f << "\n";
    for (size_t i = 0; i < set->blobs.size(); ++i) {
      const fs::path blob = dir / ("face-" + std::to_string(i) + ".ttf");
      std::ofstream(blob, std::ios::binary) << *set->blobs[i];
      list << blob.string() << "\n";
    }
  }
  const fs::path markup = dir / "cache/parvel/parvel_typst_preview_debug.typ";
  BareEngine bare_engine(typst_engine::interactive_engine().host_dir(), font_list);
  if (!bare_engine.draw(markup)) {
    state.SkipWithError("the bare engine failed");
    return;
  }

  std::vector<double> preview, bare, command;
  size_t pages = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = typst_book::render_preview(input, fonts_cache);
    auto t1 = Clock::now();
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    pages = r->size();
    preview.push_back(ms(t0, t1));

    auto t2 = Clock::now();
    auto raw = bare_engine.draw(markup);
    auto t3 = Clock::now();
    if (!raw) {
      state.SkipWithError("the bare engine failed");
      break;
    }
    bare.push_back(ms(t2, t3));

    auto t4 = Clock::now();
    auto reply = commands::call_command(table, "preview_section_svg", command_args(), app, window);
    auto t5 = Clock::now();
    if (!reply.ok) {
      state.SkipWithError(reply.text.c_str());
      break;
    }
    command.push_back(ms(t4, t5));
  }
  fs::remove_all(dir);
  std::vector<double> ratios;
  for (size_t i = 0; i < command.size() && i < bare.size(); ++i) ratios.push_back(command[i] / bare[i]);
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["command_ms"] = median(command);
  state.counters["render_preview_ms"] = median(preview);
  state.counters["bare_engine_ms"] = median(bare);
  state.counters["ratio"] = median(command) / median(bare);
  state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
  state.counters["render_ratio"] = median(preview) / median(bare);
}
BENCHMARK(BM_WarmChapterPreview)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

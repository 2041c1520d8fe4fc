// A warm section preview of a 20-page chapter, each figure against its
// yardstick measured in the same iterations:
//   render_preview / the bare interactive engine compiling the same markup
//     (captured from the preview's private copy) and rendering it to SVG
//     pages: at most 1.2; the absolute time is reported beside it (goal:
//     under 100 ms on an idle 8-core machine);
//   the command preview_section_svg through the dispatcher (database read
//     and document collection included) is reported beside them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  auto view = typst_engine::shared_font_view_of(fonts_cache);
  double preview = 0, bare = 0, command = 0;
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
    preview += ms(t0, t1);

    std::string markup = read(dir / "cache/parvel/parvel_typst_preview_debug.typ");
    auto t2 = Clock::now();
    auto raw = typst_engine::compile_world_svg(typst_engine::BookWorld::make(std::move(markup), view),
                                               typst_engine::interactive_engine());
    auto t3 = Clock::now();
    if (!raw.ok()) {
      state.SkipWithError(raw.error().c_str());
      break;
    }
    bare += ms(t2, t3);

    auto t4 = Clock::now();
    auto reply = commands::call_command(table, "preview_section_svg", command_args(), app, window);
    auto t5 = Clock::now();
    if (!reply.ok) {
      state.SkipWithError(reply.text.c_str());
      break;
    }
    command += ms(t4, t5);
  }
  fs::remove_all(dir);
  const double n = static_cast<double>(state.iterations());
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["render_preview_ms"] = preview / n;
  state.counters["bare_engine_svg_ms"] = bare / n;
  state.counters["command_ms"] = command / n;
  state.counters["ratio"] = preview / bare;
}
BENCHMARK(BM_WarmChapterPreview)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

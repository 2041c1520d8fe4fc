#include "main/batch/batch_args.hpp"

#include <cstdio>
#include <cstdlib>

#include "json/number_text.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/unicode.hpp"

namespace parvel::batch {

namespace fs = std::filesystem;

int finish(const BatchExit& e) {
  if (!e.out.empty()) {
    std::fwrite(e.out.data(), 1, e.out.size(), stdout);
    std::fflush(stdout);
  }
  if (!e.err.empty()) {
    std::fwrite(e.err.data(), 1, e.err.size(), stderr);
    std::fflush(stderr);
  }
  return e.status;
}

std::optional<std::string> file_stem_text(std::string_view path) {
  std::string_view p = path;
  // Trailing separators and "." components do not name a file.
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (p.size() >= 2 && p.substr(p.size() - 2) == "/.") {
      p.remove_suffix(2);
      continue;
    }
    break;
  }
  const size_t slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  if (!platform::is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

std::string debug_word_list(const Args& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    json::append_debug_quoted(out, platform::to_valid_utf8(words[i]));
  }
  out += ']';
  return out;
}

std::variant<ExportProjectArgs, BatchExit> parse_export_project_args(const Args& args) {
  if (args.empty()) return BatchExit{2, "", std::string(kExportProjectUsage) + "\n"};
  ExportProjectArgs a;
  a.project_path = args[0];
  a.out_dir = args.size() >= 2 ? args[1] : ".";
  if (args.size() <= 2) {
    for (const auto& t : kEpubTargetWords) a.epub_targets.push_back(t.target);
    return a;
  }
  const Args words(args.begin() + 2, args.end());
  auto has = [&](std::string_view w) {
    for (const auto& x : words)
      if (x == w) return true;
    return false;
  };
  a.pdf = has("pdf");
  a.docx = has("docx");
  a.scenes_on_new_page = has("scenes-on-new-page");
  for (const auto& t : kEpubTargetWords)
    if (has(t.word)) a.epub_targets.push_back(t.target);
  if (!a.pdf && !a.docx && a.epub_targets.empty()) {
    return BatchExit{2, "",
                     "no known target in " + debug_word_list(words) +
                         "; known: generic apple kindle kobo pdf docx\n"};
  }
  return a;
}

std::variant<std::string, BatchExit> pick_project_with_zenity() {
  auto run = platform::run_process({"zenity", "--file-selection", "--title=Select Project Database",
                                    "--file-filter=Parvel Projects (*.parvel) | *.parvel"});
  if (!run.ok()) {
    return BatchExit{1, "",
                     "Failed to launch zenity: " + run.error() +
                         "\nInstall it with: sudo apt install zenity\n"};
  }
  if (run->status != 0 || !run->exited_normally) return BatchExit{0, "", ""};
  std::string path = platform::to_valid_utf8(run->out);
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!path.empty() && is_space(path.back())) path.pop_back();
  size_t start = 0;
  while (start < path.size() && is_space(path[start])) ++start;
  return path.substr(start);
}

std::variant<ValidateEpubArgs, BatchExit> parse_validate_epub_args(const Args& args,
                                                                   const ProjectPicker& picker) {
  ValidateEpubArgs a;
  if (!args.empty()) {
    a.project_path = args[0];
  } else {
    auto picked = picker();
    if (auto* exit = std::get_if<BatchExit>(&picked)) return *exit;
    a.project_path = std::get<std::string>(std::move(picked));
  }
  if (args.size() >= 2) {
    a.out_dir = args[1];
  } else if (auto dl = platform::downloads_dir(); dl.ok()) {
    a.out_dir = platform::path_to_text_lossy(*dl);
  } else {
    a.out_dir = "/tmp";
  }
  a.title = args.size() >= 3 ? args[2] : file_stem_text(a.project_path).value_or("Untitled");
  a.author = args.size() >= 4 ? args[3] : "Validation Export";
  return a;
}

std::variant<PageEstimateArgs, BatchExit> parse_page_estimate_args(const Args& args) {
  if (args.empty()) return BatchExit{1, "", std::string(kPageEstimateUsage) + "\n"};
  PageEstimateArgs a;
  a.project_path = args[0];
  a.out_dir = args.size() >= 2 ? args[1] : platform::path_to_text_lossy(platform::temp_dir());
  a.title = file_stem_text(a.project_path).value_or("Untitled");
  return a;
}

SeedDemoArgs parse_seed_demo_args(const Args& args) {
  SeedDemoArgs a;
  if (!args.empty()) {
    a.base = fs::path(args[0]);
  } else {
    const char* profile = std::getenv("USERPROFILE");
    const char* home = std::getenv("HOME");
    if (profile != nullptr && platform::is_valid_utf8(profile)) {
      a.base = fs::path(profile) / "Documents";
    } else if (home != nullptr && platform::is_valid_utf8(home)) {
      a.base = fs::path(home) / "Documents";
    } else {
      a.base = fs::path(".");
    }
  }
  a.project_folder = a.base / std::string(kDemoProjectName);
  a.project_file = a.project_folder / (std::string(kDemoProjectName) + ".parvel");
  return a;
}

HeadingFixtureArgs parse_heading_fixture_args(const Args& args) {
  HeadingFixtureArgs a;
  a.base = args.empty() ? fs::path(".") : fs::path(args[0]);
  a.project_folder = a.base / std::string(kHeadingFixtureName);
  a.project_file = a.project_folder / (std::string(kHeadingFixtureName) + ".parvel");
  return a;
}

GenreKitsArgs parse_genre_kits_args(const Args& args) {
  GenreKitsArgs a;
  a.kits_root = args.empty() ? fs::path("docs/affiliate-bonus/kits") : fs::path(args[0]);
  a.out_dir = args.size() >= 2 ? fs::path(args[1]) : a.kits_root / "build";
  return a;
}

KitEbookArgs parse_kit_ebook_args(const Args& args) {
  KitEbookArgs a;
  a.source_dir = args.empty() ? fs::path("docs/affiliate-bonus/ebook") : fs::path(args[0]);
  a.out_dir = args.size() >= 2 ? fs::path(args[1]) : a.source_dir / "build";
  return a;
}

}  // namespace parvel::batch

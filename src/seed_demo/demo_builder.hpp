// The sample book "The Cartographer's Daughter" written into an open project:
// binder, research material, codex, timeline, a year of writing history and,
// on request, four application-wide book-style presets. Progress goes to the
// log's `out`, problems to its `err`; a problem skips its item and the build
// goes on. Only the system folders are needed to go on at all.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "db/documents.hpp"
#include "db/sqlite.hpp"
#include "platform/result.hpp"
#include "seed_demo/seed_project.hpp"

namespace parvel::seed_demo {

// The version text the sample's writing history is recorded under.
inline constexpr std::string_view kSeedAppVersion = "1.8.5";

struct DemoBuildOptions {
  bool write_presets = false;
  // The built-in book fonts for the research PDFs; empty: the program's own.
  std::filesystem::path fonts_dir;
};

// Fails only with "seed_system_folders failed: <database error>".
Result<db::SystemFolderIds> build_demo_project(db::Connection& conn, const std::filesystem::path& project_folder,
                                               std::string_view title, const DemoBuildOptions& options,
                                               const SeedLog& log);

// The whole --seed-demo-project mode after its arguments: folders and
// database, the sample, the closing lines. Returns the exit status.
// `name` is the project's name (its title).
int seed_demo_project(const std::filesystem::path& project_folder, const std::filesystem::path& project_file,
                      std::string_view name, const SeedLog& log);

// The steps, in the builder's order (each writes its heading line first).
void seed_draft(db::Connection& conn, const db::SystemFolderIds& folders, const SeedLog& log);
void seed_notes(db::Connection& conn, const db::SystemFolderIds& folders, const SeedLog& log);
void seed_research(db::Connection& conn, const db::SystemFolderIds& folders,
                   const std::filesystem::path& project_folder, const std::filesystem::path& fonts_dir,
                   const SeedLog& log);
void seed_trash(db::Connection& conn, const db::SystemFolderIds& folders, const SeedLog& log);
void seed_codex(db::Connection& conn, const SeedLog& log);
void seed_timeline(db::Connection& conn, const SeedLog& log);
void seed_writing_history(db::Connection& conn, const SeedLog& log);
void seed_style_presets(const SeedLog& log);

// A heading line: the text, then `rule` times "─".
std::string heading_line(std::string_view text, int rule);

}  // namespace parvel::seed_demo

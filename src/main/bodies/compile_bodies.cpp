#include "main/bodies/compile_bodies.hpp"

#include <cstdio>

#include "compile/compile_core.hpp"
#include "compile/image_repair.hpp"
#include "compile/preflight.hpp"
#include "db/citation_sources.hpp"
#include "db/sqlite.hpp"
#include "epub_builder/package.hpp"
#include "fonts/image_dirs.hpp"
#include "json/record.hpp"
#include "main/bodies/font_bodies.hpp"
#include "platform/app_log.hpp"
#include "platform/paths.hpp"
#include "typst_engine/book/pdf_book.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;

namespace {

std::string warnings_debug(const std::vector<shared::ExportWarning>& ws) {
  std::string out = "[";
  for (size_t i = 0; i < ws.size(); ++i) {
    if (i != 0) out += ", ";
    std::string kind, message;
    json::write_escaped(kind, ws[i].kind);
    json::write_escaped(message, ws[i].message);
    out += "ExportWarning { kind: " + kind + ", message: " + message + ", doc_id: ";
    if (ws[i].doc_id) {
      std::string id;
      json::write_escaped(id, *ws[i].doc_id);
      out += "Some(" + id + ")";
    } else {
      out += "None";
    }
    out += " }";
  }
  return out + "]";
}

}  // namespace

Result<std::vector<shared::ExportWarning>> run_compile(const std::shared_ptr<commands::AppHandle>& app,
                                                       AppState& state, compile::CompileRequest request) {
  // The open file's path is read first (the lock order of this program takes
  // the path before the database); the database is then held for the whole
  // compile, so no other command changes the book while it is written.
  PARVEL_TRY(auto file, read_current_file(state));
  if (file && file->has_parent_path()) request.project_images_dir = platform::path_to_text_lossy(file->parent_path());
  if (!request.custom_fonts_dir) {
    if (auto dir = ensure_custom_fonts_dir(app); dir.ok()) request.custom_fonts_dir = platform::path_to_text_lossy(*dir);
  }
  // The typeset book's and the e-book's writers join the pipeline once.
  static const bool writers = (typst_book::install_pdf_writer(), epub_builder::install_epub_writer(), true);
  (void)writers;
  auto compiled = [&]() -> Result<std::vector<shared::ExportWarning>> {
    PARVEL_TRY(auto db, state.db.lock());
    if (request.citation_sources.empty()) request.citation_sources = db::load_citation_sources(db->conn());
    return compile::compile_core(std::move(request), db->conn(), state.fonts);
  }();
  // The export's typesetting host ends with the export: after a book it holds
  // hundreds of megabytes that nothing else uses (previews have a host of
  // their own), and the next export starts a new one.
  typst_engine::export_engine().shutdown();
  return compiled;
}

void compile_document(commands::AsyncTask task, const std::shared_ptr<commands::AppHandle>& app, AppState& state,
                      compile::CompileRequest request) {
  task.finish(run_compile(app, state, std::move(request)));
}

Result<std::vector<shared::PreflightIssue>> preflight_check(AppState& state) {
  std::fprintf(stderr, "[preflight_check] invoked\n");
  PARVEL_TRY(auto both, lock_file_and_db(state));
  std::optional<fs::path> dir;
  if (both.file->has_value() && (*both.file)->has_parent_path()) dir = (*both.file)->parent_path();
  auto issues = compile::run_preflight_checks(both.db->conn(), dir);
  std::fprintf(stderr, "[preflight_check] %zu issue(s) found\n", issues.size());
  if (!issues.empty())
    write_app_log("preflight", std::to_string(issues.size()) + " issue(s) found: " + json::to_compact(issues));
  return issues;
}

void repair_external_images_cmd(commands::AsyncTask task, AppState& state) {
  std::fprintf(stderr, "[repair_external_images_cmd] invoked\n");
  auto run = [&]() -> Result<std::vector<shared::ExportWarning>> {
    PARVEL_TRY(auto both, lock_file_and_db(state));
    if (!both.file->has_value() || !(*both.file)->has_parent_path()) {
      std::fprintf(stderr, "[repair_external_images_cmd] project is unsaved \u2014 skipping\n");
      write_app_log("images", "repair_external_images_cmd: project is unsaved \u2014 skipping");
      return std::vector<shared::ExportWarning>{};
    }
    auto assets = fonts::ensure_assets_dir((*both.file)->parent_path());
    if (!assets.ok()) {
      std::fprintf(stderr, "[repair_external_images_cmd] could not create asset store: %s\n", assets.error().c_str());
      write_app_log("images", "repair_external_images_cmd: could not create asset store: " + assets.error());
      return std::vector<shared::ExportWarning>{};
    }
    PARVEL_TRY(auto docs, compile::collect_compile_documents(both.db->conn()));
    auto warnings = compile::repair_external_images(docs, *assets, both.db->conn());
    std::fprintf(stderr, "[repair_external_images_cmd] done, %zu warning(s)\n", warnings.size());
    if (!warnings.empty())
      write_app_log("images", "repair_external_images_cmd: " + std::to_string(warnings.size()) +
                                  " warning(s): " + warnings_debug(warnings));
    return warnings;
  };
  task.finish(run());
}

}  // namespace parvel::bodies

// The project export mode: one project to EPUB files for the stores and, on
// request, a DOCX manuscript and a print PDF, without a window.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "db/style_store.hpp"
#include "main/batch/batch_modes.hpp"
#include "main/batch/cli_export.hpp"
#include "platform/os_error.hpp"

namespace parvel::batch {

namespace fs = std::filesystem;

namespace {

std::string_view word_of(EpubTarget t) {
  for (const auto& w : kEpubTargetWords)
    if (w.target == t) return w.word;
  return "generic";
}

compile::ExportTarget export_target_of(EpubTarget t) {
  switch (t) {
    case EpubTarget::Generic:
      return compile::ExportTarget::Generic;
    case EpubTarget::Apple:
      return compile::ExportTarget::Apple;
    case EpubTarget::Kindle:
      return compile::ExportTarget::Kindle;
    case EpubTarget::Kobo:
      return compile::ExportTarget::Kobo;
  }
  return compile::ExportTarget::Generic;
}

int fail(const std::string& text, int status) {
  std::fflush(stdout);
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
  return status;
}

}  // namespace

int export_project_cli(const Args& args) {
  auto parsed = parse_export_project_args(args);
  if (auto* exit = std::get_if<BatchExit>(&parsed)) return finish(*exit);
  const ExportProjectArgs& a = std::get<ExportProjectArgs>(parsed);
  if (a.scenes_on_new_page) cli_scenes_on_new_page = true;

  auto conn = open_cli_project(a.project_path);
  if (!conn.ok()) return fail("Failed to open " + a.project_path + ": " + conn.error(), 1);

  const fs::path project(a.project_path);
  fs::path folder = project.parent_path();
  if (folder.empty()) folder = ".";
  const std::string stem = file_stem_text(a.project_path).value_or("project");

  const fs::path out_dir(a.out_dir);
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec || !fs::is_directory(out_dir)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return fail("Cannot create " + a.out_dir + ": " + platform::error_code_text(ec), 1);
  }

  auto loaded = db::load_project_style(*conn);
  const theme_config::ProjectStyleConfig style = loaded.ok() ? *loaded : theme_config::default_project_style();
  const shared::CompileMeta meta = cli_compile_meta(style.book_metadata);
  install_cli_writers();
  const compile::FontCachePtr fonts = cli_font_set();

  // With a checker at hand, an e-book counts as made only once it passes.
  std::optional<std::string> epubcheck_jar;
  if (const char* jar = std::getenv("EPUBCHECK_JAR"); jar && *jar) epubcheck_jar = jar;

  int failed = 0;
  auto one = [&](compile::ExportFormat format, compile::ExportTarget target, std::string_view label,
                 const std::string& file_name) {
    const std::string path = (out_dir / file_name).string();
    const compile::CompileRequest request = cli_compile_request(format, path, target, meta, folder, style);
    if (run_cli_export(label, request, *conn, fonts)) {
      std::fputs(("            " + path + "\n").c_str(), stdout);
      if (format == compile::ExportFormat::Epub && !run_epubcheck(label, path, epubcheck_jar)) ++failed;
    } else {
      ++failed;
    }
    std::fflush(stdout);
  };
  for (EpubTarget t : a.epub_targets) {
    const std::string word(word_of(t));
    one(compile::ExportFormat::Epub, export_target_of(t), word, stem + " - " + word + ".epub");
  }
  if (a.docx) one(compile::ExportFormat::Docx, compile::ExportTarget::Generic, "docx", stem + ".docx");
  if (a.pdf) one(compile::ExportFormat::Pdf, compile::ExportTarget::Print, "pdf", stem + ".pdf");

  if (failed > 0) return fail(std::to_string(failed) + " target(s) failed to export", 1);
  return 0;
}

}  // namespace parvel::batch

#include "main/batch/cli_export.hpp"

#include "db/book_logs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "db/book_logs.hpp"
#include "db/write_refusals.hpp"
#include "epub_builder/package.hpp"
#include "fonts/font_cache.hpp"
#include "main/bodies/outside_book.hpp"
#include "main/commands/startup_project.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/unicode.hpp"
#include "settings/config.hpp"
#include "settings/settings_file.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/session_journal.hpp"
#include "typst_engine/book/pdf_book.hpp"

namespace parvel::batch {

namespace fs = std::filesystem;

bool cli_scenes_on_new_page = false;

compile::CompileRequest cli_compile_request(compile::ExportFormat format, std::string_view output_path,
                                            compile::ExportTarget target, const shared::CompileMeta& metadata,
                                            const fs::path& project_folder,
                                            std::optional<theme_config::ProjectStyleConfig> style) {
  compile::CompileRequest r;
  r.format = format;
  r.target = target;
  r.theme_id.clear();
  r.output_path = std::string(output_path);
  r.metadata = metadata;
  r.options.project_mode = "fiction";
  r.options.scenes_on_new_page = cli_scenes_on_new_page;
  r.options.include_toc = true;
  r.options.manuscript_format = false;
  r.options.paper_size = paper::PaperSize::A4;
  r.options.omit_struck_text = false;
  r.overrides.clear();
  r.theme_config = std::move(style);
  r.project_images_dir = platform::to_valid_utf8(project_folder.native());
  // The desktop program's uploaded fonts, looked at but never created.
  if (auto data = platform::app_data_dir(); data.ok()) {
    const fs::path custom = *data / "custom_fonts";
    std::error_code ec;
    if (fs::is_directory(custom, ec)) r.custom_fonts_dir = platform::to_valid_utf8(custom.native());
  }
  r.docx_variant = compile::DocxVariant::Word;
  r.indesign_style_map.reset();
  r.include_ids.reset();
  r.citation_sources.clear();
  return r;
}

namespace {

void print_line(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

}  // namespace

std::string progress_prefix(std::string_view label, std::string_view step) {
  std::string out = "[";
  if (label.size() < 10) out.append(10 - label.size(), ' ');
  out += label;
  out += "]  ";
  if (!step.empty()) out += std::string(step) + " ";
  out += "... ";
  return out;
}

bool run_cli_export(std::string_view label, const compile::CompileRequest& request, db::Connection& conn,
                    const compile::FontCachePtr& fonts) {
  std::fputs(progress_prefix(label, "export").c_str(), stdout);
  std::fflush(stdout);
  auto done = compile::compile_core(request, conn, fonts);
  if (done.ok()) {
    // A file written with warnings says so, and what they are.
    const size_t n = done->size();
    if (n == 0) {
      std::fputs("ok\n", stdout);
    } else {
      std::fputs(("ok, " + std::to_string(n) + (n == 1 ? " warning\n" : " warnings\n")).c_str(), stdout);
      for (const auto& w : *done) std::fputs(("            warning: " + w.message + "\n").c_str(), stdout);
    }
    return true;
  }
  const std::string why = db::engine_failure_words(done.error()).value_or(done.error());
  std::fputs(("FAIL\n            " + why + "\n").c_str(), stdout);
  return false;
}

bool run_epubcheck(std::string_view label, const std::string& epub, const std::optional<std::string>& jar) {
  if (!jar) return true;
  std::fputs(progress_prefix(label, "epubcheck").c_str(), stdout);
  std::fflush(stdout);
  auto run = platform::run_process({"java", "-jar", *jar, epub});
  if (!run.ok()) {
    print_line("error running java: " + run.error());
    return false;
  }
  if (run->exited_normally && run->status == 0) {
    print_line("PASS");
    return true;
  }
  print_line("FAIL");
  const std::string err = platform::to_valid_utf8(run->err);
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    std::string_view l(err.data() + start, (end == std::string::npos ? err.size() : end) - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.find("ERROR") != std::string_view::npos || l.find("FATAL") != std::string_view::npos ||
        l.find("WARNING") != std::string_view::npos)
      print_line("            " + std::string(l));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

shared::CompileMeta cli_compile_meta(const theme_config::BookMetadata& book) {
  shared::CompileMeta m;
  m.title = book.title;
  m.subtitle = book.subtitle;
  m.author = book.author;
  m.publisher = book.publisher;
  m.language = book.language;
  m.year = book.year;
  m.is_fiction = book.is_fiction;
  m.author_photo_path = book.author_photo_path;
  m.contact_info = book.contact_info;
  return m;
}

namespace {

// The writer's sentence for an open that failed in the engine's words.
std::string cli_open_failure_sentence(const std::string& error) {
  if (error == sqlite3_errstr(SQLITE_CORRUPT))
    return "Part of the book's file is damaged, so it could not be opened here. Nothing in the book was changed. "
           "Open it in the Parvel window, which offers to repair it.";
  if (error == sqlite3_errstr(SQLITE_NOTADB))
    return "The file does not hold a Parvel book (it is not a project database), so nothing was exported.";
  if (error.starts_with(sqlite3_errstr(SQLITE_CANTOPEN)))
    return "The book's file could not be opened (it, or the folder that holds it, cannot be read), so nothing "
           "was exported.";
  if (std::optional<std::string> words = db::engine_failure_words(error)) return *words;
  return error;
}

}  // namespace

CliBook::~CliBook() {
  if (!holds_) return;
  { db::Connection closed(std::move(static_cast<db::Connection&>(*this))); }
  release_open_book_lock();
}

Result<CliBook> open_cli_project(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(platform::last_os_error_text());
  // The open of every door: the book is claimed for this process (a window
  // or another batch run that has it open refuses this one), its logs dealt
  // with and its pages checked; a book from elsewhere is read into a new
  // file, the book as it was kept in its backup folder.
  auto loaded = settings::load_global_config();
  const settings::Config config = loaded.ok() ? std::move(loaded).value() : settings::default_global_config();
  std::optional<std::filesystem::path> app_data;
  if (auto dir = platform::app_data_dir(); dir.ok()) app_data = *dir;
  std::string told;
  auto opened = bodies::open_book_file(app_data, config, path, {}, &told);
  // A window, a repair or another batch run has the book: this run waits
  // for none of them, and says which kind of work keeps it.
  if (!opened.ok() && opened.error() == book_open_elsewhere_message(path))
    return Err(bodies::book_busy_words(path, "opened here"));
  if (!opened.ok()) {
    // What was set aside before the open failed is still said.
    if (!told.empty()) print_line(told);
    if (app_data) db::note_versions_told(*app_data, path);
    return Err(cli_open_failure_sentence(opened.error()));
  }
  if (!opened->notice.empty()) print_line(opened->notice);
  if (app_data) db::note_versions_told(*app_data, path);
  // As in the window, a book whose open could not be noted is held
  // read-only, as the notice just printed says.
  if (opened->claim.outcome == BookClaim::Outcome::Failed) (void)db::hold_read_only(opened->conn);
  hold_book_claim(std::move(opened->claim));
  return CliBook(std::move(opened->conn));
}

compile::FontCachePtr cli_font_set() { return fonts::build_shared_font_cache(commands::startup_fonts_dir(), std::nullopt); }

void install_cli_writers() {
  static const bool installed = (typst_book::install_pdf_writer(), epub_builder::install_epub_writer(), true);
  (void)installed;
}

}  // namespace parvel::batch

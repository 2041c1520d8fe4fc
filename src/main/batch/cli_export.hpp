// Compiling a book from the command line: the request of one output file,
// with the fixed choices a run without the interface makes, and the export
// step that runs it with its progress line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compile/compile_core.hpp"
#include "compile/compile_request.hpp"
#include "db/sqlite.hpp"
#include "main/batch/batch_args.hpp"
#include "theme_config/style.hpp"

namespace parvel::batch {

// Whether every request of this run puts each scene on a new page; set once
// by the export mode before its first request.
extern bool cli_scenes_on_new_page;

compile::CompileRequest cli_compile_request(compile::ExportFormat format, std::string_view output_path,
                                            compile::ExportTarget target, const shared::CompileMeta& metadata,
                                            const std::filesystem::path& project_folder,
                                            std::optional<theme_config::ProjectStyleConfig> style);

// "[" + the label right-aligned in 10 + "]  " + the step + " ... " (without
// a step: "]  ... ").
std::string progress_prefix(std::string_view label, std::string_view step);

// Runs one compile, reporting on standard output "ok", or "ok, N warnings"
// with a line for each warning, or "FAIL" and the compile's text; true when
// the file was written.
// Checks an EPUB with the epubcheck jar when one is given: the progress line
// "epubcheck ... " then "PASS", or "FAIL" and the checker's error, fatal and
// warning lines; true when it passed or there is no jar.
bool run_epubcheck(std::string_view label, const std::string& epub, const std::optional<std::string>& jar);

bool run_cli_export(std::string_view label, const compile::CompileRequest& request, db::Connection& conn,
                    const compile::FontCachePtr& fonts);

// The book details of every file of a run, from the style's metadata (the
// cover and the ISBN are not carried).
shared::CompileMeta cli_compile_meta(const theme_config::BookMetadata& book);

// A book a batch run has open: its connection, and the book's claim for
// this process. When the run is done with it, the connection is closed
// first and the claim then let go, which notes the book closed cleanly as
// it now stands (so a log that turns up beside it later is never taken for
// this run's own, and the next open need not check its pages again).
class CliBook : public db::Connection {
 public:
  explicit CliBook(db::Connection conn) : db::Connection(std::move(conn)) {}
  CliBook(CliBook&& o) noexcept : db::Connection(std::move(o)), holds_(std::exchange(o.holds_, false)) {}
  CliBook& operator=(CliBook&&) = delete;
  ~CliBook();

 private:
  bool holds_ = true;
};

// Opens a project file named on the command line. A path that names no
// file fails with the system's text instead of leaving a new empty project
// behind.
Result<CliBook> open_cli_project(const std::string& path);

// "── " + the name + " " + a run of "─" making the rule 46 characters.
std::string section_rule(std::string_view name);

// The text of the entries of an EPUB file whose names end in ".xhtml" or
// ".html" (`pages`), or else in ".opf", each followed by a line end.
Result<std::string> epub_package_text(const std::string& path, bool pages);

// Runs the outside EPUB checker on a file when a jar is given, with its
// progress line; true when it passed (or did not run).
bool run_epubcheck(std::string_view label, const std::string& epub, const std::optional<std::string>& jar);

// A 32-bit float in its shortest form that reads back the same ("12", "1.15").
std::string shortest_float(float v);
// "1.200  (+20.0%)": real pages over the estimate, in 32-bit float arithmetic.
std::string estimate_ratio_text(uint32_t real_pages, uint32_t estimate);

// The font set of a command-line run: the bundled families only.
compile::FontCachePtr cli_font_set();

// The writers of the typeset book and the e-book, joined to the pipeline once.
void install_cli_writers();

}  // namespace parvel::batch

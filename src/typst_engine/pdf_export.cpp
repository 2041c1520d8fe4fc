/*
 * Takes a book from markup to a PDF on disk in one pass: check for bare breaks, build the world,
 * compile, set the page boxes, replace the file. The markup and then the PDF bytes are moved from
 * step to step, so anything needed from them has to be read before the move. A failed compile or
 * write ends the job with an error, while a page-box failure is only logged and the PDF is still
 * written.
 */
#include "typst_engine/pdf_export.hpp"

#include "platform/replace_file.hpp"

#include "platform/app_log.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace parvel::typst_engine {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Status write_pdf_file(const std::string& path, std::string_view bytes) {
  return platform::replace_file(fs::path(path), bytes);
}

std::vector<std::pair<size_t, std::string>> bare_break_lines(std::string_view markup) {
  std::vector<std::pair<size_t, std::string>> out;
  size_t index = 0;
  size_t start = 0;
  // The comparison includes the end, so the empty line after a final newline is visited too and
  // the index matches a split at each newline.
  while (start <= markup.size()) {
    size_t end = markup.find('\n', start);
    bool last = end == std::string_view::npos;
    std::string_view line = markup.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The trimmed text serves the test only; the line is reported with its white space.
    std::string_view t = trim(line);
    if (t == "\\" || t == "\\\\") out.emplace_back(index, std::string(line));
    if (last) break;
    start = end + 1;
    ++index;
  }
  return out;
}

std::string duration_text(double milliseconds) {
  char buf[64];
  // The unit is chosen before rounding, so 999.96 prints as 1000.0ms, while 2417 prints as 2.417s.
  if (milliseconds < 1000.0) {
    std::snprintf(buf, sizeof buf, "%.1fms", milliseconds);
  } else {
    std::snprintf(buf, sizeof buf, "%.3fs", milliseconds / 1000.0);
  }
  return buf;
}

Status typeset_book_pdf(BookPdfJob job, TypstEngine& engine, const CompileLog& given_log) {
  const CompileLog log = given_log ? given_log : CompileLog([](std::string_view m) { write_app_log("compile", m); });
  for (const auto& [index, line] : bare_break_lines(job.markup)) {
    std::fprintf(stderr, "[bare-break] line %zu: %s\n", index, line.c_str());
  }
  // Read here because the markup is moved into the world below. The division rounds down.
  const size_t source_kib = job.markup.size() / 1024;
  // The result is dropped on purpose: a debug copy that cannot be written does not stop the
  // export.
  if (job.debug_copy) (void)write_debug_markup(job.markup, DebugCopyKind::Book);
  BookWorld world = choose_book_world(std::move(job.markup), job.style_fonts, job.shared_fonts, job.custom_fonts_dir);

  auto started = Clock::now();
  PARVEL_TRY(PdfRun run, compile_world_pdf(std::move(world), job.standard, engine, job.timestamp));
  if (log) {
    log("timing: typst layout+pdf " + duration_text(ms_since(started)) + " (" + std::to_string(source_kib) +
        " KB source, " + std::to_string(run.pdf.size() / 1024) + " KB pdf)");
  }

  auto boxed = apply_page_boxes(std::move(run.pdf), job.bleed_in, job.rtl);
  if (boxed.log_line && log) log(*boxed.log_line);

  auto write_started = Clock::now();
  if (auto st = write_pdf_file(job.output_path, boxed.pdf); !st.ok()) return Err("Failed to write PDF: " + st.error());
  if (log) log("timing: pdf write " + duration_text(ms_since(write_started)));
  return ok_status();
}

}  // namespace parvel::typst_engine

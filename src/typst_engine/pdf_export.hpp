// The engine half of a book PDF export: from the generated markup to the file
// on disk (world, debug copy, layout and export, page boxes, file write, and
// the timing lines of the compile log).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/pdf_compile.hpp"

namespace parvel::typst_engine {

struct BookPdfJob {
  std::string markup;
  StyleFontUse style_fonts;
  std::shared_ptr<FontCacheView> shared_fonts;
  std::optional<std::string> custom_fonts_dir;
  uint8_t standard = kNoPdfStandard;
  // The bleed of the style in force, in inches (0 when none is needed), and
  // whether the book's language runs right to left (odd pages on the left).
  double bleed_in = 0;
  bool rtl = false;
  std::string output_path;
  // Document date of a PDF/A file (Unix seconds); none uses the time of export.
  std::optional<int64_t> timestamp;
  // Whether to keep the private debug copy of the markup.
  bool debug_copy = true;
};

// Receives the lines for the application log's "compile" tag; when none is
// given they go to the application log.
using CompileLog = std::function<void(std::string_view message)>;

// Lines that hold only one or two backslashes (surrounding white space
// allowed), with their zero-based index: such a line is a forced break with
// nothing to break, a sign of a writer fault.
std::vector<std::pair<size_t, std::string>> bare_break_lines(std::string_view markup);

// A duration for the timing lines, e.g. "843.2ms" or "2.417s".
std::string duration_text(double milliseconds);

// Writes the bytes to a new file beside `path`, then renames it over `path`:
// a failed or interrupted write leaves the file that was there untouched. A
// link at `path` is followed; a replaced file keeps its permissions. Errors
// are the system's texts.
Status write_pdf_file(const std::string& path, std::string_view bytes);

// Typesets the markup and writes the PDF to the job's output path (replacing
// a file there). Reports bare breaks on standard error ("[bare-break] line N:
// ..."); logs "timing: typst layout+pdf ..." and "timing: pdf write ...", and
// a page-box failure, through `log`. Errors: those of compile_world_pdf, or
// "Failed to write PDF: " + the system's error text.
Status typeset_book_pdf(BookPdfJob job, TypstEngine& engine, const CompileLog& log);

}  // namespace parvel::typst_engine

// Engine runs on a world: PDF (plain or to a PDF standard), SVG pages and
// layout alone, with the error texts the user sees, and the print page boxes
// of a produced PDF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/typst_engine.hpp"

namespace parvel::typst_engine {

// PDF standard codes: 255 is no standard; 0 is PDF 1.7, 1 is
// PDF/A-2b, 2 is PDF/A-3b.
inline constexpr uint8_t kNoPdfStandard = 255;
// The standard's name in messages ("PDF/A-2b"), or "standard " + code for an
// unknown code.
std::string pdf_standard_name(uint8_t code);

// The messages of a refused PDF/A export as the user reads them: the texts no
// font could display, each named once with its code points ("no font of the
// book has “🔎” (U+1F50E)"), then the other messages, each once, joined by
// "; ".
std::string pdfa_refusal_text(const std::vector<std::string>& messages);
// The engine's identifier ("a-2b"), or none for an unknown code.
std::optional<std::string> pdf_standard_engine_id(uint8_t code);

struct PdfRun {
  std::string pdf;
  uint32_t pages = 0;
  std::vector<std::string> warnings;  // the engine's warning messages
};

inline constexpr const char* kLayoutPanicText = "Typst layout panic.";
inline constexpr const char* kPreviewPanicText = "Typst layout panic during preview render.";

// Compiles the world and exports a PDF without a standard and without a date.
// Errors: "Typst layout panic." when the engine fails inside or its process
// dies during the run; the error diagnostics' messages joined with "; ";
// export errors joined the same way; or why the engine could not be reached.
Result<PdfRun> run_typst_compile_catching_panics(BookWorld world, TypstEngine& engine);
Result<PdfRun> run_typst_compile_catching_panics(BookWorld world);  // export engine

// The same with a standard code. With a standard: "Cannot request " + name +
// ": " + the engine's message when the engine refuses the standard, and "This
// book cannot be written as " + name + ": " + the messages joined with "; "
// when the export fails. A PDF/A document needs a date: `timestamp` (Unix
// seconds) or, when none, the time of the call.
Result<PdfRun> compile_world_pdf(BookWorld world, uint8_t standard, TypstEngine& engine,
                                 std::optional<int64_t> timestamp = std::nullopt);

// Compiles the world and renders each page as its own SVG document (sizes in
// points). A panic gives "Typst layout panic during preview render.".
Result<std::vector<std::string>> compile_world_svg(BookWorld world, TypstEngine& engine);

// Lays the world out without exporting; gives the page count.
Result<uint32_t> compile_world_layout(BookWorld world, TypstEngine& engine);

// ---- page boxes ----

struct PageBoxOutcome {
  std::string pdf;
  // Set when the boxes could not be written; the PDF is then unchanged and
  // this line belongs in the application log under "compile".
  std::optional<std::string> log_line;
};

// Sets BleedBox to the MediaBox and TrimBox to the MediaBox less the bleed at
// the top, the bottom and the outer edge, on every page whose MediaBox is an
// array of four numbers. Right-hand pages are the odd ones (the even ones when
// `rtl`); their outer edge is on the right. With no bleed all three boxes are
// equal. Done in memory; the rewrite is deterministic.
PageBoxOutcome apply_page_boxes(std::string pdf, double bleed_in, bool rtl);

}  // namespace parvel::typst_engine

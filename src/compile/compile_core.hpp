// The compile driver: one request in, one file out (or an error text), with
// the warnings the stages gathered.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compile/compile_document.hpp"
#include "compile/compile_request.hpp"
#include "db/sqlite.hpp"
#include "json/shared_records.hpp"
#include "platform/result.hpp"

namespace parvel::fonts {
class SharedFontCache;
}

namespace parvel::compile {

using shared::ExportWarning;
using FontCachePtr = std::shared_ptr<fonts::SharedFontCache>;

// The format writers. Each creates the request's output file itself. A
// writer that is not installed answers that the format cannot be exported.
struct CompileWriters {
  std::function<Status(const CompileRequest&, const std::vector<CompileDocument>&,
                       const theme_config::ProjectStyleConfig&, const FontCachePtr&)>
      epub;
  // `pdfa` selects the PDF/A standard.
  std::function<Result<std::vector<ExportWarning>>(const CompileRequest&, const std::vector<CompileDocument>&,
                                                   const theme_config::ProjectStyleConfig&, const FontCachePtr&,
                                                   bool pdfa)>
      pdf;
  std::function<Status(const CompileRequest&, const std::vector<CompileDocument>&,
                       const theme_config::ProjectStyleConfig&, db::Connection&)>
      docx;
  // The bibliography heading of the book, present only when citations were
  // rendered and the bibliography has entries.
  std::function<std::optional<std::string>(const std::vector<CompileDocument>&,
                                           const theme_config::ProjectStyleConfig&,
                                           const std::vector<shared::CitationSource>&)>
      references_heading;
};

// The writers in use (process-wide; installed at start by the modules that
// provide them).
CompileWriters& compile_writers();

inline constexpr std::string_view kNothingTickedError =
    "No documents are ticked for export. Tick at least one item in the                  contents list, or switch "
    "\"Export the whole Draft\" back on.";
inline constexpr std::string_view kEmptyDraftError =
    "No content found in the Draft folder. Notes and Research are excluded from export. Please add documents to "
    "Draft before compiling.";

Result<std::vector<ExportWarning>> compile_core(CompileRequest request, db::Connection& conn,
                                                const FontCachePtr& fonts);

// The "<n>.<frac><unit>" text of a duration, as the timing log lines show it.
std::string duration_debug_text(std::chrono::nanoseconds d);

}  // namespace parvel::compile

#include "typst_engine/pdf_compile.hpp"

#include <chrono>

namespace parvel::typst_engine {

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// The error text of a run that did not succeed, for outcomes that every kind
// of run shares.
std::string common_error(const EngineCompileResult& r, const char* panic_text) {
  switch (r.outcome) {
    case EngineOutcome::Panic:
      return panic_text;
    case EngineOutcome::CompileErrors:
    case EngineOutcome::ExportErrors:
      return join(r.messages, "; ");
    case EngineOutcome::StandardRefused:
    case EngineOutcome::Failed:
    case EngineOutcome::Ok:
      break;
  }
  return r.detail;
}

}  // namespace

std::string pdf_standard_name(uint8_t code) {
  switch (code) {
    case 0:
      return "V_1_7";
    case 1:
      return "A_2b";
    case 2:
      return "A_3b";
    default:
      return "standard " + std::to_string(code);
  }
}

std::optional<std::string> pdf_standard_engine_id(uint8_t code) {
  switch (code) {
    case 0:
      return std::string("1.7");
    case 1:
      return std::string("a-2b");
    case 2:
      return std::string("a-3b");
    default:
      return std::nullopt;
  }
}

Result<PdfRun> run_typst_compile_catching_panics(BookWorld world, TypstEngine& engine) {
  EngineCompileRequest req = std::move(world).into_request();
  req.want_pdf = true;
  auto r = engine.compile(std::move(req));
  if (r.outcome != EngineOutcome::Ok) return Err(common_error(r, kLayoutPanicText));
  return PdfRun{std::move(r.pdf), r.pages, std::move(r.warnings)};
}

Result<PdfRun> run_typst_compile_catching_panics(BookWorld world) {
  return run_typst_compile_catching_panics(std::move(world), export_engine());
}

Result<PdfRun> compile_world_pdf(BookWorld world, uint8_t standard, TypstEngine& engine,
                                 std::optional<int64_t> timestamp) {
  if (standard == kNoPdfStandard) return run_typst_compile_catching_panics(std::move(world), engine);
  std::string name = pdf_standard_name(standard);
  auto id = pdf_standard_engine_id(standard);
  if (!id) return Err("Cannot request " + name + ": unknown PDF standard code");
  EngineCompileRequest req = std::move(world).into_request();
  req.want_pdf = true;
  req.pdf_standard = *id;
  if (!timestamp) {
    timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  }
  req.timestamp = timestamp;
  auto r = engine.compile(std::move(req));
  switch (r.outcome) {
    case EngineOutcome::Ok:
      return PdfRun{std::move(r.pdf), r.pages, std::move(r.warnings)};
    case EngineOutcome::StandardRefused:
      return Err("Cannot request " + name + ": " + r.detail);
    case EngineOutcome::ExportErrors:
      return Err("This book cannot be written as " + name + ": " + join(r.messages, "; "));
    default:
      return Err(common_error(r, kLayoutPanicText));
  }
}

Result<std::vector<std::string>> compile_world_svg(BookWorld world, TypstEngine& engine) {
  EngineCompileRequest req = std::move(world).into_request();
  req.want_svg = true;
  auto r = engine.compile(std::move(req));
  if (r.outcome != EngineOutcome::Ok) return Err(common_error(r, kPreviewPanicText));
  return std::move(r.svgs);
}

Result<uint32_t> compile_world_layout(BookWorld world, TypstEngine& engine) {
  EngineCompileRequest req = std::move(world).into_request();
  auto r = engine.compile(std::move(req));
  if (r.outcome != EngineOutcome::Ok) return Err(common_error(r, kLayoutPanicText));
  return r.pages;
}

}  // namespace parvel::typst_engine

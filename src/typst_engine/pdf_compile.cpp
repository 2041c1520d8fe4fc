/*
 * Runs the engine on a BookWorld and turns its outcome into a result or an error text for the
 * user. Each run consumes the world through into_request and then sets only the outputs it wants;
 * with none set, the engine just lays the book out. An outcome other than Ok becomes an Err,
 * worded by common_error unless the message has to name a PDF standard, which compile_world_pdf
 * handles itself.
 */
#include "typst_engine/pdf_compile.hpp"

#include <chrono>
#include <cstdio>
#include <set>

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
  // There is no default case, so a compiler that checks switches can point out a new outcome. Ok
  // is listed for completeness, since callers rule it out before asking for an error text.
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

// The character a "the text "X" could not be displayed with font "F"" message
// names, when it is one.
std::optional<std::string> undisplayable_text(std::string_view message) {
  // Both markers have to appear, the closing one after the opening one; otherwise the message is
  // of another kind and the result is none.
  static constexpr std::string_view kOpen = "the text ";
  static constexpr std::string_view kClose = " could not be displayed with font";
  const size_t open = message.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = message.find(kClose, open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view text = message.substr(open + kOpen.size(), close - open - kOpen.size());
  // The engine quotes the text, as `"X"` or "X".
  if (text.size() >= 2 && text.front() == '`' && text.back() == '`') text = text.substr(1, text.size() - 2);
  // Backticks are the outer pair, so they have to go first for the quotes to be seen here. The
  // size test keeps a lone quote character, which may itself be the text reported.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// The code points of well-formed UTF-8 (a stray byte counts as itself).
std::string code_points(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length, and the mask 0x7F >> len keeps its payload bits.
    // For F0 9F 94 8E the length is 4, the lead gives 0, and adding six bits from each following
    // byte gives 1F50E. The bound on i + k stops a sequence cut off at the end from reading past
    // the text.
    const size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? lead : lead & (0x7F >> len);
    for (size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    char code[16];
    // Pads to at least four digits, so A prints as U+0041, while longer values print in full.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    if (!out.empty()) out += ' ';
    out += code;
  }
  return out;
}

}  // namespace

std::string pdfa_refusal_text(const std::vector<std::string>& messages) {
  std::vector<std::string> texts, others;
  // One set serves both kinds of entry; the prefixes keep a text from hiding a message that reads
  // the same. The vectors hold the order of first appearance, which the set would lose.
  std::set<std::string> seen;
  for (const auto& m : messages) {
    if (auto t = undisplayable_text(m)) {
      if (seen.insert("t:" + *t).second) texts.push_back(*t);
    } else if (seen.insert("m:" + m).second) {
      others.push_back(m);
    }
  }
  std::string out;
  if (!texts.empty()) {
    out = "no font of the book has ";
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i) out += ", ";
      out += "\u201c" + texts[i] + "\u201d (" + code_points(texts[i]) + ")";
    }
  }
  for (const auto& m : others) {
    if (!out.empty()) out += "; ";
    out += m;
  }
  return out;
}

std::string pdf_standard_name(uint8_t code) {
  switch (code) {
    case 0:
      return "PDF 1.7";
    case 1:
      return "PDF/A-2b";
    case 2:
      return "PDF/A-3b";
    default:
      return "standard " + std::to_string(code);
  }
}

// The codes must stay in step with pdf_standard_name, because compile_world_pdf uses both for the
// same request.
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
  // A run without a standard takes the plain path, where the timestamp plays no part.
  if (standard == kNoPdfStandard) return run_typst_compile_catching_panics(std::move(world), engine);
  std::string name = pdf_standard_name(standard);
  auto id = pdf_standard_engine_id(standard);
  // An unknown code ends here, before the engine is called: 7 gives "Cannot request standard 7:
  // unknown PDF standard code".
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
      return Err("This book cannot be written as " + name + ": " + pdfa_refusal_text(r.messages));
    // A panic, compile errors and a failed run have nothing to do with the standard, so they read
    // the same as in a plain run.
    default:
      return Err(common_error(r, kLayoutPanicText));
  }
}

Result<std::vector<std::string>> compile_world_svg(BookWorld world, TypstEngine& engine) {
  EngineCompileRequest req = std::move(world).into_request();
  req.want_svg = true;
  auto r = engine.compile(std::move(req));
  if (r.outcome != EngineOutcome::Ok) return Err(common_error(r, kPreviewPanicText));
  // The explicit move is needed because a member of a local variable is not moved implicitly on
  // return; without it all page texts would be copied.
  return std::move(r.svgs);
}

Result<uint32_t> compile_world_layout(BookWorld world, TypstEngine& engine) {
  EngineCompileRequest req = std::move(world).into_request();
  auto r = engine.compile(std::move(req));
  if (r.outcome != EngineOutcome::Ok) return Err(common_error(r, kLayoutPanicText));
  return r.pages;
}

}  // namespace parvel::typst_engine

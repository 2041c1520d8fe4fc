// The typesetting engine: a long-lived Node host process running the Typst
// engine package, driven over a framed protocol (see engine_process.hpp).
//
// Two engines exist in the program: one for interactive work (previews,
// warm-up, page estimates) and one for book exports, so a preview never waits
// behind a book. Each runs one request at a time; callers on other threads
// wait their turn. The host is started on first use and started again on the
// next request after it died.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "typst_engine/engine_process.hpp"
#include "typst_engine/font_set.hpp"

namespace parvel::typst_engine {

struct EngineOptions {
  std::string name = "engine";  // for messages
  std::string node = "node";    // program that runs the host
  // Folder holding host.js and its node_modules; empty means the default
  // (PARVEL_TYPST_HOST_DIR in the environment, then "typst-host" beside the
  // executable, then the host folder of the source tree).
  std::string host_dir;
  std::chrono::milliseconds start_timeout{60000};
  std::chrono::milliseconds compile_timeout{30 * 60 * 1000};
  // After each compile the engine's memoisation cache drops results unused
  // for this many compiles (0 drops everything); none keeps them all.
  std::optional<uint32_t> evict_after_compile;
  // Font sets kept open in the host besides the start-up set; opening one more
  // drops the one used longest ago (each set holds its own copy of the faces).
  size_t max_extra_font_sets = 3;
  // The program and the host keep the memory they free for the next reply
  // (keep_freed_memory); for the engine that answers previews.
  bool keep_freed_memory = false;
  // A set made only of files on disk is read by the engine a file at a time,
  // when it first needs a face of that file, instead of whole when the set
  // opens. The pages come out the same; a PDF's document identifier does
  // not (the engine's hash of a face tells the two ways of reading apart),
  // so the engine that writes books reads its sets whole.
  bool read_fonts_when_needed = false;
};

struct EngineInfo {
  std::string engine_version;   // e.g. "0.14.2"
  std::string package_version;  // version of the engine package
  pid_t pid = -1;
};

// One compile of a main source with a font set.
struct EngineCompileRequest {
  std::string source;                          // the main source ("main.typ")
  std::shared_ptr<const EngineFontSet> fonts;  // required
  std::string root = "/";                      // folder that file requests resolve against
  bool want_pdf = false;
  // Engine name of the PDF standard ("1.7", "a-2b", "a-3b"), none for plain PDF.
  std::optional<std::string> pdf_standard;
  // Document date in Unix seconds; used only with a PDF/A standard (which
  // needs one). Plain PDFs carry no date, so equal sources give equal bytes.
  std::optional<int64_t> timestamp;
  bool want_svg = false;  // one SVG document per page
};

enum class EngineOutcome {
  Ok,
  CompileErrors,    // `messages` holds the error diagnostics' messages
  Panic,            // the engine failed inside (or its process died) during the run
  StandardRefused,  // the engine refused the requested standard; `detail` says why
  ExportErrors,     // the PDF export failed; `messages` holds the messages
  Failed,           // the engine could not be reached; `detail` says why
};

struct EngineCompileResult {
  EngineOutcome outcome = EngineOutcome::Failed;
  uint32_t pages = 0;
  std::string pdf;
  std::vector<std::string> svgs;
  std::vector<std::string> messages;
  // Warning messages of a successful compile.
  std::vector<std::string> warnings;
  std::string detail;
  // Time the host spent laying out, and exporting (PDF or SVG), in ms.
  double layout_ms = 0;
  double export_ms = 0;
};

class TypstEngine {
 public:
  explicit TypstEngine(EngineOptions options);
  ~TypstEngine();
  TypstEngine(const TypstEngine&) = delete;
  TypstEngine& operator=(const TypstEngine&) = delete;

  // Starts the host when needed and reports the versions.
  Result<EngineInfo> hello();
  // Starts the host and loads the font set without compiling anything.
  Status prepare(const std::shared_ptr<const EngineFontSet>& fonts);
  EngineCompileResult compile(const EngineCompileRequest& request);
  // The same, taking the source over instead of copying it.
  EngineCompileResult compile(EngineCompileRequest&& request);
  // Sends a request other than a compile (the citation formatter's, for one)
  // and returns the host's reply; an error when the host cannot be reached,
  // died or timed out (the host is started again on the next request).
  Result<Frame> call(const Frame& request, std::chrono::milliseconds timeout);
  // Forgets a font set in the running host (its compiler and its files).
  void drop_font_set(const std::string& key);
  // Trims the engine's memoisation cache now.
  void evict(uint32_t max_age);
  // Ends the host; the next request starts a new one.
  void shutdown();

  // The host's process id while one runs (for diagnostics and tests).
  std::optional<pid_t> process_id() const;
  // True while a request is being handled.
  bool busy() const { return busy_.load(); }
  // Resident memory of the host in KiB, or none.
  std::optional<uint64_t> host_memory_kib() const;
  // The host folder that will be used.
  std::string host_dir() const;
  // Keys of the font sets open in the running host, least recently used first.
  std::vector<std::string> open_font_sets() const;

 private:
  EngineCompileResult compile_source(const EngineCompileRequest& request, Blob source);
  Status ensure_started_locked();
  Status ensure_font_set_locked(const std::shared_ptr<const EngineFontSet>& fonts);
  void reset_locked();

  EngineOptions options_;
  mutable std::mutex mutex_;
  std::unique_ptr<EngineProcess> process_;
  std::optional<EngineInfo> info_;
  std::vector<std::string> open_sets_;  // least recently used first
  std::atomic<bool> busy_{false};
  std::atomic<pid_t> pid_{-1};
};

// Sets the options of the two program-wide engines; call before first use.
// The interactive engine keeps recent results; the export engine drops its
// cache after every book.
void configure_engines(const EngineOptions& base);
TypstEngine& interactive_engine();
TypstEngine& export_engine();

// The user's private cache folder for the program ($XDG_CACHE_HOME/parvel or
// ~/.cache/parvel), created with mode 0700 when missing.
Result<std::string> private_cache_dir();

enum class DebugCopyKind { Book, Preview };
// Writes the generated markup to a private file in the cache folder (mode
// 0600, replaced atomically): "parvel_typst_debug.typ" for books and
// "parvel_typst_preview_debug.typ" for previews. Returns the path; failures
// are for the caller to ignore.
Result<std::string> write_debug_markup(std::string_view markup, DebugCopyKind kind);

}  // namespace parvel::typst_engine

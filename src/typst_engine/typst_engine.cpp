#include "typst_engine/typst_engine.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "typst_engine/svg_pages.hpp"

namespace parvel::typst_engine {

namespace fs = std::filesystem;

namespace {

#ifndef PARVEL_TYPST_HOST_DIR
#define PARVEL_TYPST_HOST_DIR ""
#endif

const char* kPackageManifest = "node_modules/@myriaddreamin/typst-ts-node-compiler/package.json";

std::string default_host_dir() {
  if (const char* env = ::getenv("PARVEL_TYPST_HOST_DIR"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = exe.parent_path() / "typst-host";
    if (fs::exists(beside / "host.js", ec)) return beside.string();
  }
  return PARVEL_TYPST_HOST_DIR;
}

std::string string_field(const json::Value& v, std::string_view key) {
  if (const auto* f = v.find(key); f && f->is_string()) return f->as_string();
  return {};
}

bool ok_field(const json::Value& v) {
  const auto* f = v.find("ok");
  return f && f->is_bool() && f->as_bool();
}

std::vector<std::string> string_list(const json::Value& v, std::string_view key) {
  std::vector<std::string> out;
  if (const auto* f = v.find(key); f && f->is_array()) {
    for (const auto& item : f->as_array()) {
      if (item.is_string()) out.push_back(item.as_string());
    }
  }
  return out;
}

std::string exchange_failure_text(const ExchangeResult& r) {
  switch (r.failure) {
    case ExchangeFailure::TimedOut:
      return "The typesetting engine did not answer in time.";
    case ExchangeFailure::Protocol:
      return "The typesetting engine answered with a damaged reply (" + r.detail + ").";
    case ExchangeFailure::Died:
    case ExchangeFailure::None:
      break;
  }
  return "The typesetting engine stopped unexpectedly (" + r.detail + ").";
}

struct BusyGuard {
  std::atomic<bool>& flag;
  explicit BusyGuard(std::atomic<bool>& f) : flag(f) { flag = true; }
  ~BusyGuard() { flag = false; }
};

}  // namespace

TypstEngine::TypstEngine(EngineOptions options) : options_(std::move(options)) {}

TypstEngine::~TypstEngine() { shutdown(); }

std::string TypstEngine::host_dir() const {
  return options_.host_dir.empty() ? default_host_dir() : options_.host_dir;
}

void TypstEngine::reset_locked() {
  if (process_) process_->kill_now();
  process_.reset();
  info_.reset();
  open_sets_.clear();
  pid_ = -1;
}

Status TypstEngine::ensure_started_locked() {
  if (process_ && process_->alive() && info_) return ok_status();
  reset_locked();
  std::string dir = host_dir();
  std::error_code ec;
  fs::path script = fs::path(dir) / "host.js";
  if (dir.empty() || !fs::is_regular_file(script, ec)) {
    return Err("The typesetting engine is not installed (no engine host at " +
               (dir.empty() ? std::string("an unknown place") : script.string()) + ").");
  }
  if (!fs::is_regular_file(fs::path(dir) / kPackageManifest, ec)) {
    return Err("The typesetting engine is not installed (its package is missing in " +
               (fs::path(dir) / "node_modules").string() + "; run the set-up).");
  }
  ProcessOptions po;
  po.node = options_.node;
  po.host_script = fs::absolute(script, ec).string();
  po.keep_freed_memory = options_.keep_freed_memory;
  if (options_.keep_freed_memory) keep_freed_memory();
  auto started = EngineProcess::start(po);
  if (!started.ok()) return Err("The typesetting engine could not be started: " + started.error());
  process_ = std::move(started).value();
  pid_ = process_->pid();

  Frame hello;
  hello.header.as_object().set("op", "hello");
  auto r = process_->exchange(hello, options_.start_timeout);
  if (r.failure != ExchangeFailure::None) {
    std::string text = exchange_failure_text(r);
    reset_locked();
    return Err("The typesetting engine could not be started: " + text);
  }
  if (!ok_field(r.reply.header)) {
    reset_locked();
    return Err("The typesetting engine could not be started: " + string_field(r.reply.header, "error"));
  }
  EngineInfo info;
  info.engine_version = string_field(r.reply.header, "engine");
  info.package_version = string_field(r.reply.header, "package");
  info.pid = process_->pid();
  info_ = info;
  return ok_status();
}

Status TypstEngine::ensure_font_set_locked(const std::shared_ptr<const EngineFontSet>& fonts) {
  if (!fonts) return Err("no font set given to the typesetting engine");
  if (auto it = std::find(open_sets_.begin(), open_sets_.end(), fonts->key); it != open_sets_.end()) {
    open_sets_.erase(it);
    open_sets_.push_back(fonts->key);
    return ok_status();
  }
  // Make room: drop the extra set used longest ago.
  size_t extra = 0;
  for (const auto& k : open_sets_) extra += k != kBuiltinFontSetKey;
  if (fonts->key != kBuiltinFontSetKey && extra >= options_.max_extra_font_sets) {
    for (auto it = open_sets_.begin(); it != open_sets_.end(); ++it) {
      if (*it == kBuiltinFontSetKey) continue;
      Frame drop;
      drop.header.as_object().set("op", "drop_fonts");
      drop.header.as_object().set("set", *it);
      open_sets_.erase(it);
      auto dr = process_->exchange(drop, options_.start_timeout);
      if (dr.failure != ExchangeFailure::None) {
        std::string text = exchange_failure_text(dr);
        reset_locked();
        return Err(text);
      }
      break;
    }
  }
  Frame req;
  auto& h = req.header.as_object();
  h.set("op", "open_fonts");
  h.set("set", fonts->key);
  json::Array paths;
  for (const auto& p : fonts->files) paths.emplace_back(p);
  h.set("paths", json::Value(std::move(paths)));
  if (options_.read_fonts_when_needed) h.set("when_needed", true);
  req.blobs = fonts->blobs;
  auto r = process_->exchange(req, options_.start_timeout);
  if (r.failure != ExchangeFailure::None) {
    std::string text = exchange_failure_text(r);
    reset_locked();
    return Err(text);
  }
  if (!ok_field(r.reply.header)) return Err("The typesetting engine refused the fonts: " + string_field(r.reply.header, "error"));
  for (const auto& missing : string_list(r.reply.header, "missing")) {
    std::fprintf(stderr, "[typst] font file not readable (skipped): %s\n", missing.c_str());
  }
  open_sets_.push_back(fonts->key);
  return ok_status();
}

Result<EngineInfo> TypstEngine::hello() {
  std::lock_guard<std::mutex> lock(mutex_);
  BusyGuard busy(busy_);
  PARVEL_CHECK(ensure_started_locked());
  return *info_;
}

Status TypstEngine::prepare(const std::shared_ptr<const EngineFontSet>& fonts) {
  std::lock_guard<std::mutex> lock(mutex_);
  BusyGuard busy(busy_);
  PARVEL_CHECK(ensure_started_locked());
  return ensure_font_set_locked(fonts);
}

EngineCompileResult TypstEngine::compile(const EngineCompileRequest& request) {
  return compile_source(request, std::make_shared<const std::string>(request.source));
}

EngineCompileResult TypstEngine::compile(EngineCompileRequest&& request) {
  Blob source = std::make_shared<const std::string>(std::move(request.source));
  return compile_source(request, std::move(source));
}

namespace {

// The pages cut out of the engine's SVG where the reply's "svg_pages" says
// they lie.
Result<std::vector<std::string>> svg_pages_of(const json::Value& reply, std::string_view svg) {
  const json::Value* cut = reply.find("svg_pages");
  const json::Value* shared = cut ? cut->find("shared") : nullptr;
  const json::Value* pages = cut ? cut->find("pages") : nullptr;
  const json::Array* range = shared ? shared->if_array() : nullptr;
  uint64_t shared_from = 0, shared_to = 0;
  if (!range || range->size() != 2 || !(*range)[0].get_u64(shared_from) || !(*range)[1].get_u64(shared_to) ||
      !pages || !pages->if_array()) {
    return Err("no page places");
  }
  std::vector<SvgPageCut> cuts;
  for (const auto& p : *pages->if_array()) {
    SvgPageCut c;
    const auto* width = p.find("width");
    const auto* height = p.find("height");
    const auto* head = p.find("head");
    uint64_t from = 0, to = 0;
    if (!width || !width->is_string() || !height || !height->is_string() || !head || !head->is_string() ||
        !p.find("from") || !p.find("from")->get_u64(from) || !p.find("to") || !p.find("to")->get_u64(to)) {
      return Err("a page's place is incomplete");
    }
    c.width = width->as_string();
    c.height = height->as_string();
    c.head = head->as_string();
    c.from = static_cast<size_t>(from);
    c.to = static_cast<size_t>(to);
    cuts.push_back(std::move(c));
  }
  return cut_svg_pages(svg, static_cast<size_t>(shared_from), static_cast<size_t>(shared_to), cuts);
}

}  // namespace

EngineCompileResult TypstEngine::compile_source(const EngineCompileRequest& request, Blob source) {
  EngineCompileResult result;
  std::lock_guard<std::mutex> lock(mutex_);
  BusyGuard busy(busy_);
  if (auto st = ensure_started_locked(); !st.ok()) {
    result.outcome = EngineOutcome::Failed;
    result.detail = st.error();
    return result;
  }
  if (auto st = ensure_font_set_locked(request.fonts); !st.ok()) {
    result.outcome = EngineOutcome::Failed;
    result.detail = st.error();
    return result;
  }
  Frame req;
  auto& h = req.header.as_object();
  h.set("op", "compile");
  h.set("set", request.fonts->key);
  h.set("root", request.root.empty() ? std::string("/") : request.root);
  h.set("pdf", request.want_pdf);
  if (request.pdf_standard) h.set("standard", *request.pdf_standard);
  if (request.timestamp) h.set("timestamp", static_cast<long long>(*request.timestamp));
  h.set("svg", request.want_svg);
  if (options_.evict_after_compile) h.set("evict", static_cast<uint64_t>(*options_.evict_after_compile));
  req.blobs.push_back(std::move(source));

  auto r = process_->exchange(req, options_.compile_timeout);
  // The host lets go of a set's faces once the engine holds them; when it
  // must build that set's engine again (after a panic, or for another root)
  // it asks for the faces once more.
  if (r.failure == ExchangeFailure::None && !ok_field(r.reply.header)) {
    const auto* again = r.reply.header.find("reopen");
    if (again && again->is_bool() && again->as_bool()) {
      std::erase(open_sets_, request.fonts->key);
      if (auto st = ensure_font_set_locked(request.fonts); !st.ok()) {
        result.outcome = EngineOutcome::Failed;
        result.detail = st.error();
        return result;
      }
      r = process_->exchange(req, options_.compile_timeout);
    }
  }
  if (r.failure == ExchangeFailure::Died) {
    // The engine went down in the middle of the run: that is a panic of the
    // engine as far as the caller is concerned. The next request starts anew.
    reset_locked();
    result.outcome = EngineOutcome::Panic;
    result.detail = r.detail;
    return result;
  }
  if (r.failure != ExchangeFailure::None) {
    reset_locked();
    result.outcome = EngineOutcome::Failed;
    result.detail = exchange_failure_text(r);
    return result;
  }
  const json::Value& reply = r.reply.header;
  if (!ok_field(reply)) {
    result.outcome = EngineOutcome::Failed;
    result.detail = "The typesetting engine refused the request: " + string_field(reply, "error");
    return result;
  }
  std::string status = string_field(reply, "status");
  if (status == "ok") {
    uint64_t pages = 0;
    if (const auto* p = reply.find("pages")) p->get_u64(pages);
    result.pages = static_cast<uint32_t>(pages);
    if (const auto* t = reply.find("layout_ms"); t && t->is_number()) result.layout_ms = t->number();
    if (const auto* t = reply.find("export_ms"); t && t->is_number()) result.export_ms = t->number();
    result.warnings = string_list(reply, "warnings");
    size_t next = 0;
    if (request.want_pdf) {
      if (next >= r.reply.blobs.size()) {
        result.outcome = EngineOutcome::Failed;
        result.detail = "The typesetting engine sent no PDF.";
        return result;
      }
      result.pdf = std::move(*std::const_pointer_cast<std::string>(r.reply.blobs[next++]));
    }
    if (request.want_svg) {
      auto pages = next < r.reply.blobs.size() ? svg_pages_of(reply, *r.reply.blobs[next])
                                               : Result<std::vector<std::string>>(Err("no SVG"));
      if (!pages.ok()) {
        result.outcome = EngineOutcome::Failed;
        result.detail = "The typesetting engine sent no readable pages: " + pages.error();
        return result;
      }
      result.svgs = std::move(pages).value();
    }
    result.outcome = EngineOutcome::Ok;
  } else if (status == "errors") {
    result.outcome = EngineOutcome::CompileErrors;
    result.messages = string_list(reply, "errors");
  } else if (status == "panic") {
    result.outcome = EngineOutcome::Panic;
    result.detail = string_field(reply, "message");
  } else if (status == "standard") {
    result.outcome = EngineOutcome::StandardRefused;
    result.detail = string_field(reply, "message");
  } else if (status == "export") {
    result.outcome = EngineOutcome::ExportErrors;
    result.messages = string_list(reply, "errors");
  } else {
    result.outcome = EngineOutcome::Failed;
    result.detail = "The typesetting engine answered with an unknown status: " + status;
  }
  return result;
}

Result<Frame> TypstEngine::call(const Frame& request, std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  BusyGuard busy(busy_);
  PARVEL_CHECK(ensure_started_locked());
  auto r = process_->exchange(request, timeout);
  if (r.failure != ExchangeFailure::None) {
    std::string text = exchange_failure_text(r);
    reset_locked();
    return Err(std::move(text));
  }
  return std::move(r.reply);
}

void TypstEngine::drop_font_set(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(open_sets_.begin(), open_sets_.end(), key);
  if (!process_ || !process_->alive() || it == open_sets_.end()) return;
  open_sets_.erase(it);
  Frame req;
  req.header.as_object().set("op", "drop_fonts");
  req.header.as_object().set("set", key);
  auto r = process_->exchange(req, options_.start_timeout);
  if (r.failure != ExchangeFailure::None) reset_locked();
}

void TypstEngine::evict(uint32_t max_age) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!process_ || !process_->alive()) return;
  Frame req;
  req.header.as_object().set("op", "evict");
  req.header.as_object().set("max_age", static_cast<uint64_t>(max_age));
  auto r = process_->exchange(req, options_.start_timeout);
  if (r.failure != ExchangeFailure::None) reset_locked();
}

void TypstEngine::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (process_ && process_->alive()) {
    Frame req;
    req.header.as_object().set("op", "shutdown");
    (void)process_->exchange(req, std::chrono::milliseconds(2000));
    process_->stop(std::chrono::milliseconds(1000));
  }
  process_.reset();
  info_.reset();
  open_sets_.clear();
  pid_ = -1;
}

std::vector<std::string> TypstEngine::open_font_sets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_sets_;
}

std::optional<pid_t> TypstEngine::process_id() const {
  pid_t p = pid_.load();
  if (p <= 0) return std::nullopt;
  return p;
}

std::optional<uint64_t> TypstEngine::host_memory_kib() const {
  auto pid = process_id();
  if (!pid) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(*pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return std::nullopt;
}

// ---- the two program-wide engines ----

namespace {

std::mutex g_config_mutex;
EngineOptions g_base;

EngineOptions options_for(std::string name, std::optional<uint32_t> evict,
                          std::optional<std::chrono::milliseconds> compile_timeout) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  EngineOptions o = g_base;
  o.name = std::move(name);
  o.evict_after_compile = evict;
  if (compile_timeout) o.compile_timeout = *compile_timeout;
  return o;
}

}  // namespace

void configure_engines(const EngineOptions& base) {
  std::lock_guard<std::mutex> lock(g_config_mutex);
  g_base = base;
}

// Both live until the process ends; their hosts end with it (their input
// closes), so no destructor has to run while background threads may still use
// them.
TypstEngine& interactive_engine() {
  // A preview that takes minutes is stuck; a book may take long. Previews
  // use a few faces of the start-up fonts, so the host reads only those.
  static TypstEngine* engine = [] {
    EngineOptions o = options_for("interactive", 30u, std::chrono::milliseconds(3 * 60 * 1000));
    o.keep_freed_memory = true;
    o.read_fonts_when_needed = true;
    return new TypstEngine(std::move(o));
  }();
  return *engine;
}

TypstEngine& export_engine() {
  static TypstEngine* engine = new TypstEngine(options_for("export", 0u, std::nullopt));
  return *engine;
}

// ---- private files ----

Result<std::string> private_cache_dir() {
  fs::path base;
  const char* xdg = ::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = ::getenv("HOME");
    if (!home || !*home) return Err("no home folder");
    base = fs::path(home) / ".cache";
  }
  fs::path dir = base / "parvel";
  std::error_code ec;
  fs::create_directories(base, ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Err(strerror(errno));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return Err(strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Err("the cache folder " + dir.string() + " is not ours");
  if ((st.st_mode & 0077) != 0) ::chmod(dir.c_str(), 0700);
  return dir.string();
}

Result<std::string> write_debug_markup(std::string_view markup, DebugCopyKind kind) {
  PARVEL_TRY(std::string dir, private_cache_dir());
  std::string name = kind == DebugCopyKind::Book ? "parvel_typst_debug.typ" : "parvel_typst_preview_debug.typ";
  std::string target = dir + "/" + name;
  std::string tmpl = dir + "/." + name + ".XXXXXX";
  int fd = ::mkstemp(tmpl.data());  // created 0600
  if (fd < 0) return Err(strerror(errno));
  size_t off = 0;
  while (off < markup.size()) {
    ssize_t n = ::write(fd, markup.data() + off, markup.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmpl.c_str());
      return Err(strerror(e));
    }
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return Err(strerror(e));
  }
  return target;
}

}  // namespace parvel::typst_engine

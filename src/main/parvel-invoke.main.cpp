// parvel-invoke: runs backend commands from JSON lines, without a window.
//
//   parvel-invoke [--config-dir DIR] [--data-dir DIR] [PROJECT]
//
// Reads one request per line on standard input,
//   {"cmd": "count_words", "args": {"text": "a b"}}
// and writes one line per reply, in the order the replies complete:
//   {"ok": {"words":2,"chars":3}}     or     {"err": "the error text"}
// A request that carries an "id" gets it back in its reply ({"id": ..., "ok": ...}).
// Events the backend sends are written as {"event": NAME, "payload": ...}.
// At the end of the input it waits for every outstanding reply, then exits.
//
// PROJECT (a path ending in .parvel) is opened as the desktop start opens a
// project named on its command line; without one the commands work on a new
// in-memory project. --config-dir sets the settings folder (PARVEL_CONFIG_DIR),
// --data-dir the application data folder.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <condition_variable>
#include <chrono>

#include "backup/backup_engine.hpp"
#include "fonts/font_cache.hpp"
#include "json/request_bytes.hpp"
#include "json/value.hpp"
#include "platform/app_log.hpp"
#include "main/bodies/backup_triggers.hpp"
#include "main/commands/command_thread.hpp"
#include "main/commands/headless_app.hpp"
#include "main/commands/runtime.hpp"
#include "main/commands/startup_project.hpp"
#include "platform/paths.hpp"
#include "platform/shell/gtk_clipboard.hpp"

namespace {

using namespace parvel;
using namespace parvel::commands;

// Reads standard input in blocks and hands it out a line at a time (without
// its newline); the last line needs none. A request that is already whole is
// handed out without waiting for more input, so a caller may wait for each
// reply before it writes the next line.
class LineReader {
 public:
  bool next(std::string& line) {
    std::size_t from = start_;  // a long line is not searched again from its start
    for (;;) {
      std::size_t end = buffer_.find('\n', from);
      if (end != std::string::npos) {
        line.assign(buffer_, start_, end - start_);
        start_ = end + 1;
        return true;
      }
      if (eof_) {
        if (start_ >= buffer_.size()) return false;
        line.assign(buffer_, start_, std::string::npos);
        start_ = buffer_.size();
        return true;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      from = buffer_.size();
      char block[1 << 16];
      ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof_ = true;
        continue;
      }
      buffer_.append(block, static_cast<std::size_t>(n));
    }
  }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool eof_ = false;
};

// Writes whole lines to standard output, one writer at a time.
class LineWriter {
 public:
  void write(const json::Value& line) { write_parts("", json::to_string(line), ""); }
  // One line made of three texts, written as they are: a long reply is not
  // copied into a line of its own first.
  void write_parts(std::string_view head, std::string_view body, std::string_view tail) {
    std::lock_guard lock(mu_);
    std::fwrite(head.data(), 1, head.size(), stdout);
    std::fwrite(body.data(), 1, body.size(), stdout);
    std::fwrite(tail.data(), 1, tail.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mu_;
};

class StdoutEvents : public EventSink {
 public:
  explicit StdoutEvents(LineWriter& out) : out_(out) {}
  void emit(std::string_view event, const json::Value& payload) override {
    json::Object line;
    line.push_unique("event", json::Value(event));
    line.push_unique("payload", payload);
    out_.write(json::Value(std::move(line)));
  }

 private:
  LineWriter& out_;
};

// Counts the requests that still owe a reply.
class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mu_);
    ++n_;
  }
  void done() {
    std::lock_guard lock(mu_);
    if (--n_ == 0) cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return n_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long n_ = 0;
};

// The reply's line: the JSON text goes out as the command wrote it, byte for
// byte.
void write_reply(LineWriter& out, const std::optional<json::Value>& id, const Reply& r) {
  std::string head = "{";
  if (id) {
    head += "\"id\":";
    head += json::to_string(*id);
    head += ',';
  }
  if (r.ok) {
    head += "\"ok\":";
    out.write_parts(head, r.text, "}");
  } else {
    head += "\"err\":";
    json::write_escaped(head, r.text);
    out.write_parts(head, "", "}");
  }
}

int usage() {
  std::fprintf(stderr, "usage: parvel-invoke [--config-dir DIR] [--data-dir DIR] [PROJECT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::string> project;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--config-dir" || a == "--data-dir") {
      if (i + 1 >= argc) return usage();
      std::string dir = argv[++i];
      if (a == "--config-dir")
        setenv("PARVEL_CONFIG_DIR", dir.c_str(), 1);
      else
        data_dir = std::filesystem::path(dir);
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-' ) {
      std::fprintf(stderr, "parvel-invoke: unknown option %s\n", a.c_str());
      return usage();
    } else if (!project) {
      project = a;
    } else {
      return usage();
    }
  }

  // The start of the desktop application, without its window: the log, the
  // shared font cache, the named project, the settings.
  if (!data_dir) {
    auto resolved = platform::app_data_dir();
    if (resolved.ok()) data_dir = *resolved;
  }
  if (data_dir) init_app_log(*data_dir);
  remove_unfinished_work(data_dir);
  // With a display, the clipboard commands read the system clipboard.
  shell::start_windowless_shell_host();
  std::optional<std::filesystem::path> custom_fonts;
  if (data_dir) custom_fonts = *data_dir / "custom_fonts";
  // The cache reads its fonts when a command first needs them.
  auto font_cache = fonts::build_shared_font_cache(startup_fonts_dir(), custom_fonts);
  auto opened = open_startup_project(project, data_dir);
  if (!opened.ok()) {
    std::fprintf(stderr, "parvel-invoke: Failed to init DB: %s\n", opened.error().c_str());
    return 1;
  }
  if (opened->not_opened_because)
    std::fprintf(stderr, "parvel-invoke: %s not opened: %s\n", project->c_str(),
                 opened->not_opened_because->c_str());
  else if (project && !opened->current_file)
    std::fprintf(stderr, "parvel-invoke: %s does not end in .parvel; using an in-memory project\n",
                 project->c_str());

  LineWriter out;
  auto events = std::make_shared<StdoutEvents>(out);
  auto settings = load_startup_settings();
  bodies::remove_leftover_backups(*settings);
  auto app = std::make_shared<HeadlessApp>(make_app_state(std::move(opened).value(), std::move(font_cache)),
                                           std::move(settings), data_dir, events);
  auto window = std::make_shared<HeadlessWindow>();
  Outstanding outstanding;
  {
    CommandThread commands;
    LineReader input;
    std::string line;
    while (input.next(line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto request = json::parse_request(line);
      std::optional<json::Value> id;
      if (request.ok() && request->is_object()) {
        if (const json::Value* v = request->find("id")) id = *v;
      }
      const json::Value* cmd = request.ok() ? request->find("cmd") : nullptr;
      if (!request.ok() || cmd == nullptr || !cmd->is_string()) {
        std::string why = request.ok() ? "a request is an object with a \"cmd\" text and an \"args\" object"
                                       : "unreadable request: " + request.error();
        // Answered in turn with the requests before it.
        commands.post([&out, id, why] { write_reply(out, id, Reply::failure(why)); });
        continue;
      }
      Invocation inv;
      inv.name = cmd->as_string();
      const json::Value* args = request->find("args");
      inv.args = args ? *args : json::Value::object();
      inv.app = app;
      inv.window = window;
      outstanding.add();
      inv.responder = Responder(
          [&out, &outstanding, id](Reply r) {
            write_reply(out, id, r);
            outstanding.done();
          },
          inv.name);
      commands.post(std::move(inv));
    }
    outstanding.wait();
  }
  bodies::settle_backups_at_exit();
  // A backup abandoned at quitting still runs on its thread: the statics it
  // uses must not be torn down under it.
  if (backup::backups_abandoned()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  if (!let_go_last(app, std::chrono::seconds(30))) {
    std::fprintf(stderr, "parvel-invoke: a command still held the book at the end; leaving it open\n");
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

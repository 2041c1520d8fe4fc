// Test-only loopback bridge: serves the embedded interface over HTTP on
// 127.0.0.1 and runs the page's invokes through the same permission check
// and command router as the desktop shell.
//
//   parvel-test-bridge [--port N] [--label LABEL] [PROJECT.parvel]
//
// Prints "PARVEL_BRIDGE_URL=http://127.0.0.1:PORT/?parvel-token=TOKEN" on
// standard output once it listens. Every request but the page's own files
// needs the token; invokes also need the bridge's own origin when the
// browser sends one.
//
// Several pages can be windows of the one backend: a page opened with the
// query parameter "parvel-label=LABEL" (for example "popout-<id>") is that
// window. Its invokes are checked under its label (the shim sends it with
// every invoke), it has its own event stream, and every broadcast reaches
// every window's stream in the order sent. A page without the parameter is
// the window LABEL of the command line (default "main").
//
// Pop-out windows are emulated as the shell makes them: asking for one
// ("plugin:webview|create_webview_window") registers its label and tells the
// asking window "window:created"; the test then opens the page itself. A
// close request reaches the window's page when it listens for it, and a
// destroyed window is announced to every window ("window:destroyed") and
// answers nothing more until a window of that label is created again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascii.hpp"
#include "json/request_bytes.hpp"
#include "json/value.hpp"
#include "manifest/asset_server.hpp"
#include "manifest/scope.hpp"
#include "platform/shell/core/page_bridge.hpp"
#include "platform/shell/startup/desktop_core.hpp"

namespace {

using namespace parvel;
using namespace parvel::shell;

std::string g_token;
std::string g_origin;
std::string g_label = "main";

struct Request {
  std::string method, target, path, query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

bool read_request(int fd, Request& req) {
  std::string data;
  char buf[8192];
  size_t header_end = std::string::npos;
  while (header_end == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    header_end = data.find("\r\n\r\n");
    if (data.size() > (1 << 20) && header_end == std::string::npos) return false;
  }
  std::istringstream head(data.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::istringstream rl(line);
  std::string version;
  rl >> req.method >> req.target >> version;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t v = line.find_first_not_of(' ', colon + 1);
    req.headers[name] = v == std::string::npos ? "" : line.substr(v);
  }
  size_t length = 0;
  if (auto it = req.headers.find("content-length"); it != req.headers.end()) length = std::stoul(it->second);
  if (length > (64u << 20)) return false;
  req.body = data.substr(header_end + 4);
  while (req.body.size() < length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    req.body.append(buf, static_cast<size_t>(n));
  }
  size_t q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  return true;
}

void send_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

void respond(int fd, int status, const std::string& reason, const std::string& type, const std::string& body,
             const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  r += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Cache-Control: no-store\r\nConnection: close\r\n";
  for (const auto& [k, v] : extra) r += k + ": " + v + "\r\n";
  r += "\r\n";
  r += body;
  send_all(fd, r);
}

std::string query_param(const std::string& query, const std::string& name) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = part.find('=');
    if (part.substr(0, eq) == name) return eq == std::string::npos ? "" : platform::percent_decode(part.substr(eq + 1));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

bool token_ok(const std::string& given) {
  if (given.size() != g_token.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ g_token[i]);
  return diff == 0;
}

// Event stream of one window: a queue drained by the stream's connection.
// A newer stream of the same window (a reloaded page) takes over.
struct EventQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> items;
  uint64_t generation = 0;
};

std::mutex g_windows_mu;
std::map<std::string, std::shared_ptr<EventQueue>> g_windows;
std::set<std::string> g_destroyed;  // windows gone until created again

bool label_ok(const std::string& label) {
  if (label.empty() || label.size() > 200) return false;
  for (char c : label)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

/** The event queue of a window, made (and the window registered with the event hub) on first use; none for a destroyed window. */
std::shared_ptr<EventQueue> window_queue(DesktopCore& core, const std::string& label) {
  std::lock_guard lock(g_windows_mu);
  if (g_destroyed.count(label)) return nullptr;
  auto& queue = g_windows[label];
  if (!queue) {
    queue = std::make_shared<EventQueue>();
    core.hub().add_window(label, [queue](std::string message) {
      std::lock_guard qlock(queue->mu);
      queue->items.push_back(std::move(message));
      queue->cv.notify_all();
    });
  }
  return queue;
}

bool window_known(const std::string& label) {
  std::lock_guard lock(g_windows_mu);
  return g_windows.count(label) > 0;
}

/** The window goes away: its stream ends and every other window hears of it. */
void destroy_window(DesktopCore& core, const std::string& label) {
  std::shared_ptr<EventQueue> queue;
  {
    std::lock_guard lock(g_windows_mu);
    auto it = g_windows.find(label);
    if (it == g_windows.end()) return;
    queue = it->second;
    g_windows.erase(it);
    g_destroyed.insert(label);
  }
  core.hub().remove_window(label);
  {
    std::lock_guard qlock(queue->mu);
    ++queue->generation;
    queue->cv.notify_all();
  }
  core.hub().broadcast("window:destroyed", json::Value(label));
}

class BridgeToolkit : public ToolkitServices {
 public:
  DesktopCore* core = nullptr;

  bool call(std::string_view key, const json::Value& args, const std::string& caller, ReplyFn& reply) override {
    const json::Value* given = args.find("label");
    const std::string label = given && given->is_string() && !given->as_string().empty() ? given->as_string() : caller;
    auto ok = [&](const std::string& json_text) { reply(PageReply{true, json_text}); };
    if (key == "plugin:window|get_all_windows" || key == "plugin:webview|get_all_webviews") {
      json::Array labels;
      {
        std::lock_guard lock(g_windows_mu);
        for (const auto& [known, _] : g_windows) labels.push_back(json::Value(known));
      }
      if (labels.empty()) labels.push_back(json::Value(label));
      ok(json::to_string(json::Value(std::move(labels))));
      return true;
    }
    if (key == "plugin:window|scale_factor") return ok("1"), true;
    if (key == "plugin:window|is_visible" || key == "plugin:window|is_focused") return ok("true"), true;
    if (key == "plugin:window|inner_size" || key == "plugin:window|outer_size" || key == "plugin:webview|webview_size")
      return ok("{\"width\":1400,\"height\":900}"), true;
    if (key == "plugin:window|inner_position" || key == "plugin:window|outer_position" ||
        key == "plugin:webview|webview_position")
      return ok("{\"x\":0,\"y\":0}"), true;
    if (key == "plugin:window|title") return ok("\"Parvel\""), true;
    if (key.rfind("plugin:window|is_", 0) == 0) return ok("false"), true;
    // The bridge's own window stays: the tests read the backend through it
    // after its close flow has run.
    if ((key == "plugin:window|close" || key == "plugin:window|destroy") && label != g_label) {
      if (!window_known(label)) {
        reply(PageReply{false, "window not found: " + label});
        return true;
      }
      ok("null");
      if (key == "plugin:window|close" && core->hub().listens(label, "window:close-requested"))
        core->hub().emit_to(label, "window:close-requested", json::Value(nullptr));
      else
        destroy_window(*core, label);
      return true;
    }
    if (key.rfind("plugin:window|", 0) == 0) {
      if (!window_known(label)) {
        reply(PageReply{false, "window not found: " + label});
        return true;
      }
      return ok("null"), true;
    }
    // The browser's page collects its own heap.
    if (key == "plugin:webview|set_webview_zoom" || key == "plugin:webview|internal_toggle_devtools" ||
        key == "plugin:webview|collect_heap")
      return ok("null"), true;
    if (key == "plugin:webview|create_webview_window") {
      const json::Value* opts = args.find("options");
      const json::Value* wanted = opts && opts->is_object() ? opts->find("label") : nullptr;
      std::string made = wanted && wanted->is_string() ? wanted->as_string() : std::string();
      if (made.rfind("popout-", 0) != 0 || !label_ok(made)) {
        reply(PageReply{false, "only pop-out editor windows can be created"});
        return true;
      }
      if (window_known(made)) {
        reply(PageReply{false, "a window with the label " + made + " already exists"});
        return true;
      }
      {
        std::lock_guard lock(g_windows_mu);
        g_destroyed.erase(made);
      }
      window_queue(*core, made);
      ok("null");
      core->hub().emit_to(caller, "window:created", json::Value(made));
      return true;
    }
    if (key == "plugin:dialog|open" || key == "plugin:dialog|save") return ok("null"), true;
    if (key == "plugin:dialog|message") return ok("\"Ok\""), true;
    if (key == "plugin:process|restart" || key == "plugin:shell|open") {
      reply(PageReply{false, "Not available in the test bridge"});
      return true;
    }
    return false;
  }
};

std::string inject_shim(std::string page) {
  const std::string tag = "<script src=\"/__parvel/shim.js\"></script>";
  size_t at = page.find("<head>");
  if (at == std::string::npos) at = page.find("<HEAD>");
  if (at != std::string::npos)
    page.insert(at + 6, tag);
  else
    page.insert(0, tag);
  return page;
}

void handle(int fd, DesktopCore& core) {
  Request req;
  if (!read_request(fd, req)) {
    close(fd);
    return;
  }
  if (req.method == "GET" && req.path == "/__parvel/shim.js") {
    respond(fd, 200, "OK", "text/javascript", page_shim_script(ShimTransport::Http, "", ""));
  } else if (req.path == "/__parvel/invoke") {
    auto origin = req.headers.find("origin");
    auto token = req.headers.find("x-parvel-token");
    auto given_label = req.headers.find("x-parvel-label");
    std::string label = given_label == req.headers.end() || given_label->second.empty() ? g_label : given_label->second;
    if (req.method != "POST" || token == req.headers.end() || !token_ok(token->second) ||
        (origin != req.headers.end() && origin->second != g_origin) || !label_ok(label)) {
      respond(fd, 403, "Forbidden", "text/plain", "forbidden");
    } else {
      auto parsed = json::parse_request(req.body);
      const json::Value* cmd = parsed.ok() ? parsed->find("cmd") : nullptr;
      if (!cmd || !cmd->is_string()) {
        respond(fd, 400, "Bad Request", "text/plain", "expected {\"cmd\", \"args\"}");
      } else {
        const json::Value* args = parsed->find("args");
        auto promise = std::make_shared<std::promise<PageReply>>();
        auto answer = promise->get_future();
        if (!window_queue(core, label)) {
          respond(fd, 200, "OK", "application/json", encode_reply(PageReply{false, "window not found: " + label}));
          close(fd);
          return;
        }
        core.bridge().invoke(label, true, cmd->as_string(), args ? *args : json::Value::object(),
                             [promise](PageReply r) { promise->set_value(std::move(r)); });
        respond(fd, 200, "OK", "application/json", encode_reply(answer.get()));
      }
    }
  } else if (req.path == "/__parvel/events") {
    std::string label = query_param(req.query, "parvel-label");
    if (label.empty()) label = g_label;
    if (!token_ok(query_param(req.query, "parvel-token")) || !label_ok(label)) {
      respond(fd, 403, "Forbidden", "text/plain", "forbidden");
    } else {
      auto queue = window_queue(core, label);
      if (!queue) {
        respond(fd, 404, "Not Found", "text/plain", "window not found");
        close(fd);
        return;
      }
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n: open\n\n");
      uint64_t mine;
      {
        std::lock_guard lock(queue->mu);
        mine = ++queue->generation;
        queue->cv.notify_all();
      }
      while (true) {
        std::unique_lock lock(queue->mu);
        queue->cv.wait_for(lock, std::chrono::seconds(15),
                           [&] { return !queue->items.empty() || queue->generation != mine; });
        if (queue->generation != mine) break;  // a newer stream of this window took over
        std::string out;
        while (!queue->items.empty()) {
          out += "data: " + queue->items.front() + "\n\n";
          queue->items.pop_front();
        }
        lock.unlock();
        if (out.empty()) out = ": keep-alive\n\n";
        if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) <= 0) break;
      }
    }
  } else if (req.path.rfind("/__parvel/asset/", 0) == 0) {
    std::string file = platform::percent_decode(req.path.substr(16));
    auto resolved = token_ok(query_param(req.query, "parvel-token")) ? manifest::asset_scope().resolve(file)
                                                                      : Result<std::string>(Err("forbidden"));
    std::ifstream in(resolved.ok() ? *resolved : std::string(), std::ios::binary);
    if (!resolved.ok() || !in) {
      respond(fd, 403, "Forbidden", "text/plain", resolved.ok() ? "unreadable" : resolved.error());
    } else {
      std::stringstream ss;
      ss << in.rdbuf();
      std::string body = ss.str();
      const std::string mime = manifest::asset_mime_type(file, file, body);
      std::vector<std::pair<std::string, std::string>> extra;
      if (auto policy = manifest::local_file_policy(mime)) extra.emplace_back("Content-Security-Policy", *policy);
      respond(fd, 200, "OK", mime, body, extra);
    }
  } else if (req.method == "GET") {
    auto served = manifest::serve_asset(manifest::embedded_asset_table(), req.path);
    if (!served.ok()) {
      respond(fd, 404, "Not Found", "text/plain", served.error());
    } else {
      std::vector<std::pair<std::string, std::string>> headers;
      std::string body = std::move(served->body);
      if (served->csp) {
        headers.emplace_back("Content-Security-Policy", *served->csp);
        body = inject_shim(std::move(body));
      }
      respond(fd, 200, "OK", served->mime, body, headers);
    }
  } else {
    respond(fd, 405, "Method Not Allowed", "text/plain", "method not allowed");
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  int port = 0;
  std::vector<std::string> core_args = {args[0]};
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      port = std::stoi(args[++i]);
    } else if (args[i] == "--label" && i + 1 < args.size()) {
      g_label = args[++i];
    } else {
      core_args.push_back(args[i]);
    }
  }
  const char* env_token = std::getenv("PARVEL_BRIDGE_TOKEN");
  g_token = env_token && std::strlen(env_token) >= 16 ? env_token : random_token();

  BridgeToolkit toolkit;
  CoreOptions options;
  options.args = core_args;
  options.toolkit = &toolkit;
  options.scale_factor = [](const std::string&) { return std::optional<double>(1.0); };
  auto core = DesktopCore::start(std::move(options));
  if (!core.ok()) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return 1;
  }
  toolkit.core = &**core;
  window_queue(**core, g_label);

  int server = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 64) != 0) {
    std::perror("parvel-test-bridge");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  g_origin = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  std::printf("PARVEL_BRIDGE_URL=%s/?parvel-token=%s\n", g_origin.c_str(), g_token.c_str());
  std::fflush(stdout);
  while (true) {
    int fd = accept(server, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd, &core] { handle(fd, **core); }).detach();
  }
}

#include "platform/shell/core/page_bridge.hpp"

#include <random>
#include <thread>

#include "manifest/authority.hpp"
#include "platform/shell/core/services.hpp"

namespace parvel::shell {

std::string encode_reply(const PageReply& r) {
  if (r.ok) return "{\"ok\":true,\"value\":" + (r.text.empty() ? std::string("null") : r.text) + "}";
  return "{\"ok\":false,\"error\":" + json::to_string(json::Value(r.text)) + "}";
}

void EventHub::add_window(const std::string& label, std::function<void(std::string)> deliver) {
  std::lock_guard lock(mu_);
  windows_[label] = Window{std::move(deliver), {}};
}

void EventHub::remove_window(const std::string& label) {
  std::lock_guard lock(mu_);
  windows_.erase(label);
}

bool EventHub::has_window(const std::string& label) const {
  std::lock_guard lock(mu_);
  return windows_.count(label) > 0;
}

std::vector<std::string> EventHub::labels() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

void EventHub::listen(const std::string& label, const std::string& event, int64_t id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.listeners.insert({event, id});
}

void EventHub::unlisten(const std::string& label, const std::string& event, int64_t id) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto l = it->second.listeners.find({event, id});
  if (l != it->second.listeners.end()) it->second.listeners.erase(l);
}

bool EventHub::listens(const std::string& label, const std::string& event) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  auto l = it->second.listeners.lower_bound({event, INT64_MIN});
  return l != it->second.listeners.end() && l->first == event;
}

namespace {
std::string event_message(std::string_view event, const json::Value& payload) {
  json::Object o;
  o.push_unique("event", json::Value(std::string(event)));
  o.push_unique("payload", payload);
  return json::to_string(json::Value(std::move(o)));
}

bool window_listens(const std::multiset<std::pair<std::string, int64_t>>& listeners, std::string_view event) {
  auto l = listeners.lower_bound({std::string(event), INT64_MIN});
  return l != listeners.end() && l->first == event;
}
}  // namespace

void EventHub::broadcast(std::string_view event, const json::Value& payload) {
  std::string text = event_message(event, payload);
  std::lock_guard lock(mu_);
  for (auto& [label, w] : windows_)
    if (window_listens(w.listeners, event)) w.deliver(text);
}

void EventHub::emit_to(const std::string& label, std::string_view event, const json::Value& payload) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end() || !window_listens(it->second.listeners, event)) return;
  it->second.deliver(event_message(event, payload));
}

void PageBridge::event_service(std::string_view cmd, const json::Value& args, const std::string& label,
                               ReplyFn& reply) {
  const json::Value* ev = args.find("event");
  const std::string* event = ev ? ev->if_string() : nullptr;
  if (!event || event->empty()) {
    reply(PageReply{false, "invalid args `event` for command `" + std::string(cmd) + "`"});
    return;
  }
  const json::Value* payload = args.find("payload");
  json::Value p = payload ? *payload : json::Value(nullptr);
  if (cmd == "listen" || cmd == "unlisten") {
    const json::Value* idv = args.find(cmd == "listen" ? "id" : "eventId");
    int64_t id = 0;
    if (!idv || !idv->get_i64(id)) {
      reply(PageReply{false, "invalid args `" + std::string(cmd == "listen" ? "id" : "eventId") +
                                 "` for command `" + std::string(cmd) + "`"});
      return;
    }
    if (cmd == "listen")
      hub_.listen(label, *event, id);
    else
      hub_.unlisten(label, *event, id);
    reply(PageReply{true, std::to_string(id)});
    return;
  }
  if (cmd == "emit") {
    hub_.broadcast(*event, p);
    reply(PageReply{true, "null"});
    return;
  }
  if (cmd == "emit_to") {
    const json::Value* target = args.find("target");
    const json::Value* tl = target ? target->find("label") : nullptr;
    if (tl && tl->is_string())
      hub_.emit_to(tl->as_string(), *event, p);
    else
      hub_.broadcast(*event, p);
    reply(PageReply{true, "null"});
    return;
  }
  reply(PageReply{false, "unknown event command " + std::string(cmd)});
}

void PageBridge::invoke(const std::string& label, bool local_page, const std::string& cmd, json::Value args,
                        ReplyFn reply) {
  Status allowed = manifest::check_command_allowed_local(label, local_page, cmd);
  if (!allowed.ok()) {
    reply(PageReply{false, allowed.error()});
    return;
  }
  if (!args.is_object() && !args.is_null()) {
    reply(PageReply{false, "command arguments must be an object"});
    return;
  }
  if (args.is_null()) args = json::Value::object();
  if (cmd.rfind("plugin:", 0) != 0) {
    program_(cmd, std::move(args), label, std::move(reply));
    return;
  }
  if (cmd.rfind("plugin:event|", 0) == 0) {
    event_service(std::string_view(cmd).substr(13), args, label, reply);
    return;
  }
  if (toolkit_ && toolkit_->call(cmd, args, label, reply)) return;
  // The update check goes to the network: never on the caller's thread.
  if (cmd == "plugin:updater|check") {
    std::thread([cmd, args = std::move(args), reply = std::move(reply)]() mutable {
      auto r = answer_portable_service(cmd, args);
      reply(r->ok() ? PageReply{true, json::to_string(**r)} : PageReply{false, r->error()});
    }).detach();
    return;
  }
  auto r = answer_portable_service(cmd, args);
  if (!r) {
    reply(PageReply{false, "The shell service command " + cmd + " is not available"});
    return;
  }
  reply(r->ok() ? PageReply{true, json::to_string(**r)} : PageReply{false, r->error()});
}

std::string random_token() {
  std::random_device rd;
  std::string out;
  static const char* kHex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) out += kHex[rd() & 15];
  return out;
}

std::string page_shim_script(ShimTransport transport, std::string_view label, std::string_view token) {
  std::string js = "(() => {\n  if (window.__PARVEL__) return;\n";
  // Policy violations of the page, kept for diagnostics and tests.
  js += "  const violations = [];\n"
        "  document.addEventListener('securitypolicyviolation', (e) => violations.push("
        "{ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample }));\n"
        "  Object.defineProperty(window, '__PARVEL_CSP_VIOLATIONS__', { value: violations });\n";
  if (transport == ShimTransport::WebKit) {
    js += "  const token = " + json::to_string(json::Value(std::string(token))) + ";\n";
    js += "  const label = " + json::to_string(json::Value(std::string(label))) + ";\n";
    js += R"JS(  const channel = window.webkit.messageHandlers.parvel;
  const send = (message) => channel.postMessage(JSON.stringify(Object.assign({ token }, message)));
  const assetUrl = (path) => 'asset://localhost/' + encodeURIComponent(path);
)JS";
  } else {
    js += R"JS(  const params = new URLSearchParams(location.search);
  let token = params.get('parvel-token');
  let label = params.get('parvel-label');
  try {
    if (token) sessionStorage.setItem('parvel:bridge-token', token);
    else token = sessionStorage.getItem('parvel:bridge-token');
    if (label) sessionStorage.setItem('parvel:bridge-label', label);
    else label = sessionStorage.getItem('parvel:bridge-label');
  } catch (e) {}
  // Without a label of its own the page is the window the bridge was started as.
  const given = label ? { 'X-Parvel-Label': label } : {};
  const streamLabel = label ? '&parvel-label=' + encodeURIComponent(label) : '';
  label = label || 'main';
  const send = async (message) => {
    const response = await fetch('/__parvel/invoke', {
      method: 'POST',
      headers: Object.assign({ 'Content-Type': 'application/json', 'X-Parvel-Token': token || '' }, given),
      body: JSON.stringify(message),
    });
    return response.text();
  };
  const assetUrl = (path) => '/__parvel/asset/' + encodeURIComponent(path) + '?parvel-token=' + encodeURIComponent(token || '');
  const stream = new EventSource('/__parvel/events?parvel-token=' + encodeURIComponent(token || '') + streamLabel);
  stream.onmessage = (e) => { try { deliver(JSON.parse(e.data)); } catch (err) { console.error('[bridge]', err); } };
)JS";
  }
  js += R"JS(  const call = async (cmd, args) => {
    const answer = JSON.parse(await send({ cmd, args: args === undefined ? {} : args }));
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const handlers = new Map();
  let nextId = 1;
  function deliver(message) {
    for (const [id, h] of [...handlers]) {
      if (h.event !== message.event) continue;
      try { h.fn({ event: message.event, id, payload: message.payload }); }
      catch (err) { console.error('[bridge] event handler failed:', err); }
    }
  }
  const shim = {
    label,
    invoke: call,
    async listen(event, fn) {
      const id = nextId++;
      handlers.set(id, { event, fn });
      try {
        await call('plugin:event|listen', { event, id, target: { kind: 'Any' } });
      } catch (err) {
        handlers.delete(id);
        throw err;
      }
      return () => {
        if (handlers.delete(id)) call('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
      };
    },
    emit: (event, payload) => call('plugin:event|emit', payload === undefined ? { event } : { event, payload }).then(() => undefined),
    assetUrl,
  };
  Object.defineProperty(window, '__PARVEL__', { value: Object.freeze(shim) });
  Object.defineProperty(window, '__PARVEL_DELIVER__', { value: deliver });
})();
)JS";
  return js;
}

}  // namespace parvel::shell

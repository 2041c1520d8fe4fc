#include "main/commands/dispatch.hpp"

#include <future>

#include "json/request_bytes.hpp"
#include "main/commands/command_table.hpp"

namespace parvel::commands {

std::string command_not_found(std::string_view name) {
  std::string s = "Command ";
  s += name;
  s += " not found";
  return s;
}

namespace {

// Byte arrays the request reader took out go to the command's byte arguments
// of those names; any other reader finds its array in place.
void settle_taken_bytes(const Command& c, Invocation& inv) {
  if (!inv.args.is_object()) return;
  std::vector<std::string> names;
  for (const auto& m : inv.args.as_object())
    if (auto name = json::taken_bytes_name(m.first); !name.empty()) names.emplace_back(name);
  for (const std::string& name : names) {
    bool takes_bytes = false;
    for (const ParamInfo& p : c.params)
      if ((p.kind == ParamKind::Argument || p.kind == ParamKind::OptionalArgument) && p.key == name &&
          p.type == ArgType<Bytes>::word())
        takes_bytes = true;
    if (!takes_bytes) json::restore_taken_bytes(inv.args, name);
  }
}

}  // namespace

bool dispatch_command(const CommandTable& table, Invocation& inv) {
  const Command* c = table.find(inv.name);
  if (c == nullptr) return false;
  settle_taken_bytes(*c, inv);
  c->serve(std::move(inv));
  return true;
}

bool dispatch_command(Invocation& inv) { return dispatch_command(command_table(), inv); }

void route(const CommandTable& table, Invocation inv) {
  if (!dispatch_command(table, inv)) inv.responder.reply(Reply::failure(command_not_found(inv.name)));
}

void route(Invocation inv) { route(command_table(), std::move(inv)); }

Reply call_command(const CommandTable& table, std::string name, json::Value args,
                   std::shared_ptr<AppHandle> app, std::shared_ptr<WindowHandle> window) {
  auto done = std::make_shared<std::promise<Reply>>();
  std::future<Reply> reply = done->get_future();
  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.app = std::move(app);
  inv.window = std::move(window);
  inv.responder = Responder([done](Reply r) { done->set_value(std::move(r)); }, name);
  route(table, std::move(inv));
  return reply.get();
}

}  // namespace parvel::commands

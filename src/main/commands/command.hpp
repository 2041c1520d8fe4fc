// Building blocks of the command table: parameter declarations, the wrapper
// that reads them and calls a body, and the starter of asynchronous commands.
// How to add a command is told at the top of command_table.hpp.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "main/commands/arg_types.hpp"
#include "main/commands/invoke.hpp"
#include "main/commands/runtime.hpp"
#include "platform/result.hpp"

namespace parvel::commands {

enum class ParamKind { Argument, OptionalArgument, State, ConfigState, App, Window };

// What the table says about one parameter.
struct ParamInfo {
  ParamKind kind;
  std::string key;   // camelCase argument key, or "state", "configState", "app", "window"
  std::string type;  // the type word ("text", "list of text", "uint32", ...)
};

// "invalid args `{key}` for command `{command}`: {message}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view message);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);
// The failure of a managed-state parameter that is not registered.
std::string state_not_managed(std::string_view key, std::string_view type, std::string_view command);
// The failure of a window parameter when the caller is not a window's web view.
std::string not_a_window(std::string_view command);

// Finds the raw value of an argument key. Null pointer with `missing` true when
// the key is absent (or the arguments are not an object). Fails for a bytes
// payload.
Result<const json::Value*> find_arg(const Invocation& inv, std::string_view command, std::string_view key);
// The bytes the request reader took out of a byte argument's array, if any.
std::optional<Bytes> taken_bytes(const Invocation& inv, std::string_view key);

// ---- Parameter declarations ----
//
// Each declaration fetches one value from the invocation (`fetch`), stored as
// `held`, and hands it to the body as `pass(held)`.

template <class T>
struct ArgParam {
  std::string_view key;
  using held = T;
  ParamInfo info() const { return {ParamKind::Argument, std::string(key), ArgType<T>::word()}; }
  Result<T> fetch(const Invocation& inv, std::string_view command) const {
    if constexpr (std::is_same_v<T, Bytes>)
      if (auto taken = taken_bytes(inv, key)) return std::move(*taken);
    auto found = find_arg(inv, command, key);
    if (!found.ok()) return Err(invalid_args(key, command, found.error()));
    if (*found == nullptr) return Err(invalid_args(key, command, missing_key(command, key)));
    auto r = ArgType<T>::read(**found);
    if (!r.ok()) return Err(invalid_args(key, command, r.error()));
    return r;
  }
  static T&& pass(T& h) { return std::move(h); }
};

template <class T>
struct OptParam {
  std::string_view key;
  using held = std::optional<T>;
  ParamInfo info() const {
    return {ParamKind::OptionalArgument, std::string(key), ArgType<T>::word() + ", optional"};
  }
  Result<std::optional<T>> fetch(const Invocation& inv, std::string_view command) const {
    if constexpr (std::is_same_v<T, Bytes>)
      if (auto taken = taken_bytes(inv, key)) return std::optional<T>(std::move(*taken));
    auto found = find_arg(inv, command, key);
    if (!found.ok()) return Err(invalid_args(key, command, found.error()));
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
    auto r = ArgType<T>::read(**found);
    if (!r.ok()) return Err(invalid_args(key, command, r.error()));
    return std::optional<T>(std::move(r).value());
  }
  static std::optional<T>&& pass(std::optional<T>& h) { return std::move(h); }
};

struct StateParam {
  using held = AppState*;
  ParamInfo info() const { return {ParamKind::State, "state", "`AppState`"}; }
  Result<AppState*> fetch(const Invocation& inv, std::string_view command) const {
    AppState* s = inv.app ? inv.app->app_state() : nullptr;
    if (!s) return Err(state_not_managed("state", "AppState", command));
    return s;
  }
  static AppState& pass(AppState* h) { return *h; }
};

struct ConfigStateParam {
  using held = ConfigState*;
  ParamInfo info() const { return {ParamKind::ConfigState, "configState", "`ConfigState`"}; }
  Result<ConfigState*> fetch(const Invocation& inv, std::string_view command) const {
    ConfigState* s = inv.app ? inv.app->config_state() : nullptr;
    if (!s) return Err(state_not_managed("configState", "ConfigState", command));
    return s;
  }
  static ConfigState& pass(ConfigState* h) { return *h; }
};

struct AppParam {
  using held = std::shared_ptr<AppHandle>;
  ParamInfo info() const { return {ParamKind::App, "app", "application"}; }
  Result<std::shared_ptr<AppHandle>> fetch(const Invocation& inv, std::string_view command) const {
    if (!inv.app) return Err(state_not_managed("app", "application handle", command));
    return inv.app;
  }
  static const std::shared_ptr<AppHandle>& pass(const std::shared_ptr<AppHandle>& h) { return h; }
};

struct WindowParam {
  using held = std::shared_ptr<WindowHandle>;
  ParamInfo info() const { return {ParamKind::Window, "window", "window"}; }
  Result<std::shared_ptr<WindowHandle>> fetch(const Invocation& inv, std::string_view command) const {
    if (!inv.window) return Err(not_a_window(command));
    return inv.window;
  }
  static WindowHandle& pass(const std::shared_ptr<WindowHandle>& h) { return *h; }
};

// Declarations used in the table.
template <class T>
ArgParam<T> arg(std::string_view key) {
  return ArgParam<T>{key};
}
template <class T>
OptParam<T> opt(std::string_view key) {
  return OptParam<T>{key};
}
inline StateParam state() { return {}; }
inline ConfigStateParam config_state() { return {}; }
// The body receives `const std::shared_ptr<AppHandle>&` (copy it to keep it).
inline AppParam app() { return {}; }
inline WindowParam window() { return {}; }

// ---- Turning a body's outcome into a reply ----

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
  using type = T;
};

// The reply for a successful value (compact JSON text).
template <class T>
Reply value_reply(const T& v) {
  return Reply::success(reply_text(v));
}

// Result<T>, Status, or a plain value.
template <class R>
Reply to_reply(R&& outcome) {
  using D = std::decay_t<R>;
  if constexpr (std::is_same_v<D, Status>) {
    if (!outcome.ok()) return Reply::failure(outcome.error());
    return Reply::success("null");
  } else if constexpr (std::is_same_v<D, Reply>) {
    return std::forward<R>(outcome);
  } else if constexpr (IsResult<D>::value) {
    if (!outcome.ok()) return Reply::failure(outcome.error());
    return value_reply(outcome.value());
  } else {
    return value_reply(outcome);
  }
}

template <class R>
std::string result_word() {
  if constexpr (std::is_void_v<R> || std::is_same_v<R, Status>) {
    return "none";
  } else if constexpr (IsResult<R>::value) {
    return ReplyType<typename IsResult<R>::type>::word();
  } else if constexpr (std::is_same_v<R, Reply>) {
    return "JSON value";
  } else {
    return ReplyType<R>::word();
  }
}

// "command {} failed unexpectedly: {}" for an exception out of a body.
std::string body_failed(std::string_view command, std::exception_ptr e);

// Fetches every parameter in order; stops at the first failure.
template <class... P, size_t... I>
bool fetch_params(const Invocation& inv, std::string_view command, std::string& error,
                  std::tuple<std::optional<typename P::held>...>& held, const std::tuple<P...>& params,
                  std::index_sequence<I...>) {
  bool ok = true;
  [[maybe_unused]] auto one = [&](auto& slot, const auto& param) {
    if (!ok) return;
    auto r = param.fetch(inv, command);
    if (!r.ok()) {
      ok = false;
      error = r.error();
      return;
    }
    slot.emplace(std::move(r).value());
  };
  (one(std::get<I>(held), std::get<I>(params)), ...);
  return ok;
}

template <class Body, class... Pass>
Reply call_body(std::string_view command, Body& body, Pass&&... args) {
  try {
    using R = std::invoke_result_t<Body&, Pass...>;
    if constexpr (std::is_void_v<R>) {
      body(std::forward<Pass>(args)...);
      return Reply::success("null");
    } else {
      return to_reply(body(std::forward<Pass>(args)...));
    }
  } catch (...) {
    return Reply::failure(body_failed(command, std::current_exception()));
  }
}

// Reads the parameters and runs a synchronous body; the reply of the request.
template <class Body, class... P>
Reply run_wrapper(const Invocation& inv, std::string_view command, Body& body, const std::tuple<P...>& params) {
  std::tuple<std::optional<typename P::held>...> held;
  std::string error;
  if (!fetch_params<P...>(inv, command, error, held, params, std::index_sequence_for<P...>{}))
    return Reply::failure(std::move(error));
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return call_body(command, body, P::pass(*std::get<I>(held))...);
  }(std::index_sequence_for<P...>{});
}

// ---- Asynchronous tasks ----

// The reply side of an asynchronous command's task. Movable; it answers its
// request exactly once (an unanswered task that ends replies with an error).
class AsyncTask {
 public:
  AsyncTask(std::string command, Responder responder, std::shared_ptr<AppHandle> app, Runtime& rt)
      : command_(std::move(command)), responder_(std::move(responder)), app_(std::move(app)), rt_(&rt) {}

  const std::string& command() const { return command_; }
  const std::shared_ptr<AppHandle>& app() const { return app_; }
  Runtime& runtime() const { return *rt_; }

  void reply(Reply r) { responder_.reply(std::move(r)); }
  // Replies with a body's outcome: Result<T>, Status or a value.
  template <class R>
  void finish(R&& outcome) {
    reply(to_reply(std::forward<R>(outcome)));
  }

  // Hands `job` to the blocking pool; when it ends, `then(AsyncTask,
  // Joined<R>)` runs on a worker with this task.
  template <class Job, class Then>
  void blocking(Job job, Then then) && {
    Runtime& rt = *rt_;
    rt.spawn_blocking(std::move(job), [task = std::move(*this), then = std::move(then)](auto joined) mutable {
      std::string command = task.command();
      try {
        then(std::move(task), std::move(joined));
      } catch (...) {
        // Once `then` has taken the task, its responder answers when it is
        // dropped; while the task is still here, answer with the failure.
        if (task.responder_.pending())
          task.reply(Reply::failure(body_failed(command, std::current_exception())));
      }
    });
  }

 private:
  std::string command_;
  Responder responder_;
  std::shared_ptr<AppHandle> app_;
  Runtime* rt_;
};

// ---- Table entries ----

struct Command {
  std::string name;
  bool is_async = false;
  std::vector<ParamInfo> params;
  std::string result;  // the result's type word
  // Serves the request: a synchronous wrapper replies before it returns; an
  // asynchronous starter moves the request into a task and returns at once.
  std::function<void(Invocation&&)> serve;
};

// A synchronous command. `body` takes the parameters' values in order and
// returns Result<T>, Status, a plain value, or nothing.
template <class Body, class... P>
Command sync(std::string name, Body body, P... params) {
  Command c;
  c.name = std::move(name);
  c.is_async = false;
  c.params = {params.info()...};
  using R = std::invoke_result_t<Body&, decltype(P::pass(std::declval<typename P::held&>()))...>;
  c.result = result_word<R>();
  c.serve = [name = c.name, body = std::move(body), ps = std::make_tuple(params...)](Invocation&& inv) mutable {
    Reply r = run_wrapper(inv, name, body, ps);
    inv.responder.reply(std::move(r));
  };
  return c;
}

// An asynchronous command. Its task reads the parameters on a worker of the
// runtime, then calls `body`, which either
//   - returns its outcome (Result<T>, Status, value; the whole work runs on
//     the worker), or
//   - takes an `AsyncTask` first and replies through it, usually after
//     handing its long part to the blocking pool with `blocking`.
// `result` names the result's type word for a body of the second kind.
template <class Body, class... P>
Command async(std::string name, Body body, P... params);

template <class Body, class... P>
Command async_task(std::string name, std::string result, Body body, P... params);

template <class Body, class... P>
Command make_async(std::string name, std::string result, Body body, P... params) {
  Command c;
  c.name = std::move(name);
  c.is_async = true;
  c.params = {params.info()...};
  c.result = std::move(result);
  c.serve = [name = c.name, body = std::move(body), ps = std::make_tuple(params...)](Invocation&& inv) {
    Runtime& rt = Runtime::global();
    auto moved = std::make_shared<Invocation>(std::move(inv));
    rt.spawn([name, body, ps, moved, &rt]() mutable {
      Invocation& req = *moved;
      std::tuple<std::optional<typename P::held>...> held;
      std::string error;
      if (!fetch_params<P...>(req, name, error, held, ps, std::index_sequence_for<P...>{})) {
        req.responder.reply(Reply::failure(std::move(error)));
        return;
      }
      constexpr bool takes_task =
          std::is_invocable_v<Body&, AsyncTask, decltype(P::pass(std::declval<typename P::held&>()))...>;
      if constexpr (takes_task) {
        AsyncTask task(name, std::move(req.responder), req.app, rt);
        try {
          [&]<size_t... I>(std::index_sequence<I...>) {
            body(std::move(task), P::pass(*std::get<I>(held))...);
          }(std::index_sequence_for<P...>{});
        } catch (...) {
          task.reply(Reply::failure(body_failed(name, std::current_exception())));
        }
      } else {
        Reply r = [&]<size_t... I>(std::index_sequence<I...>) {
          return call_body(name, body, P::pass(*std::get<I>(held))...);
        }(std::index_sequence_for<P...>{});
        req.responder.reply(std::move(r));
      }
    });
  };
  return c;
}

template <class Body, class... P>
Command async(std::string name, Body body, P... params) {
  using R = std::invoke_result_t<Body&, decltype(P::pass(std::declval<typename P::held&>()))...>;
  return make_async(std::move(name), result_word<R>(), std::move(body), std::move(params)...);
}

template <class Body, class... P>
Command async_task(std::string name, std::string result, Body body, P... params) {
  return make_async(std::move(name), std::move(result), std::move(body), std::move(params)...);
}

// The fixed set of commands, looked up by exact, case-sensitive name.
class CommandTable {
 public:
  CommandTable() = default;
  explicit CommandTable(std::vector<Command> commands);
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }
  // Names entered twice (empty when the table is sound).
  const std::vector<std::string>& duplicates() const { return duplicates_; }

 private:
  std::vector<Command> commands_;
  std::unordered_map<std::string_view, const Command*> index_;
  std::vector<std::string> duplicates_;
};

}  // namespace parvel::commands

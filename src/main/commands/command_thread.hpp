// The command thread: runs synchronous commands one at a time, in the order
// their requests arrive, away from the shell's main thread. Asynchronous
// commands leave it at once for the runtime.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "main/commands/command.hpp"
#include "main/commands/invoke.hpp"

namespace parvel::commands {

class CommandThread {
 public:
  // Routes over `table` (the program's table by default).
  CommandThread();
  explicit CommandThread(const CommandTable& table);
  // Serves every request already queued, then stops.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Queues a request; an unknown name is answered "Command {} not found".
  void post(Invocation inv);

  // Queues a step that runs on the command thread in turn with the requests.
  void post(UniqueFunction<void()> step);

  // True when called on the command thread.
  bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();

  const CommandTable& table_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::variant<Invocation, UniqueFunction<void()>>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace parvel::commands

#include "main/commands/command_thread.hpp"

#include "main/commands/command_table.hpp"
#include "main/commands/dispatch.hpp"

namespace parvel::commands {

CommandThread::CommandThread() : CommandThread(command_table()) {}

CommandThread::CommandThread(const CommandTable& table) : table_(table) {
  thread_ = std::thread([this] { loop(); });
}

CommandThread::~CommandThread() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void CommandThread::post(Invocation inv) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(inv));
  }
  cv_.notify_one();
}

void CommandThread::post(UniqueFunction<void()> step) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(step));
  }
  cv_.notify_one();
}

void CommandThread::loop() {
  for (;;) {
    std::variant<Invocation, UniqueFunction<void()>> item;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    if (auto* inv = std::get_if<Invocation>(&item))
      route(table_, std::move(*inv));
    else
      std::get<1>(item)();
  }
}

}  // namespace parvel::commands

#include "main/commands/runtime.hpp"

#include <algorithm>

namespace parvel::commands {

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options opts) : opts_(opts) {
  unsigned n = opts_.workers;
  if (n == 0) n = std::max(4u, std::thread::hardware_concurrency());
  if (opts_.max_blocking == 0) opts_.max_blocking = 1;
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Runtime::~Runtime() {
  {
    std::unique_lock lock(mu_);
    idle_cv_.wait(lock, [this] { return in_flight_ == 0; });
    stopping_ = true;
  }
  work_cv_.notify_all();
  blocking_cv_.notify_all();
  for (auto& t : workers_) t.join();
  for (auto& t : blocking_threads_) t.join();
}

Runtime& Runtime::global() {
  static Runtime* rt = new Runtime();
  return *rt;
}

uint64_t Runtime::next_task_id() {
  std::lock_guard lock(mu_);
  return next_id_++;
}

void Runtime::spawn(UniqueFunction<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      tasks_.push_back(std::move(task));
      ++in_flight_;
      work_cv_.notify_one();
      return;
    }
  }
  // The runtime has stopped: nothing else would ever run the task.
  task();
}

void Runtime::post_blocking(BlockingJob job) {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      jobs_.push_back(std::move(job));
      ++in_flight_;
      // Every queued job gets a thread of its own while the pool may grow.
      if (jobs_.size() > blocking_idle_ && blocking_threads_.size() < opts_.max_blocking)
        blocking_threads_.emplace_back([this] { blocking_loop(); });
      blocking_cv_.notify_one();
      return;
    }
  }
  job(true);
}

void Runtime::wait_idle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return in_flight_ == 0; });
}

void Runtime::work_finished() {
  std::lock_guard lock(mu_);
  if (--in_flight_ == 0) idle_cv_.notify_all();
}

void Runtime::worker_loop() {
  for (;;) {
    UniqueFunction<void()> task;
    {
      std::unique_lock lock(mu_);
      work_cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task answers its own failures; nothing may end a worker.
    }
    task = UniqueFunction<void()>();
    work_finished();
  }
}

void Runtime::blocking_loop() {
  for (;;) {
    BlockingJob job;
    {
      std::unique_lock lock(mu_);
      ++blocking_idle_;
      blocking_cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --blocking_idle_;
      if (jobs_.empty()) return;  // stopping
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job(false);
    } catch (...) {
    }
    job = BlockingJob();
    work_finished();
  }
}

std::string describe_panic(uint64_t id, std::exception_ptr e) {
  std::string s = "task " + std::to_string(id) + " panicked";
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    s += " with message \"";
    s += ex.what();
    s += '"';
  } catch (...) {
  }
  return s;
}

std::string describe_cancelled(uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

std::string export_not_started(std::string_view description) {
  return "The export could not be started: " + std::string(description);
}

std::string sharing_failed(std::string_view description) { return "Sharing failed: " + std::string(description); }

}  // namespace parvel::commands

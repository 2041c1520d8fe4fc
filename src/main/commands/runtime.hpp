// The runtime of the asynchronous commands: a fixed set of worker threads that
// run command tasks, and a pool for blocking work (file, archive and upload
// work) that grows on demand.
//
// A task that hands work to the blocking pool does not wait for it on its
// worker: the job's outcome comes back as a continuation that runs on a worker
// (see `spawn_blocking`). A job that fails abnormally (throws) or never runs
// (the runtime shut down first) still reaches its continuation, with the
// runtime's description of the failure, so a reply is never lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace parvel::commands {

// A task lets go of what it captured (the app, its book) just after its
// reply. At the end of a program the last hold must be the ending thread's,
// so that the book closes there, never on a worker while the program's
// statics are torn down: waits, at most `cap`, until `held` is the only
// hold left and then lets go of it. False, with `held` kept, when something
// else still holds it after `cap`.
template <class T>
bool let_go_last(std::shared_ptr<T>& held, std::chrono::milliseconds cap) {
  const auto until = std::chrono::steady_clock::now() + cap;
  while (held.use_count() > 1) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  held.reset();
  return true;
}

// The outcome of a blocking job: its value, or the runtime's description of
// how it failed ("task 7 panicked with message \"...\"", "task 7 was cancelled").
template <class T>
class Joined {
 public:
  static Joined done(T v) { return Joined(std::in_place_index<0>, std::move(v)); }
  static Joined failed(std::string description) {
    return Joined(std::in_place_index<1>, std::move(description));
  }
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const std::string& failure() const { return std::get<1>(v_); }

 private:
  template <size_t I, class A>
  Joined(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
  std::variant<T, std::string> v_;
};

// A blocking job that returns nothing.
struct Unit {};

// A callable that may hold move-only state (a responder, a task).
template <class Sig>
class UniqueFunction;
template <class R, class... A>
class UniqueFunction<R(A...)> {
 public:
  UniqueFunction() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction>>>
  UniqueFunction(F f) : p_(std::make_unique<Impl<F>>(std::move(f))) {}
  R operator()(A... a) { return p_->call(std::forward<A>(a)...); }
  explicit operator bool() const { return static_cast<bool>(p_); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(A... a) = 0;
  };
  template <class F>
  struct Impl : Base {
    explicit Impl(F f) : f(std::move(f)) {}
    R call(A... a) override { return f(std::forward<A>(a)...); }
    F f;
  };
  std::unique_ptr<Base> p_;
};

class Runtime {
 public:
  struct Options {
    unsigned workers = 0;          // 0: one per processor, at least 4
    unsigned max_blocking = 64;    // upper bound of blocking threads
  };

  Runtime();
  explicit Runtime(Options opts);
  // Finishes all queued and running work, then stops the threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime of the command surface. Never destroyed, so tasks
  // still running when the process exits do not hold up the exit.
  static Runtime& global();

  // Runs `task` on a worker thread.
  void spawn(UniqueFunction<void()> task);

  // Runs `job` on the blocking pool; then runs `then(Joined<R>)` on a worker,
  // where R is the job's return type (Unit for void).
  template <class Job, class Then>
  void spawn_blocking(Job job, Then then);

  // Blocks until no task or job is queued or running.
  void wait_idle();

  // Id given to the next task (used in failure descriptions).
  uint64_t next_task_id();

  unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }

 private:
  // A blocking job; called with true when it will never run.
  using BlockingJob = UniqueFunction<void(bool cancelled)>;

  void post_blocking(BlockingJob job);
  void worker_loop();
  void blocking_loop();
  void work_started();
  void work_finished();

  Options opts_;
  std::mutex mu_;
  std::condition_variable work_cv_;      // workers
  std::condition_variable blocking_cv_;  // blocking threads
  std::condition_variable idle_cv_;
  std::deque<UniqueFunction<void()>> tasks_;
  std::vector<std::thread> workers_;
  std::deque<BlockingJob> jobs_;
  std::vector<std::thread> blocking_threads_;
  unsigned blocking_idle_ = 0;
  uint64_t in_flight_ = 0;  // queued or running tasks and jobs
  uint64_t next_id_ = 1;
  bool stopping_ = false;
};

// Describes an exception that ended a job: "task {id} panicked with message
// \"...\"", or "task {id} panicked" when it carries no message.
std::string describe_panic(uint64_t id, std::exception_ptr e);
std::string describe_cancelled(uint64_t id);

// The replies of commands whose blocking part ended abnormally, built from the
// runtime's description of the failure.
// `export_codex_pdf`: "The export could not be started: {}"
std::string export_not_started(std::string_view description);
// `share_with_beta_readers`: "Sharing failed: {}"
std::string sharing_failed(std::string_view description);

template <class Job, class Then>
void Runtime::spawn_blocking(Job job, Then then) {
  using R0 = std::invoke_result_t<Job&>;
  using R = std::conditional_t<std::is_void_v<R0>, Unit, R0>;
  uint64_t id = next_task_id();
  post_blocking([this, id, job = std::move(job), then = std::move(then)](bool cancelled) mutable {
    if (cancelled) {
      then(Joined<R>::failed(describe_cancelled(id)));
      return;
    }
    std::optional<Joined<R>> outcome;
    try {
      if constexpr (std::is_void_v<R0>) {
        job();
        outcome.emplace(Joined<R>::done(Unit{}));
      } else {
        outcome.emplace(Joined<R>::done(job()));
      }
    } catch (...) {
      outcome.emplace(Joined<R>::failed(describe_panic(id, std::current_exception())));
    }
    spawn([then = std::move(then), outcome = std::move(outcome)]() mutable {
      then(std::move(*outcome));
    });
  });
}

}  // namespace parvel::commands

// A mutex around a value that remembers when a holder failed.
//
// When a thread leaves a critical section by an exception (a task that failed
// half-way), the guard marks the mutex poisoned: the value may be half
// changed. Every later `lock()` then fails with the error text
// "poisoned lock: another task failed inside" instead of handing out the
// value, and the value stays as the failed holder left it. A holder that
// detects a failure of its own without throwing may call `Guard::poison()`.
//
//   PARVEL_TRY(auto file, state.current_file.lock());
//   if (*file) ...;
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

namespace parvel {

inline constexpr std::string_view kPoisonedLockMessage = "poisoned lock: another task failed inside";

template <typename T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)),
          lock_(std::move(o.lock_)),
          exceptions_at_lock_(o.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& get() const { return owner_->value_; }

    // Marks the mutex poisoned; the value is kept as it is.
    void poison() const { owner_->poisoned_.store(true, std::memory_order_release); }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Waits for the mutex. Fails with kPoisonedLockMessage when it is poisoned
  // (before or while waiting); the mutex is then not held.
  Result<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return Err(std::string(kPoisonedLockMessage));
    return Guard(this, std::move(l));
  }

  // Takes the mutex only when it is free: none when another holder has it.
  // Fails with kPoisonedLockMessage when it is poisoned.
  Result<std::optional<Guard>> try_lock() {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return std::optional<Guard>();
    if (poisoned_.load(std::memory_order_acquire)) return Err(std::string(kPoisonedLockMessage));
    return std::optional<Guard>(Guard(this, std::move(l)));
  }

  // Takes the mutex even when poisoned, to inspect or repair the value.
  Guard lock_ignoring_poison() { return Guard(this, std::unique_lock<std::mutex>(mutex_)); }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace parvel

// Data-parallel work over independent items: each item is handled by one
// worker thread from start to end, and the results come back in item order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace parvel::platform {

// Worker threads for data-parallel work: one per processor, at least one.
inline size_t default_worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// fn(i) for every i below count, on at most `workers` threads (0: one per
// processor); the calling thread takes part and returns when all are done.
// `fn` must not throw.
template <typename Fn>
void parallel_for_index(size_t count, size_t workers, Fn&& fn) {
  if (workers == 0) workers = default_worker_count();
  workers = std::min(workers, count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) fn(i);
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (size_t t = 1; t < workers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (...) {
      break;  // fewer threads: the others share the items
    }
  }
  work();
  for (auto& t : threads) t.join();
}

// The results of fn(items[i]) in item order.
template <typename T, typename Fn>
auto parallel_map_ordered(const std::vector<T>& items, size_t workers, Fn&& fn)
    -> std::vector<decltype(fn(items.front()))> {
  std::vector<decltype(fn(items.front()))> out(items.size());
  parallel_for_index(items.size(), workers, [&](size_t i) { out[i] = fn(items[i]); });
  return out;
}

}  // namespace parvel::platform

#include "platform/thread.hpp"

#include <pthread.h>

#include <memory>
#include <string>

#include "platform/os_error.hpp"

namespace parvel::platform {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
  bool faulted = false;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  if (!start->name.empty()) {
    std::string short_name = start->name.substr(0, 15);
    pthread_setname_np(pthread_self(), short_name.c_str());
  }
  try {
    start->body();
  } catch (...) {
    start->faulted = true;
  }
  return nullptr;
}

void* detached_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  thread_main(start.get());
  return nullptr;
}

}  // namespace

Status run_on_thread_and_wait(std::string_view name, size_t stack_bytes, const std::function<void()>& body,
                              bool* faulted) {
  ThreadStart start{std::string(name), body, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Err(os_error_text(rc));
  pthread_join(thread, nullptr);
  if (faulted != nullptr) *faulted = start.faulted;
  return ok_status();
}

Status start_detached_thread(std::string_view name, std::function<void()> body) {
  auto* start = new ThreadStart{std::string(name), std::move(body), false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &detached_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return Err(os_error_text(rc));
  }
  return ok_status();
}

}  // namespace parvel::platform

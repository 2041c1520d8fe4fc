// Threads with a chosen stack size and name.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and the given name
// (cut to the 15 bytes the system keeps), and waits for it to end.
// Fails with the system's error text when the thread cannot be started.
// When `body` ends by an exception, `*faulted` (if given) is set to true.
Status run_on_thread_and_wait(std::string_view name, size_t stack_bytes, const std::function<void()>& body,
                              bool* faulted = nullptr);

// Starts a detached thread with the platform's default stack size.
// Fails with the system's error text when the thread cannot be started.
Status start_detached_thread(std::string_view name, std::function<void()> body);

}  // namespace parvel::platform

// The command router: finds a command by its exact name and serves the request.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "main/commands/command.hpp"
#include "main/commands/invoke.hpp"

namespace parvel::commands {

// "Command {} not found"
std::string command_not_found(std::string_view name);

// Serves `inv` when its name is in `table` (exact, case-sensitive, whole
// name) and returns true: the request has been answered, or will be by the
// task that was started. Returns false for an unknown name and leaves `inv`
// untouched; the caller then answers it (see `route`).
bool dispatch_command(const CommandTable& table, Invocation& inv);
// The same over the program's command table.
bool dispatch_command(Invocation& inv);

// Dispatches and answers an unknown name with "Command {} not found".
void route(const CommandTable& table, Invocation inv);
void route(Invocation inv);

// Runs one command and waits for its reply (synchronous and asynchronous
// alike). For tests and tools; the calling thread serves as the command thread.
Reply call_command(const CommandTable& table, std::string name, json::Value args,
                   std::shared_ptr<AppHandle> app, std::shared_ptr<WindowHandle> window = nullptr);

}  // namespace parvel::commands

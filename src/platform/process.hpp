// Running an outside program and capturing what it prints.
#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace parvel::platform {

struct ProcessOutput {
  // The exit status; a program ended by a signal reports 128 + the signal.
  int status = 0;
  bool exited_normally = true;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv[0] (looked up in PATH) with the given arguments, standard input
// from /dev/null, waits for it and returns its status and both output streams.
// Fails with the system's error text when the program cannot be started (for
// example "No such file or directory" when it is not installed).
Result<ProcessOutput> run_process(const std::vector<std::string>& argv);

}  // namespace parvel::platform

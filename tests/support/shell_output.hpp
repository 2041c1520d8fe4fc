// Runs a shell command line in a test and gives what it printed.
#pragma once

#include <cstdio>
#include <string>

namespace parvel::test_support {

// The command's standard output, without its final line breaks (empty when it
// cannot be started).
inline std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace parvel::test_support

// Runs one of the outside programs a test checks its output with (pandoc,
// LibreOffice, xmllint) and gives what it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace parvel::test_support {

// The program's standard output; the test fails when it cannot be started or
// ends with a status other than 0.
inline std::string tool_output(const std::vector<std::string>& argv) {
  auto out = platform::run_process(argv);
  EXPECT_TRUE(out.ok()) << out.error();
  if (!out.ok()) return {};
  EXPECT_EQ(out.value().status, 0) << argv[0] << ": " << out.value().err;
  return out.value().out;
}

}  // namespace parvel::test_support

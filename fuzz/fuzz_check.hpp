// What every fuzz target states about its input: a broken promise stops the
// run at once, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void check(bool ok) {
  if (!ok) std::abort();
}

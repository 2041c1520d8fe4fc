#include <cstdio>

#include "main/desktop.hpp"

namespace parvel {

// Weak: the desktop shell's own definition replaces it when linked.
__attribute__((weak)) int run_desktop(std::vector<std::string> args, bool fixed_window) {
  (void)args;
  (void)fixed_window;
  std::fprintf(stderr, "The desktop application is not available in this build.\n");
  return 1;
}

}  // namespace parvel

#include "main/app_main.hpp"

#include <cstdio>

namespace parvel {

int app_main(std::vector<std::string> args) {
  (void)args;
  std::fprintf(stderr, "The desktop application is not available in this build.\n");
  return 1;
}

}  // namespace parvel

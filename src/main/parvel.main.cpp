#include <string>
#include <vector>

#include "main/app_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return parvel::app_main(std::move(args));
}

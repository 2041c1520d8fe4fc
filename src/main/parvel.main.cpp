#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/backup_engine.hpp"
#include "main/app_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const int rc = parvel::app_main(std::move(args));
  // A backup abandoned at quitting still runs on its thread: the statics it
  // uses must not be torn down under it.
  if (parvel::backup::backups_abandoned()) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}

// The one application log the import tests read: switched on once per test
// program (the log takes only its first folder), in a folder that lasts as
// long as the program.
#pragma once

#include <filesystem>

#include "platform/app_log.hpp"
#include "../support/temp_dir.hpp"

namespace parvel::test_support {

inline const std::filesystem::path& test_app_log() {
  static const TempDir dir;
  static const std::filesystem::path log = [] {
    init_app_log(dir.path / "data");
    return dir.path / "data" / "logs" / "app.log";
  }();
  return log;
}

}  // namespace parvel::test_support

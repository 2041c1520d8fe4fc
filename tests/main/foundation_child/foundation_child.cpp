// The foundation tests' program of its own: what they run in another process
// (the program's entry, which ends the process; the app log, whose folder is
// set once a process) runs here, spawned, rather than in a fork of the
// threaded test program.
//   foundation_child app <argv...>               app_main(argv)
//   foundation_child app-closed-stderr <argv...> the same, standard error
//                                                leading to a closed pipe
//   foundation_child log-first-folder <a> <b>    a line before the log is
//                                                set, the log set to a, then b
//   foundation_child log-concurrent <dir>        8 threads of 500 lines each
//   foundation_child log-deleted-folder <dir>    a line, the logs folder
//                                                removed, a line
//   foundation_child log-into <dir>              one line into a log at dir
// Exits with what the entry returns, or 0 when the steps went as meant.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "main/app_main.hpp"
#include "platform/app_log.hpp"

namespace fs = std::filesystem;
using namespace parvel;

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  const std::vector<std::string> rest(argv + 2, argv + argc);
  if (mode == "app") return app_main(rest);
  if (mode == "app-closed-stderr") {
    int p[2];
    if (::pipe(p) != 0) return 99;
    ::close(p[0]);
    ::dup2(p[1], 2);  // standard error now leads nowhere
    return app_main(rest);
  }
  if (mode == "log-first-folder" && rest.size() == 2) {
    const fs::path first = rest[0];
    write_app_log("backup", "lost before init");
    if (fs::exists(first) || fs::exists(first / "logs")) return 10;
    init_app_log(first);
    if (fs::exists(first)) return 11;  // init creates nothing
    write_app_log("db-migrate", "one");
    init_app_log(rest[1]);
    write_app_log("compile", "two\nsecond line");
    return 0;
  }
  if (mode == "log-concurrent" && rest.size() == 1) {
    init_app_log(rest[0]);
    std::vector<std::thread> threads;
    for (int th = 0; th < 8; ++th) {
      threads.emplace_back([th] {
        for (int i = 0; i < 500; ++i) {
          write_app_log("backup", "thread " + std::to_string(th) + " line " + std::to_string(i) + " " +
                                      std::string(static_cast<size_t>(i % 97), 'x'));
        }
      });
    }
    for (auto& th : threads) th.join();
    return 0;
  }
  if (mode == "log-deleted-folder" && rest.size() == 1) {
    const fs::path app = rest[0];
    init_app_log(app);
    write_app_log("fonts", "before");
    fs::remove_all(app / "logs");
    write_app_log("fonts", "after");
    return 0;
  }
  if (mode == "log-into" && rest.size() == 1) {
    init_app_log(rest[0]);
    write_app_log("backup", "nowhere to go");
    return 0;
  }
  return 64;
}

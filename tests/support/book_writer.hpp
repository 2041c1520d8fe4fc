// Runs the tests' book writer (tests/db/book_writer) as a program of its
// own: forked and at once replaced by the writer, so that nothing of the
// threaded test program (its locks, its engine's state) is carried over.
// Each run has a time limit of its own, well under the test runner's.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace parvel::test_support {

struct WriterRun {
  bool killed = false;  // ended by SIGKILL (as the writer ends itself)
  int exit_code = -1;   // when it exited instead
  bool timed_out = false;
};

// Runs the writer with `args` (after the program's name) and waits for it
// at most `limit`; one that is still running then is killed and so reported.
inline WriterRun run_book_writer(const std::vector<std::string>& args,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> all{PARVEL_BOOK_WRITER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  WriterRun run;
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.timed_out = true;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace parvel::test_support

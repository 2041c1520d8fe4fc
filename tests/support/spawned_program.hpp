// A helper program of the tests run as a program of its own: spawned (forked
// and at once replaced by the program), so that nothing of the threaded test
// program (its locks, its engines' state) is carried over, with its input and
// output on pipes. The program tells what it has done with a line of output
// (that it is ready to be killed, say), and runs until it is killed or its
// input ends, so that it never outlives a test program that died.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace parvel::test_support {

class SpawnedProgram {
 public:
  // Runs `args` (the program's path first); `started()` says whether it ran.
  explicit SpawnedProgram(std::vector<std::string> args) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) return;
    if (::pipe2(from, O_CLOEXEC) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
  }
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;
  ~SpawnedProgram() {
    kill();
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The program's next line of output, without its newline. Empty when the
  // program ended first or wrote none within `limit`.
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{from_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return {};
      char c = 0;
      const ssize_t n = ::read(from_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      if (c == '\n') return got;
      got += c;
    }
  }

  // Kills the program with SIGKILL, as a crash ends it, and waits for its
  // end; whether that signal ended it (not an end of its own before).
  bool kill() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;    // the program's input: closed, it ends the program
  int from_ = -1;  // the program's output
};

}  // namespace parvel::test_support

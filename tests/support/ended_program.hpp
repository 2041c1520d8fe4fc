// The process id of a program that has already ended: what a marker or a
// folder left by a killed process names. The program is started as one of
// its own (spawned and at once replaced by /bin/true), never as a bare fork
// of the threaded test program, whose copy could wait forever on a lock
// another thread held.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace parvel::test_support {

inline pid_t ended_program_id() {
  char name[] = "true";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return -1;
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace parvel::test_support

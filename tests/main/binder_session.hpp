// A running parvel-invoke that a test talks to one request at a time, as the
// interface does: each call writes one request line and reads its reply line.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "json/value.hpp"

class InvokeSession {
 public:
  explicit InvokeSession(const std::vector<std::string>& args = {}) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      std::string bin = std::string(PARVEL_BINARY_DIR) + "/parvel-invoke";
      std::vector<char*> argv{bin.data()};
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  ~InvokeSession() { finish(); }

  // Ends the input and waits for the program to exit.
  void finish() {
    if (in_) std::fclose(in_);
    in_ = nullptr;
    if (out_) {
      char buf[4096];
      while (std::fgets(buf, sizeof buf, out_)) {
      }
      std::fclose(out_);
      out_ = nullptr;
    }
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // The reply line of one request ({"ok":...} or {"err":...}); event lines are
  // skipped.
  std::string raw(const std::string& cmd, const std::string& args = "{}") {
    std::string line = "{\"cmd\":\"" + cmd + "\",\"args\":" + args + "}\n";
    std::fputs(line.c_str(), in_);
    std::fflush(in_);
    std::string reply;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, out_)) {
      reply += buf;
      if (reply.empty() || reply.back() != '\n') continue;
      reply.pop_back();
      if (reply.rfind("{\"event\"", 0) == 0) {
        reply.clear();
        continue;
      }
      return reply;
    }
    ADD_FAILURE() << "no reply to " << line;
    return reply;
  }

  // The program's process id.
  pid_t pid() const { return pid_; }

  // The "ok" value, failing the test on an error reply.
  parvel::json::Value ok(const std::string& cmd, const std::string& args = "{}") {
    std::string reply = raw(cmd, args);
    auto v = parvel::json::parse(reply);
    if (!v.ok() || !v->find("ok")) {
      ADD_FAILURE() << cmd << " " << args << " answered " << reply;
      return {};
    }
    return *v->find("ok");
  }

  // The "err" text, or "" with a test failure when the command succeeded.
  std::string err(const std::string& cmd, const std::string& args = "{}") {
    std::string reply = raw(cmd, args);
    auto v = parvel::json::parse(reply);
    if (!v.ok() || !v->find("err") || !v->find("err")->is_string()) {
      ADD_FAILURE() << cmd << " " << args << " answered " << reply;
      return "";
    }
    return v->find("err")->as_string();
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

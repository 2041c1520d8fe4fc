// Runs parvel-invoke in a private home, settings and data folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Request and reply lines of parvel-invoke.
inline std::string q(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }
inline std::string cmd(const std::string& name, const std::string& args = "{}") {
  return "{\"cmd\":\"" + name + "\",\"args\":" + args + "}\n";
}
// The reply lines of a run, events left out.
inline std::vector<std::string> replies(const std::string& out) {
  std::vector<std::string> l;
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line))
    if (line.rfind("{\"event\"", 0) != 0) l.push_back(line);
  return l;
}

class InvokeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("parvel-bodies-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "home");
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("PARVEL_CONFIG_DIR", (dir_ / "settings").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // One reply line per request line.
  std::string run(const std::string& input, const std::string& args = "") {
    std::ofstream(dir_ / "in.txt") << input;
    std::string cmd = std::string(PARVEL_BINARY_DIR) + "/parvel-invoke " + args + " < '" + (dir_ / "in.txt").string() +
                      "' > '" + (dir_ / "out.txt").string() + "' 2> '" + (dir_ / "err.txt").string() + "'";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << "what the program printed on its error stream:\n" << tail_of(dir_ / "err.txt");
    std::stringstream out;
    out << std::ifstream(dir_ / "out.txt").rdbuf();
    return out.str();
  }
  // The last lines a run printed on its error stream: a sanitizer's report
  // of a program stopped ends there.
  static std::string tail_of(const std::filesystem::path& p, size_t most = 6000) {
    std::stringstream ss;
    ss << std::ifstream(p).rdbuf();
    std::string s = ss.str();
    return s.size() > most ? s.substr(s.size() - most) : s;
  }
  std::string slurp(const std::filesystem::path& p) {
    std::stringstream ss;
    ss << std::ifstream(p).rdbuf();
    return ss.str();
  }

  std::filesystem::path dir_;
};

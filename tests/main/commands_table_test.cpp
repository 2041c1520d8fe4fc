// Every entry of the command table against the list of the interface's
// commands: name, kind, managed state and handles, argument keys and type
// words, result.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "main/commands/command_table.hpp"

namespace parvel::commands {
namespace {

struct Signature {
  bool is_async = false;
  std::string uses;    // "app,state"
  std::string args;    // "key:type;key:type"
  std::string result;  // type word
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::map<std::string, Signature> expected_signatures() {
  std::ifstream in(std::string(PARVEL_TEST_DIR) + "/commands_signatures.txt");
  EXPECT_TRUE(in.good());
  std::map<std::string, Signature> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = split(line, '|');
    EXPECT_EQ(f.size(), 5u) << line;
    if (f.size() != 5) continue;
    out[f[0]] = Signature{f[1] == "async", f[2], f[3], f[4]};
  }
  return out;
}

Signature actual_signature(const Command& c) {
  Signature s;
  s.is_async = c.is_async;
  for (const ParamInfo& p : c.params) {
    bool is_argument = p.kind == ParamKind::Argument || p.kind == ParamKind::OptionalArgument;
    std::string& to = is_argument ? s.args : s.uses;
    if (!to.empty()) to += is_argument ? ";" : ",";
    to += is_argument ? p.key + ":" + p.type : p.key;
  }
  s.result = c.result;
  return s;
}

// Where the table knowingly differs from the list, and why.
const std::map<std::string, std::string>& known_differences() {
  static const std::map<std::string, std::string> d = {
      // Whether footnotes count is kept with each project's connection, so the
      // count follows the open project, read through AppState.
      {"count_documents", "uses"},
  };
  return d;
}

TEST(CommandTableSignatures, EveryEntryMatchesItsCommand) {
  auto expected = expected_signatures();
  EXPECT_EQ(expected.size(), 265u);
  for (const Command& c : command_table().commands()) {
    auto it = expected.find(c.name);
    ASSERT_NE(it, expected.end()) << c.name << " is not a command of the interface";
    const Signature& want = it->second;
    Signature got = actual_signature(c);
    auto diff = known_differences().find(c.name);
    EXPECT_EQ(got.is_async, want.is_async) << c.name;
    if (diff == known_differences().end() || diff->second != "uses") EXPECT_EQ(got.uses, want.uses) << c.name;
    EXPECT_EQ(got.args, want.args) << c.name;
    // A result of any JSON form is a "JSON value".
    if (want.result != "JSON value") EXPECT_EQ(got.result, want.result) << c.name;
  }
}

TEST(CommandTableSignatures, AllTwelveLongCommandsAreAsynchronous) {
  int async_count = 0;
  for (const auto& [name, sig] : expected_signatures()) async_count += sig.is_async;
  EXPECT_EQ(async_count, 12);
}

}  // namespace
}  // namespace parvel::commands

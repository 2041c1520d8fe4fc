/*
 * Checks the program's log by what reaches the file: a case has run_child act out a named scenario
 * against a temporary folder, then reads logs/app.log below it. The text goes through split_lines,
 * and kLine takes a line apart into tag and message for the checks. The child's exit status comes
 * first, so a child that failed shows its error output instead of a puzzling mismatch in the log.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "foundation_support.hpp"
#include "platform/app_log.hpp"

using namespace parvel;
using namespace parvel::testing;

namespace {

// The end of the last line adds no empty one: "a\nb\n" and "a\nb" both give two lines, and an
// empty text gives none. A blank line in the middle is kept as an empty string.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) {
      lines.push_back(text.substr(pos));  // a line without its end: torn
      break;
    }
    lines.push_back(text.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return lines;
}

const std::regex kLine(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[([a-z-]+)\] (.*)$)");

}  // namespace

// The log's path is process-wide and set once, so every case runs in a child.

TEST(AppLog, OffUntilInitThenFirstFolderWins) {
  TempDir t;
  const fs::path first = t.path() / "first";
  const fs::path second = t.path() / "second";
  auto r = run_child({"log-first-folder", first.string(), second.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(second));
  const auto lines = split_lines(read_file(first / "logs" / "app.log"));
  ASSERT_EQ(lines.size(), 3u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
  EXPECT_EQ(m[1], "db-migrate");
  EXPECT_EQ(m[2], "one");
  ASSERT_TRUE(std::regex_match(lines[1], m, kLine)) << lines[1];
  EXPECT_EQ(m[1], "compile");
  EXPECT_EQ(m[2], "two");
  // The message is written unchanged: its second line has no time or tag.
  EXPECT_EQ(lines[2], "second line");
}

TEST(AppLog, ConcurrentWritersLeaveWholeLines) {
  TempDir t;
  auto r = run_child({"log-concurrent", t.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(t.path() / "logs" / "app.log");
  ASSERT_FALSE(text.empty());
  // Asked of the raw text, because split_lines returns a torn last line like any other.
  EXPECT_EQ(text.back(), '\n');
  const auto lines = split_lines(text);
  ASSERT_EQ(lines.size(), 4000u);
  std::set<std::pair<int, int>> seen;
  const std::regex body(R"(thread (\d) line (\d+) (x*))");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    ASSERT_EQ(m[1], "backup");
    const std::string msg = m[2];
    std::smatch b;
    ASSERT_TRUE(std::regex_match(msg, b, body)) << line;
    const int i = std::stoi(b[2]);
    EXPECT_EQ(b[3].length(), static_cast<size_t>(i % 97)) << line;
    seen.emplace(std::stoi(b[1]), i);
  }
  // 4000 lines and 4000 different pairs of thread and number: none was written twice in place of a
  // lost one.
  EXPECT_EQ(seen.size(), 4000u);
}

TEST(AppLog, DeletedLogsFolderIsMadeAgainAndFailuresAreSilent) {
  TempDir t;
  auto r = run_child({"log-deleted-folder", (t.path() / "app").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = split_lines(read_file(t.path() / "app" / "logs" / "app.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[fonts] after"), std::string::npos);

  // A log folder that cannot be made: the line is lost, nothing is reported.
  std::ofstream(t.path() / "blocker") << "a file where the folder should be";
  auto r2 = run_child({"log-into", (t.path() / "blocker").string()});
  EXPECT_EQ(r2.status, 0);
  EXPECT_EQ(r2.err, "");
  EXPECT_EQ(r2.out, "");
}

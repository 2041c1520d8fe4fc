// Commands run through parvel-invoke on a project file whose rows a test lays
// out with the sqlite3 program beforehand and reads back afterwards.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "../support/shell_output.hpp"
#include "bodies_invoke.hpp"

class ProjectInvokeFixture : public InvokeFixture {
 protected:
  static std::string cmd(const std::string& name, const std::string& args = "{}") {
    return "{\"cmd\":\"" + name + "\",\"args\":" + args + "}\n";
  }

  // A new project "Book"; its file is `book_`.
  void make_book() {
    const auto parent = dir_ / "books";
    std::string out = run(cmd("create_project", "{\"name\":\"Book\",\"parentDir\":\"" + parent.string() + "\"}") +
                          cmd("mark_project_closed_cleanly"));
    book_ = parent / "Book/Book.parvel";
    ASSERT_TRUE(std::filesystem::exists(book_)) << out;
  }

  // The reply lines of the requests, run on the book.
  std::vector<std::string> on_book(const std::string& requests) {
    std::string out = run(requests + cmd("mark_project_closed_cleanly"), "'" + book_.string() + "'");
    std::vector<std::string> replies;
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line))
      if (line.rfind("{\"event\"", 0) != 0) replies.push_back(line);
    EXPECT_EQ(replies.empty() ? "" : replies.back(), "{\"ok\":null}") << out;
    if (!replies.empty()) replies.pop_back();
    return replies;
  }

  // Runs SQL on the book with the sqlite3 program; its output, without the
  // final line break.
  std::string sql(const std::string& statements) {
    std::ofstream(dir_ / "sql.txt") << statements;
    std::string command = "sqlite3 '" + book_.string() + "' < '" + (dir_ / "sql.txt").string() + "' 2>&1";
    return parvel::test_support::shell_output(command);
  }

  // The first "id" of a reply.
  static std::string id_of(const std::string& reply) {
    std::smatch m;
    if (!std::regex_search(reply, m, std::regex("\"id\":\"([^\"]*)\""))) return "";
    return m[1].str();
  }

  std::filesystem::path book_;
};

// The start screen's recent books with their covers.
#pragma once

#include <string>
#include <vector>

#include "main/commands/command.hpp"
#include "main/commands/recent_books.hpp"

namespace parvel::bodies {

// One entry per path, in order, made on the blocking pool.
std::vector<commands::RecentBookInfo> recent_books_of(const std::vector<std::string>& paths);
void get_recent_books(commands::AsyncTask task, std::vector<std::string> paths);

}  // namespace parvel::bodies

// The reply of `get_recent_books`: one entry per recent project.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "main/commands/invoke.hpp"
#include "recent_covers/recent_covers.hpp"
#include "platform/result.hpp"

namespace parvel::commands {

using RecentBookInfo = recent_covers::RecentBookInfo;

// Compact JSON array of {path, title, author, cover, source} objects in list
// order; "[]" for an empty list. Consumes the list.
Result<std::string> recent_books_to_json_text(std::vector<RecentBookInfo> books);

// The command's reply for a list (its JSON text, or the writer's error).
Reply recent_books_reply(std::vector<RecentBookInfo> books);

}  // namespace parvel::commands

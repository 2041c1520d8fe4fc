#include "main/commands/recent_books.hpp"

#include "json/value.hpp"

namespace parvel::commands {

Result<std::string> recent_books_to_json_text(std::vector<RecentBookInfo> books) {
  std::string out = "[";
  bool first = true;
  for (const RecentBookInfo& b : books) {
    if (!first) out += ',';
    first = false;
    out += "{\"path\":";
    json::write_escaped(out, b.path);
    out += ",\"title\":";
    json::write_escaped(out, b.title);
    out += ",\"author\":";
    json::write_escaped(out, b.author);
    out += ",\"cover\":";
    if (b.cover)
      json::write_escaped(out, *b.cover);
    else
      out += "null";
    out += ",\"source\":";
    json::write_escaped(out, b.source);
    out += '}';
  }
  out += ']';
  return out;
}

Reply recent_books_reply(std::vector<RecentBookInfo> books) {
  auto text = recent_books_to_json_text(std::move(books));
  if (!text.ok()) return Reply::failure(text.error());
  return Reply::success(std::move(text).value());
}

}  // namespace parvel::commands

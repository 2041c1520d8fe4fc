/*
 * Builds the recent-books list away from the calling thread, then answers the task once, with the
 * list or with the failure of the blocking work.
 */
#include "main/bodies/recent_covers_bodies.hpp"

#include "main/bodies/project_bodies.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;

std::vector<commands::RecentBookInfo> recent_books_of(const std::vector<std::string>& paths) {
  std::vector<commands::RecentBookInfo> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    auto file = resolve_project_file(fs::path(p));
    // A path that does not resolve still gets an entry, without a file, so the answer keeps one
    // per path.
    out.push_back(recent_covers::recent_project_cover(
        p, file.ok() ? std::optional<fs::path>(*file) : std::nullopt));
  }
  return out;
}

void get_recent_books(commands::AsyncTask task, std::vector<std::string> paths) {
  std::move(task).blocking(
      [paths = std::move(paths)] { return recent_books_of(paths); },
      [](commands::AsyncTask task, commands::Joined<std::vector<commands::RecentBookInfo>> done) {
        if (!done.ok()) return task.reply(commands::Reply::failure(done.failure()));
        task.reply(commands::recent_books_reply(std::move(*done)));
      });
}

}  // namespace parvel::bodies

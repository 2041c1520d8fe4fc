// The start's sweep of what an earlier run left half-written. It needs only
// the platform layer, so the entry point's own tests link it alone.
#include "main/commands/startup_project.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "main/open_books_sweep.hpp"
#include "platform/app_log.hpp"
#include "platform/paths.hpp"
#include "platform/unfinished.hpp"

namespace parvel::commands {

namespace {

// Earlier versions checked a log beside a book on a whole copy of the book
// in a private folder of the temporary folder ("parvel-log-check-…"), which a
// run that was killed left there; no run makes one now, so every such folder
// of this user's is a leftover.
int sweep_log_check_copies() {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(platform::temp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!std::string_view(name).starts_with("parvel-log-check-")) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    std::error_code rm;
    std::filesystem::remove_all(it->path(), rm);
    if (!rm) ++removed;
  }
  return removed;
}

}  // namespace

void remove_unfinished_work(const std::optional<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir) return;
  platform::set_unfinished_folder(*app_data_dir / "unfinished");
  if (const int removed = platform::sweep_unfinished(); removed > 0)
    write_app_log("startup", "removed " + std::to_string(removed) + " unfinished file(s) of an earlier run");
  if (const int removed = sweep_log_check_copies(); removed > 0)
    write_app_log("startup", "removed " + std::to_string(removed) + " log-check copies of an earlier run");
  if (const int removed = sweep_books_gone(*app_data_dir); removed > 0)
    write_app_log("startup", "removed the lock and note of " + std::to_string(removed) + " book(s) no longer there");
}

}  // namespace parvel::commands

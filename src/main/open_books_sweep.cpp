#include "main/open_books_sweep.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "main/open_book_lock.hpp"
#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"

namespace parvel {

namespace fs = std::filesystem;

namespace {

// A key as the program makes them: 64 lower-case hexadecimal digits.
bool is_key(std::string_view name) {
  if (name.size() != 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

void remember_book_path(const fs::path& app_data_dir, std::string_view key, const fs::path& project_path) {
  if (!is_key(key)) return;
  std::error_code ec;
  const fs::path absolute = fs::absolute(project_path, ec);
  if (ec || absolute.native().find('\n') != std::string::npos) return;
  const fs::path where = app_data_dir / "open-books" / (std::string(key) + ".book");
  const std::string text = absolute.native() + "\n";
  auto kept = platform::read_file_at_most(where, 8192);
  if (kept.ok() && *kept && **kept == text) return;
  (void)platform::replace_file(where, text);
}

int sweep_books_gone(const fs::path& app_data_dir) {
  const fs::path dir = app_data_dir / "open-books";
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    if (entry.extension() != ".book") continue;
    const std::string key = entry.stem().string();
    if (!is_key(key)) continue;
    auto text = platform::read_file_at_most(entry, 8192);
    if (!text.ok() || !*text) continue;
    std::string path = **text;
    if (path.empty() || path.back() != '\n') continue;
    path.pop_back();
    // The book is still there: its files stay.
    if (open_book_lock_key(fs::path(path)) == key) continue;
    // The book is gone from its path, but a process that has it open (moved
    // while open) holds its lock: its files stay.
    const fs::path lock = dir / (key + ".lock");
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    // Taken away while the lock is held, the lock file last: a claim that
    // opened it meanwhile finds it unlinked and opens the key's file anew.
    std::error_code gone;
    fs::remove(dir / (key + ".note"), gone);
    fs::remove(entry, gone);
    fs::remove(lock, gone);
    if (fd >= 0) ::close(fd);
    ++removed;
  }
  return removed;
}

}  // namespace parvel

#include "main/open_book_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "db/book_logs.hpp"
#include "db/session_journal.hpp"
#include "platform/app_log.hpp"
#include "main/open_books_sweep.hpp"
#include "main/poisonable_mutex.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/sha256.hpp"
#include "platform/unicode.hpp"

namespace parvel {

namespace fs = std::filesystem;

namespace {

// The held lock, and the book it was claimed for (none for a claim made by
// the older one-step `acquire_open_book_lock`, which notes nothing).
struct OpenBookLock {
  std::string key;
  LockFile file;
  std::filesystem::path book;
  std::filesystem::path app_data_dir;
};

// Notes the content of the book of a lock that is let go (its connection is
// closed by then) as closed cleanly, while the path still leads to the file
// that was claimed, and only once the file is proven what this process's own
// session left there. A book another program wrote meanwhile is noted so,
// and its next open checks every page and says why.
void note_closed(const std::optional<OpenBookLock>& held) {
  if (!held || held->book.empty() || held->app_data_dir.empty()) return;
  if (open_book_lock_key(held->book) != held->key) return;
  const std::optional<bool> ours = db::session_left_book_as_it_stands(held->book);
  if (!ours) return;
  if (!*ours) {
    write_app_log("open-lock", "another program wrote " + platform::path_to_text_lossy(held->book) +
                                   " while it was open; its close is not noted");
    db::note_book_changed_while_open(held->app_data_dir, held->book);
    return;
  }
  (void)db::note_book_closed(held->app_data_dir, held->book);
}

PoisonableMutex<std::optional<OpenBookLock>>& holder() {
  static PoisonableMutex<std::optional<OpenBookLock>> h;
  return h;
}

enum class TryLock { Taken, HeldElsewhere, Failed };

TryLock try_lock(const LockFile& f) {
  for (;;) {
    if (::flock(f.fd(), LOCK_EX | LOCK_NB) == 0) return TryLock::Taken;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? TryLock::HeldElsewhere : TryLock::Failed;
  }
}

// Opens the key's lock file and tries its lock. A lock file that the sweep
// of books that are gone took away between the open and the lock is no
// longer linked and locks nothing: it is opened again.
std::pair<TryLock, Result<LockFile>> lock_marker(const fs::path& app_data_dir, std::string_view key,
                                                 const fs::path& project_path) {
  for (int round = 0;; ++round) {
    auto file = open_book_marker_path(app_data_dir, key);
    if (!file.ok()) return {TryLock::Failed, std::move(file)};
    const TryLock got = try_lock(*file);
    struct stat st {};
    if (got == TryLock::Taken && round < 8 && ::fstat(file->fd(), &st) == 0 && st.st_nlink == 0) continue;
    if (got == TryLock::Taken) remember_book_path(app_data_dir, key, project_path);
    return {got, std::move(file)};
  }
}

}  // namespace

LockFile& LockFile::operator=(LockFile&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void LockFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void push_hex_bytes(std::string_view bytes, std::string& out) { platform::push_hex_bytes(bytes, out); }

std::string open_book_lock_key(const fs::path& project_path) {
  // The file itself, whatever the name it is reached by: a hard link, a
  // symbolic link or another spelling of the path names the same book, and
  // two books whose paths differ only in letter case are two books.
  struct stat st {};
  if (::stat(project_path.c_str(), &st) == 0)
    return db::book_file_key(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  // A book not made yet: its path, as far as it can be resolved.
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(project_path, ec), ec);
  return platform::sha256_hex("path " + platform::to_valid_utf8((ec ? project_path : resolved).native()));
}

std::string book_open_elsewhere_message(const fs::path& project_path) {
  // The file name, as the path's last component ("dir/" counts as "dir").
  std::string native = project_path.native();
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const fs::path trimmed(native);
  const fs::path file_name = trimmed.filename();
  std::string name;
  if (!file_name.empty() && file_name != "." && file_name != ".." && native != "/") {
    name = platform::to_valid_utf8(trimmed.stem().native());
  } else {
    name = "This book";
  }
  return "\u201C" + name +
         "\u201D is already open in another Parvel window. Switch to that window to keep writing in it.";
}

Result<LockFile> open_book_marker_path(const fs::path& app_data_dir, std::string_view key) {
  const fs::path dir = app_data_dir / "open-books";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err(platform::error_code_text(ec));
  const fs::path file = dir / (std::string(key) + ".lock");
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Err(platform::last_os_error_text());
  return LockFile(fd);
}

std::optional<std::string> check_book_open_elsewhere(const fs::path& app_data_dir,
                                                     const fs::path& project_path) {
  const std::string key = open_book_lock_key(project_path);
  if (holds_open_book_lock(key)) return std::nullopt;
  auto [got, file] = lock_marker(app_data_dir, key, project_path);
  if (!file.ok()) return std::nullopt;
  switch (got) {
    case TryLock::Taken:
      ::flock(file->fd(), LOCK_UN);
      return std::nullopt;
    case TryLock::HeldElsewhere:
      return book_open_elsewhere_message(project_path);
    case TryLock::Failed:
      return std::nullopt;
  }
  return std::nullopt;
}

void acquire_open_book_lock(const fs::path& app_data_dir, const fs::path& project_path) {
  const std::string key = open_book_lock_key(project_path);
  if (holds_open_book_lock(key)) return;

  std::optional<OpenBookLock> claimed;
  if (auto [got, file] = lock_marker(app_data_dir, key, project_path); file.ok()) {
    if (got == TryLock::Taken) claimed = OpenBookLock{key, std::move(*file)};
    // Otherwise the new file closes here.
  }

  auto guard = holder().lock();
  if (!guard.ok()) return;  // poisoned: leave the holder as it is
  note_closed(**guard);
  // Replacing the old value closes the previous lock file, releasing its lock.
  **guard = std::move(claimed);
}

BookClaim claim_book_lock(const std::optional<fs::path>& app_data_dir, const fs::path& project_path) {
  BookClaim claim;
  if (!app_data_dir) return claim;
  claim.key = open_book_lock_key(project_path);
  claim.book = project_path;
  claim.app_data_dir = *app_data_dir;
  if (holds_open_book_lock(claim.key)) {
    claim.outcome = BookClaim::Outcome::AlreadyHeld;
    return claim;
  }
  auto [got, file] = lock_marker(*app_data_dir, claim.key, project_path);
  if (!file.ok()) {
    claim.outcome = BookClaim::Outcome::Failed;
    claim.error = file.error();
    return claim;
  }
  switch (got) {
    case TryLock::Taken:
      claim.outcome = BookClaim::Outcome::Claimed;
      claim.file = std::move(*file);
      break;
    case TryLock::HeldElsewhere:
      claim.outcome = BookClaim::Outcome::HeldElsewhere;
      claim.error = book_open_elsewhere_message(project_path);
      break;
    case TryLock::Failed:
      claim.outcome = BookClaim::Outcome::Failed;
      claim.error = platform::last_os_error_text();
      break;
  }
  return claim;
}

void hold_book_claim(BookClaim claim) {
  if (claim.outcome == BookClaim::Outcome::AlreadyHeld) return;
  std::optional<OpenBookLock> held;
  if (claim.outcome == BookClaim::Outcome::Claimed)
    held = OpenBookLock{claim.key, std::move(claim.file), std::move(claim.book), std::move(claim.app_data_dir)};
  auto guard = holder().lock();
  if (!guard.ok()) return;
  note_closed(**guard);
  **guard = std::move(held);
}

void release_open_book_lock() {
  auto guard = holder().lock();
  if (!guard.ok()) return;
  note_closed(**guard);
  guard.value()->reset();
}

bool holds_open_book_lock(std::string_view key) {
  auto guard = holder().lock();
  if (!guard.ok()) return false;
  const auto& held = *guard.value();
  return held.has_value() && held->key == key;
}

std::optional<std::string> ensure_book_not_open_elsewhere(const fs::path& project_path) {
  auto dir = platform::app_data_dir();
  if (!dir.ok()) return std::nullopt;
  return check_book_open_elsewhere(*dir, project_path);
}

void claim_open_book(const fs::path& project_path) {
  auto dir = platform::app_data_dir();
  if (!dir.ok()) return;
  acquire_open_book_lock(*dir, project_path);
}

}  // namespace parvel

// One process per open project.
//
// A process that has a project open holds an exclusive lock (flock) on
// `open-books/<key>.lock` in the application data folder, where the key is the
// lower-case hex SHA-256 of the project file's device and inode numbers (of its
// resolved path while the file does not exist yet). The lock lives as long as the open file, so it ends with
// the process even when the process dies; a lock file is deleted only by the sweep of books that are gone
// (open_books_sweep.hpp), while it holds the lock, and a claim that finds its lock file so deleted opens it anew.
// The check and the claim are two separate steps, or one (`claim_book_lock`,
// then `hold_book_claim` once the project is installed).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel {

// The key of a project file: the file the path leads to (its device and inode
// numbers), else the path resolved as far as it goes; SHA-256; 64 hex digits.
std::string open_book_lock_key(const std::filesystem::path& project_path);

// Appends two lower-case hexadecimal digits for each byte.
void push_hex_bytes(std::string_view bytes, std::string& out);

// The refusal shown when another process holds the project:
// "“Novel” is already open in another Parvel window. Switch to that window to
// keep writing in it." ("This book" when the path has no file name).
std::string book_open_elsewhere_message(const std::filesystem::path& project_path);

// An open lock file (closed, and so unlocked, when destroyed).
class LockFile {
 public:
  LockFile() = default;
  explicit LockFile(int fd) : fd_(fd) {}
  LockFile(LockFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LockFile& operator=(LockFile&& o) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile() { close(); }
  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
};

// Creates `open-books` (with parents) in the application data folder and opens
// `<key>.lock` for reading and writing, creating it when missing. Fails with
// the system's error text.
Result<LockFile> open_book_marker_path(const std::filesystem::path& app_data_dir, std::string_view key);

// None when no other process holds the project, else the refusal message.
// A project that this process holds counts as free; any failure counts as free.
std::optional<std::string> check_book_open_elsewhere(const std::filesystem::path& app_data_dir,
                                                     const std::filesystem::path& project_path);

// Claims the project for this process, releasing the lock of any other project
// it held. When the claim fails (also when another process holds the project),
// this process ends up holding no lock. Nothing is reported.
void acquire_open_book_lock(const std::filesystem::path& app_data_dir,
                            const std::filesystem::path& project_path);

// The project's lock taken in one step with the check, not yet the held one.
struct BookClaim {
  enum class Outcome {
    Claimed,        // `file` is open and locked for this process
    AlreadyHeld,    // this process already holds the project
    HeldElsewhere,  // another process holds it; `error` is the refusal message
    Failed,         // the lock file could not be opened or locked; `error` says why
    NoDataDir,      // the application data folder is unknown: nothing to claim
  };
  Outcome outcome = Outcome::NoDataDir;
  std::string key;
  LockFile file;
  std::string error;
  // The book claimed and the application data folder, where the book's note
  // is made when the lock is let go (the book closed cleanly).
  std::filesystem::path book;
  std::filesystem::path app_data_dir;
};

// Checks and claims in one step, without touching the lock held now. Dropping
// the claim releases it again; `hold_book_claim` makes it the held one.
BookClaim claim_book_lock(const std::optional<std::filesystem::path>& app_data_dir,
                          const std::filesystem::path& project_path);

// Makes a `Claimed` claim the held lock, releasing the lock of any other
// project; an `AlreadyHeld` claim keeps the held lock; any other outcome
// leaves this process holding no lock.
void hold_book_claim(BookClaim claim);

// Releases the held lock, if any. Letting a held lock go (here, or when
// another claim takes its place) notes its book closed cleanly as it stands,
// while it is still the file that was claimed: a book's connection is
// closed before its lock is let go.
void release_open_book_lock();

// Whether this process holds the lock with exactly this key.
bool holds_open_book_lock(std::string_view key);

// The same two steps with the application data folder resolved from the
// environment; when it cannot be resolved the project counts as free and
// nothing is claimed.
std::optional<std::string> ensure_book_not_open_elsewhere(const std::filesystem::path& project_path);
void claim_open_book(const std::filesystem::path& project_path);

}  // namespace parvel

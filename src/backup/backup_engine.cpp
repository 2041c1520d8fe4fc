#include "backup/backup_engine.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

#include "backup/backup_log.hpp"
#include "backup/project_files.hpp"
#include "backup/zip.hpp"
#include "backup/zip_walk.hpp"
#include "db/project_db.hpp"
#include "db/write_refusals.hpp"
#include "platform/clock.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/private_dir.hpp"
#include "platform/replace_file.hpp"
#include "platform/unfinished.hpp"
#include "settings/settings_file.hpp"

namespace parvel::backup {
namespace fs = std::filesystem;
namespace {

std::string uuid_v4() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
  b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return buf;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The name with `marker` taken out where the stamp ends ("Book_<stamp>_incomplete.zip",
// "Book_pre-open_<stamp>.zip"), or none when it does not hold it.
std::optional<std::string> without_marker(std::string_view name, std::string_view marker) {
  const size_t at = name.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(name.substr(0, at));
  out.append(name.substr(at + marker.size()));
  return out;
}

// The archives a rotation counts: complete backups, interrupted walks'
// "_incomplete" ones and the copies kept before an open each keep their own
// count, so that no kind ever pushes out another.
enum class ArchiveKind { Complete, Incomplete, PreOpen };

bool is_archive_of_kind(std::string_view name, std::string_view stem, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Complete: return is_backup_archive_name(name, stem);
    case ArchiveKind::Incomplete: {
      auto plain = without_marker(name, "_incomplete");
      return plain && is_backup_archive_name(*plain, stem);
    }
    case ArchiveKind::PreOpen: {
      if (name.substr(0, stem.size() + 10) != std::string(stem) + "_pre-open_") return false;
      auto plain = without_marker(name, "pre-open_");
      return plain && is_backup_archive_name(*plain, stem);
    }
  }
  return false;
}

// A temporary archive that nobody writes any more: older than an hour and
// not locked by the backup that made it.
bool is_stale_temp_archive(const fs::directory_entry& entry, std::string_view stem) {
  const std::string name = entry.path().filename().string();
  if (name.rfind(std::string(stem) + "_", 0) != 0 || name.size() < 8 || name.substr(name.size() - 8) != ".zip.tmp")
    return false;
  std::error_code ec;
  const auto t = entry.last_write_time(ec);
  if (ec || fs::file_time_type::clock::now() - t < std::chrono::hours(1)) return false;
  const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Deletes the oldest archives of one kind of the project beyond the keep
// count, and temporary archives that interrupted backups left behind.
Status rotate_kind(const fs::path& folder, const std::string& stem, uint32_t keep_count, const fs::path& newest,
                   ArchiveKind kind) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Err(ec.message());
  struct Archive {
    fs::path path;
    fs::file_time_type time;
  };
  std::vector<Archive> archives;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = platform::path_to_text_lossy(it->path().filename());
    if (kind == ArchiveKind::Complete && is_stale_temp_archive(*it, stem)) {
      std::error_code rm;
      if (fs::remove(it->path(), rm)) log_backup("removed the temporary archive of an interrupted backup: " + name);
      continue;
    }
    if (!is_archive_of_kind(name, stem, kind)) continue;
    std::error_code tec;
    auto t = it->last_write_time(tec);
    if (tec) continue;
    archives.push_back({it->path(), t});
  }
  std::stable_sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) { return a.time < b.time; });
  // A keep count of 0 would delete the archive just made: keep that one.
  size_t keep = std::max<uint32_t>(keep_count, 1);
  if (archives.size() <= keep) return {};
  size_t excess = archives.size() - keep;
  for (const auto& a : archives) {
    if (excess == 0) break;
    if (a.path == newest) continue;
    std::error_code rm;
    fs::remove(a.path, rm);
    --excess;
  }
  return {};
}

Status rotate(const fs::path& folder, const std::string& stem, uint32_t keep_count, const fs::path& newest) {
  PARVEL_CHECK(rotate_kind(folder, stem, keep_count, newest, ArchiveKind::Complete));
  return rotate_kind(folder, stem, keep_count, newest, ArchiveKind::Incomplete);
}

std::string quoted_path(const fs::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The backups of this process that are running, and the temporary files they
// hold: each open and under an exclusive lock, which tells a later start that
// a file is in use.
struct InFlight {
  std::mutex mu;
  std::condition_variable ended;
  int running = 0;
  bool quitting = false;
  bool abandoned = false;
  std::map<fs::path, int> held;  // path -> locked descriptor
};
InFlight& in_flight() {
  static InFlight* registry = new InFlight();  // lives to the end of the process
  return *registry;
}

// The temporary archive and its final name, created exclusively: when either
// name is taken (another program backing up a book of the same name in the
// same second, or an archive already there), the next " (n)" name is tried.
struct TempArchive {
  fs::path final_path;
  fs::path tmp;
  zip::Writer zw;
};
Result<TempArchive> create_temp_archive(const fs::path& folder, const std::string& base) {
  for (unsigned n = 0; n < 100000; ++n) {
    fs::path final_path = folder / (n == 0 ? base + ".zip" : base + " (" + std::to_string(n) + ").zip");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(final_path, ec))) continue;
    fs::path tmp = folder / (final_path.filename().string() + ".tmp");
    bool taken = false;
    auto zw = zip::Writer::create_new(tmp, taken);
    if (taken) continue;
    if (!zw.ok()) return std::move(zw).take_error();
    return TempArchive{std::move(final_path), std::move(tmp), std::move(zw).value()};
  }
  return Err(std::error_code(EEXIST, std::generic_category()).message());
}

// A private folder of an older version, without a process id in its name,
// counts as left over once nothing has written to it for a minute.
constexpr std::chrono::seconds kLeftoverAge{60};

constexpr const char* kTempFileGone =
    "The backup's temporary file was removed while it was being made (Parvel was starting in another window). "
    "Nothing was lost: the next backup will be made as usual.";

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes a leftover temporary file when no process holds it, however new it
// is: a backup locks its file right after making it and, once it holds the
// lock, checks that the file is still there under its name
// (`hold_temp_file`), so a sweep that took the lock first only ends that
// backup with a sentence.
bool remove_if_leftover(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  struct stat named {};
  bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                  ::lstat(p.c_str(), &named) == 0 && same_file(st, named);
  std::error_code ec;
  if (leftover) leftover = fs::remove(p, ec);
  ::close(fd);
  if (leftover) log_backup("removed leftover temporary file " + platform::path_to_text_lossy(p));
  return leftover;
}

// "parvel-backup-<pid>-XXXXXX": the process id in a database copy's folder
// name, none for other names.
std::optional<long> copy_folder_pid(std::string_view name) {
  if (!name.starts_with(kDatabaseCopyPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kDatabaseCopyPrefix.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
      !std::all_of(rest.begin(), rest.begin() + static_cast<long>(dash), is_digit))
    return std::nullopt;
  const long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
  if (pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

BackupRun::BackupRun() {
  std::lock_guard<std::mutex> lock(in_flight().mu);
  ++in_flight().running;
}

BackupRun::~BackupRun() {
  {
    std::lock_guard<std::mutex> lock(in_flight().mu);
    --in_flight().running;
  }
  in_flight().ended.notify_all();
}

Status hold_temp_file(const fs::path& p) {
  auto& r = in_flight();
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.quitting) {
    std::error_code ec;
    fs::remove(p, ec);
    return Err("The program is quitting; the backup was abandoned.");
  }
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Err(kTempFileGone);
  // A sweep at another start holds the lock only for a moment.
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  struct stat st {};
  struct stat named {};
  if (rc == 0 && (::fstat(fd, &st) != 0 || ::lstat(p.c_str(), &named) != 0 || !same_file(st, named))) {
    ::close(fd);
    return Err(kTempFileGone);
  }
  r.held.emplace(p, fd);
  return {};
}

void let_go_temp_file(const fs::path& p) {
  auto& r = in_flight();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.held.find(p);
  if (it == r.held.end()) return;
  ::close(it->second);
  r.held.erase(it);
}

bool settle_backups_at_exit(std::chrono::milliseconds cap) {
  auto& r = in_flight();
  std::unique_lock<std::mutex> lock(r.mu);
  const bool ended = r.ended.wait_for(lock, cap, [&] { return r.running == 0; });
  r.quitting = true;
  if (ended) return true;
  r.abandoned = true;
  for (auto& [path, fd] : r.held) {
    std::error_code ec;
    fs::remove(path, ec);
    ::close(fd);
    log_backup("quitting: abandoned the running backup and removed " + platform::path_to_text_lossy(path));
  }
  r.held.clear();
  return false;
}

bool backups_abandoned() {
  auto& r = in_flight();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.abandoned;
}

void remove_leftover_backup_files(const settings::Config& config) {
  remove_stale_database_copies();
  std::error_code ec;
  // Database copies in the folder for temporary files (a file, or a private
  // folder holding the copy).
  for (fs::directory_iterator it(platform::temp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("parvel-backup-", 0) != 0) continue;
    std::error_code sec;
    const fs::file_status st = fs::symlink_status(it->path(), sec);
    if (fs::is_regular_file(st)) {
      remove_if_leftover(it->path());
    } else if (copy_folder_pid(it->path().filename().string())) {
      continue;  // told apart by its process (remove_stale_database_copies)
    } else if (fs::is_directory(st)) {
      // A folder just made is about to receive its copy.
      struct stat dir_st {};
      if (::stat(it->path().c_str(), &dir_st) != 0 ||
          std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(dir_st.st_mtime) <= kLeftoverAge)
        continue;
      bool all_gone = true;
      for (fs::directory_iterator in(it->path(), sec), e; !sec && in != e; in.increment(sec))
        all_gone = remove_if_leftover(in->path()) && all_gone;
      if (all_gone && !sec) fs::remove(it->path(), sec);
    }
  }
  // Temporary archives in the backup folders: the configured one and every
  // "<name> Backups" folder beside the default one. Not while a backup of
  // this process runs (one the opening of a project started): its archive,
  // just made, may not be locked yet.
  {
    std::lock_guard<std::mutex> lock(in_flight().mu);
    if (in_flight().running > 0) return;
  }
  std::vector<fs::path> folders;
  if (config.backup_dir && !config.backup_dir->empty()) folders.emplace_back(*config.backup_dir);
  if (auto fallback = settings::default_backup_dir(std::nullopt); fallback.ok()) {
    const fs::path parent = fallback->parent_path();
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code sec;
      if (name.size() > 8 && name.compare(name.size() - 8, 8, " Backups") == 0 && it->is_directory(sec))
        folders.push_back(it->path());
    }
  }
  for (const fs::path& folder : folders) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".zip.tmp") == 0) remove_if_leftover(it->path());
    }
    ec.clear();
  }
}

std::string archive_timestamp() { return platform::local_time_now("%Y-%m-%d_%H-%M-%S"); }

void emit_backup_status(const EmitFn& emit, const std::string& text) {
  log_backup("status: " + text);
  if (emit) emit(kBackupStatusEvent, json::Value(text));
}

void emit_backup_error(const EmitFn& emit, const std::string& text) {
  log_backup("error: " + text);
  // The writer reads it: a full disk, say, in a sentence and not the system's words.
  if (emit) emit(kBackupErrorEvent, json::Value(db::engine_failure_words(text).value_or(text)));
}

Result<fs::path> copy_database_for_backup(db::Connection& conn) {
  // The folder's name carries this process's id, so that a start after a
  // crash can tell its copies from those of a backup still running.
  PARVEL_TRY(platform::PrivateDir folder,
             platform::make_private_dir(std::string(kDatabaseCopyPrefix) + std::to_string(::getpid()) + "-"));
  fs::path target = folder.path() / ("parvel-backup-" + uuid_v4() + ".parvel");
  PARVEL_CHECK(db::copy_database_to(conn, target));
  // Kept until the backup is done with it (discard_database_copy).
  folder.release();
  return target;
}

void discard_database_copy(const fs::path& db_copy) {
  std::error_code ec;
  fs::remove(db_copy, ec);
  const fs::path folder = db_copy.parent_path();
  if (folder.filename().string().rfind(kDatabaseCopyPrefix, 0) == 0) fs::remove_all(folder, ec);
}

void remove_stale_database_copies() {
  std::error_code ec;
  fs::directory_iterator it(platform::temp_dir(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // "parvel-backup-<pid>-XXXXXX": a folder of this user whose process is
    // gone, however new it is.
    const std::optional<long> pid = copy_folder_pid(it->path().filename().string());
    if (!pid) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;  // still running
    std::error_code rm;
    fs::remove_all(it->path(), rm);
    log_backup("removed the database copy of an interrupted backup: " + platform::path_to_text_lossy(it->path()));
  }
}

fs::path unique_archive_path(const fs::path& folder, const std::string& base) {
  std::error_code ec;
  fs::path first = folder / (base + ".zip");
  if (!fs::exists(fs::symlink_status(first, ec))) return first;
  for (unsigned n = 1;; ++n) {
    fs::path p = folder / (base + " (" + std::to_string(n) + ").zip");
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

bool is_backup_archive_name(std::string_view name, std::string_view stem) {
  std::string prefix = std::string(stem) + "_";
  if (name.size() < prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - 4) != ".zip")
    return false;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  std::string_view stamp = middle;
  if (size_t paren = middle.find(" ("); paren != std::string_view::npos) {
    std::string_view tail = middle.substr(paren);
    if (tail.size() < 4 || tail.back() != ')') return false;
    for (char c : tail.substr(2, tail.size() - 3))
      if (!is_digit(c)) return false;
    stamp = middle.substr(0, paren);
  }
  if (stamp.size() != 19) return false;
  for (size_t i = 0; i < 19; ++i) {
    char c = stamp[i];
    if (i == 4 || i == 7 || i == 13 || i == 16) {
      if (c != '-') return false;
    } else if (i == 10) {
      if (c != '_') return false;
    } else if (!is_digit(c)) {
      return false;
    }
  }
  return true;
}

Status run_backup(const EmitFn& emit, const fs::path& db_copy, const fs::path& project_dir, const std::string& stem,
                  const fs::path& backup_dir, uint32_t keep_count) {
  log_backup("zip: starting for " + platform::path_to_text_lossy(project_dir));
  auto started = std::chrono::steady_clock::now();

  BackupRun running;
  auto attempt = [&]() -> Status {
    PARVEL_CHECK(hold_temp_file(db_copy));
    std::error_code ec;
    fs::create_directories(backup_dir, ec);
    if (ec) return Err(ec.message());
    std::string stamp = archive_timestamp();
    PARVEL_TRY(TempArchive made, create_temp_archive(backup_dir, stem + "_" + stamp));
    fs::path final_path = std::move(made.final_path);
    const fs::path tmp = std::move(made.tmp);
    zip::Writer zw = std::move(made.zw);
    auto fail = [&](std::string msg) -> Status {
      zw.abandon();
      let_go_temp_file(tmp);
      std::error_code rm;
      fs::remove(tmp, rm);
      return Err(std::move(msg));
    };
    if (Status held = hold_temp_file(tmp); !held.ok()) return fail(held.error());
    auto bytes = platform::read_file(db_copy);
    if (!bytes.ok()) return fail(bytes.error());
    if (Status st = zw.add_stored(stem + ".parvel", *bytes, zip::dos_time_now_utc()); !st.ok()) return fail(st.error());
    bytes = std::string();  // the copy's bytes are no longer needed
    auto deadline = std::chrono::steady_clock::now() + kWalkLimit;
    bool complete = true;
    for (const auto& [name, path] : collect_project_files(project_dir, db_copy)) {
      Status st = zip_add_tree(zw, path, name, {}, 0, deadline, complete);
      if (!st.ok()) return fail(st.error());
    }
    if (Status st = zw.finish(); !st.ok()) return fail(st.error());
    if (!complete) {
      final_path = unique_archive_path(backup_dir, stem + "_" + stamp + "_incomplete");
      log_backup("Saved as " + platform::path_to_text_lossy(final_path.filename()) +
                 ". The folder walk did not finish, so this archive may be missing Images/research content. It is "
                 "excluded from backup rotation so it cannot replace a complete backup.");
      // The writer is told; the archive still counts among its own kind.
      emit_backup_error(emit, "The backup was saved as \u201C" + platform::path_to_text_lossy(final_path.filename()) +
                                  "\u201D, but it may be missing pictures or research files: something in the project "
                                  "folder could not be read (a pipe, a broken link or a folder nested too deep). The "
                                  "application log names it.");
    }
    fs::rename(tmp, final_path, ec);
    let_go_temp_file(tmp);
    if (ec) return fail(ec.message());
    return rotate(backup_dir, stem, keep_count, final_path);
  };

  Status result = attempt();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char elapsed[64];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", secs);
  log_backup(std::string("zip: ") + (result.ok() ? "finished" : "errored") + " after " + elapsed + "s");
  let_go_temp_file(db_copy);
  discard_database_copy(db_copy);
  emit_backup_status(emit, "finished");
  if (!result.ok()) emit_backup_error(emit, result.error());
  return result;
}

Result<fs::path> resolve_backup_dir(const settings::Config& config, const std::optional<std::string>& stem) {
  if (config.backup_dir) {
    const std::string& dir = *config.backup_dir;
    bool blank = std::all_of(dir.begin(), dir.end(), [](unsigned char c) { return std::isspace(c); });
    if (!blank) {
      std::error_code ec;
      fs::file_status st = fs::symlink_status(dir, ec);
      if (!ec && fs::exists(st)) return fs::path(dir);
      fs::create_directories(dir, ec);
      if (!ec) return fs::path(dir);
      std::string line = "[backup] configured backup folder " + quoted_path(dir) + " is inaccessible, falling back to default\n";
      std::fputs(line.c_str(), stderr);
    }
  }
  return settings::default_backup_dir(stem);
}

Result<fs::path> backup_before_repair(const fs::path& project_dir, const std::string& stem, const fs::path& backup_dir) {
  std::error_code ec;
  fs::create_directories(backup_dir, ec);
  if (ec) return Err(ec.message());
  PARVEL_TRY(TempArchive made, create_temp_archive(backup_dir, stem + "_pre-repair_" + archive_timestamp()));
  const fs::path final_path = std::move(made.final_path);
  const fs::path tmp = std::move(made.tmp);
  zip::Writer zw = std::move(made.zw);
  bool complete = true;
  Status st = zip_add_tree(zw, project_dir, "", {}, 0, std::chrono::steady_clock::now() + kWalkLimit, complete);
  if (st.ok()) st = zw.finish();
  if (!st.ok()) {
    zw.abandon();
    std::error_code rm;
    fs::remove(tmp, rm);
    platform::forget_unfinished(tmp);
    return Err(st.error());
  }
  fs::rename(tmp, final_path, ec);
  if (ec) return Err(ec.message());
  return final_path;
}

std::vector<fs::path> replayable_logs(const fs::path& db_file) {
  std::vector<fs::path> logs;
  std::error_code ec;
  fs::path wal = db_file;
  wal += "-wal";
  if (fs::exists(fs::symlink_status(wal, ec))) logs.push_back(wal);
  fs::path journal = db_file;
  journal += "-journal";
  // A journal left empty is the normal end of a transaction: nothing to replay.
  if (auto size = fs::file_size(journal, ec); !ec && size > 0) logs.push_back(journal);
  return logs;
}

Status rotate_pre_open_copies(const fs::path& backup_dir, const std::string& stem, uint32_t keep_count,
                              const fs::path& newest) {
  return rotate_kind(backup_dir, stem, keep_count, newest, ArchiveKind::PreOpen);
}

Result<fs::path> backup_before_open(const fs::path& db_file, const std::vector<fs::path>& logs, const std::string& stem,
                                    const fs::path& backup_dir) {
  std::error_code ec;
  fs::create_directories(backup_dir, ec);
  if (ec) return Err(ec.message());
  // Two processes may keep a copy of one book in the same second (a window
  // and a batch run in one home): the archive is written under a name of
  // this process's own and takes the first free name without replacing one.
  const std::string base = stem + "_pre-open_" + archive_timestamp();
  fs::path tmp = backup_dir / ("." + base + "." + std::to_string(::getpid()) + ".tmp");
  platform::note_unfinished(tmp);
  PARVEL_TRY(zip::Writer zw, zip::Writer::create(tmp));
  auto add_all = [&]() -> Status {
    const zip::DosTime when = zip::dos_time_now_utc();
    std::vector<fs::path> files{db_file};
    files.insert(files.end(), logs.begin(), logs.end());
    for (const fs::path& file : files)
      PARVEL_CHECK(zw.add_stored_file(platform::path_to_text_lossy(file.filename()), file, when));
    return zw.finish();
  };
  if (Status st = add_all(); !st.ok()) {
    zw.abandon();
    std::error_code rm;
    fs::remove(tmp, rm);
    platform::forget_unfinished(tmp);
    return Err(st.error());
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path final_path = unique_archive_path(backup_dir, base);
    Status landed = platform::rename_new(tmp, final_path);
    if (landed.ok()) return final_path;
    if (fs::exists(fs::symlink_status(final_path, ec))) continue;  // taken meanwhile
    std::error_code rm;
    fs::remove(tmp, rm);
    platform::forget_unfinished(tmp);
    return Err(landed.error());
  }
  std::error_code rm;
  fs::remove(tmp, rm);
  platform::forget_unfinished(tmp);
  return Err("no free name in " + platform::path_to_text_lossy(backup_dir));
}

}  // namespace parvel::backup

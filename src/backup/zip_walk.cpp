#include "backup/zip_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "backup/backup_log.hpp"
#include "platform/replace_file.hpp"
#include "platform/ascii.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"

namespace parvel::backup {
namespace fs = std::filesystem;
namespace {

// Extension as path functions define it: none without a dot, or when the only
// dot is the first character.
bool file_extension(const std::string& name, std::string& ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  ext = name.substr(dot + 1);
  return true;
}

void log_nesting_too_deep(const fs::path& folder);

// Reads a file that was a regular file when listed. Opened without blocking
// and checked again once open, so that a file swapped for a pipe or a device
// in between is refused instead of read. `not_regular` tells that case apart.
Result<std::string> read_whole_file(const fs::path& p, bool& not_regular) {
  not_regular = false;
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Err(std::error_code(errno, std::generic_category()).message());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    not_regular = true;
    return Err(std::error_code(EINVAL, std::generic_category()).message());
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Err(std::error_code(e, std::generic_category()).message());
    }
    if (got == 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return out;
}

void log_nesting_too_deep(const fs::path& folder) {
  log_backup("Folder nesting too deep under " + path_display_text(folder) + " (over " +
             std::to_string(kMaxWalkDepth) +
             " levels). This looks like a corrupted, self-nested folder rather than real project content. "
             "Skipping it in this backup.");
}

}  // namespace

std::string path_display_text(const fs::path& p) { return platform::path_to_text_lossy(p); }

Status zip_add_tree(zip::Writer& zw, const fs::path& folder, const std::string& prefix,
                    const std::vector<std::string>& excluded, int depth, Deadline deadline, bool& complete) {
  if (depth > kMaxWalkDepth) {
    log_nesting_too_deep(folder);
    complete = false;
    return {};
  }
  // Checked on entering a folder and before every file, so that one folder of
  // many files cannot hold the walk past its deadline; the folder's walk then
  // ends, so the line comes at most once per folder.
  auto past_deadline = [&] {
    if (std::chrono::steady_clock::now() <= deadline) return false;
    log_backup("Backup walk exceeded " + std::to_string(kWalkLimit.count()) + "s while still under " +
               path_display_text(folder) +
               ", so stopping here rather than running indefinitely. Backup may be incomplete.");
    complete = false;
    return true;
  };
  if (past_deadline()) return {};
  zip::DosTime when = zip::dos_time_now_utc();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Err(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Err(ec.message());
    const fs::directory_entry& entry = *it;
    std::string file_name = path_display_text(entry.path().filename());
    std::string name = prefix.empty() ? file_name : prefix + "/" + file_name;
    std::error_code sec;
    bool is_dir = fs::is_directory(entry.path(), sec);  // follows links
    if (sec == std::errc::too_many_symbolic_link_levels) {
      // A link chain that loops back into itself: the system gives up before
      // our depth limit does. Same treatment as a folder nested too deep.
      log_nesting_too_deep(entry.path());
      complete = false;
      continue;
    }
    if (is_dir) {
      PARVEL_CHECK(zip_add_tree(zw, entry.path(), name, excluded, depth + 1, deadline, complete));
      continue;
    }
    if (past_deadline()) return {};
    // Only regular files are archived: a pipe would block the read for ever
    // and a device (a link to /dev/zero) would never end.
    if (!fs::is_regular_file(entry.path(), sec)) {
      log_backup("Skipping " + path_display_text(entry.path()) +
                 ", which is not a regular file or folder (a pipe, socket, device or broken link). Backup may be "
                 "incomplete.");
      complete = false;
      continue;
    }
    std::string raw_name = entry.path().filename().native();
    std::string ext;
    if (file_extension(raw_name, ext) && platform::is_valid_utf8(ext)) {
      bool skip = false;
      for (const auto& x : excluded)
        if (platform::ascii_iequal(ext, x)) skip = true;
      if (skip) continue;
    }
    bool not_regular = false;
    auto data = read_whole_file(entry.path(), not_regular);
    if (!data.ok() && not_regular) {
      log_backup("Skipping " + path_display_text(entry.path()) + ", which stopped being a regular file while the "
                 "backup ran. Backup may be incomplete.");
      complete = false;
      continue;
    }
    if (!data.ok()) return std::move(data).take_error();
    PARVEL_CHECK(zw.add_stored(name, *data, when));
  }
  if (ec) return Err(ec.message());
  return {};
}

Result<bool> zip_add_folder(zip::Writer& zw, const fs::path& folder, const std::string& prefix,
                            const std::vector<std::string>& excluded) {
  bool complete = true;
  PARVEL_CHECK(zip_add_tree(zw, folder, prefix, excluded, 0, std::chrono::steady_clock::now() + kWalkLimit, complete));
  return complete;
}

Status zip_folder_to_file(const fs::path& folder, const fs::path& archive) {
  static const std::vector<std::string> kSideFiles = {"parvel-journal", "parvel-wal", "parvel-shm",
                                                      "db-journal",     "db-wal",     "db-shm"};
  return platform::replace_file_with(archive, [&](const fs::path& tmp) -> Status {
    PARVEL_TRY(zip::Writer zw, zip::Writer::create(tmp));
    bool complete = true;
    Status st = zip_add_tree(zw, folder, "", kSideFiles, 0, std::chrono::steady_clock::now() + kWalkLimit, complete);
    if (!st.ok()) {
      zw.abandon();
      return st;
    }
    return zw.finish();
  });
}

}  // namespace parvel::backup

#include "backup/zip_walk.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "backup/backup_log.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"

namespace parvel::backup {
namespace fs = std::filesystem;
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Extension as path functions define it: none without a dot, or when the only
// dot is the first character.
bool file_extension(const std::string& name, std::string& ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  ext = name.substr(dot + 1);
  return true;
}

void log_nesting_too_deep(const fs::path& folder);

Result<std::string> read_whole_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return Err(std::error_code(errno ? errno : ENOENT, std::generic_category()).message());
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Err(std::error_code(EIO, std::generic_category()).message());
  return ss.str();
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
  if (std::chrono::steady_clock::now() > deadline) {
    log_backup("Backup walk exceeded " + std::to_string(kWalkLimit.count()) + "s while still under " +
               path_display_text(folder) + ", so stopping here rather than running indefinitely. Backup may be incomplete.");
    complete = false;
    return {};
  }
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
    std::string raw_name = entry.path().filename().native();
    std::string ext;
    if (file_extension(raw_name, ext) && platform::is_valid_utf8(ext)) {
      bool skip = false;
      for (const auto& x : excluded)
        if (ascii_iequal(ext, x)) skip = true;
      if (skip) continue;
    }
    PARVEL_TRY(std::string data, read_whole_file(entry.path()));
    PARVEL_CHECK(zw.add_stored(name, data, when));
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
  PARVEL_TRY(zip::Writer zw, zip::Writer::create(archive));
  bool complete = true;
  Status st = zip_add_tree(zw, folder, "", kSideFiles, 0, std::chrono::steady_clock::now() + kWalkLimit, complete);
  if (!st.ok()) {
    zw.abandon();
    return st;
  }
  return zw.finish();
}

}  // namespace parvel::backup

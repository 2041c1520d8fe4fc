#include "backup/zip_walk.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "backup/backup_log.hpp"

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

bool valid_utf8(std::string_view s);
void log_nesting_too_deep(const fs::path& folder);

Result<std::string> read_whole_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return Err(std::error_code(errno ? errno : ENOENT, std::generic_category()).message());
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Err(std::error_code(EIO, std::generic_category()).message());
  return ss.str();
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

void log_nesting_too_deep(const fs::path& folder) {
  log_backup("Folder nesting too deep under " + path_display_text(folder) + " (over " +
             std::to_string(kMaxWalkDepth) +
             " levels). This looks like a corrupted, self-nested folder rather than real project content. "
             "Skipping it in this backup.");
}

}  // namespace

std::string path_display_text(const fs::path& p) {
  const std::string& s = p.native();
  if (valid_utf8(s)) return s;
  // Replace each maximal invalid sequence byte by byte.
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 99;
    if (n != 99 && i + n < s.size() && valid_utf8(std::string_view(s).substr(i, n + 1))) {
      out.append(s, i, n + 1);
      i += n + 1;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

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
    if (file_extension(raw_name, ext) && valid_utf8(ext)) {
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

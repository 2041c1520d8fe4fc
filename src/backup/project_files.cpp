#include "backup/project_files.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "db/sqlite.hpp"
#include "platform/ascii.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"

namespace parvel::backup {
namespace fs = std::filesystem;
namespace {

void add_unique(std::vector<std::string>& names, std::string name) {
  for (const auto& n : names)
    if (platform::ascii_iequal(n, name)) return;
  names.push_back(std::move(name));
}

// The first part of a relative path that stays inside the project folder;
// "/" and "\\" both separate parts, as paths may come from any system.
std::optional<std::string> first_folder_of(const std::string& file_path) {
  if (file_path.empty() || file_path[0] == '/' || file_path[0] == '\\') return std::nullopt;
  if (file_path.size() >= 2 && file_path[1] == ':') return std::nullopt;  // a drive
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= file_path.size()) {
    size_t end = file_path.find_first_of("/\\", start);
    if (end == std::string::npos) end = file_path.size();
    std::string part = file_path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty()) parts.push_back(std::move(part));
    start = end + 1;
  }
  if (parts.empty() || parts[0] == ".") return std::nullopt;
  return platform::to_valid_utf8(parts[0]);
}

std::string top_entry_name(const fs::path& src, const fs::path& root) {
  std::error_code ec;
  fs::path rel = fs::relative(src, root, ec);
  if (ec || rel.empty() || rel == ".") return platform::path_to_text_lossy(root.filename());
  return platform::path_to_text_lossy(*rel.begin());
}

}  // namespace

std::vector<ProjectFolder> collect_project_files(const fs::path& project_dir, const fs::path& db_path) {
  std::vector<std::string> names = {".parvel-assets", "research", "Images", "images"};
  std::vector<std::string> referenced;
  auto conn = db::Connection::open(db_path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (conn.ok()) {
    for (const char* sql : {"SELECT DISTINCT file_path FROM documents WHERE file_path IS NOT NULL AND file_path <> ''",
                            "SELECT DISTINCT file_path FROM research_items WHERE file_path IS NOT NULL AND file_path <> ''"}) {
      auto rows = conn->lossy_map<std::string>(sql, [](const db::Row& r) { return r.text(0); });
      if (!rows.ok()) continue;
      for (const auto& path : *rows)
        if (auto first = first_folder_of(path)) add_unique(referenced, *first);
    }
  }
  for (auto& r : referenced) add_unique(names, r);

  std::vector<ProjectFolder> out;
  std::vector<fs::path> keys;
  for (const auto& name : names) {
    fs::path path = project_dir / name;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) continue;
    fs::path key = fs::canonical(path, ec);
    if (ec) key = path;
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    out.emplace_back(name, path);
  }
  return out;
}

Status copy_project_files(const fs::path& project_dir, const fs::path& db_path, const fs::path& dest) {
  for (const auto& [name, path] : collect_project_files(project_dir, db_path)) {
    fs::path target = dest / name;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return Err(ec.message());
    PARVEL_CHECK(copy_dir_recursive(path, target, 0, std::chrono::steady_clock::now() + std::chrono::seconds(600), path));
  }
  return {};
}

Status copy_dir_recursive(const fs::path& src, const fs::path& dst, int depth,
                          std::chrono::steady_clock::time_point deadline, const fs::path& root) {
  if (depth > 64) {
    std::string top = top_entry_name(src, root);
    std::string r = platform::path_to_text_lossy(root);
    return Err("The folder \"" + top + "\" contains folders nested inside each other more than 64 levels deep. "
               "That isn't real project content \xE2\x80\x94 it's a damaged folder left behind by an older version of "
               "Parvel copying a project into itself. Move \"" + top + "\" out of \"" + r +
               "\" (to your Desktop, say) or delete it, then try again. Your actual project isn't affected.");
  }
  if (std::chrono::steady_clock::now() > deadline) {
    std::string top = top_entry_name(src, root);
    return Err("Gave up after 10 minutes while still copying \"" + top + "\". There is far more in \"" +
               platform::path_to_text_lossy(root) +
               "\" than a project folder should hold \xE2\x80\x94 check that this project's .parvel file lives in its own "
               "folder, alongside only its own Images/research folders.");
  }
  std::error_code ec;
  fs::directory_iterator it(src, ec);
  if (ec) return Err(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Err(ec.message());
    fs::path target = dst / it->path().filename();
    std::error_code tec;
    if (it->is_directory(tec)) {
      fs::create_directories(target, tec);
      if (tec) return Err(tec.message());
      PARVEL_CHECK(copy_dir_recursive(it->path(), target, depth + 1, deadline, root));
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, tec);
      if (tec) return Err(tec.message());
    }
  }
  return {};
}

}  // namespace parvel::backup

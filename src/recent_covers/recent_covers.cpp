/*
 * Builds a recent project's entry from fallbacks upwards: the file name gives a first title, then
 * the project database may supply a better title, an author and up to two picture paths. The
 * connection is released before any picture is touched. The paths are tried in order through
 * cover_data_url, which sizes the picture with cover_size, and the first that succeeds becomes the
 * cover. A failure at any step leaves what was gathered so far.
 */
#include "recent_covers/recent_covers.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "db/collections.hpp"
#include "db/sqlite.hpp"
#include "fonts/builtin.hpp"
#include "fonts/image_dirs.hpp"
#include "json/value.hpp"
#include "platform/paths.hpp"
#include "platform/picture/picture.hpp"

namespace parvel::recent_covers {

namespace fs = std::filesystem;

namespace {

// COALESCE on parent_id matters: NULL NOT IN a non-empty list is NULL, which would drop documents
// without a parent.
constexpr const char* kTitlePagePictureSql =
    "SELECT d.title_image_path FROM documents d\n"
    "         WHERE d.doc_type = 'title_page' AND COALESCE(d.title_image_path, '') <> ''\n"
    "           AND COALESCE(d.parent_id, '') NOT IN (SELECT id FROM documents WHERE system_role = 'trash')\n"
    "         ORDER BY d.position LIMIT 1";

std::string trimmed(std::string_view s) { return std::string(db::trim_unicode(s)); }

}  // namespace

// 1000 × 1500 has ratios 0.72 and 0.24 and becomes 240 × 360. Only height triggers a reduction, so
// 1500 × 300 stays as it is. The floor of 1 covers slivers: 1 × 1000 would otherwise round to
// width 0.
std::pair<int, int> cover_size(int width, int height) {
  if (height <= kCoverMaxHeight) return {width, height};
  const double ratio = std::min(double(kCoverMaxWidth) / width, double(kCoverMaxHeight) / height);
  const int w = std::max(1, int(std::lround(width * ratio)));
  const int h = std::max(1, int(std::lround(height * ratio)));
  return {w, h};
}

Result<std::string> cover_data_url(const fs::path& file) {
  PARVEL_TRY(platform::Picture picture, platform::open_picture_file(file));
  auto [w, h] = cover_size(picture.width(), picture.height());
  if (w != picture.width() || h != picture.height()) {
    PARVEL_TRY(picture, platform::resize_box(picture, w, h));
  }
  PARVEL_TRY(platform::Picture rgb, platform::to_rgb8(picture));
  PARVEL_TRY(std::string jpeg,
             platform::encode_picture(rgb, platform::PictureFormat::Jpeg, kCoverJpegQuality));
  return "data:image/jpeg;base64," + fonts::base64_encode(jpeg);
}

RecentBookInfo recent_project_cover(std::string_view path,
                                    const std::optional<fs::path>& project_file) {
  RecentBookInfo info;
  info.path = std::string(path);
  const fs::path given{std::string(path)};
  // "/books/Novel.db" gives "Novel", which stays the title unless the metadata holds a non-blank
  // one.
  info.title = given.has_filename() ? platform::path_to_text_lossy(given.stem()) : "";

  std::error_code ec;
  if (!project_file || !fs::is_regular_file(*project_file, ec)) return info;
  auto conn = db::Connection::open(project_file->string(), SQLITE_OPEN_READONLY);
  if (!conn.ok()) return info;

  std::string cover_candidate;
  auto style = conn->opt<std::string>("SELECT value FROM project_metadata WHERE key = 'project_style'");
  // Checks both that the query ran and that it found a row; text that does not parse simply leaves
  // `meta` null.
  if (style.ok() && *style) {
    auto parsed = json::parse(**style);
    const json::Value* meta = parsed.ok() ? parsed->find("book_metadata") : nullptr;
    if (meta != nullptr && meta->is_object()) {
      if (const json::Value* t = meta->find("title"); t && t->is_string() && !trimmed(t->as_string()).empty())
        info.title = trimmed(t->as_string());
      if (const json::Value* a = meta->find("author"); a && a->is_string()) info.author = trimmed(a->as_string());
      if (const json::Value* c = meta->find("cover_image_path"); c && c->is_string())
        cover_candidate = trimmed(c->as_string());
    }
  }
  std::string title_page_candidate;
  if (auto tp = conn->opt<std::string>(kTitlePagePictureSql); tp.ok() && *tp) title_page_candidate = **tp;
  *conn = db::Connection();

  // A bare file name has an empty parent path, so the current directory stands in for it.
  const fs::path folder = project_file->has_parent_path() ? project_file->parent_path() : fs::path(".");
  for (const auto& [label, candidate] :
       {std::pair<const char*, const std::string&>{"cover", cover_candidate}, {"title_page", title_page_candidate}}) {
    if (candidate.empty()) continue;
    auto file = fonts::resolve_project_image_path(folder, candidate);
    if (!file) continue;
    auto url = cover_data_url(*file);
    if (!url.ok()) continue;
    // Set together with `source`, so a label appears only when there is a cover.
    info.cover = std::move(*url);
    info.source = label;
    break;
  }
  return info;
}

}  // namespace parvel::recent_covers

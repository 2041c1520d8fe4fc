#include "main/bodies/image_bodies.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <set>

#include "db/settings.hpp"
#include "db/stores.hpp"
#include "db/style_store.hpp"
#include "fonts/image_dirs.hpp"
#include "ingest/import_job.hpp"
#include "json/value.hpp"
#include "main/bodies/project_images.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/unicode.hpp"
#include "platform/picture/picture.hpp"
#include "platform/shell/core/shell_host.hpp"

namespace parvel::bodies {

namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string, std::less<>>;

// A copy of the open project file's path.
Result<std::optional<fs::path>> open_file(AppState& state) { return read_current_file(state); }

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

constexpr int kMaxDepth = 200;

// The `src` of every image node at any depth; JSON texts held in node
// attributes (footnote bodies, captions) are searched the same way.
void collect_image_srcs(const json::Value& v, Names& out, int depth = 0) {
  if (depth > kMaxDepth) return;
  if (const json::Array* a = v.if_array()) {
    for (const auto& e : *a) collect_image_srcs(e, out, depth + 1);
    return;
  }
  const json::Object* o = v.if_object();
  if (o == nullptr) return;
  const json::Value* type = o->find("type");
  const json::Value* attrs = o->find("attrs");
  if (attrs != nullptr && attrs->is_object()) {
    if (type != nullptr && type->is_string() && type->as_string() == "image") {
      const json::Value* src = attrs->as_object().find("src");
      if (src != nullptr && src->is_string() && !src->as_string().empty()) out.insert(src->as_string());
    }
    for (const auto& [key, value] : attrs->as_object()) {
      const std::string* text = value.if_string();
      if (text == nullptr || text->empty() || (text->front() != '{' && text->front() != '[')) continue;
      if (auto nested = json::parse(*text); nested.ok()) collect_image_srcs(*nested, out, depth + 1);
    }
  }
  for (const auto& [key, value] : *o) collect_image_srcs(value, out, depth + 1);
}

// Every non-empty text at any depth.
void collect_texts(const json::Value& v, Names& out, int depth = 0) {
  if (depth > kMaxDepth) return;
  if (const std::string* s = v.if_string()) {
    if (!s->empty()) out.insert(*s);
  } else if (const json::Array* a = v.if_array()) {
    for (const auto& e : *a) collect_texts(e, out, depth + 1);
  } else if (const json::Object* o = v.if_object()) {
    for (const auto& [key, value] : *o) collect_texts(value, out, depth + 1);
  }
}

// The names of stored pictures that something in the project refers to.
Result<Names> image_names_in_use(db::Connection& conn) {
  Names used;
  PARVEL_TRY(db::ImageReferenceSources sources, db::load_image_reference_sources(conn));
  for (auto& name : sources.names) used.insert(std::move(name));
  for (const auto& text : sources.document_texts)
    if (auto v = json::parse(text); v.ok()) collect_image_srcs(*v, used);
  for (const auto& text : sources.field_texts)
    if (auto v = json::parse(text); v.ok()) collect_texts(*v, used);
  PARVEL_TRY(theme_config::ProjectStyleConfig style, db::load_project_style(conn));
  for (const std::string* name :
       {&style.chapter_header.ornament_image, &style.scene_break.custom_path, &style.book_metadata.author_photo_path,
        &style.book_metadata.cover_image_path, &style.page_background.image, &style.forced_edge.image})
    if (!name->empty()) used.insert(*name);
  return used;
}

}  // namespace

// ---- Folder, listing, lookups ----

Result<std::string> get_images_dir_path(AppState& state) {
  PARVEL_TRY(auto file, state.current_file.lock());
  PARVEL_TRY(fs::path dir, resolve_project_assets_dir(*file));
  return platform::path_to_text_lossy(dir);
}

Result<std::vector<std::string>> list_images(AppState& state) {
  PARVEL_TRY(auto file, state.current_file.lock());
  PARVEL_CHECK(resolve_project_assets_dir(*file));
  PARVEL_TRY(fs::path project_dir, project_folder_of(*file));
  std::set<std::string> names;
  for (const auto& dir : fonts::project_image_dirs(project_dir)) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (platform::is_valid_utf8(name) && is_listed_image_name(name)) names.insert(std::move(name));
    }
  }
  return std::vector<std::string>(names.begin(), names.end());
}

Result<std::string> get_image_path(AppState& state, std::string filename) {
  PARVEL_TRY(auto file, state.current_file.lock());
  PARVEL_TRY(fs::path project_dir, project_folder_of(*file));
  auto found = fonts::resolve_project_image_path(project_dir, filename);
  if (!found) return Err("Image not found: " + filename);
  return platform::path_to_text_lossy(*found);
}

Result<std::vector<bool>> project_images_exist(AppState& state, std::vector<std::string> filenames) {
  std::optional<fs::path> project_dir;
  {
    PARVEL_TRY(std::optional<fs::path> file, open_file(state));
    if (file && file->has_parent_path()) project_dir = file->parent_path();
  }
  std::vector<bool> out;
  out.reserve(filenames.size());
  for (const auto& name : filenames) {
    bool exists = false;
    if (project_dir && !name.empty()) {
      auto found = fonts::resolve_project_image_path(*project_dir, name);
      std::error_code ec;
      exists = found && fs::is_regular_file(*found, ec);
    }
    out.push_back(exists);
  }
  return out;
}

// ---- Uploads ----

Result<std::string> upload_image(AppState& state, std::string source_path) {
  PARVEL_CHECK(refuse_when_held_read_only(state));
  std::string name;
  {
    PARVEL_TRY(auto file, state.current_file.lock());
    PARVEL_TRY(fs::path assets, resolve_project_assets_dir(*file));
    const fs::path source(source_path);
    PARVEL_TRY(std::string ext, upload_source_extension(source));
    auto bytes = platform::read_file(source);
    if (!bytes.ok()) return Err("Failed to read image: " + bytes.error());
    PARVEL_TRY(CheckedImage image, check_image_extension(ext, std::move(bytes).value()));
    auto stored = store_content_addressed(assets, image.bytes, image.extension);
    if (!stored.ok()) return Err("Failed to write image: " + stored.error());
    name = std::move(stored).value();
  }
  if (auto display = display_name_from_file_name(source_path)) {
    PARVEL_TRY(auto db, state.db.lock());
    remember_image_display_name(db->conn(), name, *display);
  }
  return name;
}

Result<std::string> upload_image_bytes(AppState& state, commands::Bytes bytes, std::string extension,
                                       std::optional<std::string> original_filename) {
  PARVEL_CHECK(refuse_when_held_read_only(state));
  std::string name;
  {
    PARVEL_TRY(auto file, state.current_file.lock());
    PARVEL_TRY(fs::path assets, resolve_project_assets_dir(*file));
    PARVEL_TRY(CheckedImage image,
               check_image_extension(extension, std::string(bytes.data.begin(), bytes.data.end())));
    PARVEL_TRY(name, store_content_addressed(assets, image.bytes, image.extension));
  }
  if (original_filename) {
    if (auto display = display_name_from_file_name(*original_filename)) {
      PARVEL_TRY(auto db, state.db.lock());
      remember_image_display_name(db->conn(), name, *display);
    }
  }
  return name;
}

Result<std::string> paste_clipboard_image(AppState& state) {
  PARVEL_CHECK(refuse_when_held_read_only(state));
  PARVEL_TRY(auto file, state.current_file.lock());
  PARVEL_TRY(fs::path assets, resolve_project_assets_dir(*file));
  PARVEL_TRY(shell::ClipboardPicture picture, shell::read_clipboard_picture());
  const uint64_t w = picture.width, h = picture.height;
  const bool overflows = w != 0 && h > UINT64_MAX / 4 / w;
  if (overflows || picture.rgba.size() < w * h * 4) return Err("clipboard image dimensions do not match byte length");
  PARVEL_TRY(std::string png, platform::encode_rgba_png(picture.width, picture.height, picture.rgba));
  return store_content_addressed(assets, png, "png");
}

// ---- Names, opening, deletion, clean-up ----

Result<std::map<std::string, std::string>> get_image_names(AppState& state) {
  return with_db(state, [](db::Connection& c) { return db::load_image_names(c); });
}

Status set_image_name(AppState& state, std::string filename, std::string name) {
  const std::string display = trimmed(name);
  return with_db(state, [&](db::Connection& c) {
    if (display.empty()) return db::delete_image_display_name(c, filename);
    return db::write_image_display_name(c, filename, display);
  });
}

Status open_project_image(AppState& state, std::string name, bool reveal) {
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
    return Err("Not an image in this project");
  PARVEL_TRY(auto file, state.current_file.lock());
  PARVEL_TRY(fs::path assets, resolve_project_assets_dir(*file));
  const fs::path path = assets / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Err(name + " is missing from the project");
  if (reveal) return shell::reveal_in_file_manager(path);
  return shell::open_path_in_system(path.string());
}

Status delete_image(AppState& state, std::string filename) {
  {
    PARVEL_TRY(auto file, state.current_file.lock());
    PARVEL_TRY(fs::path project_dir, project_folder_of(*file));
    // Each round removes the first copy found; a copy that cannot be removed
    // ends the command.
    while (auto found = fonts::resolve_project_image_path(project_dir, filename)) {
      std::error_code ec;
      fs::remove(*found, ec);
      if (ec) return Err(platform::error_code_text(ec));
    }
  }
  PARVEL_TRY(auto db, state.db.lock());
  (void)db::delete_image_display_name(db->conn(), filename);
  return {};
}

uint64_t remove_pictures_of_interrupted_imports(db::Connection& conn, const fs::path& project_file) {
  if (!project_file.has_parent_path()) return 0;
  const fs::path assets = project_file.parent_path() / std::string(fonts::kAssetsDirName);
  std::error_code ec;
  std::vector<std::pair<fs::path, fs::file_time_type>> markers;
  std::vector<std::pair<fs::path, fs::file_time_type>> pictures;
  for (fs::directory_iterator it(assets, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::path_to_text_lossy(it->path().filename());
    std::error_code te;
    const auto t = it->last_write_time(te);
    if (te) continue;
    if (name.rfind(ingest::kImportMarkerPrefix, 0) == 0) {
      // ".import-<pid>-<n>": only a marker whose process is gone.
      const long pid = std::strtol(name.c_str() + ingest::kImportMarkerPrefix.size(), nullptr, 10);
      if (pid > 0 && (pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
        continue;
      markers.emplace_back(it->path(), t);
    } else if (is_listed_image_name(name) && it->is_regular_file(te)) {
      pictures.emplace_back(it->path(), t);
    }
  }
  if (markers.empty()) return 0;
  auto used = image_names_in_use(conn);
  if (!used.ok()) return 0;  // nothing is removed on a guess
  fs::file_time_type since = markers.front().second;
  for (const auto& [path, t] : markers) since = std::min(since, t);
  uint64_t removed = 0;
  for (const auto& [path, t] : pictures) {
    const std::string name = platform::path_to_text_lossy(path.filename());
    if (t < since || used->count(name) != 0) continue;
    std::error_code fe;
    if (fs::remove(path, fe) && !fe) ++removed;
  }
  for (const auto& [path, t] : markers) fs::remove(path, ec);
  if (removed > 0)
    write_app_log("assets", "removed " + std::to_string(removed) + " picture(s) that an interrupted import left behind");
  return removed;
}

Result<uint64_t> cleanup_orphaned_images(AppState& state) {
  PARVEL_TRY(FileAndDb locks, lock_file_and_db(state));
  PARVEL_TRY(fs::path assets, resolve_project_assets_dir(*locks.file));
  db::Connection& conn = locks.db->conn();
  PARVEL_TRY(Names used, image_names_in_use(conn));
  std::error_code ec;
  fs::directory_iterator it(assets, ec);
  if (ec) return Err(platform::error_code_text(ec));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Err(platform::error_code_text(ec));
    files.push_back(it->path());
  }
  uint64_t removed = 0;
  for (const auto& path : files) {
    const std::string name = platform::path_to_text_lossy(path.filename());
    if (!is_listed_image_name(name) || used.count(name) != 0) continue;
    std::error_code fe;
    if (!fs::remove(path, fe) || fe) continue;
    (void)db::delete_image_display_name(conn, name);
    ++removed;
  }
  return removed;
}

// ---- Backgrounds ----

Result<std::optional<std::string>> get_project_bg_image(AppState& state) {
  return with_db(state, [](db::Connection& c) -> Result<std::optional<std::string>> {
    return db::read_project_bg_image(c);
  });
}

Result<std::optional<std::string>> set_project_bg_image(AppState& state, std::optional<std::string> source_path) {
  if (!source_path) {
    PARVEL_TRY(auto db, state.db.lock());
    PARVEL_CHECK(db::write_project_bg_image(db->conn(), std::nullopt));
    return std::optional<std::string>();
  }
  std::string name;
  {
    PARVEL_TRY(auto file, state.current_file.lock());
    PARVEL_TRY(fs::path assets, resolve_project_assets_dir(*file));
    const fs::path source(*source_path);
    PARVEL_TRY(std::string ext, upload_source_extension(source));
    auto bytes = platform::read_file(source);
    if (!bytes.ok()) return Err("Failed to read image: " + bytes.error());
    PARVEL_TRY(CheckedImage image, check_image_extension(ext, std::move(bytes).value()));
    auto stored = store_content_addressed(assets, image.bytes, image.extension);
    if (!stored.ok()) return Err("Failed to store image: " + stored.error());
    name = std::move(stored).value();
  }
  PARVEL_TRY(auto db, state.db.lock());
  PARVEL_CHECK(db::write_project_bg_image(db->conn(), name));
  return std::optional<std::string>(name);
}

Result<std::string> set_bg_image(std::shared_ptr<commands::AppHandle> app, std::string source_path) {
  const fs::path source(source_path);
  PARVEL_TRY(std::string ext, upload_source_extension(source));
  auto bytes = platform::read_file(source);
  if (!bytes.ok()) return Err("Failed to read image: " + bytes.error());
  PARVEL_TRY(CheckedImage image, check_image_extension(ext, std::move(bytes).value()));
  auto data_dir = app ? app->app_data_dir() : platform::app_data_dir();
  if (!data_dir.ok()) return Err("Cannot resolve app data dir: " + data_dir.error());
  const fs::path folder = *data_dir / "backgrounds";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err("Cannot create backgrounds dir: " + platform::error_code_text(ec));
  auto stored = store_content_addressed(folder, image.bytes, image.extension);
  if (!stored.ok()) return Err("Failed to store image: " + stored.error());
  // The others go only once the new picture is in place.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == *stored) continue;
    std::error_code re;
    fs::remove(it->path(), re);
  }
  return platform::path_to_text_lossy(folder / *stored);
}

}  // namespace parvel::bodies

#include "settings/templates.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "backup/project_files.hpp"
#include "backup/zip_walk.hpp"
#include "db/clock.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "db/style_store.hpp"
#include "db/write_refusals.hpp"
#include "platform/file_io.hpp"
#include "platform/unfinished.hpp"
#include "platform/paths.hpp"

namespace parvel::settings {
namespace fs = std::filesystem;
Status write_template_archive(const std::optional<PresetPlaces>& places, db::Connection& conn, const fs::path& project_dir,
                              const fs::path& dest, const TemplateManifest& manifest) {
  platform::RemovedFolder tmp(platform::temp_dir() / ("parvel-template-" + db::new_id()));
  std::error_code ec;
  fs::create_directories(tmp.path, ec);
  if (ec) return Err(ec.message());
  fs::path copy = tmp.path / "template.parvel";
  PARVEL_CHECK(db::copy_database_to(conn, copy));
  {
    PARVEL_TRY(db::Connection stripped, db::open_project_db_truncate(copy));
    PARVEL_CHECK(db::strip_project_for_template(stripped));
  }
  PARVEL_CHECK(backup::copy_project_files(project_dir, copy, tmp.path));
  if (places) {
    PARVEL_TRY(auto style, db::load_project_style(conn));
    PARVEL_CHECK(export_archive_fonts(*places, custom_fonts_to_package(style), tmp.path));
  }
  PARVEL_CHECK(platform::write_file(tmp.path / "template.json", json::to_pretty(manifest)));
  return backup::zip_folder_to_file(tmp.path, dest);
}

namespace {

constexpr const char* kMakingPrefix = ".parvel-making-";

// A book from a template is made in a hidden folder beside its place, named
// for the process that makes it, and moved into place whole: a creation cut
// short leaves nothing under the book's name. The hidden folders of
// processes that are gone are swept at the next creation in that folder.
void sweep_unfinished_creations(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.rfind(kMakingPrefix, 0) != 0) continue;
    const std::string rest = n.substr(std::char_traits<char>::length(kMakingPrefix));
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    char* stop = nullptr;
    const long pid = std::strtol(rest.c_str(), &stop, 10);
    if (stop != rest.c_str() + dash || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still at work
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
}

Result<UnpackedTemplate> unpack_into_place(const std::optional<PresetPlaces>& places, const fs::path& archive,
                                           const fs::path& project_dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(project_dir, ec)))
    return Err("A folder named \"" + name + "\" already exists at that location.");
  if (!fs::exists(archive, ec)) return Err(std::error_code(ENOENT, std::generic_category()).message());
  {
    // The archive must be readable before a folder is made for it.
    auto probe = zip::Reader::open(archive);
    if (!probe.ok()) return Err("Not a valid template file: " + probe.error());
  }
  const fs::path parent = project_dir.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return Err(ec.message());
  sweep_unfinished_creations(parent);
  // Noted while it is made, so that the next start sweeps it away when this
  // process is killed (and not only the next creation in this folder).
  const fs::path making_path = parent / (kMakingPrefix + std::to_string(::getpid()) + "-" + db::new_id());
  platform::note_unfinished(making_path);
  platform::RemovedFolder making(making_path);
  fs::create_directory(making.path, ec);
  if (ec) return Err(ec.message());
  const fs::path work = making.path;
  PARVEL_CHECK(unpack_archive(archive, work, "Template archive contains an unsafe file path.",
                              "Not a valid template file: "));
  if (places) (void)install_archive_fonts(*places, work);  // font problems never stop an unpacking
  auto text = platform::read_file(work / "template.json");
  if (!text.ok())
    return Err("Template is missing its manifest (template.json), so it is not a valid Parvel template.");
  // The archive was made elsewhere: every string read from it must be UTF-8.
  PARVEL_TRY(TemplateManifest manifest, json::from_text_b<TemplateManifest>(*text));
  fs::remove(work / "template.json", ec);
  if (!fs::exists(work / "template.parvel", ec)) return Err("Template archive is missing its project database.");
  const fs::path made = work / (name + ".parvel");
  fs::rename(work / "template.parvel", made, ec);
  if (ec) return Err(ec.message());
  {
    PARVEL_TRY(db::Connection conn, db::open_outside_project_db(made));
    PARVEL_CHECK(db::write_project_title(conn, name));
  }
  fs::path journal = made;
  journal += "-journal";
  fs::remove(journal, ec);
  // Into place whole; a folder made under the name meanwhile is never
  // replaced (renaming onto a folder that is not empty fails).
  if (fs::exists(fs::symlink_status(project_dir, ec)))
    return Err("A folder named \"" + name + "\" already exists at that location.");
  fs::rename(work, project_dir, ec);
  if (ec) return Err(ec.message());
  making.path.clear();
  platform::forget_unfinished(making_path);
  return UnpackedTemplate{project_dir / (name + ".parvel"), std::move(manifest)};
}

}  // namespace

Result<UnpackedTemplate> unpack_template_archive(const std::optional<PresetPlaces>& places, const fs::path& archive,
                                                 const fs::path& project_dir, const std::string& name) {
  auto made = unpack_into_place(places, archive, project_dir, name);
  // A full disk met anywhere on the way (unpacking the files, or bringing
  // the template's book to the program's form) is said as what it stopped.
  if (!made.ok() && db::is_disk_full_failure(made.error()))
    return Err("The disk is full, so the book could not be made from this template. Nothing was made, and no "
               "other book was changed. Make room on the disk (empty the bin, or move large files to another "
               "drive), then try again.");
  return made;
}

}  // namespace parvel::settings

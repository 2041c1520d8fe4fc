#include "settings/templates.hpp"

#include "backup/project_files.hpp"
#include "backup/zip_walk.hpp"
#include "db/clock.hpp"
#include "db/outside_files.hpp"
#include "db/project_db.hpp"
#include "db/settings.hpp"
#include "db/style_store.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"

namespace parvel::settings {
namespace fs = std::filesystem;
namespace {

void remove_folder(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

}  // namespace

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

Result<UnpackedTemplate> unpack_template_archive(const std::optional<PresetPlaces>& places, const fs::path& archive,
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
  fs::create_directories(project_dir, ec);
  if (ec) return Err(ec.message());
  Status unpacked = unpack_archive(archive, project_dir, "Template archive contains an unsafe file path.",
                                   "Not a valid template file: ");
  if (!unpacked.ok()) {
    remove_folder(project_dir);
    return Err(unpacked.error());
  }
  if (places) (void)install_archive_fonts(*places, project_dir);  // font problems never stop an unpacking
  auto text = platform::read_file(project_dir / "template.json");
  if (!text.ok()) {
    remove_folder(project_dir);
    return Err("Template is missing its manifest (template.json), so it is not a valid Parvel template.");
  }
  // The archive was made elsewhere: every string read from it must be UTF-8.
  PARVEL_TRY(TemplateManifest manifest, json::from_text_b<TemplateManifest>(*text));
  fs::remove(project_dir / "template.json", ec);
  if (!fs::exists(project_dir / "template.parvel", ec)) {
    remove_folder(project_dir);
    return Err("Template archive is missing its project database.");
  }
  fs::path file = project_dir / (name + ".parvel");
  fs::rename(project_dir / "template.parvel", file, ec);
  if (ec) return Err(ec.message());
  {
    PARVEL_TRY(db::Connection conn, db::open_outside_project_db(file));
    PARVEL_CHECK(db::write_project_title(conn, name));
  }
  return UnpackedTemplate{file, std::move(manifest)};
}

}  // namespace parvel::settings

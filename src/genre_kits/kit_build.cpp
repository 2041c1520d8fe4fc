#include "genre_kits/kit_build.hpp"

#include <system_error>

#include "db/clock.hpp"
#include "genre_kits/kit_codex.hpp"
#include "genre_kits/kit_pages.hpp"
#include "genre_kits/kit_project.hpp"
#include "genre_kits/kit_setup.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace parvel::genre_kits {

namespace fs = std::filesystem;

std::string kit_archive_name(const std::string& title) {
  std::string name;
  for (char c : title) {
    if (c == ':')
      name += " -";
    else
      name += c;
  }
  return name + ".parveltemplate";
}

Status build_kit_template(const fs::path& kit_folder, const KitVariant& variant, const std::string& launch_checklist,
                          const fs::path& output_path) {
  auto setup_text = read_kit_text(kit_folder / "setup.md");
  if (!setup_text.ok()) return Err(setup_text.error());
  auto setup = parse_kit_setup(*setup_text, variant.key);
  if (!setup.ok()) return Err(setup.error());
  auto codex_text = read_kit_text(kit_folder / "codex.md");
  if (!codex_text.ok()) return Err(codex_text.error());
  auto codex = parse_kit_codex(*codex_text);
  if (!codex.ok()) return Err(codex.error());
  std::vector<KitPage> pages[2];
  const char* const page_files[2] = {"front-matter.md", "back-matter.md"};
  for (int i = 0; i < 2; ++i) {
    auto text = read_kit_text(kit_folder / page_files[i]);
    if (!text.ok()) return Err(text.error());
    auto parsed = parse_kit_pages(*text, variant.key);
    if (!parsed.ok()) return Err(parsed.error());
    pages[i] = std::move(*parsed);
  }
  std::optional<KitOutline> outline;
  if (variant.outline_path) {
    auto text = read_kit_text(*variant.outline_path);
    if (!text.ok()) return Err(text.error());
    auto parsed = parse_kit_outline(*text);
    if (!parsed.ok()) return Err(parsed.error());
    outline = std::move(*parsed);
  }

  // The scratch folder is private to this user while the project is in it.
  const fs::path scratch = fs::temp_directory_path() / ("parvel-kit-" + db::new_id());
  PARVEL_CHECK(platform::ensure_private_folder(scratch));
  const platform::RemovedFolder removed(scratch);
  const fs::path project_folder = scratch / "Kit";
  return write_kit_project({project_folder, variant, setup->labels, setup->statuses, setup->columns, setup->plotlines,
                            setup->codex_sections, setup->word_target, codex->templates, pages[0], outline, pages[1],
                            kit_folder, launch_checklist, codex->intro, output_path});
}

Result<std::vector<fs::path>> build_all_kit_templates(const fs::path& kits_root, const fs::path& out_dir) {
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (!ec && !fs::is_directory(out_dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return Err(platform::path_to_text_lossy(out_dir) + ": " + platform::error_code_text(ec));
  auto checklist = read_kit_text(kits_root / "_shared" / "launch-checklist.md");
  if (!checklist.ok()) return Err(checklist.error());
  std::vector<fs::path> written;
  for (const GenreKit& kit : kit_table()) {
    const fs::path kit_folder = kits_root / kit.slug;
    for (const KitVariant& variant : kit_variants(kit, kit_folder)) {
      const fs::path archive = out_dir / kit_archive_name(variant.title);
      if (auto built = build_kit_template(kit_folder, variant, *checklist, archive); !built.ok())
        return Err(variant.title + ": " + built.error());
      written.push_back(archive);
    }
  }
  return written;
}

}  // namespace parvel::genre_kits

#include "main/bodies/font_bodies.hpp"

#include "fonts/builtin.hpp"
#include "fonts/font_cache.hpp"
#include "fonts/custom_families.hpp"
#include "fonts/font_table.hpp"
#include "platform/paths.hpp"

namespace parvel::bodies {
namespace fs = std::filesystem;

Result<fs::path> ensure_custom_fonts_dir(const AppPtr& app) {
  auto base = app ? app->app_data_dir() : platform::app_data_dir();
  if (!base.ok()) return Err(base.error());
  fs::path dir = *base / "custom_fonts";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err("Cannot create custom_fonts dir: " + ec.message());
  return dir;
}

Result<std::vector<shared::AvailableFont>> get_available_fonts(AppState& state) {
  fs::path dir = state.fonts ? state.fonts->fonts_dir : fonts::builtin_fonts_dir();
  std::vector<shared::AvailableFont> out;
  out.reserve(fonts::kBuiltinFonts.size());
  for (const auto& row : fonts::kBuiltinFonts) {
    shared::AvailableFont f;
    f.id = std::string(row.stem);
    f.display = std::string(row.display);
    f.asset_url = "/fonts/" + std::string(row.stem) + "-regular.ttf";
    f.css_stack = std::string(row.css);
    f.variants = fonts::font_variant_files(dir, row.stem);
    out.push_back(std::move(f));
  }
  return out;
}

Result<std::vector<shared::CustomFontInfo>> get_custom_fonts(const AppPtr& app) {
  PARVEL_TRY(fs::path dir, ensure_custom_fonts_dir(app));
  std::vector<shared::CustomFontInfo> out;
  for (auto& f : fonts::get_custom_fonts(dir))
    out.push_back({std::move(f.stem), std::move(f.display), std::move(f.variants), std::move(f.asset_url)});
  return out;
}

Result<std::string> get_custom_fonts_dir(const AppPtr& app) {
  PARVEL_TRY(fs::path dir, ensure_custom_fonts_dir(app));
  return platform::path_to_text_lossy(dir);
}

Status upload_custom_fonts(const AppPtr& app, std::vector<std::string> paths) {
  PARVEL_TRY(fs::path dir, ensure_custom_fonts_dir(app));
  return fonts::upload_custom_fonts(dir, paths);
}

Status upload_custom_font_variant(const AppPtr& app, std::string stem, std::string display, std::string variant,
                                  std::string src_path) {
  PARVEL_TRY(fs::path dir, ensure_custom_fonts_dir(app));
  return fonts::upload_custom_font_variant(dir, stem, display, variant, src_path);
}

Status delete_custom_font(const AppPtr& app, std::string stem) {
  PARVEL_TRY(fs::path dir, ensure_custom_fonts_dir(app));
  return fonts::delete_custom_font(dir, stem);
}

Result<std::string> read_font_name_from_binary(std::string path) { return fonts::read_font_name_from_binary(path); }

}  // namespace parvel::bodies

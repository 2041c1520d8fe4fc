/*
 * Builds a kit's book style by way of JSON: the default style is turned into a value tree, the
 * kit's few settings are laid over it, and the result is read back with style_from_value. The full
 * default tree is thus both the source of unset values and the list of keys that a kit may set.
 */
#include "genre_kits/kit_style.hpp"

#include <system_error>

#include "genre_kits/kit_text.hpp"
#include "platform/paths.hpp"

namespace parvel::genre_kits {

namespace fs = std::filesystem;

// Works in place and stops at the first unknown key, with the keys before it already merged, so a
// caller should drop `base` after a failure, as load_kit_style does.
Status merge_style_overrides(json::Value& base, const json::Value& overlay, std::string_view path) {
  // At the top level this means that a "style.json" holding no object replaces the whole tree,
  // which style_from_value then has to judge.
  if (!base.is_object() || !overlay.is_object()) {
    base = overlay;
    return {};
  }
  for (const auto& [key, value] : overlay.as_object()) {
    const std::string key_path = path.empty() ? key : std::string(path) + "." + key;
    json::Value* slot = base.as_object().find(key);
    if (slot == nullptr) return Err("no setting \"" + key_path + "\"");
    if (slot->is_object() && value.is_object()) {
      PARVEL_CHECK(merge_style_overrides(*slot, value, key_path));
    } else {
      *slot = value;
    }
  }
  return {};
}

Result<theme_config::ProjectStyleConfig> load_kit_style(const fs::path& kit_folder) {
  const fs::path path = kit_folder / "style.json";
  const std::string shown = platform::path_to_text_lossy(path);
  json::Value base = theme_config::style_to_value(theme_config::default_project_style());
  std::error_code ec;
  if (fs::exists(path, ec) && !ec) {
    auto text = read_kit_text(path);
    if (!text.ok()) return Err(text.error());
    auto overlay = json::parse(*text);
    if (!overlay.ok()) return Err(shown + ": " + overlay.error());
    if (auto merged = merge_style_overrides(base, *overlay, ""); !merged.ok()) return Err(shown + ": " + merged.error());
  }
  auto style = theme_config::style_from_value(base);
  if (!style.ok()) return Err(shown + ": " + style.error());
  return std::move(style).value();
}

}  // namespace parvel::genre_kits

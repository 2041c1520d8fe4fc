// A kit's book design: "style.json" in the kit folder holds only the settings
// in which it differs from the default book style.
#pragma once

#include <filesystem>
#include <string_view>

#include "json/value.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"

namespace parvel::genre_kits {

// The default style with the kit folder's "style.json" laid over it (the
// default style alone when there is no such file). Failures name the file:
// "<path>: no setting \"a.b\"", "<path>: <reader's text>".
Result<theme_config::ProjectStyleConfig> load_kit_style(const std::filesystem::path& kit_folder);

// Lays `overlay` over `base`: objects merge key by key (every key must exist
// in the base, else "no setting \"<dotted path>\""), anything else replaces
// the base's value whole. `path` is the dotted key path of `base`.
Status merge_style_overrides(json::Value& base, const json::Value& overlay, std::string_view path);

}  // namespace parvel::genre_kits

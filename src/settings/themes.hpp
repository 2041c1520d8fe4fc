// Theme files: one custom interface theme, exchanged between users.
#pragma once

#include <string>

#include "platform/result.hpp"
#include "settings/config.hpp"

namespace parvel::settings {

inline constexpr uint32_t kThemeFormatVersion = 1;

Status export_custom_theme(const CustomTheme& theme, const std::string& dest_path);
Result<CustomTheme> import_custom_theme(const std::string& path);

}  // namespace parvel::settings

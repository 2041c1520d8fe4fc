// Command bodies of the built-in and custom fonts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/shared_records.hpp"
#include "main/commands/invoke.hpp"
#include "main/state.hpp"
#include "platform/result.hpp"

namespace parvel::bodies {

using AppPtr = std::shared_ptr<commands::AppHandle>;

Result<std::vector<shared::AvailableFont>> get_available_fonts(AppState& state);
Result<std::vector<shared::CustomFontInfo>> get_custom_fonts(const AppPtr& app);
Result<std::string> get_custom_fonts_dir(const AppPtr& app);
Status upload_custom_fonts(const AppPtr& app, std::vector<std::string> paths);
Status upload_custom_font_variant(const AppPtr& app, std::string stem, std::string display, std::string variant,
                                  std::string src_path);
Status delete_custom_font(const AppPtr& app, std::string stem);
Result<std::string> read_font_name_from_binary(std::string path);

// The custom fonts folder of the application data folder, created when missing.
Result<std::filesystem::path> ensure_custom_fonts_dir(const AppPtr& app);

}  // namespace parvel::bodies

// The application-wide settings record and the interface themes it holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace parvel::settings {

struct SurfaceSpec {
  std::string seed;
  std::string mode;
  bool operator==(const SurfaceSpec&) const = default;
};
PARVEL_JSON_RECORD(SurfaceSpec, "SurfaceSpec",
                   field("seed", &SurfaceSpec::seed),
                   field("mode", &SurfaceSpec::mode))

struct CustomTheme {
  std::string id;
  std::string name;
  std::string seed;
  std::string mode;
  std::optional<SurfaceSpec> chrome;
  std::optional<SurfaceSpec> page;
  std::optional<std::string> accent;
  std::optional<std::map<std::string, std::string>> overrides;
  bool operator==(const CustomTheme&) const = default;
};
PARVEL_JSON_RECORD(CustomTheme, "CustomTheme",
                   field("id", &CustomTheme::id),
                   field("name", &CustomTheme::name),
                   field("seed", &CustomTheme::seed),
                   field("mode", &CustomTheme::mode),
                   field("chrome", &CustomTheme::chrome, Default(), Write::OmitIfNone),
                   field("page", &CustomTheme::page, Default(), Write::OmitIfNone),
                   field("accent", &CustomTheme::accent, Default(), Write::OmitIfNone),
                   field("overrides", &CustomTheme::overrides, Default(), Write::OmitIfNone))

struct ThemeFile {
  std::string format;
  uint32_t version = 0;
  CustomTheme theme;
};
PARVEL_JSON_RECORD(ThemeFile, "ThemeFile",
                   field("format", &ThemeFile::format),
                   field("version", &ThemeFile::version),
                   field("theme", &ThemeFile::theme))

struct Config {
  std::optional<std::string> last_project_path;
  std::vector<std::string> recent_projects;
  std::string theme = "ink-quill";
  std::optional<std::string> bg_image_path;
  std::string editor_font = "Crimson Pro";
  std::string writing_font;
  std::string ui_font_scale = "N";
  double ui_zoom = 1.0;
  std::string editor_font_scale = "17";
  uint32_t drag_threshold = 6;
  uint32_t autosave_interval_ms = 300;
  std::vector<CustomTheme> custom_themes;
  bool typewriter_scrolling = false;
  bool auto_capitalise = true;
  std::optional<bool> setup_done;
  double editor_line_height = 1.85;
  std::string editor_content_width = "N";
  std::string editor_text_align = "left";
  uint32_t focus_width_pct = 60;
  std::string focus_dimming = "off";
  std::string focus_exit = "both";
  std::vector<std::string> custom_dictionary;
  std::vector<std::string> spellcheck_locales{"en-us"};
  std::string spellcheck_locale = "en-us";
  bool spellcheck_enabled = true;
  bool show_invisibles = false;
  bool flag_whitespace_issues = true;
  bool codex_mentions = true;
  bool codex_at_link = true;
  bool world_suggestions = true;
  std::optional<std::string> backup_dir;
  uint32_t backup_max_count = 20;
  uint32_t backup_word_threshold = 500;
  std::string ui_density = "comfortable";
  uint32_t binder_width = 0;
  uint32_t inspector_width = 0;
  bool operator==(const Config&) const = default;
};
// Absent keys take these defaults; four keys are required. A new settings
// file holds default_global_config(), which differs only in spellcheck_locales.
PARVEL_JSON_RECORD(Config, "Config",
                   field("last_project_path", &Config::last_project_path, Optional),
                   field("recent_projects", &Config::recent_projects, Default()),
                   field("theme", &Config::theme, Required),
                   field("bg_image_path", &Config::bg_image_path, Optional),
                   field("editor_font", &Config::editor_font, Required),
                   field("writing_font", &Config::writing_font, Default()),
                   field("ui_font_scale", &Config::ui_font_scale, Default(std::string("N"))),
                   field("ui_zoom", &Config::ui_zoom, Default(1.0)),
                   field("editor_font_scale", &Config::editor_font_scale, Default(std::string("17"))),
                   field("drag_threshold", &Config::drag_threshold, Required),
                   field("autosave_interval_ms", &Config::autosave_interval_ms, Required),
                   field("custom_themes", &Config::custom_themes, Default()),
                   field("typewriter_scrolling", &Config::typewriter_scrolling, Default(false)),
                   field("auto_capitalise", &Config::auto_capitalise, Default(true)),
                   field("setup_done", &Config::setup_done, Default()),
                   field("editor_line_height", &Config::editor_line_height, Default(1.85)),
                   field("editor_content_width", &Config::editor_content_width, Default(std::string("N"))),
                   field("editor_text_align", &Config::editor_text_align, Default(std::string("left"))),
                   field("focus_width_pct", &Config::focus_width_pct, Default(uint32_t{60})),
                   field("focus_dimming", &Config::focus_dimming, Default(std::string("off"))),
                   field("focus_exit", &Config::focus_exit, Default(std::string("both"))),
                   field("custom_dictionary", &Config::custom_dictionary, Default()),
                   field("spellcheck_locales", &Config::spellcheck_locales, Default()),
                   field("spellcheck_locale", &Config::spellcheck_locale, Default(std::string("en-us"))),
                   field("spellcheck_enabled", &Config::spellcheck_enabled, Default(true)),
                   field("show_invisibles", &Config::show_invisibles, Default(false)),
                   field("flag_whitespace_issues", &Config::flag_whitespace_issues, Default(true)),
                   field("codex_mentions", &Config::codex_mentions, Default(true)),
                   field("codex_at_link", &Config::codex_at_link, Default(true)),
                   field("world_suggestions", &Config::world_suggestions, Default(true)),
                   field("backup_dir", &Config::backup_dir, Default()),
                   field("backup_max_count", &Config::backup_max_count, Default(uint32_t{20})),
                   field("backup_word_threshold", &Config::backup_word_threshold, Default(uint32_t{500})),
                   field("ui_density", &Config::ui_density, Default(std::string("comfortable"))),
                   field("binder_width", &Config::binder_width, Default(uint32_t{0})),
                   field("inspector_width", &Config::inspector_width, Default(uint32_t{0})))

// The record of a new settings file.
Config default_global_config();

}  // namespace parvel::settings

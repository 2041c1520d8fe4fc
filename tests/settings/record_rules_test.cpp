// Reading rules of the settings records that a key table cannot show: value
// kinds and integer ranges, the overrides map, optional surfaces, and the
// UTF-8 check of the reader used for preset and template manifests.
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup/zip.hpp"
#include "json/value.hpp"
#include "settings/config.hpp"
#include "settings/presets.hpp"
#include "settings/templates.hpp"
#include "theme_config/style.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using namespace parvel;
using namespace parvel::settings;

namespace {

// Left without its closing brace so that a case can append members. With ,"overrides":{"caret":1}}
// appended, the first brace closes the map and the second closes the theme.
const std::string kTheme = R"({"id":"i","name":"n","seed":"#000000","mode":"dark")";

// Puts extra in before the closing brace, so it must be empty or start with a comma. The four keys
// given here read as they stand, which leaves extra as the only cause of a failure.
std::string config_with(const std::string& extra) {
  return R"({"theme":"t","editor_font":"f","drag_threshold":1,"autosave_interval_ms":2)" + extra + "}";
}

// Reads `text` with both text readers and, when it parses, from the value;
// `error` empty means every reader succeeds, else each failure starts with it.
template <class T>
void expect_reads(const std::string& text, const std::string& error, const std::function<void(const T&)>& check = {}) {
  // Both text readers run on every text, but the value reader joins only when json::parse accepts
  // it, so a malformed text yields two results and a well-formed one three.
  std::vector<std::pair<const char*, Result<T>>> results;
  results.emplace_back("text a", json::from_text_a<T>(text));
  results.emplace_back("text b", json::from_text_b<T>(text));
  if (auto v = json::parse(text); v.ok()) results.emplace_back("value", json::from_value<T>(*v));
  // A failed ASSERT returns from this helper only: the remaining readers of this text are skipped,
  // but the caller goes on to its next case.
  for (auto& [reader, r] : results) {
    if (error.empty()) {
      ASSERT_TRUE(r.ok()) << reader << ": " << text << " gave " << r.error();
      if (check) check(*r);
    } else {
      ASSERT_FALSE(r.ok()) << reader << ": " << text;
      EXPECT_EQ(r.error().substr(0, error.size()), error) << reader << ": " << text << " gave " << r.error();
    }
  }
}

// Returns void because gtest's ASSERT macros need it; a failure here is recorded but does not stop
// the calling test. finish must come last to complete the archive.
void record_rules_make_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto w = zip::Writer::create(path);
  ASSERT_TRUE(w.ok()) << w.error();
  for (const auto& [name, data] : entries) ASSERT_TRUE(w->add_stored(name, data, zip::dos_time_now_utc()).ok());
  ASSERT_TRUE(w->finish().ok());
}

}  // namespace

TEST(SettingsRecordRules, ConfigValueKindsAndKeys) {
  struct Case {
    std::string text;
    std::string error;
  };
  // u32 ends at 4294967295, so one more is an invalid value, while 60.0 is an invalid type
  // although it is a whole number: the kind is judged by how the number is written. The theme
  // given as an array is read by position, and its three elements fall short of the record's
  // eight.
  const Case cases[] = {
      {config_with(R"(,"binder_width":4294967295)"), ""},
      {config_with(R"(,"binder_width":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {config_with(R"(,"focus_width_pct":60.0)"), "invalid type: floating point `60.0`, expected u32"},
      {config_with(R"(,"ui_zoom":"1.0")"), "invalid type: string \"1.0\", expected f64"},
      {config_with(R"(,"setup_done":1)"), "invalid type: integer `1`, expected a boolean"},
      {config_with(R"(,"recent_projects":"a")"), "invalid type: string \"a\", expected a sequence"},
      {config_with(R"(,"custom_themes":[)" + kTheme + R"(,"overrides":{"caret":1}}])"),
       "invalid type: integer `1`, expected a string"},
      {config_with(R"(,"custom_themes":[["i","n","#000000"]])"),
       "invalid length 3, expected struct CustomTheme with 8 elements"},
      // Keys are matched byte for byte: another case or camelCase is skipped.
      {R"({"Theme":"t","editor_font":"f","drag_threshold":1,"autosave_interval_ms":2})", "missing field `theme`"},
      {R"({"theme":"t","editorFont":"f","drag_threshold":1,"autosave_interval_ms":2})", "missing field `editor_font`"},
  };
  for (const auto& c : cases) expect_reads<Config>(c.text, c.error);
  expect_reads<Config>(config_with(R"(,"setup_done":false,"backup_dir":null,"bg_image_path":"/p")"), "",
                       [](const Config& c) {
                         // An optional holding false still tests as true, so the stored value is
                         // compared and not the optional's own truth.
                         EXPECT_EQ(c.setup_done, std::optional<bool>(false));
                         EXPECT_FALSE(c.backup_dir.has_value());
                         EXPECT_EQ(c.bg_image_path, std::optional<std::string>("/p"));
                       });
}

// These rules concern what surrounds the document, which is lost once a text has become a parsed
// value, so the two text readers are called directly.
TEST(SettingsRecordRules, ConfigTextOnlyRules) {
  struct Case {
    std::string text;
    std::string error;
  };
  // JSON whitespace is only space, tab, carriage return and line feed. A form feed or a byte order
  // mark is therefore taken as the start of the value and refused at column 1.
  const Case cases[] = {
      {"\f" + config_with(""), "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF" + config_with(""), "expected value at line 1 column 1"},
      {" \t\r\n" + config_with("") + " \n", ""},
      {config_with("") + "{}", "trailing characters"},
  };
  for (const auto& c : cases) {
    for (auto r : {json::from_text_a<Config>(c.text), json::from_text_b<Config>(c.text)}) {
      if (c.error.empty()) {
        EXPECT_TRUE(r.ok()) << c.text << " gave " << r.error();
      } else {
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.text << " gave " << r.error();
      }
    }
  }
}

TEST(SettingsRecordRules, CustomThemeMembers) {
  using Overrides = std::map<std::string, std::string>;
  // A key repeated inside the overrides map is not a repeated field: the later value wins.
  auto repeated = json::from_text_a<CustomTheme>(kTheme + R"(,"overrides":{"caret":"#111111","caret":"#222222"}})");
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_EQ(repeated->overrides, (Overrides{{"caret", "#222222"}}));

  struct Case {
    std::string members;
    std::string error;
    std::function<void(const CustomTheme&)> check;
  };
  // Null leaves overrides without a value, while {} gives a map with no entries. A surface reads
  // from an object in either key order, or from an array in the order seed, mode, so
  // ["#101010","light"] is a light surface and one element is too short. An entry of the map may
  // not be null, though the map itself may.
  const Case cases[] = {
      {R"(,"chrome":null,"page":null,"accent":null,"overrides":null)", "",
       [](const CustomTheme& t) {
         EXPECT_FALSE(t.chrome || t.page || t.accent || t.overrides);
       }},
      {R"(,"overrides":{})", "", [](const CustomTheme& t) { EXPECT_EQ(t.overrides, Overrides{}); }},
      {R"(,"chrome":["#101010","light"],"page":{"mode":"dark","seed":"#202020"})", "",
       [](const CustomTheme& t) {
         EXPECT_EQ(t.chrome, (SurfaceSpec{"#101010", "light"}));
         EXPECT_EQ(t.page, (SurfaceSpec{"#202020", "dark"}));
       }},
      {R"(,"chrome":"#101010")", "invalid type: string \"#101010\", expected struct SurfaceSpec", {}},
      {R"(,"page":{"seed":"#101010"})", "missing field `mode`", {}},
      {R"(,"page":["#101010"])", "invalid length 1, expected struct SurfaceSpec with 2 elements", {}},
      {R"(,"overrides":["#101010"])", "invalid type: sequence, expected a map", {}},
      {R"(,"overrides":{"caret":"#101010","accent":null})", "invalid type: null, expected a string", {}},
      {R"(,"accent":7)", "invalid type: integer `7`, expected a string", {}},
  };
  for (const auto& c : cases) expect_reads<CustomTheme>(kTheme + c.members + "}", c.error, c.check);
}

// The record takes the whole u32 range, 0 included; refusing a version newer than the build reads
// is left to import_custom_theme. A quoted or fractional 1 fails by its kind, -1 and 4294967296 by
// their range.
TEST(SettingsRecordRules, ThemeFileVersionRange) {
  struct Case {
    std::string version;
    std::string error;
  };
  const Case cases[] = {
      {"0", ""},
      {"4294967295", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"1.0", "invalid type: floating point `1.0`, expected u32"},
      {"\"1\"", "invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : cases)
    expect_reads<ThemeFile>(R"({"format":"parvel-theme","version":)" + c.version + R"(,"theme":)" + kTheme + "}}",
                            c.error);
}

// Preset and template manifests come from archives made elsewhere; their
// reader checks that every string it decodes is UTF-8, so a bad name never
// reaches the preset file or a new project.
TEST(SettingsRecordRules, ManifestReaderChecksUtf8) {
  // 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it; 0x28, an
  // opening parenthesis, is not one. The quotes belong to the string, so it serves as a whole JSON
  // value.
  const std::string bad_name = "\"Bad \xC3\x28 name\"";
  const std::string template_json = R"({"template_name":)" + bad_name +
                                    R"(,"description":"","creator_name":"","created_with_version":"1.8.5","schema_version":1})";
  auto manifest = json::from_text_b<TemplateManifest>(template_json);
  ASSERT_FALSE(manifest.ok());
  EXPECT_EQ(manifest.error().rfind("invalid unicode code point at line 1 column ", 0), 0u) << manifest.error();

  TempDir d;
  PresetPlaces places{d.path / "app"};
  SharedPresetManifest shared{"Fine", theme_config::default_project_style(), kAppVersionText};
  std::string preset_json = json::to_pretty(shared);
  // Shows that the manifest reads before it is spoiled, so the later failure can only come from
  // the replaced name.
  ASSERT_TRUE(json::from_text_b<SharedPresetManifest>(preset_json).ok());
  std::string bad_preset = preset_json;
  bad_preset.replace(bad_preset.find("\"Fine\""), 6, bad_name);

  fs::path archive = d.path / "bad.parvelpreset";
  record_rules_make_zip(archive, {{"preset.json", bad_preset}});
  auto imported = import_preset_archive(places, archive);
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(imported.error().rfind("invalid unicode code point at line 2 column ", 0), 0u) << imported.error();
  EXPECT_FALSE(fs::exists(places.app_data_dir / "style_presets.json")) << "nothing is added";

  fs::path tpl = d.path / "bad.parveltemplate";
  record_rules_make_zip(tpl, {{"template.json", template_json}, {"template.parvel", "x"}});
  auto unpacked = unpack_template_archive(std::nullopt, tpl, d.path / "Book", "Book");
  ASSERT_FALSE(unpacked.ok());
  EXPECT_EQ(unpacked.error().rfind("invalid unicode code point at line 1 column ", 0), 0u) << unpacked.error();
  // Made in a hidden folder, so nothing is left to block the name.
  EXPECT_FALSE(fs::exists(d.path / "Book")) << "nothing stays under the name";
}

// A manifest that does not read fails the import with the reader's own words,
// position included.
TEST(SettingsRecordRules, ManifestFailuresNameTheKey) {
  TempDir d;
  PresetPlaces places{d.path / "app"};
  struct Case {
    std::string preset_json;
    std::string error;
  };
  // The second text also lacks config and created_with_version, yet the repeated name is what is
  // reported, since it is met before the object ends. The last text holds a whole manifest, so
  // only the check for trailing text can refuse it.
  const Case cases[] = {
      {R"({"name":"n","config":"lora","created_with_version":"1.8.5"})",
       "invalid type: string \"lora\", expected struct ProjectStyleConfig at line 1 column "},
      {R"({"name":"n","name":"m"})", "duplicate field `name` at line 1 column "},
      {"{\"name\":\"n\",\"config\":" + json::to_compact(theme_config::default_project_style()) + "}",
       "missing field `created_with_version` at line 1 column "},
      {"{\"name\":\"n\",\"config\":" + json::to_compact(theme_config::default_project_style()) +
           ",\"created_with_version\":\"1.8.5\"} x",
       "trailing characters at line 1 column "},
  };
  int i = 0;
  for (const auto& c : cases) {
    fs::path archive = d.path / ("p" + std::to_string(i++) + ".zip");
    record_rules_make_zip(archive, {{"preset.json", c.preset_json}});
    auto r = import_preset_archive(places, archive);
    ASSERT_FALSE(r.ok()) << c.preset_json;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.preset_json.substr(0, 80) << " gave " << r.error();
  }

  fs::path tpl = d.path / "t.zip";
  record_rules_make_zip(tpl, {{"template.json", R"({"template_name":"t","description":"","creator_name":"","created_with_version":"1"})"},
                 {"template.parvel", "x"}});
  auto unpacked = unpack_template_archive(std::nullopt, tpl, d.path / "Book", "Book");
  ASSERT_FALSE(unpacked.ok());
  // A missing key is known only when the object ends: the manifest is one line of 83 characters,
  // and column 83 is its closing brace.
  EXPECT_EQ(unpacked.error(), "missing field `schema_version` at line 1 column 83");
  // Made in a hidden folder, so nothing is left to block the name.
  EXPECT_FALSE(fs::exists(d.path / "Book")) << "nothing stays under the name";
}

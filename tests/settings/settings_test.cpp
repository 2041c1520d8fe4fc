/*
 * Checks the program's settings from JSON text up to files on disk. The first tests turn text into
 * a Config and back, and fix which keys may be missing and how a failure is worded. The next ones
 * load and save the config file in a temporary folder, including an empty file, one that is not
 * UTF-8 and a save that breaks off part-way. The last ones send a custom theme out to a file and
 * back, and go through the files an import refuses.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "../support/temp_dir.hpp"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "settings/config.hpp"
#include "settings/settings_file.hpp"
#include "settings/themes.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel;
using namespace parvel::settings;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the next line
// can already read the file. Binary mode keeps the bytes as given, which the cases with broken
// UTF-8 rely on.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Sorted because a directory iterator gives its entries in no fixed order; without it a comparison
// with a list could fail by chance.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const char* kMinimal = R"({"theme":"t","editor_font":"f","drag_threshold":1,"autosave_interval_ms":2})";

}  // namespace

// There are two sets of defaults: a key missing from a text gives an empty spellcheck_locales,
// while default_global_config, used when there is no config to read, lists en-us.
TEST(ConfigRecord, MissingKeysTakeTheirDefaults) {
  auto c = json::from_text_a<Config>(kMinimal);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(c->spellcheck_locales.empty()) << "a missing key gives the empty list";
  EXPECT_FALSE(c->setup_done);
  EXPECT_EQ(c->backup_max_count, 20u);
  EXPECT_EQ(c->editor_line_height, 1.85);
  EXPECT_EQ(default_global_config().spellcheck_locales, std::vector<std::string>{"en-us"});
}

TEST(ConfigRecord, ReadingErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // In {} the missing key is noticed at the closing brace, hence column 2. The second text lacks
  // both editor_font and drag_threshold, and editor_font is the one named. An array is read by
  // position, so [] and the ten-element list fail by their length and not by a key.
  const Case cases[] = {
      {"{}", "missing field `theme` at line 1 column 2"},
      {R"({"theme":"t","autosave_interval_ms":1})", "missing field `editor_font`"},
      {R"({"theme":"t","theme":"t"})", "duplicate field `theme`"},
      {R"({"theme":null})", "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct Config with 36 elements"},
      {R"([null,[],"t",null,"f","","N",1.0,"17",6])", "invalid length 10, expected struct Config with 36 elements"},
      {R"({"theme":"t","editor_font":"f","drag_threshold":-1,"autosave_interval_ms":2})", "invalid value: integer `-1`, expected u32"},
      {R"({"theme":"t","editor_font":"f","drag_threshold":6.5,"autosave_interval_ms":2})", "invalid type: floating point `6.5`, expected u32"},
      {std::string(kMinimal) + "x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text_a<Config>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.text << " gave " << r.error();
  }
  // An undeclared key with nested values is skipped; null on optional keys is none.
  auto ok = json::from_text_a<Config>(
      R"({"x":{"a":[1,{"b":2}]},"theme":"t","editor_font":"f","drag_threshold":4294967295,"autosave_interval_ms":2,"setup_done":null,"ui_zoom":2})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->drag_threshold, 4294967295u);
  // The text gave ui_zoom as the integer 2. The field is a floating point number, and the writer
  // keeps that visible by printing 2.0.
  EXPECT_NE(json::to_compact(*ok).find("\"ui_zoom\":2.0"), std::string::npos);
  // One element more than the ten refused above is enough: the other 25 of the 36 may be left out
  // of an array.
  auto eleven = json::from_text_a<Config>(R"([null,[],"t",null,"f","","N",1.0,"17",6,300])");
  EXPECT_TRUE(eleven.ok()) << eleven.error();
  // The value path: no positions.
  auto v = json::parse("{}");
  auto from_value = json::from_value<Config>(*v);
  ASSERT_FALSE(from_value.ok());
  EXPECT_EQ(from_value.error(), "missing field `theme`");
}

TEST(ConfigRecord, WritersRoundTrip) {
  Config c = default_global_config();
  // The theme mixes filled members with an empty page, so the comparison below covers both what is
  // written and what has no value.
  c.custom_themes.push_back({"id1", "Nuit", "#112233", "dark", SurfaceSpec{"#000000", "dark"}, std::nullopt, "#ff0000",
                             std::map<std::string, std::string>{{"caret", "#ffffff"}}});
  for (const std::string& text : {json::to_compact(c), json::to_pretty(c)}) {
    auto back = json::from_text_a<Config>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c);
  }
  std::string compact = json::to_compact(default_global_config());
  // Fixes the order of the first keys, and that a Config member without a value is written as null
  // and not left out.
  EXPECT_EQ(compact.rfind("{\"last_project_path\":null,\"recent_projects\":[],\"theme\":\"ink-quill\"", 0), 0u);
}

TEST(SettingsFile, NewFileCorruptFileAndUnreadableFile) {
  TempDir d;
  fs::path path = d.path / "nested" / "config.json";
  auto loaded = load_global_config_at(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  std::string text = slurp(path);
  // The text starts with a brace and a line feed at index 1, so a search from index 2 finds the
  // end of the second line; the substring is exactly the first two lines.
  EXPECT_EQ(text.substr(0, text.find('\n', 2) + 1), "{\n  \"last_project_path\": null,\n");
  EXPECT_NE(text.find("\"spellcheck_locales\": [\n    \"en-us\"\n  ],"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"config.json"}) << "no temporary file left";
  EXPECT_EQ(*load_global_config_at(path), *loaded);

  // An empty file counts as corrupt: the load succeeds with the defaults and renames the file, so
  // config.json itself is gone until something saves it.
  spit(path, "");
  auto corrupt = load_global_config_at(path);
  ASSERT_TRUE(corrupt.ok());
  EXPECT_EQ(*corrupt, default_global_config());
  auto names = names_in(path.parent_path());
  ASSERT_EQ(names.size(), 1u) << "defaults are not saved after moving the file aside";
  EXPECT_EQ(names[0].rfind("config.corrupt.", 0), 0u);

  // Clears away the renamed file, so that the count of two at the end means only the new config
  // and the unreadable one kept beside it.
  fs::remove_all(path.parent_path());
  fs::create_directories(path.parent_path());
  // The byte 0xFF cannot occur in UTF-8. Unlike the empty file, this one makes the load fail
  // instead of falling back to the defaults.
  spit(path, std::string("{\"theme\":\"\xff\"}"));
  auto bad = load_global_config_at(path);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
  EXPECT_TRUE(fs::exists(path)) << "an unreadable file is left alone at load";
  // The next save keeps the unreadable file beside the new one.
  ASSERT_TRUE(save_global_config(default_global_config(), path).ok());
  EXPECT_EQ(names_in(path.parent_path()).size(), 2u);
}

TEST(SettingsFile, FailedSaveLeavesTheFile) {
  TempDir d;
  fs::path path = d.path / "config.json";
  ASSERT_TRUE(save_global_config(default_global_config(), path).ok());
  std::string before = slurp(path);
  // A file-size limit makes the write of the new text fail part-way.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored, the write fails with an error that the save can report.
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, because a process without privileges can raise it again up to
  // the hard one. Sixteen bytes are far fewer than the config text needs.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Config c = default_global_config();
  c.theme = "other";
  // The result is kept and checked later: the limit holds for every file this process writes, so
  // it must be lifted before any assertion can print or return.
  const bool saved = save_global_config(c, path).ok();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved);
  EXPECT_EQ(slurp(path), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d.path)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"config.json"}) << "no half-written file stays beside it";
}

TEST(SettingsFile, DefaultBackupFolder) {
  TempDir home;
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path / ".config").c_str(), 1);
  auto dir = default_backup_dir(std::string("My Novel"));
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir->filename(), "My Novel Backups");
  EXPECT_EQ(default_backup_dir(std::nullopt)->filename(), "Parvel Backups");
}

TEST(Themes, ExportImportRoundTrip) {
  TempDir d;
  CustomTheme t{"id", "Ünïcode", "#123456", "light", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(export_custom_theme(t, (d.path / "a.parveltheme").string()).ok());
  std::string text = slurp(d.path / "a.parveltheme");
  EXPECT_EQ(text.rfind("{\n  \"format\": \"parvel-theme\",\n  \"version\": 1,\n", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("Ünïcode"), std::string::npos);
  // A theme member without a value is left out of the file, whereas a Config writes null for it.
  EXPECT_EQ(text.find("chrome"), std::string::npos);
  auto back = import_custom_theme((d.path / "a.parveltheme").string());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, t);

  // An empty map is not the same as no map: it must be written as {} and come back as a value with
  // no entries.
  t.overrides = std::map<std::string, std::string>{};
  ASSERT_TRUE(export_custom_theme(t, (d.path / "b").string()).ok());
  EXPECT_NE(slurp(d.path / "b").find("\"overrides\": {}"), std::string::npos);
  auto with_empty = import_custom_theme((d.path / "b").string());
  ASSERT_TRUE(with_empty.ok());
  ASSERT_TRUE(with_empty->overrides.has_value());
  EXPECT_TRUE(with_empty->overrides->empty());

  // The export does not make missing parent folders, so the system's own error text ends up in the
  // message.
  auto missing_dir = export_custom_theme(t, (d.path / "no/such/file").string());
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error(), "Could not write theme file: No such file or directory");
}

TEST(Themes, ImportRefusals) {
  TempDir d;
  const std::string theme = R"({"id":"i","name":"n","seed":"#000000","mode":"dark"})";
  struct Case {
    std::string file;
    std::string error;
  };
  const std::string not_theme = "That file isn't a Parvel theme.";
  // A file that reads badly gets the one plain message, without the reader's own words; only
  // broken UTF-8 is told apart as a failure to read. Version 0 passes, since just versions above 1
  // are refused as newer. The version 2 file whose theme lacks a seed gets the plain message, so
  // the whole record must read before its version is judged.
  const Case cases[] = {
      {R"({"format":"parvel-theme","version":2,"theme":)" + theme + "}",
       "This theme was made with a newer version of Parvel (theme format 2, this build reads 1). Update Parvel to use it."},
      {R"({"format":"parvel-theme","version":0,"theme":)" + theme + "}", ""},
      {"\xEF\xBB\xBF{}", not_theme},
      {R"({"format":"parvel-theme","version":1,"theme":)" + theme + "} x", not_theme},
      {R"({"format":"Parvel-theme","version":1,"theme":)" + theme + "}", not_theme},
      {R"({"format":"parvel-theme","version":1.0,"theme":)" + theme + "}", not_theme},
      {R"({"format":"parvel-theme","version":2,"theme":{"id":"i","name":"n","mode":"dark"}})", not_theme},
      {R"({"format":"parvel-theme","format":"parvel-theme","version":1,"theme":)" + theme + "}", not_theme},
      {R"({"format":"parvel-theme","version":1,"theme":{"id":"i","name":"n","seed":"#0","mode":"d","overrides":{"a":1}}})", not_theme},
      {"\xff\xfe", "Could not read theme file: stream did not contain valid UTF-8"},
  };
  int i = 0;
  for (const auto& c : cases) {
    fs::path p = d.path / ("t" + std::to_string(i++));
    spit(p, c.file);
    auto r = import_custom_theme(p.string());
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.file << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.file;
      EXPECT_EQ(r.error(), c.error) << c.file;
    }
  }
  auto missing = import_custom_theme((d.path / "none").string());
  EXPECT_EQ(missing.error(), "Could not read theme file: No such file or directory");
}

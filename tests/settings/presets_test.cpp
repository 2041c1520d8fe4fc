/*
 * Drives the style preset store through creating, updating, deleting, loading, exporting and
 * importing. Each test works in temporary folders passed in through PresetPlaces and looks both at
 * the returned result and at what is left on disk: style_presets.json, its backups and the custom
 * fonts. The tests share two small helpers but no data, so they can run in any order. Several
 * refusals are followed by a check that the stored file is absent or unchanged.
 */
#include <gtest/gtest.h>

#include "../support/hostile_zip.hpp"
#include "../support/temp_dir.hpp"

#include <filesystem>
#include <limits>
#include <fstream>
#include <random>
#include <sstream>

#include "backup/zip.hpp"
#include "platform/paths.hpp"
#include "settings/presets.hpp"
#include "theme_config/style_reads_back.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel;
using namespace parvel::settings;

namespace {

// Recognises backups by the start of their name, so the rest may vary. The folder must exist,
// because directory_iterator throws otherwise.
size_t backups_in(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("style_presets.unreadable-", 0) == 0) ++n;
  return n;
}

// Writes entry names exactly as given, which lets the tests build archives that an export would
// not make. A failed ASSERT returns from this helper only; the calling test goes on.
void make_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto w = zip::Writer::create(path);
  ASSERT_TRUE(w.ok());
  for (const auto& [name, data] : entries) ASSERT_TRUE(w->add_stored(name, data, zip::dos_time_now_utc()).ok());
  ASSERT_TRUE(w->finish().ok());
}

}  // namespace

TEST(Presets, CreateEmptiesMetadataAndUpdateDeleteWork) {
  TempDir d;
  PresetPlaces places{d.path / "app"};
  // The folder does not exist yet, and that counts as an empty list, not an error.
  EXPECT_TRUE(load_style_presets(places)->empty());
  theme_config::ProjectStyleConfig style;
  style.book_metadata.title = "T";
  style.book_metadata.isbn = "123";
  // A preset carries style only, so the title and ISBN set above must come back empty.
  auto p = create_style_preset(places, "Mine", style);
  ASSERT_TRUE(p.ok()) << p.error();
  // The length of a UUID written with its hyphens.
  EXPECT_EQ(p->id.size(), 36u);
  EXPECT_EQ(p->config.book_metadata.title, "");
  EXPECT_EQ(p->config.book_metadata.language, "");
  EXPECT_FALSE(p->config.book_metadata.is_fiction);
  EXPECT_NE(p->created_at.find("+00:00"), std::string::npos);
  EXPECT_EQ(backups_in(places.app_data_dir), 0u);
  std::string text = slurp(places.app_data_dir / "style_presets.json");
  // Fixes the layout of the file: an array indented by two spaces, id as the first key, and no
  // newline at the end.
  EXPECT_EQ(text.rfind("[\n  {\n    \"id\": ", 0), 0u);
  EXPECT_NE(text.back(), '\n');

  auto missing = update_style_preset(places, "nope", "x", style);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Preset not found.");
  ASSERT_TRUE(update_style_preset(places, p->id, "Renamed", style).ok());
  auto loaded = load_style_presets(places);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].name, "Renamed");
  // An update replaces the name but keeps the time of creation.
  EXPECT_EQ((*loaded)[0].created_at, p->created_at);
  ASSERT_TRUE(delete_style_preset(places, p->id).ok());
  EXPECT_TRUE(load_style_presets(places)->empty());
}

TEST(Presets, UnreadableEntriesAreBackedUpOnNextSave) {
  TempDir d;
  PresetPlaces places{d.path};
  auto made = create_style_preset(places, "A", {});
  ASSERT_TRUE(made.ok());
  auto good = json::to_compact(*made);
  std::string bad = good;
  // Renaming a key leaves valid JSON that lacks a required field, so one entry is unreadable while
  // the file as a whole still parses.
  bad.replace(bad.find("\"created_at\""), std::string("\"created_at\"").size(), "\"made_at\"");
  std::ofstream(d.path / "style_presets.json") << "[" << good << "," << bad << "," << good << "]";
  // The bad entry is skipped without failing the load. The two good ones share an id and both
  // count, so loading does not remove duplicates.
  EXPECT_EQ(load_style_presets(places)->size(), 2u);
  // Saving writes back only what could be read, which would lose the bad entry; hence the backup.
  // Afterwards the list holds 2 + 1 = 3.
  ASSERT_TRUE(create_style_preset(places, "B", {}).ok());
  EXPECT_EQ(backups_in(d.path), 1u);
  EXPECT_EQ(load_style_presets(places)->size(), 3u);

  TempDir blank;
  PresetPlaces p2{blank.path};
  std::ofstream(blank.path / "style_presets.json") << "  \n ";
  ASSERT_TRUE(create_style_preset(p2, "C", {}).ok());
  EXPECT_EQ(backups_in(blank.path), 0u) << "white space only is not worth keeping";
}

TEST(Presets, ArchiveRoundTripCarriesCustomFonts) {
  TempDir d, other;
  PresetPlaces places{d.path};
  fs::create_directories(places.custom_fonts_dir());
  std::ofstream(places.custom_fonts_dir() / "alpha-regular.ttf") << "font-bytes";
  // The manifest lists a bold variant that has no file on disk. The export must still succeed,
  // with the regular file alone.
  ASSERT_TRUE(fonts::write_custom_fonts_manifest(places.custom_fonts_dir(), {{"alpha", "Alpha", {"regular", "bold"}, std::nullopt}}).ok());
  theme_config::ProjectStyleConfig style;
  style.custom_body_font = theme_config::CustomFontSpec{"alpha", "Alpha"};
  auto p = create_style_preset(places, "With font", style);
  ASSERT_TRUE(p.ok());
  fs::path archive = d.path / "p.zip";
  ASSERT_TRUE(export_style_preset(places, p->id, archive).ok());
  auto r = zip::Reader::open(archive);
  std::vector<std::string> names;
  for (const auto& e : r->entries()) names.push_back(e.name);
  // Sorted because the order of entries in the archive is not part of the check.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fonts/alpha-regular.ttf", "fonts_manifest.json", "preset.json"}));

  PresetPlaces elsewhere{other.path};
  auto imported = import_preset_archive(elsewhere, archive);
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(imported->name, "With font");
  // An import gets a new id, so it cannot collide with the original in the same store.
  EXPECT_NE(imported->id, p->id);
  EXPECT_EQ(slurp(elsewhere.custom_fonts_dir() / "alpha-regular.ttf"), "font-bytes");
  EXPECT_EQ(fonts::read_custom_fonts_manifest(elsewhere.custom_fonts_dir()).size(), 1u);
}

TEST(Presets, ImportRefusesUnsafeAndIncompleteArchives) {
  TempDir d;
  PresetPlaces places{d.path / "app"};
  fs::path bad = d.path / "bad.zip";
  // The bad name comes second, after an acceptable one: the archive is refused as a whole, not
  // entry by entry.
  make_zip(bad, {{"preset.json", "{}"}, {"../x", "evil"}});
  auto r = import_preset_archive(places, bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Preset archive contains an unsafe file path.");
  EXPECT_FALSE(fs::exists(d.path / "x"));
  EXPECT_FALSE(fs::exists(places.app_data_dir / "style_presets.json"));

  fs::path nested = d.path / "nested.zip";
  // The manifest counts only at the top level of the archive.
  make_zip(nested, {{"sub/preset.json", "{}"}});
  EXPECT_EQ(import_preset_archive(places, nested).error(),
            "Preset file is missing its manifest, so it is not a valid Parvel preset.");

  fs::path junk = d.path / "junk.zip";
  std::ofstream(junk) << "not a zip";
  EXPECT_EQ(import_preset_archive(places, junk).error().rfind("Not a valid preset file: ", 0), 0u);
}

TEST(Presets, ImportHoldsArchivesToTheBytesTheyReallyUnpack) {
  TempDir d;
  const std::string tmp_before = parvel::platform::temp_dir().string();
  // Points temporary files at a private folder, so that anything the import leaves behind can be
  // seen.
  setenv("TMPDIR", (d.path / "tmp").c_str(), 1);
  fs::create_directories(d.path / "tmp");
  PresetPlaces places{d.path / "app"};
  // Five entries that each claim one byte and hold two MiB.
  std::vector<test_support::LyingEntry> entries = {{"preset.json", "{}", 2}};
  // The archive claims 2 + 5 = 7 bytes but unpacks to 10,485,762, so a check of the claimed sizes
  // alone would let it through.
  for (int i = 0; i < 5; ++i) entries.push_back({"fonts/f" + std::to_string(i), std::string(2 << 20, '\0'), 1});
  std::ofstream(d.path / "lying.zip", std::ios::binary) << test_support::lying_zip(entries);
  auto r = import_preset_archive(places, d.path / "lying.zip");
  // Restored before the first ASSERT, so a failure cannot leave the changed variable to later
  // tests.
  setenv("TMPDIR", tmp_before.c_str(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The archive is too large to unpack.");
  EXPECT_TRUE(fs::is_empty(d.path / "tmp")) << "nothing is left in the temporary folder";
  EXPECT_FALSE(fs::exists(places.app_data_dir / "style_presets.json"));
}

TEST(Presets, ImportTakesNamesAsTheFolderRulesDo) {
  // Names of the folder itself are passed over; a network-share prefix is
  // dropped like a drive; a colon inside a name is the name's own.
  TempDir d;
  PresetPlaces places{d.path / "app"};
  auto made = create_style_preset(places, "Shared", {});
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE(export_style_preset(places, made->id, d.path / "plain.zip").ok());
  // Taken from a real export, so only the entry names are unusual.
  const std::string manifest = *zip::Reader::open(d.path / "plain.zip")->read("preset.json");
  // Without C++ escaping the third name is \\srv\shr\preset.json. Dropping the share prefix leaves
  // preset.json at the top level, where the import looks for it.
  make_zip(d.path / "odd.zip", {{"./", ""}, {"/", ""}, {"\\\\srv\\shr\\preset.json", manifest},
                                {"notes/Act 1: start.txt", "x"}});
  auto imported = import_preset_archive(places, d.path / "odd.zip");
  ASSERT_TRUE(imported.ok()) << imported.error();
  EXPECT_EQ(imported->name, "Shared");
  EXPECT_EQ(load_style_presets(places)->size(), 2u);
}

TEST(Presets, AStyleThatWouldNotReadBackIsRefusedAndNothingWritten) {
  TempDir d;
  PresetPlaces places{d.path};
  ASSERT_TRUE(create_style_preset(places, "Good", {}).ok());
  const std::string before = slurp(d.path / "style_presets.json");
  theme_config::ProjectStyleConfig huge;
  // The largest float is about 3.4e38, so 1e39 overflows to infinity, for which JSON has no
  // number.
  huge.body_size_pt = std::numeric_limits<float>::infinity();  // what 1e39 reads as
  auto made = create_style_preset(places, "Huge", huge);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), theme_config::check_style_reads_back(huge).error());
  // An update must apply the same check as a create, or a good preset could be replaced by one
  // that cannot be loaded.
  EXPECT_FALSE(update_style_preset(places, load_style_presets(places)->at(0).id, "Huge", huge).ok());
  EXPECT_EQ(slurp(d.path / "style_presets.json"), before);
  EXPECT_EQ(backups_in(d.path), 0u);
}

/*
 * Checks the built-in font table, the name and CSS helpers, reading and rewriting of font faces,
 * the shared font cache and the manifest parser. Tests that need fonts copy or read installed
 * DejaVu files; the copies go into a TempDir under the file names of other families, so a test
 * decides which families are present and which are missing. The cache builds lazily and reports on
 * stderr, so its tests capture that stream around the calls that cause reading and compare the
 * text. The last test instead needs the full set of fonts in the source tree's .cache/fonts.
 */
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "fonts/builtin.hpp"
#include "fonts/custom_manifest.hpp"
#include "fonts/faces.hpp"
#include "fonts/font_cache.hpp"
#include "fonts/font_table.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel::fonts;

namespace {

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

void copy_font(const std::string& from, const fs::path& to) { fs::copy_file(kDejaVu / from, to); }

}  // namespace

// Other calls take a family as its row number, for example 10 for EB Garamond, so moving a row
// changes which font such a number means.
TEST(FontTable, OrderIsTheEnumerationOrder) {
  EXPECT_EQ(kBuiltinFonts.size(), 29u);
  EXPECT_EQ(kBuiltinFonts[8].stem, "crimsonpro");
  EXPECT_EQ(kBuiltinFonts[9].stem, "amiri");
  EXPECT_EQ(kBuiltinFonts[10].display, "EB Garamond");
  EXPECT_EQ(kBuiltinFonts[1].css, "'Bebas Neue', Impact, sans-serif");
  EXPECT_EQ(*builtin_font_index("zillaslab"), 28u);
  EXPECT_FALSE(builtin_font_index("nope"));
}

TEST(FontNames, StemsAndSafety) {
  EXPECT_EQ(font_stem_from_display("EB Garamond"), "ebgaramond");
  EXPECT_EQ(font_stem_from_display("Source Serif 4"), "sourceserif4");
  EXPECT_EQ(font_stem_from_display("Ärger-Mono!"), "Ärgermono") << "non-ASCII letters keep their case";
  for (const char* bad : {"", "..", "a/b", "a\\b", "x..y", "."}) EXPECT_FALSE(is_safe_font_name_part(bad)) << bad;
  EXPECT_TRUE(is_safe_font_name_part("alphalight"));
}

TEST(FontCss, PercentEncodingAndAssetUrls) {
  EXPECT_EQ(percent_encode("C:\\Books\\My Book.png"), "C%3A%5CBooks%5CMy%20Book.png");
  EXPECT_EQ(percent_encode("~a-b_c.d"), "%7Ea-b_c.d");
  // Slashes are escaped, so the whole path stays one segment after the prefix.
  EXPECT_EQ(asset_url_for_path("/home/x/a b.png"), std::string(kAssetPrefix) + "%2Fhome%2Fx%2Fa%20b.png");
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  auto s = css_source("lora", "bold", "hi");
  EXPECT_EQ(s.file_url, "url('../fonts/lora-bold.ttf')");
  EXPECT_EQ(s.data_url, "url('data:font/truetype;base64,aGk=')");
}

TEST(FontCss, DropCapSize) {
  struct Case {
    uint8_t lines;
    float lh;
    const char* size;
    const char* initial;
  };
  // The sizes fit lines × line height / 0.9: 3 × 1.5 / 0.9 = 5.00. Zero lines are sized as one, 1
  // × 1.2 / 0.9 = 1.33, though initial-letter keeps the 0. A line height of 0.8 is sized as 1,
  // giving 2 / 0.9 = 2.22 instead of 1.78.
  for (const Case& c : {Case{3, 1.5f, "font-size: 5.00em;", "initial-letter: 3;"},
                        Case{3, 1.4f, "font-size: 4.67em;", "initial-letter: 3;"},
                        Case{0, 1.2f, "font-size: 1.33em;", "initial-letter: 0;"},
                        Case{2, 0.8f, "font-size: 2.22em;", "initial-letter: 2 1;"}}) {
    std::string css = epub_drop_cap_css(c.lines, c.lh);
    EXPECT_NE(css.find(c.size), std::string::npos) << css;
    EXPECT_NE(css.find(c.initial), std::string::npos);
  }
  std::string css = epub_drop_cap_css(3, 1.5f);
  EXPECT_EQ(css.front(), '\n');
  EXPECT_EQ(css.back(), '\n');
  EXPECT_NE(css.find("@supports (initial-letter: 3) or (-webkit-initial-letter: 3) {"), std::string::npos);
}

TEST(FontFiles, VariantsAndWarnings) {
  TempDir d;
  copy_font("DejaVuSans.ttf", d.path / "ebgaramond-regular.ttf");
  copy_font("DejaVuSans-Bold.ttf", d.path / "ebgaramond-bold.ttf");
  EXPECT_EQ(font_variant_files(d.path, "ebgaramond"), (std::vector<std::string>{"regular", "bold"}));
  // With no file at all the list still names regular, so a caller goes on to read it and gets the
  // error that tells what is missing.
  EXPECT_EQ(font_variant_files(d.path, "lora"), (std::vector<std::string>{"regular"}));
  auto warnings = missing_font_variant_warnings(10, d.path);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("Font variant 'ebgaramond-italic.ttf' not found \xE2\x80\x94 will use fallback. (", 0), 0u);
  auto missing = read_font_variant(d.path, "lora", "regular");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), (d.path / "lora-regular.ttf").string() + ": No such file or directory");
}

TEST(FontFaces, DescribeAndRewrite) {
  std::string bytes = slurp(kDejaVu / "DejaVuSans.ttf");
  auto faces = describe_faces(bytes);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].family, "DejaVu Sans");
  EXPECT_EQ(faces[0].weight, 400);
  EXPECT_TRUE(describe_faces("not a font").empty());

  struct Case {
    const char* style;
    uint16_t weight;
    bool italic;
  };
  // The source is the same upright weight 400 file in all four cases, so the expected weight and
  // slant can come only from the style name.
  for (const Case& c : {Case{"regular", 400, false}, Case{"italic", 400, true}, Case{"bold", 700, false},
                        Case{"bold-italic", 700, true}}) {
    FontBook book;
    add_font_faces_as_family(std::make_shared<const std::string>(bytes), std::string("Alpha Light"), c.style, book);
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book.faces[0].info.weight, c.weight);
    EXPECT_EQ(book.faces[0].info.italic, c.italic);
    // The rewritten file itself must say so.
    auto reread = describe_faces(*book.faces[0].bytes);
    ASSERT_EQ(reread.size(), 1u) << c.style;
    EXPECT_EQ(reread[0].family, "Alpha Light");
    EXPECT_EQ(reread[0].weight, c.weight);
    EXPECT_EQ(reread[0].italic, c.italic);
  }
}

TEST(FontFaces, RewriteRefusesDamagedTables) {
  std::string bytes = slurp(kDejaVu / "DejaVuSans.ttf");
  // 200 bytes hold the 12-byte header and 11 whole 16-byte table records, but none of the table
  // data they refer to.
  std::string damaged = bytes.substr(0, 200);  // directory points past the end
  EXPECT_FALSE(rewrite_face_names(damaged, 0, "X", 400, false));
  EXPECT_FALSE(rewrite_face_names(bytes, 1, "X", 400, false)) << "a single font has only face 0";
  EXPECT_FALSE(rewrite_face_names("", 0, "X", 400, false));
}

TEST(FontCache, OnlyOneRegularFilePresent) {
  TempDir d;
  copy_font("DejaVuSans.ttf", d.path / "ebgaramond-regular.ttf");
  testing::internal::CaptureStderr();
  auto cache = build_shared_font_cache(d.path, std::nullopt);
  // Asking for one family reads that family only.
  ASSERT_EQ(cache->embedded_font_for_body_font(10).size(), 4u);
  // Row 17 is lora, which has no file: the result is empty and the failure is reported at once.
  EXPECT_TRUE(cache->embedded_font_for_body_font(17).empty());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(cache->built());
  EXPECT_EQ(err, "[fonts] FATAL: Cannot load lora-regular.ttf \xE2\x80\x94 " + (d.path / "lora-regular.ttf").string() +
                     ": No such file or directory\n");
  // The whole build reports every other missing family once.
  testing::internal::CaptureStderr();
  // faces() forces the whole build. Its output is appended to the earlier text, so the counts
  // cover both phases.
  cache->faces();
  err += testing::internal::GetCapturedStderr();
  EXPECT_TRUE(cache->built());
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++n;
    return n;
  };
  // 29 families less the one present is 28. Lora was reported in the first phase, so 29 here would
  // mean it was reported twice.
  EXPECT_EQ(count("[fonts] FATAL: Cannot load "), 28u);
  EXPECT_EQ(count("[fonts] WARN header font "), 28u);
  EXPECT_NE(err.find("[fonts] FATAL: Cannot load lora-regular.ttf \xE2\x80\x94 "), std::string::npos);
  // 4 entries per pass (missing styles stand in with the regular faces), two passes.
  EXPECT_NE(err.find("[fonts] build complete: 29 body font families, 8 Typst font slots\n"), std::string::npos) << err;
  // The book describes the faces of files on disk and holds none of their bytes.
  for (const auto& face : cache->book.faces) {
    EXPECT_FALSE(face.bytes) << face.path;
    EXPECT_TRUE(fs::is_regular_file(face.path)) << face.path;
  }
  // The other file is the fallback font, which is checked further down.
  ASSERT_EQ(unique_files(cache->book).size(), 2u) << "a stand-in style is the regular file again";
  EXPECT_EQ(unique_files(cache->book)[0].path, (d.path / "ebgaramond-regular.ttf").string());
  ASSERT_EQ(cache->embedded_font_for_body_font(10).size(), 4u);
  EXPECT_EQ(cache->embedded_font_for_body_font(10)[2].variant, "bold");
  // Slot 2 is bold, has no file of its own, and so carries the bytes of the regular slot.
  EXPECT_EQ(cache->embedded_font_for_body_font(10)[2].bytes, cache->embedded_font_for_body_font(10)[0].bytes);
  EXPECT_TRUE(cache->embedded_font_for_body_font(17).empty());
  EXPECT_EQ(cache->embedded_font_for_header_font(11).size(), 4u) << "heading value k is body row k-1";
  EXPECT_TRUE(cache->embedded_font_for_header_font(0).empty());
  // The relative URL keeps the requested style's name even though the regular file stands in for
  // it.
  EXPECT_EQ(cache->body_css("ebgaramond")[1].file_url, "url('../fonts/ebgaramond-italic.ttf')");
  const auto& inline_src = cache->heading_css("ebgaramond")[0].data_url;
  EXPECT_EQ(inline_src.rfind("url('data:font/truetype;base64,", 0), 0u);
  EXPECT_EQ(inline_src.substr(inline_src.size() - 2), "')");
  EXPECT_EQ(&cache->heading_css("ebgaramond"), &cache->heading_css("ebgaramond")) << "made once and kept";
  EXPECT_TRUE(cache->heading_css("lora").empty()) << "no heading files without the regular file";
  // The fallback font for symbols and emoji comes last, from the system when
  // the fonts folder has no copy of it.
  EXPECT_EQ(cache_summary_line(*cache), "[fonts] Cache built: 29 body families, 9 Typst font slots\n");
  ASSERT_TRUE(cache->has_fallback);
  EXPECT_EQ(cache->book.faces.back().info.family, kFallbackFamily);
  EXPECT_EQ(fallback_font_file(d.path), std::filesystem::path(kFallbackSystemFile));
  copy_font("DejaVuSans.ttf", d.path / std::string(kFallbackFileName));
  // A copy in the fonts folder wins over the system file as soon as it exists; the lookup goes to
  // disk on each call.
  EXPECT_EQ(fallback_font_file(d.path), d.path / std::string(kFallbackFileName));
}

TEST(FontCache, CustomFontsMergedAndSetsCached) {
  TempDir fonts, custom;
  copy_font("DejaVuSans.ttf", fonts.path / "lora-regular.ttf");
  copy_font("DejaVuSans.ttf", custom.path / "alphalight-regular.ttf");
  copy_font("DejaVuSans-Bold.ttf", custom.path / "alphalight-bold.ttf");
  // No manifest entry names this stem, so its family name comes from the font itself, DejaVu
  // Serif.
  copy_font("DejaVuSerif.ttf", custom.path / "stray-regular.ttf");
  ASSERT_TRUE(write_custom_fonts_manifest(custom.path, {{"alphalight", "Alpha Light", {"regular", "bold"}, "alpha"}}).ok());

  testing::internal::CaptureStderr();
  auto cache = build_shared_font_cache(fonts.path, custom.path);
  // Asked before the capture ends, so the merge message checked below is in err whether the build
  // starts here or above.
  EXPECT_TRUE(cache->merged_at_startup("alphalight"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(cache->merged_at_startup("stray"));
  EXPECT_EQ(cache->custom_families, (std::vector<std::string>{"Alpha Light", "DejaVu Serif"}));
  EXPECT_NE(err.find("[fonts] custom fonts merged into main book: 2 stems ([\"Alpha Light\", \"DejaVu Serif\"]), "),
            std::string::npos)
      << err;
  // The merged regular face is named after the manifest, weight 400, upright.
  bool found = false;
  for (const auto& f : cache->book.faces)
    if (f.info.family == "Alpha Light" && f.info.weight == 400 && !f.info.italic) found = true;
  EXPECT_TRUE(found);

  // A family added later reaches the engine through a set: shared faces first.
  copy_font("DejaVuSansMono.ttf", custom.path / "zeta-regular.ttf");
  // zeta was copied in after the merge, so the shared book lacks it; beta has no file at all.
  auto set = cache->load_custom_fonts_cached(CustomFontSpec{"alphalight", "Alpha Light"}, std::nullopt,
                                             {{"zeta", "Zeta"}, {"beta", "Beta"}}, custom.path);
  // The key joins the first stem, the second and the sorted extras. The second argument is nullopt
  // here, hence the empty middle, and beta stays in the key although it has no file to load.
  EXPECT_EQ(set->key, "alphalight||beta,zeta");
  ASSERT_GT(set->book.size(), cache->book.size());
  EXPECT_EQ(set->book.faces[0].path, cache->book.faces[0].path);
  EXPECT_EQ(set->book.faces.back().info.family, "Zeta");
  // The same extras in the other order give the same key, so the very same set object comes back.
  auto again = cache->load_custom_fonts_cached(CustomFontSpec{"alphalight", "Alpha Light"}, std::nullopt,
                                               {{"beta", "Beta"}, {"zeta", "Zeta"}}, custom.path);
  EXPECT_EQ(set.get(), again.get());
}

TEST(FontCache, InlineSourcesFallBackToTheFirstFileFound) {
  TempDir fonts, custom;
  copy_font("DejaVuSans-Bold.ttf", custom.path / "boldonly-bold.ttf");
  testing::internal::CaptureStderr();
  auto cache = build_shared_font_cache(fonts.path, std::nullopt);
  auto list = cache->custom_font_files(std::string("boldonly"), std::nullopt, custom.path);
  auto none = cache->custom_font_files(std::string("ghost"), std::nullopt, custom.path);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(list.size(), 4u);
  // Index 2 is bold, the one file on disk; the other three styles inline its bytes.
  for (const auto& s : list) EXPECT_EQ(s.data_url, list[2].data_url);
  EXPECT_EQ(list[0].file_url, "url('../fonts/boldonly-regular.ttf')");
  EXPECT_TRUE(none.empty());
  EXPECT_NE(err.find("[custom_fonts] No font files for ghost for CSS embed\n"), std::string::npos);
}

TEST(FontManifest, ReadingRules) {
  // Object entries may order their keys freely and carry unknown ones; array entries go by
  // position and may leave off parent.
  auto ok = parse_custom_fonts_manifest(R"([{"display":"A","stem":"a","variants":["regular"],"x":1},["b","B",[]]])");
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].stem, "a");
  EXPECT_FALSE((*ok)[1].parent);
  // Unlike parent, variants is required; the next case shows that a repeated key is an error, not
  // a last-one-wins.
  EXPECT_FALSE(parse_custom_fonts_manifest(R"([{"stem":"a","display":"A"}])").ok());
  EXPECT_FALSE(parse_custom_fonts_manifest(R"([{"stem":"a","stem":"b","display":"A","variants":[]}])").ok());
  EXPECT_EQ(custom_fonts_manifest_text({{"a", "A", {"regular"}, std::nullopt}}),
            "[\n  {\n    \"stem\": \"a\",\n    \"display\": \"A\",\n    \"variants\": [\n      \"regular\"\n    ],\n"
            "    \"parent\": null\n  }\n]");
  TempDir d;
  // Parsing reports errors, but reading the file turns a broken manifest into an empty list, so
  // callers see no custom fonts rather than a failure.
  std::ofstream(d.path / "manifest.json") << "{broken";
  EXPECT_TRUE(read_custom_fonts_manifest(d.path).empty());
}

// The fonts the set-up installs: every family loads under its display name.
TEST(InstalledFonts, EveryBuiltinFamilyLoadsUnderItsDisplayName) {
  fs::path dir = fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts";
  ASSERT_TRUE(fs::exists(dir / "ebgaramond-regular.ttf")) << "the set-up installs the fonts into " << dir;
  for (const auto& row : kBuiltinFonts) {
    // The list names regular even when a family has no files, so a missing family fails at the
    // read and cannot be skipped unseen.
    for (const auto& variant : font_variant_files(dir, row.stem)) {
      auto bytes = read_font_variant(dir, row.stem, variant);
      ASSERT_TRUE(bytes.ok()) << bytes.error();
      auto faces = describe_faces(*bytes);
      ASSERT_EQ(faces.size(), 1u) << row.stem << "-" << variant;
      EXPECT_EQ(faces[0].family, row.display) << row.stem << "-" << variant;
      EXPECT_EQ(faces[0].italic, variant.find("italic") != std::string::npos) << row.stem << "-" << variant;
    }
  }
  testing::internal::CaptureStderr();
  auto cache = build_shared_font_cache(dir, std::nullopt);
  // Called before the capture ends so that messages of a build started here land in err.
  const size_t slots = cache->slot_count();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
  // 29 families × 4 styles × 2 passes is 232 slots, or 233 with the fallback font.
  EXPECT_EQ(slots, 29u * 4 * 2 + (cache->has_fallback ? 1 : 0));
}

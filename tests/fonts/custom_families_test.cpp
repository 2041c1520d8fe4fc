/*
 * Exercises custom font upload, listing and deletion, project image lookup, hash-named images and
 * the stem-to-name map, all but the last on real files. A Python script builds the fixture fonts
 * once into a directory that the CustomFamilies tests share as input; what a test writes goes into
 * its own TempDir. The upload tests call the library and then check both the manifest and the
 * files on disk, because the two must agree.
 */
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "fonts/custom_families.hpp"
#include "fonts/custom_manifest.hpp"
#include "fonts/faces.hpp"
#include "fonts/image_dirs.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"

namespace fs = std::filesystem;
using parvel::test_support::TempDir;
using parvel::test_support::slurp;
using namespace parvel;
using namespace parvel::fonts;

namespace {

// Font files made once by fontTools for the whole suite.
class CustomFamilies : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new TempDir();
    auto run = platform::run_process(
        {fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", std::string(PARVEL_TEST_DIR) + "/fixtures/make_fonts.py", fixtures_->path.string()});
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(run->status, 0) << run->err;
  }
  static void TearDownTestSuite() { delete fixtures_; }
  static fs::path fixture(const char* name) { return fixtures_->path / name; }
  // Static because googletest makes a new CustomFamilies object for each test, while the generated
  // fonts must outlive them all.
  static TempDir* fixtures_;
};
TempDir* CustomFamilies::fixtures_ = nullptr;

}  // namespace

TEST_F(CustomFamilies, IdentifiesFamiliesAndStyles) {
  struct Case {
    const char* file;
    FontIdentity expected;
  };
  // Expected values are display name, variant and parent family. A light weight becomes a family
  // of its own, Alpha Light with parent Alpha, whereas bold stays a variant of Alpha. Oblique
  // counts as italic.
  const Case cases[] = {
      {"alpha-light.ttf", {"Alpha Light", "regular", std::string("Alpha")}},
      {"alpha-bold.ttf", {"Alpha", "bold", std::nullopt}},
      {"beta-italic-unmarked.ttf", {"Beta", "regular", std::nullopt}},
      {"gamma-bolditalic-unmarked.ttf", {"Gamma", "bold", std::nullopt}},
      {"delta-fullname.ttf", {"Delta Full", "regular", std::nullopt}},
      {"eps-oblique.ttf", {"Eps", "italic", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto id = identify_font_file(slurp(fixture(c.file)));
    ASSERT_TRUE(id.ok()) << c.file << ": " << id.error();
    EXPECT_EQ(*id, c.expected) << c.file << " -> " << id->display << "/" << id->variant;
  }
  auto nameless = identify_font_file(slurp(fixture("nameless.ttf")));
  ASSERT_FALSE(nameless.ok());
  EXPECT_EQ(nameless.error(), "Could not extract font family name");
  auto junk = identify_font_file("plain text, not a font");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error(), "Not a valid TTF/OTF file");
}

TEST_F(CustomFamilies, SeparateWeightBorrowsParentBold) {
  TempDir folder;
  ASSERT_TRUE(upload_custom_fonts(folder.path, {fixture("alpha-light.ttf").string(), fixture("alpha-bold.ttf").string()})
                  .ok());
  auto entries = read_custom_fonts_manifest(folder.path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].stem, "alphalight");
  EXPECT_EQ(entries[0].display, "Alpha Light");
  // Only a light file was uploaded for this stem; its bold is taken from the parent, whose stem is
  // alpha.
  EXPECT_EQ(entries[0].variants, (std::vector<std::string>{"regular", "bold"}));
  EXPECT_EQ(entries[0].parent, std::optional<std::string>("alpha"));
  EXPECT_EQ(entries[1].stem, "alpha");
  EXPECT_EQ(entries[1].variants, (std::vector<std::string>{"bold"}));
  // Equal bytes show that the borrowed bold is a plain copy, with the names inside left as they
  // were.
  EXPECT_EQ(slurp(folder.path / "alphalight-bold.ttf"), slurp(folder.path / "alpha-bold.ttf"));

  auto listed = get_custom_fonts(folder.path);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_NE(listed[0].asset_url.find("alphalight-regular.ttf"), std::string::npos);

  ASSERT_TRUE(delete_custom_font(folder.path, "alpha").ok());
  entries = read_custom_fonts_manifest(folder.path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(fs::exists(folder.path / "alpha-bold.ttf"));
  EXPECT_TRUE(fs::exists(folder.path / "alphalight-bold.ttf")) << "borrowed copies stay";
}

TEST_F(CustomFamilies, NonFontFailsWholeUploadAndKeepsManifest) {
  TempDir folder;
  ASSERT_TRUE(upload_custom_fonts(folder.path, {fixture("alpha-bold.ttf").string()}).ok());
  std::string before = slurp(folder.path / "manifest.json");
  std::ofstream(folder.path / "notes.txt") << "hello";
  // The good font comes first, so an upload that saved its manifest file by file would already
  // have changed it before reaching notes.txt.
  auto st = upload_custom_fonts(folder.path, {fixture("beta-italic-unmarked.ttf").string(),
                                              (folder.path / "notes.txt").string()});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Not a valid TTF/OTF file");
  EXPECT_EQ(slurp(folder.path / "manifest.json"), before);
}

TEST_F(CustomFamilies, RefusesUnsafeStems) {
  TempDir folder;
  // The source is a valid font, so only the name can cause the refusal.
  for (const char* stem : {"../evil", "a/b", "..", ""}) {
    EXPECT_FALSE(upload_custom_font_variant(folder.path, stem, "X", "regular", fixture("alpha-bold.ttf").string()).ok())
        << stem;
    EXPECT_FALSE(delete_custom_font(folder.path, stem).ok()) << stem;
  }
  EXPECT_FALSE(upload_custom_font_variant(folder.path, "ok", "X", "../regular", fixture("alpha-bold.ttf").string()).ok());
  // Stem ../evil plus -regular.ttf would land one level above the folder, which is where this
  // looks.
  EXPECT_FALSE(fs::exists(folder.path.parent_path() / "evil-regular.ttf"));
}

TEST_F(CustomFamilies, VariableFontDerivesPlainBoldOnly) {
  TempDir folder;
  ASSERT_TRUE(upload_custom_fonts(folder.path, {fixture("vary.ttf").string()}).ok());
  auto entries = read_custom_fonts_manifest(folder.path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].variants, (std::vector<std::string>{"regular", "bold"}));
  // One variable file gives two variants, so the derived bold is read back from disk to prove its
  // weight is 700.
  auto faces = describe_faces(slurp(folder.path / "vary-bold.ttf"));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].weight, 700);
  EXPECT_EQ(faces[0].family, "Vary") << "names are kept";
  EXPECT_FALSE(fs::exists(folder.path / "vary-italic.ttf"));
}

TEST(ImageDirs, ResolvesInFolderOrder) {
  TempDir d;
  fs::create_directories(d.path / ".parvel-assets");
  fs::create_directories(d.path / "Images/pic.png");  // a folder named like an image
  std::ofstream(d.path / "Images/cover.png") << "images";
  std::ofstream(d.path / ".parvel-assets/cover.png") << "assets";
  // Only the last component counts, split at slashes and backslashes alike, and .parvel-assets is
  // searched before Images.
  for (const char* ref : {"cover.png", "folder/cover.png", "C:\\x\\cover.png"}) {
    auto p = resolve_project_image_path(d.path, ref);
    ASSERT_TRUE(p) << ref;
    EXPECT_EQ(*p, d.path / ".parvel-assets/cover.png");
  }
  // The first three have no usable last component; pic.png exists but is a directory.
  for (const char* ref : {"dir/", "a/..", "", "pic.png", "missing.png"}) EXPECT_FALSE(resolve_project_image_path(d.path, ref)) << ref;

  // Links are followed: one to a file outside the image folders counts as
  // missing, one to another image folder of the project resolves there.
  TempDir outside;
  std::ofstream(outside.path / "secret.txt") << "not the book's";
  fs::create_directories(d.path / "images");
  fs::create_symlink(outside.path / "secret.txt", d.path / "images/leak.png");
  fs::create_symlink(d.path / "Images/cover.png", d.path / "images/again.png");
  EXPECT_FALSE(resolve_project_image_path(d.path, "leak.png"));
  ASSERT_TRUE(resolve_project_image_path(d.path, "again.png"));
  // A followed link yields the real path of its target, hence canonical() on the expected side.
  EXPECT_EQ(*resolve_project_image_path(d.path, "again.png"), fs::canonical(d.path / "Images/cover.png"));
  // With .parvel-assets still there, cover.png would resolve in it and the linked Images folder
  // would never be tested.
  fs::remove_all(d.path / ".parvel-assets");
  fs::rename(d.path / "Images", d.path / "Images-real");
  fs::create_symlink(d.path / "Images-real", d.path / "Images");
  EXPECT_FALSE(resolve_project_image_path(d.path, "cover.png")) << "a linked image folder is not the project's";

  auto assets = ensure_assets_dir(d.path / "new");
  ASSERT_TRUE(assets.ok());
  EXPECT_TRUE(fs::is_directory(d.path / "new/.parvel-assets"));
}

TEST(ImageDirs, ContentAddressedNames) {
  TempDir d;
  std::string data = "image bytes";
  std::string hex = platform::sha256_hex(data);
  // The temporary stream closes at the semicolon, so the bytes are written out before the file is
  // hashed.
  auto put = [&](const std::string& name) {
    std::ofstream(d.path / name) << data;
    return d.path / name;
  };
  EXPECT_FALSE(sha256_name_mismatch(put(hex + ".png")));
  std::string upper = hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(sha256_name_mismatch(put(upper + ".jpg")));
  // Sixty-four hex digits have the form of a SHA-256 digest, but this is not the digest of the
  // content. Dropping one digit leaves 63, which makes no claim, and the .gif was never written,
  // so a file that cannot be read is no mismatch either.
  std::string other(64, 'a');
  EXPECT_TRUE(sha256_name_mismatch(put(other + ".png")));
  EXPECT_FALSE(sha256_name_mismatch(put(hex.substr(1) + ".png")));
  EXPECT_FALSE(sha256_name_mismatch(d.path / (other + ".gif")));
}

TEST(CustomFontDisplayNames, LaterEntryWins) {
  // Stem a occurs twice, so three entries give two names and the second a replaces First.
  std::vector<parvel::fonts::CustomFontManifestEntry> entries = {
      {"a", "First", {"regular"}, std::nullopt}, {"b", "Bee", {}, std::nullopt}, {"a", "Second", {}, std::nullopt}};
  auto names = parvel::fonts::custom_font_display_names(entries);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.at("a"), "Second");
  EXPECT_EQ(names.at("b"), "Bee");
}

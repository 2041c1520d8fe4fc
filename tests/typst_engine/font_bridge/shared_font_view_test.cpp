// The shared font cache handed to the engine: start-up faces, renamed custom
// faces, and the sets keyed for the engine host.
#include "typst_engine/font_bridge/shared_font_view.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../../support/temp_dir.hpp"
#include "fonts/custom_manifest.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/pdf_compile.hpp"
#include "typst_engine/warm_up.hpp"

using namespace parvel;
using namespace parvel::typst_engine;
namespace fs = std::filesystem;

namespace {

// A path that cannot be opened gives an empty string, not a null pointer, so a missing font shows
// up later as a wrong count of faces.
fonts::FontBytes read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The view is followed through all its stages: the start-up set, a second set with a custom face
// added, then a compile that has to use that face.
TEST(SharedFontView, EngineTypesetsWithTheCachesFaces) {
  auto cache = std::make_shared<fonts::SharedFontCache>();
  fonts::add_font_faces(read_bytes("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"), cache->book);
  fonts::add_font_faces(read_bytes("/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf"), cache->book);
  auto view = shared_font_view(cache);
  EXPECT_EQ(view->startup_fonts()->key, "builtin");
  // One blob for each of the two files. Both faces belong to one family, so the family list below
  // has a single name.
  EXPECT_EQ(view->startup_fonts()->blobs.size(), 2u);
  EXPECT_EQ(view->family_names(), std::vector<std::string>{"Liberation Serif"});

  // A custom font in the folder arrives under its display name.
  fs::path dir = fs::temp_directory_path() / ("parvel-font-view-" + std::to_string(getpid()));
  // The process id in the folder name keeps test programs running at the same time apart.
  fs::create_directories(dir);
  // The part of the file name before "-regular" is the stem that the style refers to. Overwriting
  // is allowed because an earlier run that broke off may have left the file behind.
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "mysans-regular.ttf",
                fs::copy_options::overwrite_existing);
  StyleFontUse use;
  use.body = CustomFontRef{"mysans", "My Sans"};
  // Only "Liberation Serif" is in the start-up set, so a style with "mysans" as its body font
  // needs a set of its own.
  ASSERT_TRUE(style_needs_custom_font_set(*view, use));
  testing::internal::CaptureStderr();
  BookWorld world = choose_book_world("#set text(font: \"My Sans\")\nHello", use, view, dir.string());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(world.has_custom_fonts());
  // rfind with position 0 tests for a prefix: the key must begin with "custom:", whatever follows
  // it.
  EXPECT_EQ(world.fonts()->key.rfind("custom:", 0), 0u);
  // The two start-up faces plus the one custom face: the custom set extends the start-up set and
  // does not replace it.
  EXPECT_EQ(world.fonts()->blobs.size(), 3u);
  // Same fonts and same folder as above. The pointers are compared, not the contents, so a second
  // set loaded with equal bytes would fail here.
  auto again = view->load_custom_fonts_cached(use.body, use.heading, use.in_use, dir.string());
  EXPECT_EQ(again.get(), world.fonts().get());

  // The world is moved into the compile, so all checks on its fonts have to come before this line.
  auto r = run_typst_compile_catching_panics(std::move(world), interactive_engine());
  ASSERT_TRUE(r.ok()) << r.error();
  // The engine used the custom face under the name the cache gave it.
  EXPECT_NE(r->pdf.find("/BaseFont /"), std::string::npos);
  // Font names inside a PDF have no spaces, so "My Sans" is searched for as "MySans". The file's
  // own name, DejaVu Sans, would not match.
  EXPECT_NE(r->pdf.find("MySans"), std::string::npos);
  // The whole text is set in the custom face, so the start-up font, though offered to the engine,
  // must not be in the PDF.
  EXPECT_EQ(r->pdf.find("LiberationSerif"), std::string::npos);
  fs::remove_all(dir);
}

TEST(SharedFontView, StyleWarmUpLoadsTheSetAndTheFileCache) {
  auto cache = std::make_shared<fonts::SharedFontCache>();
  fonts::add_font_faces(read_bytes("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"), cache->book);
  // A stem listed here counts as already merged into the start-up faces. That is why the warm-up
  // for "known" below returns false, although the folder holds no file of that name.
  cache->merged_custom_stems.insert("known");
  auto view = shared_font_view(cache);
  fs::path dir = fs::temp_directory_path() / ("parvel-font-warm-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "mysans-regular.ttf",
                fs::copy_options::overwrite_existing);
  StyleFontUse known;
  known.body = CustomFontRef{"known", "Known"};
  EXPECT_FALSE(start_style_font_warm_up(cache, view, known, dir.string()));

  StyleFontUse use;
  use.body = CustomFontRef{"mysans", "My Sans"};
  ASSERT_TRUE(start_style_font_warm_up(cache, view, use, dir.string()));
  // The warm-up goes on after the call that started it has returned. Without this wait the checks
  // below, and the removal of the folder, would race with the loading.
  wait_for_warm_ups();
  // The set is in the cache now: asking again reads no files and gives the
  // same set, and the engine has it open.
  auto set = view->load_custom_fonts_cached(use.body, use.heading, use.in_use, dir.string());
  // The engine names its open sets by key, so the key of the cached set is looked up among them.
  auto open = interactive_engine().open_font_sets();
  EXPECT_NE(std::find(open.begin(), open.end(), set->key), open.end());
  EXPECT_FALSE(cache->custom_font_files(std::string("mysans"), std::nullopt, dir).empty());
  fs::remove_all(dir);
}

TEST(SharedFontView, FilesOnDiskAndFacesInMemoryKeepTheBooksOrder) {
  test_support::TempDir fonts_dir, custom;
  // The file is called "lora" but holds DejaVu Serif. The markup below asks for "DejaVu Serif", so
  // a built-in face goes by the family name in the font, not by its file name.
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", fonts_dir.path / "lora-regular.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", custom.path / "mysans-regular.ttf");
  // The manifest ties the stem "mysans" to the display name "My Sans". It has to be written before
  // the cache is built from this folder.
  ASSERT_TRUE(fonts::write_custom_fonts_manifest(custom.path, {{"mysans", "My Sans", {"regular"}, std::nullopt}}).ok());
  // Whatever the build prints is taken off the test's output and dropped. Googletest allows one
  // capture of stderr at a time, so each has to be ended before the next begins.
  testing::internal::CaptureStderr();
  auto cache = fonts::build_shared_font_cache(fonts_dir.path, custom.path);
  auto view = shared_font_view(cache);
  testing::internal::GetCapturedStderr();
  // The built-in file and the fallback font are read by the engine from
  // disk; the renamed custom face goes from memory, in its place between them.
  auto set = view->startup_fonts();
  const auto fallback = fonts::fallback_font_file(fonts_dir.path);
  ASSERT_TRUE(fallback);
  // An empty path marks a face passed from memory. The three entries here are file, memory, file,
  // and the one empty entry goes with the one blob.
  EXPECT_EQ(set->files, (std::vector<std::string>{(fonts_dir.path / "lora-regular.ttf").string(), "",
                                                   fallback->string()}));
  ASSERT_EQ(set->blobs.size(), 1u);
  for (const auto& face : cache->book.faces)
    if (face.info.family != "My Sans") EXPECT_FALSE(face.bytes) << face.info.family << " is not held in memory";

  TypstEngine engine(EngineOptions{});
  // One document draws on all three sources: the custom face from memory, DejaVu Serif from its
  // file, and the snail, which needs the fallback font.
  auto r = run_typst_compile_catching_panics(
      BookWorld::make("#set text(font: \"My Sans\")\nHello #text(font: \"DejaVu Serif\")[World] \U0001F40C", view),
      engine);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->pdf.find("MySans"), std::string::npos);
  EXPECT_NE(r->pdf.find("DejaVuSerif"), std::string::npos);
  EXPECT_NE(r->pdf.find("Symbola"), std::string::npos) << "the snail comes from the fallback font";
}

TEST(SharedFontView, AnEngineReadingFontsWhenNeededTypesetsFromTheFiles) {
  test_support::TempDir fonts_dir;
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", fonts_dir.path / "lora-regular.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts_dir.path / "inter-regular.ttf");
  testing::internal::CaptureStderr();
  // Without a custom folder no face is renamed, so nothing has to be held in memory and the list
  // of blobs stays empty.
  auto view = shared_font_view(fonts::build_shared_font_cache(fonts_dir.path, std::nullopt));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(view->startup_fonts()->blobs.empty());
  // A file gone since the start is left out; the others are read when needed.
  fs::remove(fonts_dir.path / "inter-regular.ttf");
  EngineOptions options;
  options.read_fonts_when_needed = true;
  TypstEngine engine(options);
  // The capture begins after the engine is constructed and still has to catch the message about
  // the missing file, so that file is tried during the compile.
  testing::internal::CaptureStderr();
  auto r = run_typst_compile_catching_panics(BookWorld::make("#set text(font: \"DejaVu Serif\")\nHello \U0001F40C", view),
                                             engine);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->pdf.find("DejaVuSerif"), std::string::npos);
  EXPECT_NE(r->pdf.find("Symbola"), std::string::npos);
  EXPECT_NE(err.find("[typst] font file not readable (skipped): " + (fonts_dir.path / "inter-regular.ttf").string()),
            std::string::npos)
      << err;
}

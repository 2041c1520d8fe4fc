// World choice, the frame protocol, warm-up pages and the debug copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "typst_engine/book_world.hpp"
#include "typst_engine/engine_process.hpp"
#include "typst_engine/typst_engine.hpp"
#include "typst_engine/warm_up.hpp"

using namespace parvel;
using namespace parvel::typst_engine;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<SimpleFontCache> cache_with_stems(std::set<std::string> stems) {
  return std::make_shared<SimpleFontCache>(std::vector<std::string>{"/nonexistent/a.ttf"},
                                           std::vector<std::string>{"A"}, std::move(stems));
}

CustomFontRef font(const char* stem) { return CustomFontRef{stem, stem}; }

}  // namespace

TEST(ChooseBookWorld, FollowsTheStartupStems) {
  struct Case {
    const char* name;
    std::set<std::string> startup;
    StyleFontUse use;
    std::optional<std::string> dir;
    bool custom;
    const char* line;
  };
  const std::string dir = "/fonts";
  std::vector<Case> cases = {
      {"no custom fonts", {}, {}, dir, false, "[preview] path=main_book (no custom fonts)"},
      {"no custom fonts, no folder", {"x"}, {}, std::nullopt, false, "[preview] path=main_book (no custom fonts)"},
      {"body in startup", {"a"}, {font("a"), {}, {}}, dir, false,
       "[preview] path=main_book (custom fonts in startup book)"},
      {"body and in-use in startup", {"a", "b"}, {font("a"), {}, {font("b")}}, dir, false,
       "[preview] path=main_book (custom fonts in startup book)"},
      {"body new", {"a"}, {font("n"), {}, {}}, dir, true,
       "[preview] path=custom_world (mid-session font, not in startup book)"},
      {"heading new, empty startup", {}, {{}, font("h"), {}}, dir, true,
       "[preview] path=custom_world (mid-session font, not in startup book)"},
      {"only in-use, new", {"a"}, {{}, {}, {font("e")}}, dir, true,
       "[preview] path=custom_world (mid-session font, not in startup book)"},
      {"in-use new, body known", {"a"}, {font("a"), {}, {font("e")}}, dir, true,
       "[preview] path=custom_world (mid-session font, not in startup book)"},
      {"new font but no folder", {}, {font("n"), {}, {}}, std::nullopt, false,
       "[preview] path=main_book (no custom fonts)"},
  };
  for (const auto& c : cases) {
    auto cache = cache_with_stems(c.startup);
    testing::internal::CaptureStderr();
    BookWorld w = choose_book_world("markup", c.use, cache, c.dir);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.has_custom_fonts(), c.custom) << c.name;
    EXPECT_NE(err.find(std::string(c.line) + "\n"), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(w.main_source(), "markup");
    bool needs = (c.use.body && !c.startup.count(c.use.body->stem)) ||
                 (c.use.heading && !c.startup.count(c.use.heading->stem));
    for (const auto& f : c.use.in_use) needs = needs || !c.startup.count(f.stem);
    EXPECT_EQ(style_needs_custom_font_set(*cache, c.use), needs) << c.name;
  }
}

TEST(ChooseBookWorld, RootComesFromTheThreadsCell) {
  auto cache = cache_with_stems({});
  file_root_cell().reset();
  EXPECT_EQ(BookWorld::make("x", cache).root(), "/");
  file_root_cell() = "/media/disk/";
  EXPECT_EQ(BookWorld::make("x", cache).root(), "/media/disk/");
  file_root_cell().reset();
  auto req = BookWorld::make("body", cache).into_request();
  EXPECT_EQ(req.source, "body");
  EXPECT_EQ(req.fonts->key, "builtin");
}

TEST(CustomFontSetKey, SortedDistinctStems) {
  EXPECT_EQ(custom_font_set_key(font("zeta"), font("alpha"), {font("mid"), font("alpha")}), "custom:alpha,mid,zeta");
  EXPECT_EQ(custom_font_set_key(std::nullopt, std::nullopt, {}), "custom:");
}

TEST(FrameReader, ReassemblesFramesFromPieces) {
  Frame a;
  a.header.as_object().set("op", "x");
  a.blobs.push_back(std::make_shared<const std::string>("hello"));
  a.blobs.push_back(std::make_shared<const std::string>(""));
  Frame b;
  b.header.as_object().set("n", 2);
  std::string bytes = encode_frame_head(a) + "hello" + encode_frame_head(b);
  FrameReader reader;
  std::vector<Frame> got;
  for (char ch : bytes) {
    reader.feed(std::string_view(&ch, 1));
    for (;;) {
      auto f = reader.next();
      ASSERT_TRUE(f.ok()) << f.error();
      if (!f->has_value()) break;
      got.push_back(std::move(**f));
    }
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header.find("op")->as_string(), "x");
  ASSERT_EQ(got[0].blobs.size(), 2u);
  EXPECT_EQ(*got[0].blobs[0], "hello");
  EXPECT_EQ(*got[0].blobs[1], "");
  EXPECT_TRUE(got[1].blobs.empty());
  EXPECT_TRUE(reader.empty());
}

// Blobs are read in place, whatever pieces the stream arrives in: a large
// blob, an empty one and a frame right after.
TEST(FrameReader, FillsBlobsInPlaceFromAnyPieces) {
  std::string big(300 * 1024 + 3, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  Frame a;
  a.header.as_object().set("op", "pages");
  a.blobs = {std::make_shared<const std::string>(big), std::make_shared<const std::string>(""),
             std::make_shared<const std::string>("tail\n")};
  Frame b;
  b.header.as_object().set("n", 2);
  const std::string bytes = encode_frame_head(a) + big + "tail\n" + encode_frame_head(b);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
    FrameReader reader;
    std::vector<Frame> got;
    for (size_t at = 0; at < bytes.size();) {
      const std::span<char> into = reader.space();
      ASSERT_FALSE(into.empty());
      const size_t n = std::min({piece, into.size(), bytes.size() - at});
      std::memcpy(into.data(), bytes.data() + at, n);
      reader.commit(n);
      at += n;
      for (;;) {
        auto f = reader.next();
        ASSERT_TRUE(f.ok()) << f.error();
        if (!f->has_value()) break;
        got.push_back(std::move(**f));
      }
    }
    ASSERT_EQ(got.size(), 2u) << piece;
    ASSERT_EQ(got[0].blobs.size(), 3u);
    EXPECT_TRUE(*got[0].blobs[0] == big) << piece;
    EXPECT_EQ(*got[0].blobs[1], "");
    EXPECT_EQ(*got[0].blobs[2], "tail\n");
    int64_t n = 0;
    EXPECT_TRUE(got[1].header.find("n")->get_i64(n));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(reader.empty());
  }
}

TEST(FrameReader, RefusesDamagedHeaders) {
  auto framed = [](const std::string& header) {
    std::string out(4, '\0');
    out[3] = static_cast<char>(header.size());
    return out + header;
  };
  for (std::string bad : {framed("abc"), framed("[]"), framed("{\"blobs\":[-1]}"), framed("{\"blobs\":7}"),
                          std::string("\x7f\0\0\0", 4)}) {
    FrameReader reader;
    reader.feed(bad);
    EXPECT_FALSE(reader.next().ok());
  }
}

TEST(WarmUp, MarkupNamesEveryFamilyEscaped) {
  EXPECT_EQ(warm_up_markup({}), "#set page(width: 120pt, height: 300pt)\nHello");
  std::string m = warm_up_markup({"Plain", "Q\"uote", "Back\\slash"});
  EXPECT_NE(m.find("#block[#set text(font: \"Plain\", size: 11pt);The quick brown fox jumps over the lazy dog. "
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789.]\n"),
            std::string::npos);
  EXPECT_NE(m.find("font: \"Q\\\"uote\""), std::string::npos) << m;
  EXPECT_NE(m.find("font: \"Back\\\\slash\""), std::string::npos) << m;
  EXPECT_EQ(std::string(kCustomWarmUpMarkup).size(), 40u);
}

TEST(WarmUp, StyleWithKnownFontsStartsNothing) {
  auto cache = cache_with_stems({"known"});
  size_t before = warm_up_threads_started();
  StyleFontUse use;
  use.body = font("known");
  EXPECT_FALSE(start_style_warm_up(cache, use, "/nowhere"));
  EXPECT_FALSE(start_style_warm_up(cache, StyleFontUse{}, "/nowhere"));
  EXPECT_EQ(warm_up_threads_started(), before);
}

TEST(WarmUp, RepeatedSavesDoNotPileUpThreads) {
  auto cache = std::make_shared<SimpleFontCache>(
      std::vector<std::string>{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
      std::vector<std::string>{"Liberation Serif"});
  size_t before = warm_up_threads_started();
  std::atomic<int> afters{0};
  for (int i = 0; i < 8; ++i) {
    StyleFontUse use;
    use.body = CustomFontRef{"new" + std::to_string(i), "New"};
    EXPECT_TRUE(start_style_warm_up(cache, use, "/nonexistent-fonts", [&] { ++afters; }));
  }
  wait_for_warm_ups();
  // The first save starts the one thread; later ones replace each other while
  // it runs, so at most the first and the last saves are warmed.
  EXPECT_LE(warm_up_threads_started() - before, 2u);
  EXPECT_GE(afters.load(), 1);
  EXPECT_LE(afters.load(), 2);
}

TEST(DebugCopy, PrivateFileInTheCacheFolder) {
  fs::path home = fs::temp_directory_path() / ("parvel-engine-home-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  auto dir = private_cache_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  // A link planted where the copy goes is replaced, not followed.
  fs::path victim = home / "victim.txt";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, fs::path(*dir) / "parvel_typst_debug.typ");
  auto path = write_debug_markup("#set page(width: 1in)\n", DebugCopyKind::Book);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, *dir + "/parvel_typst_debug.typ");
  struct stat st;
  ASSERT_EQ(lstat(path->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(victim);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  auto preview = write_debug_markup("x", DebugCopyKind::Preview);
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(fs::path(*preview).filename(), "parvel_typst_preview_debug.typ");
  unsetenv("XDG_CACHE_HOME");
  fs::remove_all(home);
}

// The kit e-book's text clean-up, chapter files and failures before writing.
#include "genre_kits/kit_ebook.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/file_io.hpp"

using namespace parvel;
using namespace parvel::genre_kits;
using parvel::test_support::TempDir;
namespace fs = std::filesystem;

TEST(CleanEbookText, RulesScreenshotsAndQuotedHeadings) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"> ### Tip\n> Body\n", "> **Tip**\n> Body\n"},
      {">   ### Tip  \r\n", ">   ### Tip  \n"},
      {"> ###  Spaced  ", "> **Spaced**\n"},
      {"a\n> ---\n---\n  ---  \n>>--- \n----\nb", "a\n----\nb\n"},
      {"[SCREENSHOT: export dialog]\n> [SCREENSHOT x]\n[Screenshot]\nx [SCREENSHOT]", "[Screenshot]\nx [SCREENSHOT]\n"},
      {"", ""},
      {"\n\n", "\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_ebook_text(c.text), c.want) << c.text;
}

TEST(StripChapterNumber, OnlyALeadingNumber) {
  const struct {
    std::string_view title, want;
  } cases[] = {
      {"1. Getting Started", "Getting Started"}, {"12. A. B", "A. B"}, {"Part 1. Start", "Part 1. Start"},
      {". Start", ". Start"},  {"3.Formatting", "3.Formatting"},  {"3. ", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_chapter_number(c.title), c.want) << c.title;
}

TEST(KitEbookChapterFiles, NamesAndByteOrder) {
  TempDir t;
  for (const char* name : {"00-front.md", "00-notes.md", "01-start.md", "02-launch.md", "README.md", "1-intro.MD",
                           "10-late.md", "2-early.md", "x1.md", "3-notes.txt"})
    ASSERT_TRUE(platform::write_file(t.path / name, "x").ok());
  fs::create_directories(t.path / "04-folder" / "05-inner.md");
  auto files = kit_ebook_chapter_files(t.path);
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> names;
  for (const auto& f : *files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"01-start.md", "02-launch.md", "10-late.md", "2-early.md"}));
  EXPECT_EQ(kit_ebook_chapter_files(t.path / "none").error(), "No such file or directory");
}

TEST(KitEbookStyleFolder, BesideTheSources) {
  EXPECT_EQ(kit_ebook_style_folder("docs/affiliate-bonus/ebook"), fs::path("docs/affiliate-bonus/kits/non-fiction"));
  EXPECT_EQ(kit_ebook_style_folder("ebook"), fs::path("kits/non-fiction"));
}

TEST(WriteKitEbookProject, FrontFileFailuresWriteNothing) {
  TempDir t;
  const fs::path src = t.path / "src", out = t.path / "out";
  fs::create_directories(src);
  EXPECT_EQ(write_kit_ebook_project(src, out).error(), (src / "00-front.md").string() + ": No such file or directory");
  const struct {
    std::string_view front, error;
  } cases[] = {
      {"# Book\n## Introduction\nHi\n", "00-front.md has no \"## Copyright\""},
      {"# Book\n## Contents\n", "00-front.md has no \"## Copyright\""},
      {"## Copyright and credits\n ## Introduction\n", "00-front.md has no \"## Introduction\""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::write_file(src / "00-front.md", c.front).ok());
    EXPECT_EQ(write_kit_ebook_project(src, out).error(), c.error) << c.front;
  }
  // A chapter that cannot be read stops the build before anything is written.
  ASSERT_TRUE(platform::write_file(src / "00-front.md", "## Copyright\n## Introduction\n").ok());
  ASSERT_TRUE(platform::write_file(src / "01-bad.md", "\xc3").ok());
  EXPECT_EQ(write_kit_ebook_project(src, out).error(), (src / "01-bad.md").string() + ": stream did not contain valid UTF-8");
  EXPECT_FALSE(fs::exists(out));
}

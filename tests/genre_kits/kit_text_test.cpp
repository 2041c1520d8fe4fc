// The kit table and the readers every kit source file goes through.
#include "genre_kits/kit_text.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "platform/file_io.hpp"

using namespace parvel::genre_kits;
using parvel::test_support::TempDir;
namespace fs = std::filesystem;

TEST(KitTable, ThirteenVariantsWithTheirTexts) {
  std::vector<KitVariant> all;
  for (const auto& kit : kit_table()) {
    auto v = kit_variants(kit, fs::path("kits") / kit.slug);
    all.insert(all.end(), v.begin(), v.end());
  }
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(kit_table().front().slug, "romance");
  EXPECT_EQ(kit_table().back().slug, "non-fiction");

  // The index is the kit's place in the table, so a kit added or moved before this one changes
  // what the checks below see.
  const GenreKit& lm = kit_table()[4];
  auto v = kit_variants(lm, "kits/literary-memoir");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], (KitVariant{"Literary Novel Outline",
                              "The Literary & Memoir kit, ready to start writing: placeholder chapters in beat order "
                              "with guidance on every card, genre Codex sheets, front and back matter, and the kit's "
                              "design.",
                              fs::path("kits/literary-memoir/outline-literary.md"), "literary"}));
  EXPECT_EQ(v[1].key, "memoir");
  EXPECT_EQ(v[1].outline_path, fs::path("kits/literary-memoir/outline-memoir.md"));
  EXPECT_EQ(v[2], (KitVariant{"Literary & Memoir: Bring Your Manuscript",
                              "The Literary & Memoir kit for a book you've already started: the same setup, notes, "
                              "Codex sheets, front and back matter and design, with no placeholder chapters. Import "
                              "your manuscript into it.",
                              std::nullopt, "bring"}));
}

TEST(ReadKitText, LineEndingsAndFailures) {
  TempDir t;
  ASSERT_TRUE(parvel::platform::write_file(t.path / "crlf.md", "## A\r\nb\rc\r\n").ok());
  ASSERT_TRUE(parvel::platform::write_file(t.path / "bad.md", "ok \xff\xfe").ok());
  auto text = read_kit_text(t.path / "crlf.md");
  ASSERT_TRUE(text.ok());
  // Only the carriage return before a line feed goes; the one between "b" and "c" stays.
  EXPECT_EQ(*text, "## A\nb\rc\n");
  EXPECT_EQ(read_kit_text(t.path / "missing.md").error(), (t.path / "missing.md").string() + ": No such file or directory");
  EXPECT_EQ(read_kit_text(t.path / "bad.md").error(), (t.path / "bad.md").string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(read_kit_text(t.path).error(), t.path.string() + ": Is a directory");
}

// A line feed ends a line and does not start another: "a\n" is one line, "\n" one empty line, and
// empty text none. A carriage return is dropped only before a line feed, so the last "b\r" keeps
// its own.
TEST(KitLines, CutAtLineFeeds) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r", {"a", "b\r"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(kit_lines(c.text), c.lines) << c.text;
}

TEST(SplitKitSections, HeadingsAtTheFirstColumnOnly) {
  // The indented " ## Labels" and the "##Tight" without a space stay in the body of the section
  // before them. Heading text is trimmed, and a body ends with a line feed even where the source
  // does not, as "x" becomes "x\n".
  auto s = split_kit_sections("Intro\n## Labels  \n- a\n ## Labels\n##Tight\n## Statuses\r\nx", "## ");
  EXPECT_EQ(s.preamble, "Intro\n");
  ASSERT_EQ(s.sections.size(), 2u);
  EXPECT_EQ(s.sections[0], (KitSection{"Labels", "- a\n ## Labels\n##Tight\n"}));
  EXPECT_EQ(s.sections[1], (KitSection{"Statuses", "x\n"}));
  // This marker ends in a colon, so the space before "Hero" has to be trimmed from the heading.
  auto codex = split_kit_sections("## Template: Hero\n### Section: A\n", "## Template:");
  ASSERT_EQ(codex.sections.size(), 1u);
  EXPECT_EQ(codex.sections[0].heading, "Hero");
}

// The first line starting with "# " gives the title and leaves the body; later ones stay in it.
// Blank lines are dropped up to the title, and throughout when there is none, but kept after it. A
// "# " with nothing behind it is taken out too and gives an empty title.
TEST(SplitKitTitle, TitleAndBody) {
  const struct {
    std::string_view text, title, body;
  } cases[] = {
      {"\n\nIntro line\n# Title\n\nBody", "Title", "Intro line\n\nBody\n"},
      {"No title\n\n  \nStill none", "", "No title\nStill none\n"},
      {"#Tight\n# Real \n# Second", "Real", "#Tight\n# Second\n"},
      {"  \n# \nafter", "", "after\n"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto r = split_kit_title(c.text);
    EXPECT_EQ(r.title, c.title) << c.text;
    EXPECT_EQ(r.body, c.body) << c.text;
  }
}

// Only a brace group at the line's end is a filter, so "{a}{b}" loses just "{b}". Keys are cut at
// commas and trimmed, and empty ones are kept: "{}" gives one empty key, which is not the same as
// no filter (nullopt).
TEST(ParseKitItem, VariantFilters) {
  using V = std::vector<std::string>;
  const struct {
    std::string_view line;
    KitItem item;
  } cases[] = {
      {"Plotting, Revised {outline}  ", {"Plotting, Revised", V{"outline"}}},
      {"Plotting {a}{b}", {"Plotting {a}", V{"b"}}},
      {"- Tension | dropdown: Low, High {outline, literary}", {"- Tension | dropdown: Low, High", V{"outline", "literary"}}},
      {"Name {}", {"Name", V{""}}},
      {"Name {a,,b}", {"Name", V{"a", "", "b"}}},
      {"Name", {"Name", std::nullopt}},
      {"Name }", {"Name }", std::nullopt}},
      {"{x} Name", {"{x} Name", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_kit_item(c.line), c.item) << c.line;

  // No filter lets an item through, while the one empty key of "{}" does not match "outline". Keys
  // are compared with case, so "Bring" is not "bring".
  EXPECT_FALSE(kit_item_applies(parse_kit_item("Name {}"), "outline"));
  EXPECT_TRUE(kit_item_applies(parse_kit_item("Name"), "bring"));
  EXPECT_FALSE(kit_item_applies(parse_kit_item("Name {Bring}"), "bring"));
  EXPECT_TRUE(kit_item_applies(parse_kit_item("Name {outline, bring}"), "bring"));
}

TEST(SplitKitPair, FirstBar) {
  // The cut is at the first bar and both sides are trimmed; later bars stay in the second part.
  EXPECT_EQ(split_kit_pair(" a | b | c "), (std::pair<std::string, std::string>{"a", "b | c"}));
  EXPECT_EQ(split_kit_pair("|"), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(split_kit_pair("no bar"), std::nullopt);
}

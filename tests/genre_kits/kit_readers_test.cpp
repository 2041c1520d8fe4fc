// The kit source readers: setup, codex sheets, outlines and matter pages.
#include <gtest/gtest.h>

#include "genre_kits/kit_codex.hpp"
#include "genre_kits/kit_pages.hpp"
#include "genre_kits/kit_setup.hpp"

using namespace parvel::genre_kits;
using Strings = std::vector<std::string>;

namespace {

const char* const kMinimalSetup = "## Labels\n- Plot | #f00\n## Statuses\n- To do, Done\n## Word target\n80000\n";

std::string with_setup(std::string_view extra) { return std::string(kMinimalSetup) + std::string(extra); }

}  // namespace

TEST(ParseKitSetup, SectionsAndValues) {
  const std::string text =
      "Preamble - x | y\n"
      "## Labels\n- Setup | #aaa\n-Plotting\n* Plotting\n- Twist | #bbb {outline}\n- Bring | #ccc {bring}\n"
      "## Statuses\n- A, B\n- Plotting, , Final\nplain, line\n"
      "## Outliner columns\n- Tension | dropdown: Low, Medium, High\n- Mood | dropdown\n- Due | date\n"
      "- Empty | dropdown:\n- Broken {bring}\n"
      "## Timeline plotlines\n- Main | blue\n"
      "## Codex sections\n- Characters | icon: users\n- Places | map\n- Things | Icon: box\n"
      "## labels\n- Ignored | x\n"
      "## Word target\n- 80,000\nabout 80000\n-\n+500\n";
  auto s = parse_kit_setup(text, "outline");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->labels, (std::vector<KitLabel>{{"Setup", "#aaa"}, {"Twist", "#bbb"}}));
  EXPECT_EQ(s->statuses, (Strings{"Plotting", "", "Final"}));
  EXPECT_EQ(s->columns, (std::vector<KitColumn>{{"Tension", "dropdown", {"Low", "Medium", "High"}},
                                                {"Mood", "dropdown", {}},
                                                {"Due", "date", {}},
                                                {"Empty", "dropdown", {""}}}));
  EXPECT_EQ(s->plotlines, (std::vector<KitPlotline>{{"Main", "blue"}}));
  EXPECT_EQ(s->codex_sections,
            (std::vector<KitCodexSection>{{"Characters", "users"}, {"Places", "map"}, {"Things", "Icon: box"}}));
  EXPECT_EQ(s->word_target, 500);
  // The malformed column is meant for the bring variant only.
  EXPECT_EQ(parse_kit_setup(text, "bring").error(), "column \"Broken\"");
  auto bring = parse_kit_setup(kMinimalSetup + std::string("## Labels\n- Twist | #bbb {outline}\n- Bring | #ccc {bring}\n"), "bring");
  ASSERT_TRUE(bring.ok());
  EXPECT_EQ(bring->labels, (std::vector<KitLabel>{{"Plot", "#f00"}, {"Bring", "#ccc"}}));
}

TEST(ParseKitSetup, WordTargetsAndErrors) {
  const struct {
    std::string text;
    std::string error;  // empty: parses
    int64_t target = 0;
  } cases[] = {
      {with_setup("-5\n"), "", -5},
      {with_setup("## Word target\n- 90000\n"), "", 90000},
      {with_setup("0\n"), "setup.md needs Labels, Statuses and a Word target"},
      {with_setup("9223372036854775808\n"), "", 80000},
      {with_setup("-9223372036854775808\n"), "", INT64_MIN},
      {"", "setup.md needs Labels, Statuses and a Word target"},
      {"## Labels {outline}\n- A | b\n## Statuses\n- x\n## Word target\n1\n",
       "setup.md needs Labels, Statuses and a Word target"},
      {with_setup("## Labels\n- No pipe\n"), "label \"No pipe\""},
      {with_setup("## Labels\n- No pipe {bring}\n"), "", 80000},
      {with_setup("## Statuses\n-Plotting\n"), "", 80000},
      {with_setup("## Codex sections\n- Characters {outline}\n"), "Codex section \"Characters\""},
      {with_setup("## Outliner columns\n- Tension\n"), "column \"Tension\""},
      {with_setup("## Outliner columns\n- Tension | dropdown :a\n"), "column \"Tension\": type \"dropdown :a\""},
      {with_setup("## Outliner columns\n- Tension | number\n"), "column \"Tension\": type \"number\""},
      {with_setup("## Timeline plotlines\n- Main\n"), "plotline \"Main\""},
  };
  for (const auto& c : cases) {
    auto s = parse_kit_setup(c.text, "outline");
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << c.text << s.error();
      EXPECT_EQ(s->word_target, c.target) << c.text;
    } else {
      ASSERT_FALSE(s.ok()) << c.text;
      EXPECT_EQ(s.error(), c.error) << c.text;
    }
  }
}

TEST(ParseKitCodex, TemplatesSectionsFieldsAndHelp) {
  auto c = parse_kit_codex(
      "# Codex\n\nSheets for the cast.\n\n"
      "## Template: Character\n### Section: Basics\n- Role | text\n> What they want\n  >   and why\n"
      "- Side | dropdown: Hero, Mentor, , Foe\n  - Indented | text\n### section: Lower\n"
      "### Section: Voice\n> no field yet\n- Speech | textarea\n"
      "## Template: Character\n");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->intro, "Sheets for the cast.");
  ASSERT_EQ(c->templates.size(), 2u);
  EXPECT_EQ(c->templates[0],
            (KitCodexTemplate{"Character",
                              {{"Basics",
                                {{"Role", "text", {}, "What they want and why"},
                                 {"Side", "dropdown", {"Hero", "Mentor", "", "Foe"}, ""}}},
                               {"Voice", {{"Speech", "textarea", {}, ""}}}}}));
  EXPECT_EQ(c->templates[1], (KitCodexTemplate{"Character", {}}));

  const struct {
    std::string_view text, error;
  } failures[] = {
      {"## Template: Character\n### Section: A\n- Age | number\n", "Character: field type \"number\""},
      {"## Template: Character\n### Section: A\n- Role\n", "Character: \"Role\" has no type"},
      {"## Template: Character\n- Role | text\n### Section: A\n", "Character: field before any section"},
      {"## Template: Place\n### Section: A\n- Kind | dropdown :a\n", "Place: field type \"dropdown :a\""},
  };
  for (const auto& f : failures) EXPECT_EQ(parse_kit_codex(f.text).error(), f.error) << f.text;
}

TEST(ParseKitOutline, PartsBeatsAndContinuations) {
  auto o = parse_kit_outline(
      "# Romance Outline\nHow to use it.\n- Word count: 3000\n\n"
      "## Part: Act One\n"
      "### Meet\n- Label: Setup\n- Position: 0-5%\n- Synopsis: The hero\nrefuses the call.\n\n"
      "- Notes: Opening image\n  Show the hero's world\n    indented\n- Chapters: 2 or 3\n"
      "### Turn\n- Label: Twist\n- Synopsis: s\n- Notes:\n  Show the hero's world\n- Chapters: 0\n"
      "## Part: Act Two\n"
      "### Free\n- Outside parts: yes\n- Label: L\n- Synopsis: s\n- Notes: n\n");
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->intro, "How to use it.\n- Word count: 3000");
  ASSERT_EQ(o->beats.size(), 3u);
  EXPECT_EQ(o->beats[0], (KitBeat{"Meet", "Setup", "0-5%", "The hero refuses the call.",
                                  "Opening imageShow the hero's world\n  indented", "Act One", 2}));
  EXPECT_EQ(o->beats[1].notes, "Show the hero's world");
  EXPECT_EQ(o->beats[1].chapters, 0u);
  EXPECT_EQ(o->beats[1].part, "Act One");
  EXPECT_EQ(o->beats[2].part, std::nullopt);

  const struct {
    std::string_view text, error;
  } failures[] = {
      {"### B\n- Label: L\n- Synopsis: s\n- Notes: n\n- Chapters: two\n", "B: Chapters: two"},
      {"### B\n- Chapters: 99999999999999999999\n", "B: Chapters: 99999999999999999999"},
      {"### B\n- Word count: 3000\n", "B: unknown outline field \"Word count\""},
      {"### A\n- Synopsis: s\n- Notes: n\n### B\n- Synopsis: s\n", "beat \"A\" needs a Label, a Synopsis and Notes"},
  };
  for (const auto& f : failures) EXPECT_EQ(parse_kit_outline(f.text).error(), f.error) << f.text;
}

TEST(AddKitHardBreaks, ShortLinesOnly) {
  const std::string long_line(60, 'x');
  const struct {
    std::string text, want;
  } cases[] = {
      {"Small Press\nLondon", "Small Press  \nLondon\n"},
      {long_line + "\nnext", long_line + "\nnext\n"},
      {"Items\n- item\n1. item", "Items\n- item\n1. item\n"},
      {"# Heading\nText\n\nAlone\n", "# Heading\nText\n\nAlone\n\n"},
      {"\u00e9\u00e9\nb", "\u00e9\u00e9  \nb\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(add_kit_hard_breaks(c.text), c.want) << c.text;
}

TEST(ParseKitPages, KindsGuidanceAndContents) {
  auto pages = parse_kit_pages(
      "Preamble\n<!-- a comment -->\n"
      "## Title Page: Title Page\n(Your title, your name)\n"
      "## Dedication: For Mum\n>Guidance (delete this block): Write one line only.\n> \n"
      "> Builder note: replace before release\nFor Mum,\nwho read first\n"
      "## About the Author: About the Author {outline}\n"
      "## Copyright: Copyright\nCopyright \u00a9 2025 Someone\nAll rights reserved.\n"
      "## Epigraph: Epigraph\nQuote line one\nquote line two\n\n\u2014 Author\n"
      "## Epigraph: Single\nOnly a quote\n"
      "## Epigraph: Empty\n"
      "## Note (not a page): Note\n> one\n---\n> two\ntext\n> three\n",
      "bring");
  ASSERT_TRUE(pages.ok()) << pages.error();
  ASSERT_EQ(pages->size(), 7u);
  const auto& p = *pages;
  EXPECT_EQ(p[0].kind, "title_page");
  EXPECT_EQ(p[0].guidance, "Your title, your name");
  EXPECT_EQ(p[1].title, "For Mum");
  EXPECT_EQ(p[1].kind, "dedication");
  EXPECT_EQ(p[1].guidance, "Write one line only.");
  EXPECT_NE(p[1].content.find(R"({"type":"hardBreak"})"), std::string::npos) << p[1].content;
  EXPECT_EQ(p[2].kind, "copyright");
  EXPECT_EQ(p[2].content.find("Someone"), std::string::npos) << p[2].content;
  EXPECT_NE(p[2].content.find("All rights reserved."), std::string::npos);
  EXPECT_EQ(p[3].content,
            R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"Quote line one quote line two"}]}]},{"type":"attributionBlock","content":[{"type":"text","text":"— Author"}]}]})");
  EXPECT_EQ(p[4].content,
            R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"Only a quote"}]}]}]})");
  EXPECT_EQ(p[5].content, R"({"type":"doc","content":[{"type":"blockquote","content":[]}]})");
  EXPECT_EQ(p[6].kind, "note");
  EXPECT_EQ(p[6].guidance, "one\ntwo\n\nthree");

  EXPECT_EQ(parse_kit_pages("## Dedication\n", "outline").error(), "page heading \"Dedication\"");
  EXPECT_EQ(parse_kit_pages("## Preface: Before we begin\n", "outline").error(), "page type \"Preface\"");
  EXPECT_TRUE(parse_kit_pages("<!-- only ## Dedication -->", "outline")->empty());
  EXPECT_TRUE(parse_kit_pages("No sections\n", "outline")->empty());
}

// The kit text helpers: kit Markdown into document JSON and the guidance texts.
#include "genre_kits/kit_helpers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/value.hpp"

using namespace parvel::genre_kits;
using parvel::json::Value;

TEST(KitTextPrepass, TablesAndTaskBoxes) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"| Beat | Where |\n|---|:---:|\n| Hook | 1%. |\n| Twist |  |\nAfter",
       "- **Hook**. Where: 1%.\n- **Twist**\n\nAfter\n"},
      // A first cell already bold is not wrapped again; a cell without a header stands alone.
      {"| A | |\n| --- | --- | --- |\n| **Hook** | x.. | y |", "- **Hook**. x. y.\n\n"},
      {"  | A |\n|-|\n  | * |", "- *****\n\n"},
      // No separator: an empty piece or another character.
      {"|a|b|\n|---||---|\n|c|d|", "|a|b|\n|---||---|\n|c|d|\n"},
      {"|a|\n|--x|", "|a|\n|--x|\n"},
      {"text\n|a|", "text\n|a|\n"},
      {"- [X] Done\n  - [x] Done\n- [ ] Open\n- [ ]no", "- [X] Done\n  - \u2610 Done\n- \u2610 Open\n- [ ]no\n"},
      {"", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(kit_text_prepass(c.text), c.want) << c.text;
}

TEST(KitTextToDocJson, HeadingsBecomeSubheadingsAndTablesBullets) {
  auto doc = parvel::json::parse(kit_text_to_doc_json("# Top\n\n| Beat | Where |\n|---|---|\n| Hook | 1% |\n"));
  ASSERT_TRUE(doc.ok());
  const auto& content = doc->find("content")->as_array();
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0].find("type")->as_string(), "subheading");
  EXPECT_EQ(content[1].find("type")->as_string(), "bulletList");
  const std::string text = parvel::json::to_string(content[1]);
  EXPECT_NE(text.find(R"({"type":"bold"})"), std::string::npos) << text;
  EXPECT_NE(text.find(". Where: 1%."), std::string::npos) << text;
  EXPECT_EQ(kit_markdown_to_doc_json(""), R"({"type":"doc","content":[]})");
  EXPECT_EQ(empty_paragraph_doc_json(), R"({"type":"doc","content":[{"type":"paragraph"}]})");
}

TEST(StripHtmlComments, Cases) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"a<!--b-->c<!--d", "ac"}, {"a<!-->b", "ab"}, {"plain", "plain"}, {"<!---->x<!-- y -->", "x"}, {"a-->b", "a-->b"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_html_comments(c.text), c.want) << c.text;
}

TEST(UnwrapKitLines, Cases) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"First line\nsecond line\n\n- item one\n  wraps\n12. Twelve",
       "First line second line\n\n- item one wraps\n12. Twelve"},
      {"\n\n  Text  \n", "Text"},
      {"Takes\n1.5 hours", "Takes 1.5 hours"},
      {"Step\n. x", "Step . x"},
      {"a\n* b\r\n   c  ", "a\n* b c"},
      {"a\n1a. b", "a 1a. b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unwrap_kit_lines(c.text), c.want) << c.text;
}

TEST(BeatPositionNote, Cases) {
  const struct {
    std::string_view position;
    int64_t target;
    std::string_view want;
  } cases[] = {
      {"around 10-12% (the inciting incident)", 90000,
       "Where it falls: around 10-12% (the inciting incident) of the book, about 9,000 to 11,000 words in (of a "
       "90,000-word draft). A guide, not a rule."},
      {"50%", 80000, "Where it falls: 50% of the book, about 40,000 words in (of a 80,000-word draft). A guide, not a rule."},
      {"0-5%", 90000, "Where it falls: 0-5% of the book, the first 4,500 words (of a 90,000-word draft). A guide, not a rule."},
      {"10 - 20 %", 100000,
       "Where it falls: 10 - 20 % of the book, about 10,000 to 20,000 words in (of a 100,000-word draft). A guide, not "
       "a rule."},
      // Halves away from zero: 0.5 and 1.5 steps of 500 words.
      {"1%", 25000, "Where it falls: 1% of the book, about 500 words in (of a 25,000-word draft). A guide, not a rule."},
      {"3%", 25000, "Where it falls: 3% of the book, about 1,000 words in (of a 25,000-word draft). A guide, not a rule."},
      {"about a third", 90000, "Where it falls: about a third."},
      {"10%", 0, "Where it falls: 10%."},
      {"10%", -5, "Where it falls: 10%."},
      {"around ", 90000, "Where it falls: around ."},
      {"inf%", 90000, "Where it falls: inf%."},
      {"-5%", 90000, "Where it falls: -5%."},
      {"1e400%", 90000,
       "Where it falls: 1e400% of the book, about 9,223,372,036,854,775,807 words in (of a 90,000-word draft). A "
       "guide, not a rule."},
      {"Around 10%", 90000, "Where it falls: Around 10%."},
  };
  for (const auto& c : cases) EXPECT_EQ(beat_position_note(c.position, c.target), c.want) << c.position;
}

TEST(GroupThousands, Cases) {
  const struct {
    int64_t n;
    std::string_view want;
  } cases[] = {
      {0, "0"},
      {500, "500"},
      {12500, "12,500"},
      {1000000, "1,000,000"},
      {-1000, "-1,000"},
      {-999, "-999"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_thousands(c.n), c.want) << c.n;
}

TEST(CodexSheetsHelpText, IntroSheetsSectionsAndFields) {
  const std::vector<KitCodexTemplate> sheets = {
      {"Character", {{"Basics", {{"Role", "text", {}, "What they want"}, {"Age", "text", {}, ""}}}, {"Voice", {}}}},
  };
  EXPECT_EQ(codex_sheets_help_text("Sheets for this kit.", sheets),
            "Sheets for this kit.\n\nMake a new entry from one of these sheets with the + beside any Codex section.\n\n"
            "## Character\n\n### Basics\n\n- **Role**: What they want\n- **Age**\n\n### Voice\n\n\n");
  EXPECT_EQ(codex_sheets_help_text("", {}),
            "Make a new entry from one of these sheets with the + beside any Codex section.\n\n");
}

TEST(FindTitleByName, FirstExactMatch) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"1", "Hero"}, {"2", "hero"}, {"3", "Hero"}};
  EXPECT_EQ(find_title_by_name(pairs, "Hero"), (std::pair<std::string, std::string>{"1", "Hero"}));
  EXPECT_EQ(find_title_by_name(pairs, "hero")->first, "2");
  EXPECT_EQ(find_title_by_name(pairs, "Villain"), std::nullopt);
}

TEST(NewKitDocument, Defaults) {
  auto d = new_kit_document("draft", "One", "chapter", "{}", 4);
  auto e = new_kit_document("draft", "Two", "chapter", "{}", 5);
  EXPECT_NE(d.id, e.id);
  EXPECT_EQ(d.id.size(), 36u);
  EXPECT_EQ(d.id[14], '4');
  EXPECT_EQ(d.parent_id, "draft");
  EXPECT_EQ(d.position, 4);
  EXPECT_EQ(d.created_at, d.updated_at);
  EXPECT_EQ(d.linked_entry_ids, "[]");
  EXPECT_TRUE(d.show_heading);
  EXPECT_FALSE(d.excluded_from_compile);
  EXPECT_FALSE(d.label_id || d.status_id || d.system_role || d.chapter_kind);
}

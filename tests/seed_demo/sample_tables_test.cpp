// The sample's texts recounted against the sizes they promise, and the
// document JSON of plain paragraphs and of the fixture's items.
#include <gtest/gtest.h>

#include <map>

#include "seed_demo/heading_fixture.hpp"
#include "seed_demo/sample_tables.hpp"
#include "seed_demo/seed_project.hpp"
#include "tiptap/model.hpp"

using namespace parvel;
using namespace parvel::seed_demo;

namespace {

// Both counts are needed: splitting a paragraph at a space leaves the words alone and raises only
// the number of paragraphs.
struct Size {
  size_t paragraphs;
  uint32_t words;
};

// Words are maximal runs of characters that are not white space.
uint32_t words(const Paragraphs& ps) { return count_paragraph_words(ps); }

}  // namespace

// Walks the draft once and checks it against two tables, one for sizes and one for the order of
// chapters. The totals at the end close the gap the walk leaves, namely rows of the size table
// that no item matched.
TEST(SampleTables, DraftItemsHaveTheirParagraphsAndWords) {
  // Keyed by title, so order plays no part here. The 18 rows are the 6 chapters with text of their
  // own and the 12 scenes; a chapter that holds scenes, such as "The Unfinished Coast", has no
  // row.
  const std::map<std::string_view, Size> want = {
      {"A City of Lines", {4, 230}},         {"The Last Delivery", {3, 171}},
      {"What the Tide Keeps", {3, 111}},     {"The Empty Berth", {4, 209}},
      {"The Harbor Register", {3, 116}},     {"Captain Vane", {6, 197}},
      {"Out Past the Lightships", {3, 151}}, {"The Ballast Hold", {4, 151}},
      {"Tidecraft", {3, 139}},               {"The Drowned Atlas", {4, 204}},
      {"The Falling Glass", {4, 104}},       {"What Vane Doesn't Say", {4, 125}},
      {"Land That Isn't There", {3, 144}},   {"The Cairn of Instruments", {3, 136}},
      {"The Voss Compass", {4, 130}},        {"What Vane Wanted All Along", {5, 182}},
      {"Her Father", {4, 164}},              {"The Last Map", {5, 206}},
  };
  // One row for each part, in reading order, including the chapters that only hold scenes.
  const std::vector<std::vector<std::string_view>> chapters = {
      {"A City of Lines", "The Unfinished Coast", "The Empty Berth", "A Name on the Manifest"},
      {"Out Past the Lightships", "Sister Maret's Charts", "The Drowned Atlas", "A Storm With No Name"},
      {"Land That Isn't There", "Her Father's Hand", "What Vane Wanted All Along", "The Line She Draws"}};
  const auto& parts = demo_draft();
  // This and the check for four chapters must stop the test, since the loops index the table above
  // by part and chapter.
  ASSERT_EQ(parts.size(), 3u);
  size_t checked = 0, scenes = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    ASSERT_EQ(parts[p].chapters.size(), 4u);
    for (size_t c = 0; c < 4; ++c) {
      const DemoChapter& ch = parts[p].chapters[c];
      EXPECT_EQ(ch.title, chapters[p][c]);
      // A chapter has its own paragraphs or scenes, never both.
      EXPECT_NE(ch.paragraphs.empty(), ch.scenes.empty()) << ch.title;
      // A failed ASSERT leaves only this lambda, not the test. The item is then not counted, so
      // the total below is off as well.
      auto check = [&](std::string_view title, const Paragraphs& ps) {
        auto it = want.find(title);
        ASSERT_NE(it, want.end()) << title;
        EXPECT_EQ(ps.size(), it->second.paragraphs) << title;
        EXPECT_EQ(words(ps), it->second.words) << title;
        ++checked;
      };
      if (ch.scenes.empty()) check(ch.title, ch.paragraphs);
      // The comma keeps both calls in the loop body, so scenes counts each scene even when its
      // check fails.
      for (const auto& s : ch.scenes) check(s.title, s.paragraphs), ++scenes;
    }
  }
  // Catches a title that is in the table but no longer in the draft, which the lookup by title
  // cannot see.
  EXPECT_EQ(checked, want.size());
  EXPECT_EQ(scenes, 12u);
  // The sum of the 18 word counts above, and the figure the program prints as "~2870 words" when
  // it seeds the draft. A change to the prose has to be carried to all three places.
  EXPECT_EQ(sum_word_counts(parts), 2870u);
}

// Compares by index, so the order of the notes and of the trash is checked along with their sizes.
TEST(SampleTables, NotesTrashAndResearchNotesHaveTheirSizes) {
  const std::vector<std::pair<std::string_view, Size>> notes = {
      {"Timeline of the Salt Wars", {4, 85}},
      {"POV & Tense Rules", {2, 69}},
      {"Themes to Revisit in Revision", {2, 72}},
      {"Beta Reader Questions \u2014 Round 2", {3, 95}}};
  // Stops the test before the loop indexes the notes by the table's length.
  ASSERT_EQ(demo_notes().size(), notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(demo_notes()[i].title, notes[i].first);
    EXPECT_EQ(demo_notes()[i].paragraphs.size(), notes[i].second.paragraphs);
    EXPECT_EQ(words(demo_notes()[i].paragraphs), notes[i].second.words) << notes[i].first;
  }
  // The first note is a timeline with one paragraph per year, and the loop reads paragraphs 0 to
  // 3, so it needs all four to be there.
  const char* years[] = {"Year -40:", "Year -31:", "Year -12:", "Year 0 (present):"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(demo_notes()[0].paragraphs[i].rfind(years[i], 0), 0u) << years[i];

  // The same order, chapter, note, scene, is what the seeded project shows at positions 0 to 2 of
  // its trash.
  const std::vector<std::tuple<std::string_view, std::string_view, Size>> trash = {
      {"chapter", "Chapter 7 (cut) \u2014 The Storm That Wasn't", {2, 40}},
      {"note", "Timeline of the Salt Wars (OLD)", {1, 24}},
      {"scene", "Vane's Confession (unused)", {2, 39}}};
  ASSERT_EQ(demo_trash().size(), trash.size());
  for (size_t i = 0; i < trash.size(); ++i) {
    const auto& [type, title, size] = trash[i];
    EXPECT_EQ(demo_trash()[i].doc_type, type);
    EXPECT_EQ(demo_trash()[i].note.title, title);
    EXPECT_EQ(demo_trash()[i].note.paragraphs.size(), size.paragraphs);
    EXPECT_EQ(words(demo_trash()[i].note.paragraphs), size.words) << title;
  }

  ASSERT_EQ(demo_research_pdfs().size(), 2u);
  // The folder decides under which research folder the PDF is filed, so it is checked together
  // with the order of the two.
  EXPECT_EQ(demo_research_pdfs()[0].folder, ResearchFolder::History);
  EXPECT_EQ(demo_research_pdfs()[0].paragraphs.size(), 5u);
  EXPECT_EQ(words(demo_research_pdfs()[0].paragraphs), 114u);
  EXPECT_EQ(demo_research_pdfs()[1].folder, ResearchFolder::World);
  EXPECT_EQ(demo_research_pdfs()[1].paragraphs.size(), 4u);
  EXPECT_EQ(words(demo_research_pdfs()[1].paragraphs), 96u);
}

// Checks each page from the outside in: size, address, fixed head and tail, and then the
// paragraphs, consumed one after another until only the closing tags remain.
TEST(SampleTables, WebPagesAreOneLineOfTheirSizeOnAPlaceholderDomain) {
  struct Page {
    std::string_view title, path;
    // Bytes, not characters: anything outside ASCII counts for more than one.
    size_t bytes;
    std::vector<uint32_t> words;
  };
  const std::vector<Page> want = {
      {"Cartography in the Age of Sail", "/wiki/cartography-age-of-sail", 716, {32, 30, 23}},
      {"The Salt Roads: Trade and Empire", "/blog/salt-roads-trade-empire", 671, {26, 25, 34}},
      {"Tidal Charts of the Southern Reach", "/reference/tidal-charts-southern-reach", 669, {23, 27, 29}}};
  ASSERT_EQ(demo_web_pages().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const DemoWebPage& page = demo_web_pages()[i];
    EXPECT_EQ(page.title, want[i].title);
    EXPECT_EQ(page.html.size(), want[i].bytes) << page.title;
    EXPECT_EQ(page.url.rfind("https://", 0), 0u);
    // The top-level domain "invalid" is reserved and never resolves, so a sample link cannot lead
    // to a real site.
    EXPECT_NE(page.url.find(".invalid/"), std::string_view::npos);
    // Compares the end of the address only, which leaves the host name free. The address must be
    // at least as long as the path, or substr throws.
    EXPECT_EQ(page.url.substr(page.url.size() - want[i].path.size()), want[i].path);
    EXPECT_EQ(page.html.find('\n'), std::string_view::npos);
    const std::string head = "<html><head><title>" + std::string(page.title) + "</title></head><body><h1>" +
                             std::string(page.title) + "</h1>";
    // Has to stop the test on a mismatch, because the next step cuts off exactly the length of
    // this head.
    ASSERT_EQ(page.html.rfind(head, 0), 0u) << page.title;
    ASSERT_TRUE(page.html.ends_with("</p></body></html>"));
    // The three paragraphs, in order.
    std::string_view rest = page.html.substr(head.size());
    for (uint32_t n : want[i].words) {
      ASSERT_EQ(rest.rfind("<p>", 0), 0u);
      const size_t end = rest.find("</p>");
      // The 3 is the length of the opening tag, and end is counted from the start of rest. For
      // "<p>a b</p>" end is 6, so substr(3, 3) gives "a b", and the next line removes 10
      // characters.
      EXPECT_EQ(count_words(rest.substr(3, end - 3)), n) << page.title;
      rest.remove_prefix(end + 4);
    }
    // A fourth paragraph, or text between paragraphs, would be left over here.
    EXPECT_EQ(rest, "</body></html>");
  }
}

TEST(SampleTables, CodexTimelineAndPresets) {
  const auto& codex = demo_codex();
  ASSERT_EQ(codex.size(), 12u);
  // A missing key starts at zero. An entry of a fifth type would add a key and so fail the
  // comparison.
  std::map<std::string_view, int> types;
  for (const auto& e : codex) ++types[e.entry_type];
  EXPECT_EQ(types, (std::map<std::string_view, int>{{"character", 5}, {"location", 3}, {"item", 2}, {"custom", 2}}));
  // The textarea values are short paragraphs of the given lengths.
  const std::map<std::pair<std::string_view, std::string_view>, uint32_t> textareas = {
      {{"Isla Voss", "Personality"}, 23},          {{"Isla Voss", "Motivation & Goals"}, 28},
      {{"Isla Voss", "Flaw / Inner Conflict"}, 28}, {{"Isla Voss", "Arc"}, 25},
      {{"Edrin Voss", "Personality"}, 24},         {{"Edrin Voss", "Backstory"}, 25},
      {{"Captain Rourke Vane", "Motivation & Goals"}, 18}, {{"Captain Rourke Vane", "Flaw / Inner Conflict"}, 19},
      {{"Sister Maret", "Personality"}, 22},       {{"Sister Maret", "Backstory"}, 27},
      {{"Toby Ashgrove", "Personality"}, 24},      {{"Toby Ashgrove", "Backstory"}, 30},
      {{"Port Callow", "Description"}, 26},        {{"The Salt Road", "Description"}, 26},
      {{"The Unmade Coast", "Description"}, 32},   {{"The Voss Compass", "Description"}, 31},
      {{"The Drowned Atlas", "Description"}, 29},  {{"Tidecraft", "Notes"}, 34},
      {{"The Salt Wars", "Notes"}, 29}};
  // Counts matches from the sample's side. Comparing it with the table's 19 rows afterwards finds
  // rows whose field no longer exists.
  size_t seen = 0;
  for (const auto& e : codex) {
    for (const auto& s : e.sections) {
      for (const auto& f : s.fields) {
        if (f.field_type != "textarea") continue;
        // The key needs the entry as well as the label, since labels such as "Personality" recur
        // across entries.
        auto it = textareas.find({e.name, f.label});
        ASSERT_NE(it, textareas.end()) << e.name << " / " << f.label;
        EXPECT_EQ(count_words(f.value), it->second) << e.name << " / " << f.label;
        ++seen;
      }
    }
  }
  EXPECT_EQ(seen, textareas.size());

  ASSERT_EQ(demo_plotlines().size(), 4u);
  ASSERT_EQ(demo_events().size(), 16u);
  ASSERT_EQ(demo_markers().size(), 4u);
  // Every event's document and linked entries name something of the sample.
  std::set<std::string_view> names;
  // Only chapter titles are collected, so an event that names a scene, a part or a note as its
  // document fails below.
  for (const auto& p : demo_draft())
    for (const auto& c : p.chapters) names.insert(c.title);
  for (const auto& e : demo_events()) {
    if (e.document) {
      EXPECT_TRUE(names.contains(*e.document)) << e.title;
    }
    // Entries are linked by name, so renaming a codex entry means changing the events that mention
    // it.
    for (auto l : e.linked_entries) {
      bool found = false;
      for (const auto& c : codex) found = found || c.name == l;
      EXPECT_TRUE(found) << l;
    }
    // A plotline is an index into demo_plotlines(), here 0 to 3, and an event may have none.
    if (e.plotline) {
      EXPECT_LT(*e.plotline, demo_plotlines().size());
    }
  }
  ASSERT_EQ(demo_presets().size(), 4u);
}

TEST(SeedDocuments, ParagraphsBecomeCompactDocumentJson) {
  EXPECT_EQ(paragraphs_to_doc_json({}), R"({"type":"doc","content":[]})");
  // Spaces at the start and in the middle must survive. The input ends in a real newline, while
  // the raw string expects the two characters \n, its JSON escape.
  EXPECT_EQ(paragraphs_to_doc_json({"One.", " two  \"q\" \\ \n"}),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"One."}]},)"
            R"({"type":"paragraph","content":[{"type":"text","text":" two  \"q\" \\ \n"}]}]})");
  // Every paragraph reads back as the editor's document, text unchanged.
  const Paragraphs& ps = demo_draft()[0].chapters[0].paragraphs;
  auto doc = tiptap::read_doc_json(paragraphs_to_doc_json(ps));
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_EQ(doc->content.size(), ps.size());
  // Index 3 is the last of this chapter's four paragraphs; the size check before it makes the
  // access valid.
  EXPECT_EQ(*doc->content[3].content[0].text, ps[3]);
}

TEST(SeedDocuments, WordsAreRunsOfCharactersThatAreNotWhiteSpace) {
  // Punctuation never separates words: "co-operate" is one, and a dash standing alone between
  // spaces counts as one too, which gives 3 for that line.
  const std::vector<std::pair<std::string_view, uint32_t>> cases = {
      {"", 0},
      {"   ", 0},
      {"one", 1},
      {" one  two\tthree\nfour ", 4},
      {"Year 0 (present):", 3},
      {"co-operate \u2014 now", 3},
      {"a\u00a0b\u2003c\u3000d", 4},  // no-break, em and ideographic spaces separate words
      {"caf\u00e9\u200bbar", 1},       // a zero-width space is not white space
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(count_words(text), n) << text;
  // Paragraphs are counted one by one and added, 2 + 1. Joining them without a gap would give "a
  // bc" and only 2.
  EXPECT_EQ(count_paragraph_words({"a b", "c"}), 3u);
}

TEST(HeadingFixture, ItemsBecomeCompactDocumentJsonWithKeysInOrder) {
  using K = TemplateItemKind;
  EXPECT_EQ(template_items_to_doc_json({}), R"({"type":"doc","content":[]})");
  // Compared as text, so the order of keys matters: type, then attrs, then content. A rule has no
  // content, a plain subheading has no attrs, and the third kind is the same node type with level
  // 3.
  EXPECT_EQ(template_items_to_doc_json({{K::Paragraph, "Say \"no\" \\ twice"},
                                        {K::HorizontalRule, ""},
                                        {K::Subheading, "Two"},
                                        {K::Subheading3, "Three"}}),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Say \"no\" \\ twice"}]},)"
            R"({"type":"horizontalRule"},{"type":"subheading","content":[{"type":"text","text":"Two"}]},)"
            R"({"type":"subheading","attrs":{"level":3},"content":[{"type":"text","text":"Three"}]}]})");
  const auto& chapters = heading_fixture_chapters();
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].items.size(), 11u);
  EXPECT_EQ(chapters[1].items.size(), 6u);
  EXPECT_EQ(chapters[2].items.size(), 1u);
}

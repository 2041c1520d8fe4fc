// Rendering citations and bibliographies: the conversion of sources, the run
// tidying and the re-sort as tables, and real renders through the engine host
// for one style of each class (numeric, note, author-date).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "citations/csl_style.hpp"
#include "citations/render.hpp"
#include "json/value.hpp"

namespace parvel::citations {
namespace {

using theme_config::CitationStyleId;

// Flags and link stay at their defaults, so the result also serves as the expected value for an
// unformatted run.
CitationRun run(std::string text) {
  CitationRun r;
  r.text = std::move(text);
  return r;
}

// Keeps the boundaries between runs, which the tidying table needs: {"Smith", ", 2020"} and
// {"Smith, 2020"} must not compare equal.
std::vector<std::string> texts(const CitationRuns& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(r.text);
  return out;
}

// Drops the boundaries, for render checks where the way the formatter splits its text into runs
// does not matter.
std::string joined(const CitationRuns& runs) {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

TEST(TidyCitationRuns, Table) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
  };
  // Blanks are treated differently inside a run and at its end. Inside, one blank before a
  // punctuation mark goes, so "a  ;b" keeps one of its two. At the end, all trailing blanks go
  // when the next run starts with punctuation, so "Smith  " before ". Next" becomes "Smith".
  // Before a closing bracket a trailing comma goes too: "p. 4, " before ")" becomes "p. 4".
  const Case cases[] = {
      {{"Smith ", ", 2020"}, {"Smith", ", 2020"}},
      {{"p. 4, ", ")"}, {"p. 4", ")"}},
      {{"(Smith , 2020)"}, {"(Smith, 2020)"}},
      {{"Smith ,, 2020"}, {"Smith,, 2020"}},
      {{"a ;b"}, {"a;b"}},
      {{"a  ;b"}, {"a ;b"}},
      {{"x : y . z"}, {"x: y. z"}},
      {{"(Smith, )"}, {"(Smith)"}},
      {{"(Smith,)"}, {"(Smith)"}},
      // The next non-empty run decides; empty runs go.
      {{"Smith  ", "", ". Next"}, {"Smith", ". Next"}},
      {{"Smith,  ", "", ") more"}, {"Smith", ") more"}},
      // A comma not at the end (trailing blanks aside) stays.
      {{"a, b ", ")"}, {"a, b ", ")"}},
      // A following run that starts otherwise leaves this one alone.
      {{"Smith ", "2020"}, {"Smith ", "2020"}},
      {{"", ""}, {}},
  };
  for (const auto& c : cases) {
    CitationRuns runs;
    for (const auto& t : c.in) runs.push_back(run(t));
    tidy_citation_runs(runs);
    // Prints the input pieces on failure, since the cases carry no names.
    EXPECT_EQ(texts(runs), c.want) << ::testing::PrintToString(c.in);
  }
}

// The first run really is changed here, losing its trailing blank to the comma that follows, so
// the test shows that shortening a text leaves the run's other fields alone.
TEST(TidyCitationRuns, KeepsFormattingAndLinks) {
  CitationRuns runs{run("Dune "), run(", 1965")};
  runs[0].italic = true;
  runs[0].link = "https://example.com";
  tidy_citation_runs(runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].italic);
  EXPECT_EQ(runs[0].link, "https://example.com");
  EXPECT_EQ(runs[0].text, "Dune");
}

TEST(CitationRunsFromElements, FlagsLinksAndEmptyTexts) {
  // "f" is a set of bits, and 63 is 111111 in binary, which turns on all six flags checked below.
  // The element with an empty text, the one with no "t" and the bare number 7 give no run, so five
  // elements yield two runs.
  auto v = json::parse(R"([{"t":"a","f":63,"l":"https://x.example"},{"t":"","f":1},{"t":"b","f":0},{"f":1},7])");
  ASSERT_TRUE(v.ok());
  CitationRuns runs = citation_runs_from_elements(*v);
  ASSERT_EQ(runs.size(), 2u);
  const CitationRun& a = runs[0];
  EXPECT_TRUE(a.italic && a.bold && a.small_caps && a.underline && a.superscript && a.subscript);
  EXPECT_EQ(a.link, "https://x.example");
  // Compares the run with a plain one instead of its text alone, so a flag wrongly set by "f":0
  // would show.
  EXPECT_EQ(runs[1], run("b"));
}

// Sets the id alone; the tests then fill in just the fields whose conversion they look at.
CitationSource source(std::string id) {
  CitationSource s;
  s.id = std::move(id);
  return s;
}

TEST(SourceToBibliographyEntry, YearsAndShortTitles) {
  struct Case {
    std::string year;
    std::optional<int64_t> want;
  };
  // The first acceptable group of four digits is taken, even out of a longer number: "19999" gives
  // 1999. "0999" gives none.
  const Case years[] = {{"c. 1998a", 1998}, {"n.d.", std::nullopt}, {"0999", std::nullopt},
                        {"19999", 1999},    {"2020", 2020},       {"", std::nullopt}};
  for (const auto& c : years) {
    CitationSource s = source("a");
    s.year = c.year;
    json::Value e = source_to_bibliography_entry(s);
    const json::Value* issued = e.find("issued");
    // Without a usable year the key must be absent, not present with an empty date, and there is
    // then nothing further to compare.
    if (!c.want) {
      EXPECT_EQ(issued, nullptr) << c.year;
      continue;
    }
    ASSERT_NE(issued, nullptr) << c.year;
    // Comparing the written JSON checks the double nesting and that the year is a number: "c.
    // 1998a" has to give {"date-parts":[[1998]]}.
    EXPECT_EQ(json::to_string(*issued), "{\"date-parts\":[[" + std::to_string(*c.want) + "]]}") << c.year;
  }

  struct Title {
    std::string title;
    std::optional<std::string> short_title;
  };
  // A short title needs a colon followed by a blank, with text on both sides. "Dune: The Novel"
  // gives "Dune", while "Dune:The Novel" lacks the blank and "Dune:" and ": Dune" lack one of the
  // sides. Outer blanks are trimmed first, so "  A: B  " gives "A".
  const Title titles[] = {{"Dune: The Novel", "Dune"}, {"Dune:", std::nullopt},         {": Dune", std::nullopt},
                          {"Dune:The Novel", std::nullopt}, {"  A: B  ", "A"}, {"Plain", std::nullopt}};
  for (const auto& t : titles) {
    CitationSource s = source("a");
    s.title = t.title;
    json::Value e = source_to_bibliography_entry(s);
    const json::Value* st = e.find("title-short");
    if (!t.short_title) {
      EXPECT_EQ(st, nullptr) << t.title;
    } else {
      ASSERT_NE(st, nullptr) << t.title;
      EXPECT_EQ(st->as_string(), *t.short_title);
    }
  }
}

TEST(SourceToBibliographyEntry, TypesNamesPublisherAndFields) {
  CitationSource s = source("  ");
  s.source_type = "report";
  // Three parts are read as family, suffix, given, so "Smith, Jr., John" puts "Jr." in the suffix.
  // "Plato" has no comma and becomes a family name alone. The blank name and ", Nobody", which has
  // no family part, are dropped.
  s.authors = {"Smith, Jr., John", "  ", "van Gogh, Vincent", "Plato", ", Nobody"};
  s.editors = {"  "};
  // Translators are not carried into the entry at all, and a list of blank names, like the editors
  // above, leaves no key behind.
  s.translators = {"Never, Shown"};
  s.organization = " NASA ";
  s.publisher_place = " Houston ";
  s.container_title = "Ignored for reports";
  // An unusable address is left out, and the access date does not appear either. The loop further
  // down sets a real address with the same date and gets both.
  s.url = "not a url";
  s.accessed = "2024-03-15";
  s.pages = " 12–14 ";
  s.doi = " 10.1/x ";
  json::Value e = source_to_bibliography_entry(s);
  // The whole entry is compared as text, so a surplus key or a changed key order fails too. A
  // blank id is replaced by "untitled", and for this report the organization fills the publisher.
  EXPECT_EQ(json::to_string(e),
            R"({"id":"untitled","type":"report","author":[{"family":"Smith","given":"John","suffix":"Jr."},)"
            R"({"family":"van Gogh","given":"Vincent"},{"family":"Plato"}],"publisher":"NASA",)"
            R"("publisher-place":"Houston","page":"12–14","DOI":"10.1/x"})");

  struct Kind {
    std::string source_type;
    std::string type;
    bool container;
  };
  // Only the five kinds that appear inside a larger work keep their container. A container title
  // is set for all the rows, so a false row proves that it was removed and not merely missing.
  const Kind kinds[] = {{"article-journal", "article-journal", true},
                        {"paper-conference", "paper-conference", true},
                        {"article-newspaper", "article-newspaper", true},
                        {"chapter", "chapter", true},
                        {"webpage", "webpage", true},
                        {"thesis", "thesis", false},
                        {"video", "motion_picture", false},
                        {"interview", "document", false},
                        {"book", "book", false},
                        {"Book", "book", false},
                        {"", "book", false}};
  for (const auto& k : kinds) {
    CitationSource c = source("x");
    c.source_type = k.source_type;
    c.container_title = " Essays ";
    c.url = " https://example.com/a ";
    c.accessed = "2024-03-15";
    json::Value entry = source_to_bibliography_entry(c);
    EXPECT_EQ(entry.find("type")->as_string(), k.type) << k.source_type;
    const json::Value* container = entry.find("container-title");
    EXPECT_EQ(container != nullptr, k.container) << k.source_type;
    // Null for the kinds without a container; the check before this has already recorded whether
    // that was expected.
    if (container) {
      EXPECT_EQ(container->as_string(), "Essays");
    }
    EXPECT_EQ(entry.find("URL")->as_string(), "https://example.com/a");
    // Only the year of the access date survives: "2024-03-15" becomes [[2024]].
    EXPECT_EQ(json::to_string(*entry.find("accessed")), R"({"date-parts":[[2024]]})");
  }
}

// Leading blanks and punctuation are skipped before the article is looked for, which is how "«An
// Owl»" loses its "An"; the closing mark stays. Only one article goes, so "A the b" keeps "the b".
TEST(BibliographyOrder, NormalisedSortTexts) {
  EXPECT_EQ(normalise_sort_text("The Zebra Book"), "zebra book");
  EXPECT_EQ(normalise_sort_text("  «An Owl»"), "owl»");
  EXPECT_EQ(normalise_sort_text("A the b"), "the b");
  EXPECT_EQ(normalise_sort_text("Ångström"), "ångström");
  EXPECT_EQ(normalise_sort_text("..."), "");
  // The key falls back from authors to editors to title, and the clear() calls below walk through
  // that order. The blank first author is passed over, and only the family part is used, with its
  // particle: "de Vries, Anna" gives "de vries".
  CitationSource s = source("s");
  s.authors = {" ", "de Vries, Anna"};
  s.title = "Zzz";
  EXPECT_EQ(bibliography_sort_key(&s), "de vries");
  s.authors.clear();
  s.editors = {"Young"};
  EXPECT_EQ(bibliography_sort_key(&s), "young");
  s.editors.clear();
  EXPECT_EQ(bibliography_sort_key(&s), "zzz");
  EXPECT_EQ(bibliography_sort_key(nullptr), "");
}

TEST(BibliographyOrder, TitleOnlyItemsMoveToTheirTitles) {
  // Traced through: the authored items arrive as ?, 0, 1, 4 and keep that order, although Moss
  // would sort before Young. Items 3 and 5, both "middle", go in ahead of Young, with 3 first
  // because it came first. "zebra book" is greater than all the authored texts and goes last.
  std::vector<CitationSource> sources(6);
  sources[0].authors = {"Adams, A."};
  sources[1].authors = {"Young, Y."};
  sources[2].title = "The Zebra Book";  // sorts as "zebra book": after Young
  sources[3].title = "Middle";           // between Adams and Young
  sources[4].authors = {"Moss"};         // the formatter's order stays for authored items
  sources[5].title = "Middle";           // equal texts keep their order
  // The item points into sources, so that vector must not grow or be moved once items have been
  // made.
  auto item = [&](size_t i) {
    BibliographyItem b;
    b.source = &sources[i];
    b.content = {run(std::to_string(i))};
    return b;
  };
  std::vector<BibliographyItem> items{item(2), item(0), item(3), item(1), item(5), item(4)};
  BibliographyItem unknown;
  unknown.content = {run("?")};
  // Put first because its empty sort text is lower than any other, so no title-only item may end
  // up ahead of it.
  items.insert(items.begin(), std::move(unknown));
  adjust_bibliography_order(items);
  std::vector<std::string> order;
  for (const auto& i : items) order.push_back(i.content[0].text);
  // Items without a source count as authored with the empty sort text.
  EXPECT_EQ(order, (std::vector<std::string>{"?", "0", "3", "5", "1", "4", "2"}));
}

TEST(DefaultBibliographyTitle, PerStyle) {
  EXPECT_EQ(default_bibliography_title(CitationStyleId::Apa), "References");
  EXPECT_EQ(default_bibliography_title(CitationStyleId::Mla), "Works Cited");
  EXPECT_EQ(default_bibliography_title(CitationStyleId::ChicagoNotes), "Bibliography");
  EXPECT_EQ(default_bibliography_title(CitationStyleId::Ieee), "References");
  EXPECT_EQ(default_bibliography_title(CitationStyleId::Custom), "Bibliography");
}

// ---- through the engine host ------------------------------------------------

std::vector<CitationSource> library() {
  // Tests reach these by position: sources[2] is C, the only one listed without being cited. Z has
  // no authors and so sorts by its title. A, C and Z leave the source type empty, which is
  // converted as a book.
  std::vector<CitationSource> s(4);
  s[0].id = "A";
  s[0].title = "Alpha Studies";
  s[0].authors = {"Archer, Ann"};
  s[0].year = "2001";
  s[0].publisher = "Acme";
  s[1].id = "B";
  s[1].source_type = "article-journal";
  s[1].title = "Beta Results";
  s[1].container_title = "Journal of Beta";
  s[1].authors = {"Baker, Bob"};
  s[1].year = "2010";
  s[1].volume = "3";
  s[1].pages = "10-20";
  s[1].doi = "10.1000/beta";
  s[2].id = "C";
  s[2].title = "Gamma Uncited";
  s[2].authors = {"Cole, Cy"};
  s[2].year = "2015";
  s[2].include_uncited = true;
  s[3].id = "Z";
  s[3].title = "The Zebra Book";
  s[3].year = "1990";
  return s;
}

// With a blank title the result takes the style's own heading, such as "References" for IEEE; a
// given title replaces it.
theme_config::CitationsConfig config(CitationStyleId id, std::string title = {}) {
  theme_config::CitationsConfig c;
  c.enabled = true;
  c.style = id;
  c.bibliography_title = std::move(title);
  return c;
}

TEST(RenderBibliography, NumericStyleNumbersByFirstCitation) {
  // A is cited twice and X is not in the library. Numbers go by first citation, so A is 1, B is 2
  // and the last reference is 1 again. X uses up no number.
  const std::vector<CitationReference> refs{{"A", "  12 "}, {"X", ""}, {"B", ""}, {"A", ""}};
  auto r = render_bibliography(refs, library(), config(CitationStyleId::Ieee));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->citations.size(), 4u);
  EXPECT_EQ(joined(r->citations[0]), "[1, p. 12]");
  // An unknown id still gets its place, with no runs in it, so that citations[i] goes on belonging
  // to refs[i].
  EXPECT_TRUE(r->citations[1].empty());
  EXPECT_EQ(joined(r->citations[2]), "[2]");
  EXPECT_EQ(joined(r->citations[3]), "[1]");
  EXPECT_FALSE(r->note_style);
  EXPECT_EQ(r->title, "References");
  // A and B are cited and C is flagged for listing. Z is neither, so it is left out. Labels run
  // parallel to the entries.
  ASSERT_EQ(r->entries.size(), 3u);
  ASSERT_EQ(r->labels.size(), 3u);
  const char* labels[] = {"[1]", "[2]", "[3]"};
  const char* starts[] = {"A. Archer", "B. Baker", "C. Cole"};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(r->labels[i].has_value());
    EXPECT_EQ(joined(*r->labels[i]), labels[i]);
    // Checking the start of the entry also shows that the label is kept apart: an entry that still
    // carried "[1]" would not begin with "A. Archer".
    EXPECT_TRUE(joined(r->entries[i]).starts_with(starts[i])) << joined(r->entries[i]);
  }
  // The title is set in italics and the DOI is a link.
  bool italic = false;
  bool link = false;
  // How the entry is cut into runs is up to the formatter, so both properties are gathered over
  // all of B's runs. The loop variable hides the run() helper within this block.
  for (const auto& run : r->entries[1]) {
    italic = italic || (run.italic && run.text == "Journal of Beta");
    link = link || run.link == "https://doi.org/10.1000/beta";
  }
  EXPECT_TRUE(italic);
  EXPECT_TRUE(link);
}

TEST(RenderBibliography, NoteStyleGivesNotesAndHangingIndent) {
  const std::vector<CitationReference> refs{{"A", ""}, {"missing", ""}, {"B", "4"}};
  // The padded title comes back trimmed as "Sources", in place of the "Bibliography" this style
  // would otherwise use.
  auto r = render_bibliography(refs, library(), config(CitationStyleId::ChicagoNotes, "  Sources  "));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->note_style);
  EXPECT_TRUE(r->hanging_indent);
  EXPECT_EQ(r->title, "Sources");
  ASSERT_EQ(r->citations.size(), 3u);
  // The wording of a note is left open; only the author, and the locator 4 for B, have to appear
  // in it.
  EXPECT_NE(joined(r->citations[0]).find("Archer"), std::string::npos);
  EXPECT_TRUE(r->citations[1].empty());
  EXPECT_NE(joined(r->citations[2]).find("4"), std::string::npos);
  // There is one label slot for an entry even in a style without labels, and the slot is simply
  // empty.
  for (const auto& label : r->labels) EXPECT_FALSE(label.has_value());
  ASSERT_EQ(r->entries.size(), 3u);  // A, B and the uncited C
  EXPECT_TRUE(joined(r->entries[0]).starts_with("Archer, Ann."));
}

TEST(RenderBibliography, AuthorDateStyleSortsTitleOnlyEntriesByTitle) {
  std::vector<CitationSource> sources = library();
  // Takes C off the list, so that the four expected entries are exactly the four cited sources.
  sources[2].include_uncited = false;
  CitationSource young;
  young.id = "Y";
  young.title = "Youth";
  young.authors = {"Young, Yvonne"};
  young.year = "2000";
  sources.push_back(young);
  // Cited out of alphabetical order, so the entries can only come out right by sorting. Z is the
  // telling one: with its article it would fall between Baker and Young, but as "zebra book" it
  // belongs after Young.
  const std::vector<CitationReference> refs{{"Z", ""}, {"Y", ""}, {"A", "p. 4"}, {"B", ""}};
  auto r = render_bibliography(refs, sources, config(CitationStyleId::Apa));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(joined(r->citations[1]), "(Young, 2000)");
  EXPECT_EQ(r->title, "References");
  ASSERT_EQ(r->entries.size(), 4u);
  std::vector<std::string> firsts;
  // Five characters are enough to tell the entries apart. substr from position 0 cannot throw,
  // even for a shorter entry.
  for (const auto& e : r->entries) firsts.push_back(joined(e).substr(0, 5));
  EXPECT_EQ(firsts, (std::vector<std::string>{"Arche", "Baker", "Young", "The Z"}));
}

TEST(RenderBibliography, UncitedOnlyAndUnreadableStyles) {
  // With no references at all, the flagged C alone makes up the list.
  auto r = render_bibliography({}, library(), config(CitationStyleId::Mla));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->citations.empty());
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_TRUE(joined(r->entries[0]).starts_with("Cole, Cy.")) << joined(r->entries[0]);
  EXPECT_EQ(r->title, "Works Cited");

  const auto dir = std::filesystem::temp_directory_path() / "parvel_render_test";
  // Does not fail when the directory already exists, so one left over from an earlier run does no
  // harm.
  std::filesystem::create_directories(dir);
  const auto locale = dir / "locale.csl";
  // The unnamed stream closes at the end of this statement, so the locale is completely written
  // before the renderer opens it.
  std::ofstream(locale) << csl_locale_en_us();
  theme_config::CitationsConfig custom = config(CitationStyleId::Custom);
  custom.custom_csl_path = locale.string();
  // A style that cannot be loaded fails the whole render, and the loader's message comes through
  // without anything added.
  auto refused = render_bibliography({{"A", ""}}, library(), custom);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "That .csl file is a locale file \u2014 it holds one language's terms, not a citation style. Choose the "
            "style's own .csl file instead.");
  std::filesystem::remove_all(dir);
}

TEST(RenderBibliography, DuplicateIdsFindTheFirstSource) {
  std::vector<CitationSource> sources = library();
  CitationSource twin = sources[0];
  twin.title = "Second Alpha";
  // The flag would list the twin if it counted as a source of its own. Its id is already taken by
  // the first A, so one entry is expected, with the first title. C is switched off below to keep
  // it out of that count.
  twin.include_uncited = true;
  sources.push_back(twin);
  sources[2].include_uncited = false;
  auto r = render_bibliography({{"A", ""}}, sources, config(CitationStyleId::Ieee));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_NE(joined(r->entries[0]).find("Alpha Studies"), std::string::npos);
}

}  // namespace
}  // namespace parvel::citations

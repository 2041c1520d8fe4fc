// The source record's JSON forms, the year rule, generated ids and the merge.
#include <gtest/gtest.h>

#include "citations/sources.hpp"

using namespace parvel;
using namespace parvel::citations;

namespace {

// The defaults let a merge case name just the details that decide whether two sources match.
CitationSource src(std::string id, std::string title = "", std::string year = "") {
  CitationSource s;
  s.id = std::move(id);
  s.title = std::move(title);
  s.year = std::move(year);
  return s;
}

// Shows order as well as content, so a source added in the wrong place fails the merge cases too.
std::string ids(const SourceList& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : " ") + s.id;
  return out;
}

}  // namespace

// Writing gives all 22 keys, defaults included, in a fixed order. A new field therefore has to be
// added to this text, and to the element count expected in the next test.
TEST(CitationSourceRecord, OnlyIdReadsWithDefaultsAndWritesAllKeysInOrder) {
  auto s = json::from_text_b<CitationSource>(R"({"id":"a"})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(json::to_compact(*s),
            R"({"id":"a","source_type":"","title":"","authors":[],"editors":[],"translators":[],"year":"",)"
            R"("container_title":"","publisher":"","publisher_place":"","volume":"","issue":"","pages":"",)"
            R"("edition":"","doi":"","isbn":"","url":"","accessed":"","genre":"","organization":"","note":"",)"
            R"("include_uncited":false})");
}

TEST(CitationSourceRecord, ReadingCases) {
  struct Case {
    const char* json;
    // Only a fragment of the message is looked for. The empty fragment is found in any text, so
    // that case requires a failure without fixing its wording.
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"title":"x"})", "missing field `id`"},
      {R"({"id":"a","title":"x","title":"y"})", "duplicate field `title`"},
      {R"({"id":"a","year":2019})", "invalid type"},
      {R"({"id":"a","year":"2019"})", nullptr},
      {R"({"id":"a","doi":null})", "invalid type"},
      {R"({"id":"a","sourceType":"book","Title":5})", nullptr},
      {R"({"id":"a","authors":"Smith"})", "invalid type"},
      {R"(["b"])", nullptr},
      {R"([])", "struct CitationSource with 22 elements"},
      {R"(["a","","",[],[],[],"","","","","","","","","","","","","","","",false,1])", ""},
      {R"("a")", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text_b<CitationSource>(c.json);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.json << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.json << ": " << r.error();
    }
  }
  // Reading succeeds, but the camel-case key is not an alias: its value is ignored and the field
  // keeps its default.
  auto camel = json::from_text_b<CitationSource>(R"({"id":"a","sourceType":"book"})");
  EXPECT_EQ(camel->source_type, "");
}

// The text is searched for the first run of four digits that makes an acceptable year: "12345"
// gives 1234, and "0999 2021" passes over 0999 and gives 2021. 3000 is too high. The last case
// starts with a superscript one, which must not count as a digit. Its literal is split because a
// hex escape would otherwise swallow the digits after it.
TEST(FindYear, Windows) {
  struct Case {
    const char* text;
    std::optional<int> year;
  } cases[] = {
      {"2019///", 2019}, {"12345", 1234}, {"0999 2021", 2021}, {"c. 1998a", 1998}, {"n.d.", std::nullopt},
      {"0999", std::nullopt}, {"19999", 1999}, {"2024-03-15", 2024}, {"3000 999", std::nullopt}, {"", std::nullopt},
      {"\xC2\xB9" "2021", 2021},
  };
  for (const auto& c : cases) EXPECT_EQ(find_year_in_text(c.text), c.year) << c.text;
}

TEST(GeneratedIds, Examples) {
  CitationSource s;
  s.authors = {"Smith, John"};
  s.year = "2019";
  // The id is the family name, lower-cased and stripped to letters and digits, then the year or
  // "nd". The second argument is added as a suffix unless it is 0, so 2 gives "obrien1890-2"
  // below.
  EXPECT_EQ(generate_citation_source_id(s, 0), "smith2019");
  s.authors = {"van der Berg, Ann"};
  EXPECT_EQ(generate_citation_source_id(s, 0), "vanderberg2019");
  s.authors = {"O'Brien"};
  s.year = "c. 1890s";
  EXPECT_EQ(generate_citation_source_id(s, 2), "obrien1890-2");
  // Without authors the first word of the title is used, giving "thend", and "source" stands in
  // when the title is blank.
  s.authors.clear();
  s.year.clear();
  s.title = "The Long Road";
  EXPECT_EQ(generate_citation_source_id(s, 0), "thend");
  s.title = "  ";
  EXPECT_EQ(generate_citation_source_id(s, 1), "sourcend-1");
  // This family part is blank, so the title is used. With "---" further down the family part is
  // not blank but has no letters or digits; the id then becomes "sourcend", even though a title is
  // still set.
  s.authors = {" , x"};
  s.title = "Über alles";
  EXPECT_EQ(generate_citation_source_id(s, 0), "übernd");
  s.authors = {"---"};
  EXPECT_EQ(generate_citation_source_id(s, 0), "sourcend");
}

TEST(NormalisedKeys, LettersAndDigitsLowerCased) {
  EXPECT_EQ(lowercase_alnum_key("Smith-Jones"), "smithjones");
  EXPECT_EQ(lowercase_alnum_key("10.1000/ABC.12"), "101000abc12");
  EXPECT_EQ(lowercase_alnum_key("?!"), "");
  // Unlike the lower-cased key, this keeps the case. The superscript two counts as alphanumeric
  // here, although the year search does not accept such signs as digits.
  EXPECT_EQ(keep_alphanumerics("O'Brien ²"), "OBrien²");
}

TEST(Merge, Cases) {
  auto with_doi = [](std::string id, std::string doi) {
    CitationSource s = src(std::move(id));
    s.doi = std::move(doi);
    return s;
  };
  struct Case {
    const char* name;
    SourceList existing, imported;
    const char* ids;
  };
  // Has no id, so the merge must generate one. Position 0 gives "smith2019" and position 1
  // "smith2019-1", as the last case shows.
  CitationSource smith = src("", "A study", "2019");
  smith.authors = {"Smith, John"};
  CitationSource smith_else = src("smith2019", "Else");
  // DOIs match regardless of case, but a resolver link does not match the bare form. Titles match
  // only when the years agree too, both empty included. An existing source can be refreshed by one
  // import only, so the second "Dune" is added as "a-2". Suffixes for taken ids start at -2 and go
  // up until one is free. Imported sources are not matched with each other, so three of "x" stay
  // three.
  Case cases[] = {
      {"empty list: collisions among the imported only", {}, {src("x"), src("x"), src("x")}, "x x-2 x-3"},
      {"doi differs only in case", {with_doi("old", "10.1000/ABC")}, {with_doi("new", "10.1000/abc")}, "old"},
      {"resolver link is no match", {with_doi("old", "10.1000/abc")}, {with_doi("new", "https://doi.org/10.1000/abc")},
       "old new"},
      {"title with one empty year", {src("a", "Dune", "2019")}, {src("b", "Dune", "")}, "a b"},
      {"title with both years empty", {src("a", "Dune", "")}, {src("b", "Dune", "")}, "a"},
      {"two imports for one existing", {src("a", "Dune")}, {src("a", "Dune"), src("a", "Dune")}, "a a-2"},
      {"taken id suffixed", {smith_else}, {smith}, "smith2019 smith2019-2"},
      {"taken -2 too", {smith_else, src("smith2019-2", "Other")}, {smith}, "smith2019 smith2019-2 smith2019-3"},
      {"blank ids generated by position", {}, {smith, smith}, "smith2019 smith2019-1"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ids(merge_imported_citation_sources(c.existing, c.imported)), c.ids) << c.name;
  }
}

TEST(Merge, RefreshKeepsIdPlaceAndIncludeFlag) {
  // The ids differ, so the match rests on title and year. The import replaces the details
  // outright, and its empty note wipes "old note"; id, position and include flag stay as they
  // were.
  CitationSource old = src("mine", "Dune", "1965");
  old.include_uncited = true;
  old.note = "old note";
  CitationSource fresh = src("herbert1965", "Dune", "1965");
  fresh.publisher = "Chilton";
  auto merged = merge_imported_citation_sources({src("first"), old}, {fresh});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[1].id, "mine");
  EXPECT_TRUE(merged[1].include_uncited);
  EXPECT_EQ(merged[1].publisher, "Chilton");
  EXPECT_EQ(merged[1].note, "");
}

// An equal id alone does not make two sources the same. A shared family name does, even with "J."
// against "John". With Jones nothing else agrees, so the import is added under the next free id.
TEST(Merge, SameIdNeedsASharedDetail) {
  CitationSource existing = src("smith2019", "One title");
  existing.authors = {"Smith, J."};
  CitationSource imported = src("smith2019", "Another title");
  imported.authors = {"Smith, John"};
  EXPECT_EQ(ids(merge_imported_citation_sources({existing}, {imported})), "smith2019");
  imported.authors = {"Jones, John"};
  EXPECT_EQ(ids(merge_imported_citation_sources({existing}, {imported})), "smith2019 smith2019-2");
}

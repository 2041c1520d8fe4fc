// The back-of-book index: anchors, terms, merging and letter groups, the
// registries, and the Typst, XHTML and DOCX writers.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "book_index/collector.hpp"
#include "book_index/writers.hpp"

using namespace parvel;
using namespace parvel::book_index;
using tiptap::TiptapNode;

namespace {

// The index builder takes this test's own type, so it reads documents by member name. content is
// document JSON from doc_of, and a doc_type of "index" marks the page that turns the index on.
struct Doc {
  std::string id;
  std::string title;
  std::string content;
  std::string doc_type = "chapter";
  std::optional<std::string> chapter_kind;
};

TiptapNode mark(std::map<std::string, json::Value> attrs, const char* type = "indexMark") {
  TiptapNode n(type);
  for (auto& [k, v] : attrs) n.set_attr(k, std::move(v));
  return n;
}

// An empty argument leaves its attribute out instead of storing an empty string, so term("Zebra")
// has no id and its anchor comes from the term's hash. The pointers are dereferenced and must not
// be null.
TiptapNode term(const char* term, const char* id = "", const char* sub = "", const char* see = "") {
  std::map<std::string, json::Value> a{{"term", json::Value(term)}};
  if (*id) a["id"] = json::Value(id);
  if (*sub) a["sub"] = json::Value(sub);
  if (*see) a["see"] = json::Value(see);
  return mark(std::move(a));
}

std::string doc_of(std::vector<TiptapNode> inline_nodes) {
  tiptap::TiptapDoc d;
  d.content.push_back(TiptapNode::paragraph(std::move(inline_nodes)));
  return tiptap::doc_json_from_nodes(d);
}

Doc index_page() { return Doc{"ix", "Index", "", "index", std::nullopt}; }

// Reads the collector's index without a check, so call it only after a build that included an
// index page.
std::vector<std::string> letters() {
  std::vector<std::string> out;
  for (const auto& g : index_collector().index->groups) out.push_back(g.letter);
  return out;
}

}  // namespace

// An id wins over the term, loses characters such as spaces and underscores, keeps hyphens and is
// cut at 64 characters. When it is absent, not a string (7) or stripped to nothing ("!!!"), the
// anchor is "ix-t" plus 16 hex digits from the trimmed term, so "abc" and " abc " agree.
TEST(IndexMarkers, AnchorIds) {
  struct Case {
    std::map<std::string, json::Value> attrs;
    std::string anchor;
  } cases[] = {
      {{{"id", json::Value("Apple Pie!")}}, "ix-ApplePie"},
      {{{"id", json::Value(std::string(100, 'a'))}}, "ix-" + std::string(64, 'a')},
      {{{"id", json::Value("a_b-c")}, {"term", json::Value("x")}}, "ix-ab-c"},
      {{{"term", json::Value("abc")}}, "ix-tfc17c483ee0763bc"},
      {{{"id", json::Value("!!!")}, {"term", json::Value("abc")}}, "ix-tfc17c483ee0763bc"},
      {{{"id", json::Value(7)}, {"term", json::Value(" abc ")}}, "ix-tfc17c483ee0763bc"},
  };
  for (auto& c : cases) EXPECT_EQ(index_marker_anchor_id(mark(c.attrs)), c.anchor);
  // The hash is built from the trimmed, uncollapsed texts.
  EXPECT_NE(index_marker_anchor_id(term(" New   York ")), index_marker_anchor_id(term("New York")));
}

// Display text is trimmed and each run of whitespace becomes one space. See targets are split at
// semicolons and blank pieces vanish, so " Fruit ; ;apples  " leaves two.
TEST(IndexMarkers, TermsSeeTargetsAndSeeOnly) {
  auto t = index_marker_term(term(" New   York ", "", " boroughs\tand  parks "));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->term, "New York");
  EXPECT_EQ(t->sub, "boroughs and parks");
  EXPECT_FALSE(index_marker_term(term("   ")));
  EXPECT_EQ(index_marker_see_targets(term("a", "", "", " Fruit ; ;apples  ")), (std::vector<std::string>{"Fruit", "apples"}));

  // The flag must be the boolean true, not "true" or 1, and at least one target must remain after
  // splitting; " ; " leaves none.
  auto see_only = [](json::Value flag, const char* see) {
    return index_marker_is_see_only(mark({{"term", json::Value("a")}, {"seeOnly", std::move(flag)}, {"see", json::Value(see)}}));
  };
  EXPECT_TRUE(see_only(json::Value(true), "b"));
  EXPECT_FALSE(see_only(json::Value(true), " ; "));
  EXPECT_FALSE(see_only(json::Value("true"), "b"));
  EXPECT_FALSE(see_only(json::Value(1), "b"));
}

// The document holds a marker, yet without a document of type "index" nothing is collected and the
// writers called here return empty results.
TEST(BookIndex, NoIndexPageMeansNoIndex) {
  std::vector<Doc> docs{{"a", "A", doc_of({term("Apple", "x")})}};
  build_book_index(docs);
  EXPECT_FALSE(index_collector().has_index_page);
  EXPECT_FALSE(index_collector().index);
  EXPECT_FALSE(index_collector_contains("ix-x"));
  theme_config::ProjectStyleConfig style;
  EXPECT_EQ(render_book_index_markup(style), "");
  EXPECT_EQ(write_index_html(nullptr, true), "");
  EXPECT_EQ(write_index_html_preview({}, false), "");
  EXPECT_FALSE(format_index_cross_refs("Apple", ""));
}

TEST(BookIndex, MergesSortsAndGroups) {
  std::vector<Doc> docs{
      {"a", "One", doc_of({term("Zebra"), term("Éclair"), term("Apple", "a1"), term("1984"), term("ßlaw")})},
      {"b", "Two", doc_of({term("apple", "a2"), term("apple", "a2"), term("apple", "a3", "pie"), term("Apple", "", "Crumble")})},
      index_page(),
      // Markers in the index page itself are ignored.
      {"c", "Three", doc_of({term("apple", "a9")}), "index"},
  };
  build_book_index(docs);
  ASSERT_TRUE(index_collector().index);
  // "1984" goes under "#", "ßlaw" under its upper case form "SS", and É forms a group after Z
  // instead of joining E. The "#" group comes first, which is why Apple is looked up in groups[1].
  EXPECT_EQ(letters(), (std::vector<std::string>{"#", "A", "SS", "Z", "É"}));
  const IndexEntry& apple = index_collector().index->groups[1].entries[0];
  EXPECT_EQ(apple.term, "Apple");
  // ix-a2 occurs twice but is listed once. ix-a3 belongs to the subentry "pie", so it is not among
  // the main entry's anchors.
  EXPECT_EQ(apple.refs.anchors, (std::vector<std::string>{"ix-a1", "ix-a2"}));
  EXPECT_EQ(apple.refs.documents, (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(apple.subs.size(), 2u);
  EXPECT_EQ(apple.subs[0].sub, "Crumble");
  EXPECT_EQ(apple.subs[1].sub, "pie");
  EXPECT_TRUE(index_collector().index->has_entry("APPLE"));
  EXPECT_FALSE(index_collector().index->has_entry("pie"));
}

TEST(BookIndex, SeeTargetsRangesAndSeeOnlyMarkers) {
  TiptapNode see_only = mark({{"term", json::Value("Produce")},
                              {"see", json::Value("fruit; Vegetables")},
                              {"seeOnly", json::Value(true)}});
  std::vector<Doc> docs{
      {"a", "A", doc_of({term("Fruit", "f1", "", "Vegetables"), term("fruit", "f2", "", "vegetables;apples"),
                         mark({{"id", json::Value("f1")}}, "indexEnd"), see_only})},
      index_page(),
  };
  build_book_index(docs);
  const auto& groups = index_collector().index->groups;
  ASSERT_EQ(groups.size(), 2u);
  const IndexEntry& fruit = groups[0].entries[0];
  // Both fruit markers pool their targets. "vegetables" repeats "Vegetables" in another case and
  // is dropped, and sorting ignores case: in byte order the capital V would precede the a.
  EXPECT_EQ(fruit.refs.see, (std::vector<std::string>{"apples", "Vegetables"}));
  const IndexEntry& produce = groups[1].entries[0];
  EXPECT_TRUE(produce.refs.anchors.empty());
  EXPECT_EQ(produce.refs.see, (std::vector<std::string>{"fruit", "Vegetables"}));
  // This query concerns ranges: f1 has an indexEnd with the same id, while f2 is a plain marker.
  EXPECT_TRUE(index_collector_contains("ix-f1"));
  EXPECT_FALSE(index_collector_contains("ix-f2"));
  // The references above point into the collector, so the reset must follow their last use.
  reset_index_collector();
  EXPECT_FALSE(index_collector_contains("ix-f1"));
}

TEST(BookIndex, OccurrencesAreRecordedOncePerFile) {
  std::vector<Doc> docs{{"a", "A", doc_of({term("x", "a")})}, index_page()};
  build_book_index(docs);
  EXPECT_TRUE(record_index_occurrence("ix-a", "c1.xhtml"));
  EXPECT_FALSE(record_index_occurrence("ix-a", "c1.xhtml"));
  EXPECT_TRUE(record_index_occurrence("ix-a", "c2.xhtml"));
  // The first file recorded for an anchor is kept; c2.xhtml does not replace it.
  EXPECT_EQ(index_collector().anchor_files.at("ix-a"), "c1.xhtml");
  build_book_index(docs);  // a new build clears the registries
  EXPECT_TRUE(index_collector().anchor_files.empty());
}

// An index page without markers gives an index that exists but is empty, so the writer emits its
// helpers and an empty two-column block, not an empty string.
TEST(IndexTypst, EmptyIndexIsTheWholeFrame) {
  std::vector<Doc> docs{{"a", "A", doc_of({})}, index_page()};
  build_book_index(docs);
  theme_config::ProjectStyleConfig style;
  style.print_specs.restart_numbering_at_chapter_one = false;
  const std::string out = render_book_index_markup(style);
  EXPECT_EQ(out.rfind("#context {\nlet _ix-folio(loc) = { str(counter(page).at(loc).first()) }\nlet _ix-at(keys) = {\n", 0), 0u);
  EXPECT_NE(out.find("_ix-folio(s.at(0)) + \"\u2013\" + _ix-folio(s.at(1))"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 27);
  EXPECT_TRUE(out.ends_with("columns(2, gutter: 1.6em)[\n]\n}\n"));
  style.print_specs.restart_numbering_at_chapter_one = true;
  EXPECT_NE(render_book_index_markup(style).find("numbering(_numbering-style.at(loc), ..counter(page).at(loc))"),
            std::string::npos);
}

TEST(IndexTypst, EntriesKeysAndCrossReferences) {
  // Typst reads ("ix-a") as a bracketed string; the trailing comma makes it an array of one.
  EXPECT_EQ(index_page_keys_typst({}), "()");
  EXPECT_EQ(index_page_keys_typst({"ix-a"}), "(\"ix-a\",)");
  EXPECT_EQ(index_page_keys_typst({"ix-a", "ix-b"}), "(\"ix-a\", \"ix-b\",)");

  std::vector<Doc> docs{
      {"a", "A", doc_of({term("Say \"hi\" \\o/", "q", "", "Greetings"), term("Say \"hi\" \\o/", "r", "aside", "Other"),
                         mark({{"term", json::Value("Hello")}, {"see", json::Value("Greetings")}, {"seeOnly", json::Value(true)}})})},
      index_page()};
  build_book_index(docs);
  theme_config::ProjectStyleConfig style;
  const std::string out = render_book_index_markup(style);
  // A see-only entry passes an empty key array and says "See". An entry with pages says "See
  // also", and a subentry puts that in brackets and lower case.
  EXPECT_NE(out.find("  #block(above: 1.1em, below: 0.45em, sticky: true)[#text(weight: \"bold\")[#\"H\"]]\n"
                     "  #par[#\"Hello\"#_ix-at(()). #emph[See] #\"Greetings\"]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  #par[#\"Say \\\"hi\\\" \\\\o/\"#_ix-at((\"ix-q\",)). #emph[See also] #\"Greetings\"]\n"
                     "  #par[#h(1em)#\"aside\"#_ix-at((\"ix-r\",)) (#emph[see also] #\"Other\")]\n"),
            std::string::npos)
      << out;
}

// Runs of inner spaces become one hyphen, and characters such as & become u and their hex code
// point. A written hyphen turns into u2d, so "b-c" and "b c" get different slugs.
TEST(IndexXhtml, SlugsAndReferences) {
  EXPECT_EQ(index_entry_slug("New York"), "ixe-new-york");
  EXPECT_EQ(index_entry_slug("R&D"), "ixe-ru26d");
  EXPECT_EQ(index_entry_slug("Éclair"), "ixe-ue9clair");
  EXPECT_EQ(index_entry_slug("  a  b-c"), "ixe-a-bu2dc");

  std::vector<Doc> docs{{"a", " Chapter One ", doc_of({term("Fruit", "f1"), term("Fruit", "f2"), term("Fruit", "f3")})},
                        {"b", "", doc_of({term("Fruit", "f4", "", "apple; Pear")})},
                        {"c", "C", doc_of({term("pear", "p1")})},
                        index_page()};
  build_book_index(docs);
  // The entry links each output file once: f1, f2 and f3 share c1.xhtml, so only f1 is linked,
  // whatever the order of recording.
  for (const char* a : {"ix-f1", "ix-f2"}) record_index_occurrence(a, "c1.xhtml");
  record_index_occurrence("ix-f4", "c2.xhtml");
  record_index_occurrence("ix-f3", "c1.xhtml");
  const FileLabels labels{{"c1.xhtml", "Chapter 1"}, {"c2.xhtml", "  "}};
  const std::string epub = write_index_html(&labels, true);
  // The blank label of c2.xhtml falls back to 2. "apple" has no entry and stays plain text, while
  // "Pear" finds the entry "pear" and keeps its own spelling.
  EXPECT_NE(epub.find(">Fruit, <a href=\"c1.xhtml#ix-f1\">Chapter 1</a>, <a href=\"c2.xhtml#ix-f4\">2</a>. <em>See "
                      "also</em> apple; <a href=\"#ixe-pear\">Pear</a></p>"),
            std::string::npos)
      << epub;
  EXPECT_EQ(write_index_html(nullptr, true).find("<a href=\"c1"), std::string::npos);

  // The preview shows trimmed document titles in spans instead of file links, and the untitled
  // document becomes 2.
  const std::string preview = write_index_html_preview_docs(docs, false);
  EXPECT_NE(preview.find(">Fruit, <span class=\"index-ref\" style=\"text-decoration:underline;\">Chapter One</span>, "
                         "<span class=\"index-ref\" style=\"text-decoration:underline;\">2</span>. <em>See also</em> "
                         "apple; <span class=\"index-ref\" style=\"text-decoration:underline;\">Pear</span></p>"),
            std::string::npos)
      << preview;
}

// Needs xmllint on the path. Title, term, subentry, target, file name and label all carry markup
// characters, so one left unescaped breaks the parse.
TEST(IndexXhtml, WellFormedForXmllint) {
  std::vector<Doc> docs{{"a", "A & <B>", doc_of({term("Tom \"& Jerry\"", "t", "it's <sub>", "x<y"), term("1984"),
                                                 term("Ünïcode", "u")})},
                        index_page()};
  build_book_index(docs);
  record_index_occurrence("ix-t", "c&1.xhtml");
  const FileLabels labels{{"c&1.xhtml", "A&B"}};
  test_support::TempDir dir;
  int n = 0;
  for (const std::string& body : {write_index_html(&labels, true), write_index_html_preview_docs(docs, false)}) {
    ASSERT_FALSE(body.empty());
    const auto path = dir.path / ("index" + std::to_string(n++) + ".xhtml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint reads it.
    std::ofstream(path) << "<div xmlns=\"http://www.w3.org/1999/xhtml\">\n" << body << "</div>\n";
    // xmllint is silent on success, so the output is just the echoed status; an error message
    // would join it and fail the comparison.
    EXPECT_EQ(test_support::shell_output("xmllint --noout '" + path.string() + "' 2>&1; echo rc=$?"), "rc=0") << body;
  }
}

// A call that returns text also uses it up, so the order of these lines matters: "FRUIT" gets
// nothing because "Fruit" was asked just before. The subentry is tracked separately, and a new
// build makes the text available again.
TEST(IndexDocx, CrossReferenceTextIsHandedOutOncePerEntry) {
  std::vector<Doc> docs{{"a", "A", doc_of({term("Fruit", "f1", "", "Apples"), term("fruit", "f2", "", "pears"),
                                           term("Fruit", "f3", "dried", "Raisins"), term("Plain", "p")})},
                        index_page()};
  build_book_index(docs);
  EXPECT_EQ(format_index_cross_refs("Fruit", ""), "See also Apples; pears");
  EXPECT_FALSE(format_index_cross_refs("FRUIT", ""));
  EXPECT_EQ(format_index_cross_refs("Fruit", "Dried"), "See also Raisins");
  EXPECT_FALSE(format_index_cross_refs("Plain", ""));
  EXPECT_FALSE(format_index_cross_refs("Nothing", ""));
  build_book_index(docs);
  EXPECT_EQ(format_index_cross_refs("fruit", ""), "See also Apples; pears");
}

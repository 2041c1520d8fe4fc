// The pieces of a nested section proof: which documents, how many, and how
// the pages after the first are joined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile/section_preview.hpp"
#include "compile_test_support.hpp"

namespace parvel::compile {
namespace {

using testing::Binder;
using testing::doc_json;

// Both "not a nested section" and a failed collection come back empty, but a failure also fails
// the test here, so a caller expecting an empty result can't pass because of an error.
std::optional<SectionPreviewDocuments> section(Binder& b, const std::string& id, uint64_t limit = 30000) {
  auto r = collect_section_documents(b.conn, id, limit);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : std::nullopt;
}

// "title:number" of each document.
std::string outline(const std::vector<CompileDocument>& docs) {
  // A document without a chapter number shows "-", so a part before two chapters could read
  // "Part:- One:2 Two:3".
  std::string out;
  for (const auto& d : docs) {
    if (!out.empty()) out += " ";
    out += d.title + ":" + (d.chapter_number ? std::to_string(*d.chapter_number) : "-");
  }
  return out;
}

// A scene below a note doesn't make the chapter above it a nested section: the search does not
// look through notes. An unknown identifier gives an empty result, not an error.
TEST(SectionDocuments, ItemsWithoutSectionChildrenAreNotNestedSections) {
  Binder b;
  b.add("c1", "", "chapter", "One", doc_json({"text"}));
  b.add("s1", "c1", "scene", "Lone scene", doc_json({"words"}));
  b.add("c2", "", "chapter", "Two", doc_json({"text"}));
  b.add("n1", "c2", "note", "A note", doc_json({"noted"}));
  b.add("n2", "n1", "scene", "Under the note", doc_json({"hidden"}));
  EXPECT_FALSE(section(b, "s1"));  // no children
  EXPECT_FALSE(section(b, "c2"));  // only a note (and what lies under it)
  EXPECT_FALSE(section(b, "missing-id"));
}

// Zero stands before the part and takes number 1, so numbering has to run over the whole book
// before the section is cut out. The outline is searched for a substring, which leaves room for an
// entry of the folder itself in front.
TEST(SectionDocuments, ChapterNumbersComeFromTheWholeBookAndNotesStayOut) {
  Binder b;
  b.add("c0", "", "chapter", "Zero", doc_json({"zero"}));
  b.add("p1", "", "folder", "Part", "");
  b.add("c1", "p1", "chapter", "One", doc_json({"one"}));
  b.add("n1", "c1", "note", "Note", doc_json({"noted"}));
  b.add("c2", "p1", "chapter", "Two", doc_json({"two"}));
  auto s = section(b, "p1");
  ASSERT_TRUE(s);
  // Alone the section would number One 1 and Two 2; in the book they are 2 and 3.
  std::string titles = outline(s->section_documents);
  EXPECT_NE(titles.find("One:2 Two:3"), std::string::npos) << titles;
  EXPECT_EQ(titles.find("Note"), std::string::npos) << titles;
  EXPECT_FALSE(s->truncated);
}

// Sets no content: the budget goes by the stored word_count and does not count text again.
CompileDocument words(const std::string& title, uint32_t n) {
  CompileDocument d;
  d.title = title;
  d.word_count = n;
  return d;
}

// The running total is compared with the limit before a document is taken, so the last one taken
// may carry the total past it. Documents are never split.
TEST(SectionDocuments, TheWordBudgetTakesTheFirstDocumentAlwaysAndStopsAtTheLimit) {
  std::vector<CompileDocument> chapter{words("Chapter", 0)};
  for (int i = 1; i <= 40; ++i) chapter.push_back(words("S" + std::to_string(i), 1000));
  // The chapter adds 0 and S1 to S30 add 30 × 1,000, which reaches the limit; S31 is therefore not
  // taken, and the ten scenes left over make the result truncated.
  auto cut = take_section_word_budget(chapter, 30000);
  ASSERT_EQ(cut.section_documents.size(), 31u);  // the chapter and 30 scenes: exactly 30,000 words
  EXPECT_EQ(cut.section_documents.back().title, "S30");
  EXPECT_TRUE(cut.truncated);

  struct Case {
    std::vector<uint32_t> counts;
    size_t taken;
    bool truncated;
  };
  // In {29999, 5000, 1} the total is 29,999 before the second document, so it is taken and the
  // total becomes 34,999; the third is left out. A single document of 40,000 is not truncated,
  // because nothing follows it.
  const Case cases[] = {
      {{40000}, 1, false},              // a long first document alone
      {{40000, 10}, 1, true},           // ... with more after it
      {{29999, 5000, 1}, 2, true},      // below the limit before the second
      {{100, 200, 300}, 3, false},      // everything fits
      {{}, 0, false},
  };
  for (const auto& c : cases) {
    std::vector<CompileDocument> docs;
    for (uint32_t n : c.counts) docs.push_back(words("d", n));
    auto r = take_section_word_budget(docs, 30000);
    EXPECT_EQ(r.section_documents.size(), c.taken) << c.counts.size();
    EXPECT_EQ(r.truncated, c.truncated) << c.counts.size();
  }
}

TEST(SectionDocuments, CollectAppliesTheBudget) {
  Binder b;
  b.add("f", "", "folder", "Part", "");
  std::string thousand;
  // Gives each chapter 1,000 words. With a limit of 2,000 the collection stops after C2, and the
  // folder, having no text, uses up none of the budget.
  for (int i = 0; i < 1000; ++i) thousand += "w ";
  for (int i = 1; i <= 5; ++i) b.add("c" + std::to_string(i), "f", "chapter", "C" + std::to_string(i), doc_json({thousand}));
  auto s = section(b, "f", 2000);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->truncated);
  uint64_t total = 0;
  for (const auto& d : s->section_documents) total += d.word_count;
  EXPECT_EQ(total, 2000u) << outline(s->section_documents);
}

// Recording the titles shows that the builder runs once per document and in order; the pages are
// returned as built, without markers.
TEST(SectionPages, OnePagePerDocumentFromTheGivenBuilder) {
  std::vector<CompileDocument> docs{words("A", 1), words("B", 2)};
  std::vector<std::string> seen;
  auto pages = render_preview_pages_html(docs, [&](const CompileDocument& d) {
    seen.push_back(d.title);
    return "<html><body>" + d.title + "</body></html>";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(pages, (std::vector<std::string>{"<html><body>A</body></html>", "<html><body>B</body></html>"}));
}

TEST(SectionPages, JoinCutsEachBodyAfterItsMarker) {
  // The cases below build their expected text from the marker itself and would not notice a change
  // to it, so its length is pinned here.
  EXPECT_EQ(kPreviewPageMarker.size(), 106u);
  const std::string m(kPreviewPageMarker);
  struct Case {
    std::vector<std::string> pages;
    std::string joined;
  };
  // Tags match in any case and may have attributes. When no body text can be cut out, because a
  // tag is missing or the body is empty, the whole page follows the marker, so no page vanishes
  // from the proof.
  const Case cases[] = {
      {{}, ""},
      {{"<html><body>One</body></html>"}, m + "One"},
      {{"<HTML><BODY class=x>Up</BODY></HTML>"}, m + "Up"},
      {{"<body>no end"}, m + "<body>no end"},
      {{"<p>no body at all</p>"}, m + "<p>no body at all</p>"},
      {{"<body></body>"}, m + "<body></body>"},  // an empty body: the whole page
      {{"<body>a</body>b</body>"}, m + "a</body>b"},  // the last closing tag
      {{"<body>1</body>", "<Body>2</body>"}, m + "1" + m + "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_preview_pages_html(c.pages), c.joined) << c.joined;

  // Appending keeps the text already there and puts a marker before the first added page too.
  std::string out = "first";
  append_preview_page_bodies({"<body>x</body>"}, out);
  EXPECT_EQ(out, "first" + m + "x");
}

}  // namespace
}  // namespace parvel::compile

// The documents of a compile: merges, numbering, matter, exclusion, ticked mode.
#include <gtest/gtest.h>

#include "compile/compile_document.hpp"
#include "compile/doc_helpers.hpp"
#include "compile_test_support.hpp"
#include "json/value.hpp"

namespace parvel::compile {
namespace {

using testing::Binder;
using testing::doc_json;

// "id:kind:number:title" of each record, for compact comparisons.
std::string outline(const std::vector<CompileDocument>& docs) {
  // Records are joined with " | ", so the separator goes in only once something has been written,
  // and an empty list gives an empty string.
  std::string out;
  for (const auto& d : docs) {
    if (!out.empty()) out += " | ";
    // The kind prints as its enum value, so renumbering that enum breaks the expected strings in
    // these tests. In them 0 goes with chapters, 1 with front matter, 3 with ordinary scenes and 5
    // with book parts. A record without a chapter number shows "-", which keeps it apart from any
    // real number.
    out += d.id + ":" + std::to_string(static_cast<int>(d.kind)) + ":" +
           (d.chapter_number ? std::to_string(*d.chapter_number) : "-") + ":" + d.title;
  }
  return out;
}

std::vector<CompileDocument> whole(Binder& b) {
  auto r = collect_compile_documents(b.conn);
  // This check doesn't stop the test, so a failed collection is reported here and then continues
  // as an empty list. Tests that expect an empty outline therefore still fail when the collection
  // itself fails.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : std::vector<CompileDocument>{};
}

TEST(CollectTest, ChapterWithScenesMergesWithBoundaryRules) {
  Binder b;
  b.add("c1", "", "chapter", "One", doc_json({"Own words"}));
  b.add("s1", "c1", "scene", "S1", doc_json({"first"}));
  b.add("s2", "c1", "scene", "S2", doc_json({"second"}));
  b.add("s3", "c1", "scene", "S3", doc_json({"third"}));
  auto docs = whole(b);
  ASSERT_EQ(docs.size(), 1u) << outline(docs);
  EXPECT_EQ(docs[0].id, "chapter-1");
  EXPECT_EQ(docs[0].doc_type, "chapter");
  EXPECT_EQ(docs[0].chapter_number, 1);
  EXPECT_TRUE(docs[0].starts_chapter);
  EXPECT_TRUE(docs[0].title_changed);
  auto v = json::parse(docs[0].content);
  ASSERT_TRUE(v.ok());
  const auto& nodes = v->as_object().find("content")->as_array();
  // Four paragraphs and two rules make six nodes: own words, first, rule, second, rule, third.
  // Boundaries stand only between scenes, so the chapter's own text runs into its first scene
  // without one.
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_EQ(json::to_string(nodes[2]), R"({"type":"horizontalRule","attrs":{"parvel_scene_boundary":true}})");
  // Two own words plus one from each of the three scenes; the boundary rules add nothing to the
  // count.
  EXPECT_EQ(docs[0].word_count, 5u);
}

TEST(CollectTest, ScenesWithEmptyStoredContentDoNotMerge) {
  Binder b;
  b.add("c1", "", "chapter", "One", doc_json({"Own words"}));
  b.add("s1", "c1", "scene", "S1", "");
  b.add("s2", "c1", "scene", "S2", "");
  // An empty string counts as no stored content, so nothing merges. The chapter keeps its document
  // id c1, where a merged one would be "chapter-1", and the scenes follow as records of their own.
  EXPECT_EQ(outline(whole(b)), "c1:0:1:One | s1:3:-:S1 | s2:3:-:S2");
}

TEST(CollectTest, SceneWithEmptyDocumentStillMerges) {
  Binder b;
  b.add("c1", "", "chapter", "One", "");
  // Unlike an empty string, a document with no nodes is stored content, and that is enough to
  // trigger the merge even though neither side has any text.
  b.add("s1", "c1", "scene", "S1", R"({"type":"doc","content":[]})");
  EXPECT_EQ(outline(whole(b)), "chapter-1:0:1:One");
}

TEST(CollectTest, FolderHoldingAChapterDoesNotMerge) {
  Binder b;
  b.add("f", "", "folder", "Folder", doc_json({"folder text"}));
  b.add("s1", "f", "scene", "S1", doc_json({"a"}));
  b.add("c", "f", "chapter", "Inner", doc_json({"b"}));
  // The folder has scene text, so it is no record; its scene and chapter go
  // one by one.
  EXPECT_EQ(outline(whole(b)), "s1:3:-:S1 | c:0:1:Inner");
}

TEST(CollectTest, PrologueKeepsNumberingForTheNextChapter) {
  Binder b;
  b.add("p", "", "chapter", "Opening", doc_json({"x"}));
  b.set("UPDATE documents SET chapter_kind='prologue' WHERE id='p'");
  b.add("s1", "p", "scene", "S", doc_json({"y"}));
  b.add("c", "", "chapter", "First", doc_json({"z"}));
  auto docs = whole(b);
  // A prologue takes no number, so its merged id is built from the document id (prologue-p), and
  // the chapter after it still starts at 1.
  EXPECT_EQ(outline(docs), "prologue-p:0:-:Opening | c:0:1:First");
  EXPECT_EQ(docs[0].chapter_kind, "prologue");
}

TEST(CollectTest, NumbersRestartInsideBooksAndCarryTheBookTitle) {
  Binder b;
  b.add("b1", "", "part", "Book One");
  b.set("UPDATE documents SET is_book=1 WHERE id='b1'");
  b.add("c1", "b1", "chapter", "A", doc_json({"a"}));
  b.add("c2", "b1", "chapter", "A", doc_json({"b"}));
  b.add("b2", "", "part", "Book Two");
  b.set("UPDATE documents SET is_book=1 WHERE id='b2'");
  b.add("c3", "b2", "chapter", "C", doc_json({"c"}));
  auto docs = whole(b);
  // The part records take places in the list too, so c1 and c2 are at 1 and 2 and c3 is at 4. The
  // chapter count goes back to 1 at b2.
  EXPECT_EQ(outline(docs), "b1:5:-:Book One | c1:0:1:A | c2:0:2:A | b2:5:-:Book Two | c3:0:1:C");
  EXPECT_TRUE(docs[1].title_changed);
  EXPECT_FALSE(docs[2].title_changed);  // same title as the chapter before
  EXPECT_EQ(docs[4].book_title, "Book Two");
  EXPECT_EQ(docs[1].parent_id, "b1");
}

TEST(CollectTest, BookTitlePageStandsForItsPart) {
  Binder b;
  b.add("b1", "", "part", "Book One");
  b.set("UPDATE documents SET is_book=1 WHERE id='b1'");
  b.add("tp", "b1", "title_page", "Title", doc_json({"t"}));
  b.add("c1", "b1", "chapter", "A", doc_json({"a"}));
  auto docs = whole(b);
  // Only one record comes out for the part and its title page: it carries the part's id and title
  // but has kind 1 instead of the part's 5, and tp never appears by itself.
  EXPECT_EQ(outline(docs), "b1:1:-:Book One | c1:0:1:A");
  EXPECT_TRUE(docs[0].is_front_matter);
  EXPECT_FALSE(docs[0].parent_id.has_value());  // the part sits in the Draft
  EXPECT_EQ(docs[1].book_title, "Book One");
}

TEST(CollectTest, MatterByNameAndType) {
  Binder b;
  b.add("a", "", "scene", "Acknowledgements", doc_json({"thanks"}));
  b.add("r", "", "scene", "Reindexing", doc_json({"x"}));
  b.add("f", "", "scene", "Front Matters", doc_json({"x"}));
  b.add("c", "", "chapter", "Acknowledgements", doc_json({"x"}));
  b.add("d", "", "dedication", "To", "");
  auto docs = whole(b);
  // Names match inside longer words, so "Reindexing" lands in the same kind as "Acknowledgements",
  // and "Front Matters" counts as front matter. A chapter stays a numbered chapter whatever its
  // name, and the dedication is placed by its type and listed even with no content.
  EXPECT_EQ(outline(docs), "a:2:-:Acknowledgements | r:2:-:Reindexing | f:1:-:Front Matters | "
                           "c:0:1:Acknowledgements | d:1:-:To");
}

TEST(CollectTest, ExclusionNotesTrashAndEmptyFolders) {
  Binder b;
  b.add("x", "", "chapter", "Excluded", doc_json({"x"}), /*excluded=*/true);
  b.add("xs", "x", "scene", "Below", doc_json({"y"}));
  b.add("n", "", "note", "A note", doc_json({"n"}));
  b.add("nn", "n", "scene", "Under note", doc_json({"n"}));
  b.add("f", "", "folder", "Empty", "");
  b.add("fc", "f", "chapter", "Inside", doc_json({"i"}));
  b.add("t", b.folders.trash, "chapter", "Trashed", doc_json({"t"}));
  // Exclusion and the note type take everything below them out as well, while an empty folder
  // drops only itself and still yields its chapter. The excluded and trashed chapters use up no
  // number, so fc is 1.
  EXPECT_EQ(outline(whole(b)), "fc:0:1:Inside");
}

TEST(CollectTest, TickedSceneGivesItsChapterAlone) {
  Binder b;
  b.add("c1", "", "chapter", "One", doc_json({"own"}));
  b.add("s1", "c1", "scene", "S1", doc_json({"first"}));
  b.add("s2", "c1", "scene", "S2", doc_json({"second"}));
  b.add("c2", "", "chapter", "Two", doc_json({"x"}));
  auto r = collect_included_documents(b.conn, {"s2"});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u) << outline(*r);
  EXPECT_EQ((*r)[0].id, "chapter-1");
  EXPECT_EQ((*r)[0].title, "One");
  // Ticking one scene brings in neither the chapter's own text nor its other scenes; the chapter
  // only lends its id and title.
  EXPECT_EQ((*r)[0].content.find("own"), std::string::npos);
  EXPECT_NE((*r)[0].content.find("second"), std::string::npos);
}

TEST(CollectTest, TickedItemBelowExcludedItemIsLeftOut) {
  Binder b;
  b.add("x", "", "folder", "X", "", /*excluded=*/true);
  b.add("c", "x", "chapter", "C", doc_json({"x"}));
  auto r = collect_included_documents(b.conn, {"c"});
  ASSERT_TRUE(r.ok());
  // An excluded ancestor outweighs the tick, and the outcome is a successful empty list, not an
  // error.
  EXPECT_TRUE(r->empty());
}

TEST(CollectTest, ParentCycleEnds) {
  Binder b;
  b.add("a", "", "folder", "A", "");
  b.add("b", "a", "folder", "B", "");
  // Both folders must exist before the loop can be closed, hence the direct update. Neither would
  // give a record anyway, so the point is that the walk returns at all.
  b.set("UPDATE documents SET parent_id='b' WHERE id='a'");
  EXPECT_TRUE(whole(b).empty());
}

TEST(CollectTest, MergeSkipsUnparsableScenes) {
  // The unreadable chapter text adds nothing. The unreadable second scene loses its nodes but
  // keeps its place, so two boundaries stand in a row before the third scene, whose own "hr" node
  // is ordinary content.
  EXPECT_EQ(merge_scene_contents(std::string("not json"), {R"({"type":"doc","content":[{"type":"paragraph"}]})", "{",
                                                           R"({"type":"doc","content":[{"type":"hr"}]})"}),
            R"({"type":"doc","content":[{"type":"paragraph"},)"
            R"({"type":"horizontalRule","attrs":{"parvel_scene_boundary":true}},)"
            R"({"type":"horizontalRule","attrs":{"parvel_scene_boundary":true}},{"type":"hr"}]})");
}

TEST(DocHelpersTest, RepeatedTitleHeading) {
  struct Case {
    std::string title;
    std::string first;
    bool starts_chapter;
    bool front;
    bool show_heading;
    bool dropped;
  };
  // The heading goes only when its whole text equals the title, ignoring outer spaces and ASCII
  // case, and the title is shown elsewhere. A blank title matches a heading without text at a
  // chapter start, but not in front matter.
  const Case cases[] = {
      {"Night", " night ", true, false, true, true},
      {"Night", "Night falls", true, false, true, false},
      {"Dedication", "Dedication", false, true, false, false},  // heading hidden: kept
      {"Dedication", "DEDICATION", false, true, true, true},
      {"Café", "CAFÉ", true, false, true, false},  // only ASCII letters fold
      {"  ", "", true, false, true, true},
      {"  ", "", false, true, true, false},
  };
  for (const auto& c : cases) {
    CompileDocument d;
    d.title = c.title;
    d.starts_chapter = c.starts_chapter;
    d.is_front_matter = c.front;
    d.show_heading = c.show_heading;
    d.content = R"({"type":"doc","content":[{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":")" +
                c.first + R"("}]},{"type":"paragraph"}]})";
    // An empty first text stands for a heading that has no content child at all.
    if (c.first.empty()) d.content = R"({"type":"doc","content":[{"type":"heading"},{"type":"paragraph"}]})";
    const std::string before = d.content;
    drop_repeated_title_heading(d);
    EXPECT_EQ(d.content != before, c.dropped) << c.title << " / " << c.first;
    if (c.dropped) EXPECT_EQ(d.content, R"({"type":"doc","content":[{"type":"paragraph"}]})");
  }
}

TEST(DocHelpersTest, ChapterOpeningScene) {
  Binder b;
  b.add("c1", "", "chapter", "One", "");
  b.add("s1", "c1", "scene", "S1", doc_json({"first"}));
  b.add("s2", "c1", "scene", "S2", doc_json({"second"}));
  b.add("c2", "", "chapter", "Two", doc_json({"own"}));
  b.add("s3", "c2", "scene", "S3", doc_json({"third"}));
  b.add("p", "", "part", "Part", "");
  b.add("s4", "p", "scene", "S4", doc_json({"fourth"}));
  // True needs a scene that comes first in a chapter with no text of its own. A scene under a
  // part, or the chapter itself, gives false.
  EXPECT_TRUE(*chapter_index_of_scene(b.conn, "s1"));
  EXPECT_FALSE(*chapter_index_of_scene(b.conn, "s2"));
  EXPECT_FALSE(*chapter_index_of_scene(b.conn, "s3"));  // the chapter's own text opens it
  EXPECT_FALSE(*chapter_index_of_scene(b.conn, "s4"));
  EXPECT_FALSE(*chapter_index_of_scene(b.conn, "c1"));
}

TEST(DocHelpersTest, MissingCitationWarnings) {
  const std::string content =
      R"({"type":"doc","content":[{"type":"paragraph","content":[)"
      R"({"type":"citationRef","attrs":{"sourceId":"gone"}},{"type":"citationRef","attrs":{"sourceId":"gone"}},)"
      R"({"type":"citationRef","attrs":{"sourceId":"here"}},{"type":"citationRef","attrs":{"sourceId":""}}]}]})";
  // References are counted, not sources: "gone" appears twice and gives 2, and the empty id is
  // ignored. With no known sources "here" is missing too, making 3.
  auto w = missing_citation_warning({"here"}, "d1", "Ch", content);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->kind, "citation");
  EXPECT_EQ(w->doc_id, "d1");
  EXPECT_EQ(w->message,
            "In \"Ch\": 2 citations point at sources that are no longer in your library, so they are left out of the "
            "book. Click each to choose another source, or add the sources back in Sources.");
  auto all = missing_citation_warning({}, "d1", "Ch", content);
  ASSERT_TRUE(all);
  EXPECT_NE(all->message.find(": 3 citations"), std::string::npos);
  EXPECT_FALSE(missing_citation_warning({"gone", "here"}, "d1", "Ch", content));
  // Content that can't be parsed gives no warning.
  EXPECT_FALSE(missing_citation_warning({}, "d1", "Ch", "{broken"));
}

TEST(DocHelpersTest, NodeTextAndCommentIds) {
  auto v = json::parse(R"({"type":"p","text":"a","content":[{"text":"b"},{"content":{"text":"x"}},3,{"text":"c"}]})");
  // A node's own text comes before its children's. The number is skipped, and so is "x", because
  // that child's content is an object, not an array.
  EXPECT_EQ(json_node_text(*v), "abc");
  tiptap::TiptapDoc doc = tiptap::parse_doc_json(
      R"({"type":"doc","content":[{"type":"paragraph","content":[)"
      R"({"type":"text","text":"a","marks":[{"type":"comment","attrs":{"commentId":"c1"}}]},)"
      R"({"type":"text","text":"b","marks":[{"type":"comment","attrs":{"commentId":7}},{"type":"comment"}]},)"
      R"({"type":"text","text":"c","marks":[{"type":"comment","attrs":{"commentId":"c1"}}]}]}]})");
  std::unordered_set<std::string> ids;
  for (const auto& n : doc.content) collect_comment_ids(n, ids);
  // The repeated c1 collapses in the set, while a numeric id and a comment mark without attributes
  // are passed over.
  EXPECT_EQ(ids, (std::unordered_set<std::string>{"c1"}));
}

}  // namespace
}  // namespace parvel::compile

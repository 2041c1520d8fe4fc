/*
 * These tests cover the collectors that pick marks, nodes, documents, sheet fields and archive
 * names for the writers. Inputs mix items that must be kept with near misses, such as another
 * letter case, a blank value or a missing parent. Results that are pointers or views are reduced
 * to ids, labels or text for comparison, and a few checks compare addresses to show that nothing
 * was copied. The inputs of those results must therefore stay alive and unmoved until the checks
 * are done.
 */
#include <gtest/gtest.h>

#include "db/collections.hpp"
#include "db/collections_writers.hpp"

using namespace parvel;
using namespace parvel::db;
using parvel::tiptap::TiptapMark;
using parvel::tiptap::TiptapNode;

using Strings = std::vector<std::string>;
using Views = std::vector<std::string_view>;

namespace {

// Keeps the order but loses the attributes, so a test that cares about them must compare the marks
// themselves.
std::vector<std::string> types_of(const std::vector<TiptapMark>& marks) {
  std::vector<std::string> out;
  for (const auto& m : marks) out.push_back(m.type);
  return out;
}

// The default "{}" counts as text, so a document without text needs an explicit empty string.
Document doc(std::string id, std::optional<std::string> parent, std::string type = "chapter",
             std::optional<std::string> role = std::nullopt, std::string content = "{}") {
  Document d;
  d.id = std::move(id);
  d.parent_id = std::move(parent);
  d.doc_type = std::move(type);
  d.system_role = std::move(role);
  d.content = std::move(content);
  return d;
}

// Reads through the pointers, so the documents behind them must still exist.
template <class T>
std::vector<std::string> ids_of(const std::vector<const T*>& items) {
  std::vector<std::string> out;
  for (const T* d : items) out.push_back(d->id);
  return out;
}

}  // namespace

TEST(CollectionsWriters, DocumentContent) {
  TiptapMark link("link");
  link.set_attr("href", json::Value(std::string("https://example.org")));
  const std::vector<TiptapMark> marks = {TiptapMark::bold(), TiptapMark::italic(), link, TiptapMark("Bold"),
                                         TiptapMark("code")};
  const auto without_bold = collect_marks_without_bold(marks);
  // The match is exact: "Bold" with a capital is another type and stays.
  EXPECT_EQ(types_of(without_bold), (Strings{"italic", "link", "Bold", "code"}));
  // Compares the full mark, which shows that the link keeps its href.
  EXPECT_EQ(without_bold[1], link);
  EXPECT_EQ(types_of(collect_marks_without_bold_typst(marks)), types_of(without_bold));
  EXPECT_EQ(types_of(collect_marks_without_code(marks)), (Strings{"bold", "italic", "link", "Bold"}));
  EXPECT_TRUE(collect_marks_without_code({}).empty());

  const std::vector<std::vector<TiptapNode>> paragraphs = {
      {TiptapNode::text_from_str("  Hello ")},
      {TiptapNode::hard_break()},
      {TiptapNode::text_from_str("A"), TiptapNode::hard_break(), TiptapNode::text_from_str("B")},
      {TiptapNode::text_from_str(" \u00A0 ")}};
  // Each paragraph becomes one trimmed string. A hard break adds no character, so A, break, B
  // gives "AB"; a paragraph left empty, or holding just a no-break space, is dropped.
  EXPECT_EQ(collect_mapped_pieces_into_vec(paragraphs), (Strings{"Hello", "AB"}));

  std::vector<std::vector<TiptapNode>> lists = {{TiptapNode::text_from_str("a")}, {},
                                                {TiptapNode::text_from_str("b"), TiptapNode::text_from_str("c")}};
  const auto blocks = collect_container_blocks(std::move(lists));
  // The lists are joined in order and the empty one adds nothing: 1 + 0 + 2 nodes.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(*blocks[2].text, "c");

  const auto hb = TiptapNode::hard_break();
  const std::vector<TiptapNode> inline_nodes = {hb, hb, TiptapNode::text_from_str("A"), hb, TiptapNode::text_from_str("B")};
  const auto kept = skip_leading_hard_breaks(inline_nodes);
  // Skipping stops at the first other node, so the break between A and B survives: five nodes
  // minus two.
  ASSERT_EQ(kept.size(), 3u);
  // The result is a view into inline_nodes, so it must not outlive that vector.
  EXPECT_EQ(kept.data(), &inline_nodes[2]);
  EXPECT_TRUE(skip_leading_hard_breaks({hb, hb}).empty());
}

TEST(CollectionsWriters, CommentIds) {
  auto comment = [](json::Value id) {
    TiptapMark m("comment");
    m.set_attr("commentId", std::move(id));
    return m;
  };
  TiptapNode inner = TiptapNode::text_with_marks("x", {comment(json::Value(std::string("c2")))});
  // The id 7 is not a string and the last mark has no id, so both are ignored. Several comment
  // marks on one text are all read.
  TiptapNode para = TiptapNode::paragraph({TiptapNode::text_with_marks("y", {comment(json::Value(std::string("c1"))),
                                                                            comment(json::Value(int64_t{7})),
                                                                            TiptapMark("comment")}),
                                           inner});
  const auto ids = collect_docx_comment_ids({para, TiptapNode::paragraph({inner})});
  // "c2" is met in both paragraphs, and the set keeps it once.
  EXPECT_EQ(ids, (std::unordered_set<std::string>{"c1", "c2"}));
}

TEST(CollectionsWriters, BinderDocuments) {
  const std::vector<Document> docs = {doc("a", "root"), doc("trash", "root", "folder", "trash"),
                                      doc("b", "root", "scene", std::nullopt, ""), doc("c", "other", "scene"),
                                      doc("d", std::nullopt), doc("e", "root", "folder", "notes")};
  // The role decides, not the type: "e" is also a folder with a role but stays, because its role
  // is not "trash".
  EXPECT_EQ(ids_of(collect_children_outside_trash(docs, "root")), (Strings{"a", "b", "e"}));
  EXPECT_TRUE(collect_children_outside_trash(docs, "none").empty());

  std::vector<const Document*> refs;
  for (const auto& d : docs) refs.push_back(&d);
  // An empty text is left out; an empty document JSON ("{}") is text.
  EXPECT_EQ(ids_of(collect_scene_items_with_text(refs)), (Strings{"c"}));

  // Children of a parent: the Trash folder and the skipped ids left out; an
  // empty skip set skips nothing; list order kept.
  EXPECT_EQ(ids_of(collect_children_of_parent(refs, "root", {})), (Strings{"a", "b", "e"}));
  // "c" is in the skip set but has another parent, so it makes no difference here.
  EXPECT_EQ(ids_of(collect_children_of_parent(refs, "root", {"e", "c"})), (Strings{"a", "b"}));
  Document trash_like = doc("t", "root", "folder", "Trash");
  EXPECT_TRUE(has_parent_id("root", {}, trash_like));  // only "trash" exactly is the Trash
  EXPECT_FALSE(has_parent_id("root", {"t"}, trash_like));
  // A document without a parent matches no parent id.
  EXPECT_FALSE(has_parent_id("root", {}, doc("x", std::nullopt)));

  std::unordered_set<std::string> out = {"z"};
  // Adds the ids that are neither "a" nor in one of the two sets, and leaves what was already
  // there. The trash folder gets no special treatment, so its id is added.
  map_extend_from_slice(docs, "a", {"b"}, {"c", "d"}, out);
  EXPECT_EQ(out, (std::unordered_set<std::string>{"z", "trash", "e"}));
}

TEST(CollectionsWriters, SheetFields) {
  // The last value marks a long field. "Eyes" and "Notes" hold just blanks and count as not
  // filled.
  const std::vector<shared::SheetField> fields = {
      {"Age", "41", false}, {"Eyes", "  ", false}, {"Story", "Long ago", true}, {"Notes", "\n", true}};
  auto labels = [](const std::vector<const shared::SheetField*>& kept) {
    Strings out;
    for (const auto* f : kept) out.push_back(f->label);
    return out;
  };
  EXPECT_EQ(labels(collect_filled_short_sheet_fields(fields)), Strings{"Age"});
  EXPECT_EQ(labels(collect_filled_long_sheet_fields(fields)), Strings{"Story"});
  EXPECT_EQ(labels(collect_filled_field_refs(fields)), (Strings{"Age", "Story"}));

  const std::vector<shared::SheetAppearance> appears = {{"One", 2}, {"Two", 0}, {"Three", 1}};
  const auto mentions = collect_nonempty_refs(appears);
  ASSERT_EQ(mentions.size(), 2u);
  // The second appearance has a count of 0 and is dropped; the others are returned as pointers to
  // the original elements.
  EXPECT_EQ(mentions[0], &appears[0]);
  EXPECT_EQ(mentions[1], &appears[2]);
}

TEST(CollectionsWriters, WriterTexts) {
  EXPECT_EQ(collect_nonblank_lines("a\r\n  \r\nb\n"), (Views{"a", "b"}));
  // Kept lines are not trimmed; blanks matter just for deciding whether a line is empty.
  EXPECT_EQ(collect_nonblank_lines(" c "), (Views{" c "}));
  EXPECT_TRUE(collect_nonblank_lines("").empty());

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const Pairs pairs = {{"[ISBN]", ""}, {"[Publisher Name]", "Acme"}};
  // "[ISBN]" occurs in the text but has an empty value, so it is left out; the third check gives
  // it a value and it matches.
  EXPECT_EQ(collect_matching_placeholders("ISBN [ISBN], [Publisher Name]", pairs), (Pairs{{"[Publisher Name]", "Acme"}}));
  EXPECT_EQ(collect_matching_placeholders("[publisher name]", pairs), Pairs{});
  EXPECT_EQ(collect_matching_placeholders("[ISBN]", {{"[ISBN]", "978"}}), (Pairs{{"[ISBN]", "978"}}));

  // The transparent comparator allows a lookup by string_view without building a string.
  const std::set<std::string, std::less<>> fonts = {"a.ttf"};
  const std::string marker = "url('../fonts/";
  // A name counts when it is in the font set, so b.otf is passed over.
  EXPECT_EQ(collect_split_segments("src: url('../fonts/a.ttf') format('truetype'), url('../fonts/b.otf')", marker, fonts),
            Views{"a.ttf"});
  // The third reference has no closing quote and is ignored. The two complete ones are both
  // returned, so repeats are kept.
  EXPECT_EQ(collect_split_segments("url('../fonts/a.ttf') url('../fonts/a.ttf') url('../fonts/a.ttf", marker, fonts),
            (Views{"a.ttf", "a.ttf"}));
  EXPECT_TRUE(collect_split_segments("url('../fonts/a.ttf')", marker, {}).empty());

  std::vector<std::string> items = {"first"};
  for_each_epub_item({{"x", "OEBPS/images/a.png"}, {"y", "b.png"}, {"z", "dir/"}}, items);
  // The part after the last slash is appended behind the existing items. "dir/" has nothing after
  // its slash and still adds an empty string.
  EXPECT_EQ(items, (Strings{"first", "a.png", "b.png", ""}));
}

TEST(CollectionsWriters, ImportersAndKits) {
  const std::map<std::string, std::string, std::less<>> ids = {{"Mara", "id-1"}, {"Harbour", "id-2"}};
  // Ids follow the order of the names asked for, and an unknown name is skipped without a gap. The
  // results are views, so the map must stay alive.
  EXPECT_EQ(collect_seed_demo_lookups({"Harbour", "Nobody", "Mara"}, ids), (Views{"id-2", "id-1"}));

  Strings a = {"x"};
  Strings b = {"y", "z"};
  append_list_items(a, std::move(b));
  EXPECT_EQ(a, (Strings{"x", "y", "z"}));
  // The source list is left empty after the append, which makes it plain that its items were taken
  // over.
  EXPECT_TRUE(b.empty());

  const Strings names = {"mimetype", "OEBPS/content.opf", "OEBPS/x.OPF", "OEBPS/text/ch1.xhtml",
                         "OEBPS/nav.html", "OEBPS/a.htm", "META-INF/container.xml", "b.opf"};
  // The extension is matched in lower case, so "x.OPF" is not taken. The order of the archive is
  // kept, and a file at the top level counts too.
  EXPECT_EQ(collect_opf_entry_names(names), (Strings{"OEBPS/content.opf", "b.opf"}));
  // Both .xhtml and .html are pages, while .htm is not.
  EXPECT_EQ(collect_page_entry_names(names), (Strings{"OEBPS/text/ch1.xhtml", "OEBPS/nav.html"}));
}

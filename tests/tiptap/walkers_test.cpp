#include <gtest/gtest.h>

#include <regex>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "tiptap/counting.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::tiptap {
namespace {

json::Value J(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? *r : json::Value();
}

DocTextCounts counts(std::string_view doc) { return count_doc_value(J(doc)); }

TEST(Counting, WordsCharsAndPasted) {
  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello world"}]}]})"),
            (DocTextCounts{2, 11, 0}));

  DocTextParts parts;
  bool sep = true;
  collect_doc_text_json(J(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
                               {"type":"paragraph","content":[{"type":"text","text":"b"}]}]})"),
                        parts, sep);
  EXPECT_EQ(parts.word_text, "a b");
  EXPECT_EQ(parts.char_text, "ab");
  EXPECT_EQ(count_doc_text(parts), (DocTextCounts{2, 2, 0}));

  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello"},
                     {"type":"hardBreak"},{"type":"text","text":"world"}]}]})"),
            (DocTextCounts{2, 11, 0}));
  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"one\ntwo"}]}]})"),
            (DocTextCounts{1, 7, 0}));
  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"own "},
                     {"type":"text","text":"two pasted","marks":[{"type":"bold"},{"type":"pasted"}]}]}]})"),
            (DocTextCounts{3, 14, 2}));
  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"word"},
                     {"type":"indexMark","content":[{"type":"text","text":"hidden term"}]},{"type":"indexEnd"}]}]})"),
            (DocTextCounts{1, 4, 0}));
  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"caf\u00e9 \ud83d\ude00"}]}]})"),
            (DocTextCounts{2, 6, 0}));
  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"\u00a0 \u3000 x"}]}]})"),
            (DocTextCounts{1, 5, 0}));
}

TEST(Counting, OddValuesCountAsLeaves) {
  // A stray number among the runs separates words and counts one character.
  EXPECT_EQ(counts(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},7,{"type":"text","text":"b"}]}]})"),
            (DocTextCounts{2, 3, 0}));
  EXPECT_EQ(counts(R"({"type":"doc","content":"not an array"})"), (DocTextCounts{0, 0, 0}));
  EXPECT_EQ(counts(R"({"type":"doc"})"), (DocTextCounts{0, 0, 0}));
}

TEST(Counting, FootnoteSwitch) {
  const char* doc = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"},
      {"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"two words\"}]}]}"}},
      {"type":"footnoteRef","attrs":{"noteContent":"{not json"}}]}]})";
  set_count_footnotes(false);
  EXPECT_EQ(counts(doc).words, 1u);
  set_count_footnotes(true);
  EXPECT_EQ(counts(doc).words, 3u);
  EXPECT_TRUE(count_footnotes());
}

TEST(Counting, DeepNestingEnds) {
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += R"({"type":"b","content":[)";
  deep += R"({"type":"text","text":"w"})";
  for (int i = 0; i < 60; ++i) deep += "]}";
  EXPECT_EQ(counts(deep).words, 1u);
  // Built in code, far deeper than any parsed document.
  json::Value v = J(R"({"type":"text","text":"w"})");
  for (int i = 0; i < 5000; ++i) {
    json::Object o;
    o.set("type", json::Value("b"));
    json::Array a;
    a.push_back(std::move(v));
    o.set("content", json::Value(std::move(a)));
    v = json::Value(std::move(o));
  }
  EXPECT_EQ(count_doc_value(v).words, 0u);
}

bool is_uuid(const std::string& s) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

TEST(RemapCommentIds, SharedIdsGlobalAndFootnotes) {
  json::Value doc = J(R"({"type":"doc","content":[{"type":"paragraph","content":[
      {"type":"text","text":"a","marks":[{"type":"comment","attrs":{"commentId":"old-one"}}]},
      {"type":"text","text":"b","marks":[{"type":"bold"},{"type":"comment","attrs":{"commentId":"old-one"}}]},
      {"type":"text","text":"g","marks":[{"type":"comment","attrs":{"commentId":"global"}}]},
      {"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"n\",\"marks\":[{\"type\":\"comment\",\"attrs\":{\"commentId\":\"old-two\"}}]}]}]}"}},
      {"type":"footnoteRef","attrs":{"noteContent":"{ \"type\" : \"doc\" }"}}
  ]}]})");
  CommentIdMap map;
  remap_comment_ids(doc, map);
  ASSERT_EQ(map.size(), 2u);
  const std::string& n1 = map.at("old-one");
  EXPECT_TRUE(is_uuid(n1)) << n1;
  EXPECT_TRUE(is_uuid(map.at("old-two")));
  const json::Array& runs = doc.find("content")->as_array()[0].find("content")->as_array();
  EXPECT_EQ(runs[0].find("marks")->as_array()[0].find("attrs")->find("commentId")->as_string(), n1);
  EXPECT_EQ(runs[1].find("marks")->as_array()[1].find("attrs")->find("commentId")->as_string(), n1);
  EXPECT_EQ(runs[2].find("marks")->as_array()[0].find("attrs")->find("commentId")->as_string(), "global");
  // The footnote body's anchor points at the copy's comment, not the original's.
  const std::string& body = runs[3].find("attrs")->find("noteContent")->as_string();
  EXPECT_EQ(body.find("old-two"), std::string::npos);
  EXPECT_NE(body.find(map.at("old-two")), std::string::npos);
  // A body without anchors is left byte for byte.
  EXPECT_EQ(runs[4].find("attrs")->find("noteContent")->as_string(), "{ \"type\" : \"doc\" }");

  // The same map keeps giving the same ids.
  json::Value again = J(R"({"marks":[{"type":"comment","attrs":{"commentId":"old-one"}}]})");
  remap_comment_ids(again, map);
  EXPECT_EQ(again.find("marks")->as_array()[0].find("attrs")->find("commentId")->as_string(), n1);
}

TEST(CollectImageSrcs, DistinctInOrder) {
  auto doc = read_doc_json(R"({"type":"doc","content":[{"type":"image","attrs":{"src":"b.png"}},
      {"type":"blockquote","content":[{"type":"image","attrs":{"src":"a.png"}},{"type":"image","attrs":{"src":""}},
      {"type":"image","attrs":{"src":"b.png"}},{"type":"image"}]}]})");
  ASSERT_TRUE(doc.ok());
  std::vector<std::string> out;
  for (const auto& n : doc->content) collect_image_srcs(n, out);
  EXPECT_EQ(out, (std::vector<std::string>{"b.png", "a.png"}));
}

std::string strip(std::string_view s) { return strip_struck_text(s).value_or("<none>"); }

TEST(StripStruckText, SpacingRepair) {
  const char* strike = R"("marks":[{"type":"strike"}])";
  auto p = [](const std::string& runs) { return R"({"type":"doc","content":[{"type":"paragraph","content":[)" + runs + "]}]}"; };
  auto t = [](const char* s) { return std::string(R"({"type":"text","text":")") + s + "\"}"; };
  auto ts = [&](const char* s) { return std::string(R"({"type":"text","text":")") + s + "\"," + strike + "}"; };

  EXPECT_EQ(strip(p(t("Keep ") + "," + ts("gone") + "," + t(" rest"))), p(t("Keep ") + "," + t("rest")));
  EXPECT_EQ(strip(p(t("Keep ") + "," + ts("gone") + "," + t("."))), p(t("Keep") + "," + t(".")));
  EXPECT_EQ(strip(p(t("A") + "," + ts("gone"))), p(t("A")));
  EXPECT_EQ(strip(p(t("A ") + "," + ts("gone"))), p(t("A")));
  EXPECT_EQ(strip(p(ts("gone") + "," + t("  lead"))), p(t("lead")));
  EXPECT_EQ(strip(p(t("x") + R"(,{"type":"hardBreak"},)" + ts("g") + "," + t(" y"))),
            p(t("x") + R"(,{"type":"hardBreak"},)" + t("y")));
  EXPECT_EQ(strip(p(t("no") + "," + ts("g") + "," + t(" space"))), p(t("no") + "," + t(" space")));
  // The only text struck: the paragraph goes.
  EXPECT_EQ(strip(R"({"type":"doc","content":[{"type":"paragraph","content":[)" + ts("all") +
                  R"(]},{"type":"paragraph","content":[{"type":"text","text":"B"}]}]})"),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"B"}]}]})");
  // "strike" only as text: none.
  EXPECT_EQ(strip(p(t("strike"))), "<none>");
  EXPECT_EQ(strip("not json strike"), "<none>");
  EXPECT_EQ(strip(p(t("plain"))), "<none>");
}

TEST(StripStruckText, FootnoteBodies) {
  std::string struck_body = R"({\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"n\",\"marks\":[{\"type\":\"strike\"}]}]}]})";
  std::string doc = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"},{"type":"footnoteRef","attrs":{"noteContent":")" +
                    struck_body + R"("}}]}]})";
  EXPECT_EQ(strip(doc), R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}]})");

  std::string partly = R"({\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"keep\"},{\"type\":\"text\",\"text\":\"n\",\"marks\":[{\"type\":\"strike\"}]}]}]})";
  std::string doc2 = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"footnoteRef","attrs":{"noteContent":")" +
                     partly + R"("}}]}]})";
  std::string out = strip(doc2);
  auto v = J(out);
  const std::string& body = v.find("content")->as_array()[0].find("content")->as_array()[0].find("attrs")->find("noteContent")->as_string();
  EXPECT_EQ(body, R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"keep"}]}]})");
}

TEST(ListOperations, Table) {
  std::vector<std::string> words{"a", "b", "a", "c"};
  retain_words_not_in_set(words, {"a"});
  EXPECT_EQ(words, (std::vector<std::string>{"b", "c"}));
  std::vector<std::string> ids{"x", "y", "x"};
  remove_string_from_list(ids, "x");
  EXPECT_EQ(ids, (std::vector<std::string>{"y"}));
  std::vector<std::string> d{"B", "a", "B", "b", "a"};
  dedup_strings_in_place(d);
  EXPECT_EQ(d, (std::vector<std::string>{"B", "a", "b"}));
  json::Value marks = J(R"([{"type":"pasted"},{"type":"bold"},{"type":"pasted"}])");
  EXPECT_EQ(strip_pasted_marks(marks.as_array()), 2u);
  EXPECT_EQ(json::to_string(marks), R"([{"type":"bold"}])");
  json::Value nodes = J(R"([{"type":"image","attrs":{"src":"keep.png"}},{"type":"image","attrs":{"src":"drop.png"}},
                            {"type":"image","attrs":{"src":""}},{"type":"image"},{"type":"paragraph"}])");
  retain_image_nodes_by_src(nodes.as_array(), [](const std::string& s) { return s != "drop.png"; });
  EXPECT_EQ(nodes.as_array().size(), 4u);
  std::vector<uint64_t> pts{0, 3, 3, 5, 5, 5, 9};
  dedup_split_points(pts);
  EXPECT_EQ(pts, (std::vector<uint64_t>{0, 3, 5, 9}));

  struct CD {
    std::string kind, title;
  };
  auto run = [](std::optional<std::string> title, bool applied) {
    std::vector<CD> docs{{"chapter", "c"}, {"references", "r1"}, {"references", "r2"}};
    retitle_or_drop_references_items(
        docs, title, applied, [](const CD& d) { return d.kind == "references"; },
        [](CD& d, const std::string& t) { d.title = t; });
    std::string out;
    for (auto& d : docs) out += d.title + ";";
    return out + (applied ? "T" : "F");
  };
  EXPECT_EQ(run("Works Cited", false), "c;Works Cited;T");
  EXPECT_EQ(run(std::nullopt, false), "c;F");
  EXPECT_EQ(run("Works Cited", true), "c;T");
}

TEST(InlineRuns, WrapAndFlush) {
  std::optional<PendingBlock> pending;
  flush_inline_run(pending, {TiptapNode::text_from_str("dropped")});
  EXPECT_FALSE(wrap_inline_run(pending));
  pending = PendingBlock{"custom", {}};
  EXPECT_FALSE(wrap_inline_run(pending));
  EXPECT_FALSE(pending);
  pending = PendingBlock{"custom", {}};
  flush_inline_run(pending, {TiptapNode::text_from_str("a")});
  flush_inline_run(pending, {TiptapNode::text_from_str("b")});
  auto block = wrap_inline_run(pending);
  ASSERT_TRUE(block);
  EXPECT_FALSE(pending);
  EXPECT_EQ(block->type, "blockquote");
  ASSERT_EQ(block->content.size(), 2u);
  EXPECT_EQ(block->content[1].type, "paragraph");
  for (const char* kind : {"verseBlock", "insetBlock", "subheading", "writtenNote", "conversation", "attributionBlock"}) {
    pending = PendingBlock{kind, {{TiptapNode::text_from_str("x")}}};
    EXPECT_EQ(wrap_inline_run(pending)->type, kind);
  }
}

struct Doc {
  std::string id;
  std::optional<std::string> parent_id;
  std::string name;
  std::string doc_type;
  int32_t position = 0;
  std::optional<std::string> system_role;
  bool excluded_from_compile = false;
};

TEST(TreeWalks, ChapterTotalsAndLoops) {
  std::vector<Doc> docs{{"ch", "draft", "Ch", "chapter", 0}, {"s1", "ch", "S1", "scene", 0},
                        {"s2", "ch", "S2", "scene", 1},      {"s3", "s2", "S3", "scene", 0},
                        {"l1", "l2", "L1", "chapter", 0},    {"l2", "l1", "L2", "chapter", 0}};
  std::unordered_map<std::string, int64_t> wc{{"ch", 1}, {"s1", 10}, {"s2", 100}, {"s3", 1000}, {"l1", 5}, {"l2", 7}};
  EXPECT_EQ(collect_chapter_counts_rec("ch", wc, docs), 1111);
  EXPECT_EQ(collect_chapter_counts_rec("l1", wc, docs), 12);
  EXPECT_EQ(collect_chapter_counts_rec("missing", wc, docs), 0);
}

TEST(TreeWalks, DraftMarkdown) {
  std::vector<Doc> docs{
      {"b", "draft", "  Second ", "chapter", 2},
      {"a", "draft", "First", "chapter", 1},
      {"x", "draft", "Excluded", "chapter", 0, std::nullopt, true},
      {"xc", "x", "Under excluded", "scene", 0},
      {"n", "draft", "Note", "note", 0},
      {"t", "draft", "Trash", "folder", 0, std::string("trash")},
      {"a1", "a", "Scene", "scene", 0},
      {"d1", "a1", "D1", "scene", 0}, {"d2", "d1", "D2", "scene", 0}, {"d3", "d2", "D3", "scene", 0},
      {"d4", "d3", "D4", "scene", 0}, {"d5", "d4", "D5", "scene", 0}, {"d6", "d5", "D6", "scene", 0},
      {"loop1", "loop2", "L1", "scene", 0}, {"loop2", "loop1", "L2", "scene", 0},
  };
  auto conv = [](const Doc& d, unsigned) {
    return d.id == "a" ? std::string("\n body a \n") : std::string("  ");
  };
  std::string out;
  uint64_t written = 0;
  append_doc_tree_markdown(docs, std::string("draft"), 1, nullptr, conv, out, written);
  EXPECT_EQ(out,
            "# First\n\nbody a\n\n## Scene\n\n### D1\n\n#### D2\n\n##### D3\n\n###### D4\n\n###### D5\n\n###### D6\n\n"
            "# Second\n\n");
  EXPECT_EQ(written, 9u);

  std::unordered_set<std::string> sel{"a1"};
  out.clear();
  written = 0;
  append_doc_tree_markdown(docs, std::string("draft"), 1, &sel, conv, out, written);
  EXPECT_EQ(out, "## Scene\n\n");
  EXPECT_EQ(written, 1u);

  out.clear();
  written = 0;
  append_doc_tree_markdown(docs, std::string("loop1"), 1, nullptr, conv, out, written);
  EXPECT_EQ(written, 1u);  // loop2 once, then back at the start: stop
}

TEST(JsonFillMissing, KeepsWhatReadsAndRejectsTheRest) {
  // A "style" reads when body_size_pt is a number and every member of "box" is a string.
  auto reads = [](const json::Value& v) {
    const json::Value* size = v.find("body_size_pt");
    if (size && !size->is_number()) return false;
    if (const json::Value* box = v.find("box")) {
      if (!box->is_object()) return false;
      for (const auto& [k, m] : box->as_object())
        if (!m.is_string()) return false;
    }
    return true;
  };
  json::Value target = J(R"({"body_size_pt":11,"box":{"name":"a","kind":"b"}})");
  json::Value stored = J(R"({"body_size_pt":"big","box":{"name":5,"kind":"z"},"extra":[1]})");
  std::vector<KeyPath> rejected;
  for (const auto& [k, v] : stored.as_object()) {
    KeyPath path{k};
    json_fill_missing(target, path, v, rejected, reads);
    EXPECT_EQ(path, KeyPath{k});
  }
  EXPECT_EQ(json::to_string(target), R"({"body_size_pt":11,"box":{"name":"a","kind":"z"},"extra":[1]})");
  EXPECT_EQ(rejected, (std::vector<KeyPath>{{"body_size_pt"}, {"box", "name"}}));

  json::Value root = J(R"({"a":1})");
  json_set_path(root, {"a", "b", "c"}, json::Value(2));
  EXPECT_EQ(json::to_string(root), R"({"a":{"b":{"c":2}}})");
  json::Value m = J(R"({"x":{"y":1},"z":1})");
  json_merge_value(m, J(R"({"x":{"w":2},"z":[3]})"));
  EXPECT_EQ(json::to_string(m), R"({"x":{"y":1,"w":2},"z":[3]})");
}

TEST(SpecialPages, Table) {
  for (std::string_view kind : SPECIAL_PAGE_TYPES) {
    auto d = special_page_defaults(kind);
    EXPECT_NE(d.title, "Special Page") << kind;
    auto doc = read_doc_json(d.content_json);
    ASSERT_TRUE(doc.ok()) << kind << ": " << doc.error();
    EXPECT_EQ(doc->type, "doc");
    EXPECT_FALSE(doc->content.empty());
  }
  EXPECT_EQ(special_page_defaults("toc").title, "Table of Contents");
  for (std::string_view other : {"TOC", "chapter", "", " toc"}) {
    auto d = special_page_defaults(other);
    EXPECT_EQ(d.title, "Special Page");
    EXPECT_EQ(d.content_json, special_page_defaults("title_page").content_json);
  }
  auto cr = read_doc_json(special_page_defaults("copyright").content_json);
  ASSERT_EQ(cr->content.size(), 2u);
  EXPECT_EQ(*cr->content[0].content[0].text, "Published by [Publisher Name]");
  EXPECT_EQ(*cr->content[1].content[0].text, "ISBN: [ISBN]");
  auto bc = read_doc_json(special_page_defaults("book_club").content_json);
  ASSERT_EQ(bc->content.size(), 1u);
  EXPECT_EQ(bc->content[0].type, "orderedList");
  EXPECT_EQ(bc->content[0].content.size(), 3u);
  auto gl = read_doc_json(special_page_defaults("glossary").content_json);
  const auto& runs = gl->content.at(0).content;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].has_mark("bold"));
  EXPECT_EQ(*runs[1].text, " Definition goes here.");
  auto ep = read_doc_json(special_page_defaults("epigraph").content_json);
  ASSERT_EQ(ep->content.size(), 2u);
  EXPECT_EQ(ep->content[1].type, "attributionBlock");
  EXPECT_EQ(*ep->content[1].content[0].text, "\u2014 Source");
  auto te = read_doc_json(special_page_defaults("teaser").content_json);
  EXPECT_EQ(*te->content[0].content[0].text, "Excerpt or preview of the next book\u2026");
  auto fp = json::parse(special_page_defaults("full_page_image").content_json);
  ASSERT_TRUE(fp.ok());
  EXPECT_EQ(json::to_string(*fp->find("fullPageImage")), R"({"span":"single","beginOn":"right","bleed":true})");
  EXPECT_EQ(fp->as_object().members()[1].first, "fullPageImage");
  EXPECT_EQ(special_page_defaults("title_page").content_json, R"({"type":"doc","content":[{"type":"paragraph"}]})");
}

}  // namespace
}  // namespace parvel::tiptap

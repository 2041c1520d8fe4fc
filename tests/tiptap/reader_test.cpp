#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tiptap/model.hpp"

namespace parvel::tiptap {
namespace {

std::vector<std::pair<std::string, std::string>> g_log;
void capture_log(std::string_view tag, std::string_view msg) { g_log.emplace_back(tag, msg); }

struct ParseOutcome {
  TiptapDoc doc;
  std::string err;
};

ParseOutcome parse_capturing(const std::string& text) {
  g_log.clear();
  set_log_writer(&capture_log);
  testing::internal::CaptureStderr();
  ParseOutcome o{parse_doc_json(text), ""};
  o.err = testing::internal::GetCapturedStderr();
  set_log_writer(nullptr);
  return o;
}

TEST(ParseDocJson, EmptyTextIsSilentEmptyDocument) {
  auto o = parse_capturing("");
  EXPECT_EQ(o.doc, TiptapDoc::empty());
  EXPECT_EQ(o.doc.type, "doc");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(g_log.empty());
}

TEST(ParseDocJson, FailuresReportToStderrAndLogAndGiveEmptyDocument) {
  const std::vector<std::string> bad = {
      "  ",
      "null",
      R"({"content":[]})",
      R"({"type":"doc","content":null})",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"text":"x"}]}]})",
      R"({"type":"doc","content":[{"type":"p","type":"q"}]})",
      R"({"type":"doc","content":[]}x)",
      "\xEF\xBB\xBF{\"type\":\"doc\"}",
      R"(["doc",[["text"]]])",
      R"({"type":"doc","content":[{"type":"p","attrs":null}]})",
      R"({"type":"doc","content":[{"type":"p","marks":null}]})",
      R"({"type":"doc","content":[{"type":"p","content":null}]})",
      R"({"type":5})",
      R"(["doc",[],1])",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    auto o = parse_capturing(text);
    EXPECT_EQ(o.doc, TiptapDoc::empty());
    ASSERT_EQ(o.err.rfind("[tiptap] Failed to parse doc JSON: ", 0), 0u) << o.err;
    ASSERT_EQ(o.err.back(), '\n');
    std::string desc = o.err.substr(35, o.err.size() - 36);
    EXPECT_FALSE(desc.empty());
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].first, "tiptap");
    EXPECT_EQ(g_log[0].second,
              "Failed to parse doc JSON (falling back to empty doc \xE2\x80\x94 content may appear lost): " + desc);
  }
}

TEST(ReadDocJson, ErrorsCarryPositions) {
  auto r = read_doc_json(R"({"type":"doc","content":[{"type":"p","type":"q"}]})");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("duplicate field `type` at line 1 column"), std::string::npos) << r.error();
  r = read_doc_json("{\"content\":[]}");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("missing field `type`"), std::string::npos) << r.error();
}

TEST(ReadDocJson, AcceptedForms) {
  auto r = read_doc_json(R"({"type":"doc"})");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->content.empty());

  r = read_doc_json("{\"type\":\"doc\",\"content\":[]}\n\n");
  ASSERT_TRUE(r.ok());

  r = read_doc_json(R"({"type":"doc","content":[{"type":"paragraph","id":7,"extra":{"a":[1,2]}}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->content.size(), 1u);
  EXPECT_EQ(r->content[0].type, "paragraph");
  EXPECT_TRUE(r->content[0].attrs.empty());

  r = read_doc_json(R"(["doc",[["text","Hi"]]])");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->content.size(), 1u);
  EXPECT_EQ(r->content[0].type, "text");
  EXPECT_EQ(r->content[0].text, "Hi");

  r = read_doc_json(R"(["doc",[["text",null,{"a":1},[],[["bold"]]]]])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->content[0].text.has_value());
  EXPECT_EQ(r->content[0].marks.at(0).type, "bold");

  // The type of the document is not checked.
  r = read_doc_json(R"({"type":"whatever","content":[]})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->type, "whatever");
}

TEST(ReadDocJson, NullTextAndRepeatedAttrKeys) {
  auto r = read_doc_json(
      R"({"type":"doc","content":[{"type":"text","text":null,"attrs":{"k":1,"k":"last"}}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  const TiptapNode& n = r->content[0];
  EXPECT_FALSE(n.text.has_value());
  ASSERT_NE(n.attr("k"), nullptr);
  EXPECT_EQ(n.attr("k")->as_string(), "last");
  EXPECT_EQ(n.attrs.size(), 1u);
}

TEST(ReadDocJson, NumberKindsInAttributes) {
  auto r = read_doc_json(R"({"type":"doc","content":[{"type":"x","attrs":{"u":2,"f":2.0,"e":2e0,"n":-1,"s":"é\u00e9\ud83d\ude00"}}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& a = r->content[0];
  EXPECT_TRUE(a.attr("u")->is_u64());
  EXPECT_TRUE(a.attr("f")->is_f64());
  EXPECT_TRUE(a.attr("e")->is_f64());
  EXPECT_TRUE(a.attr("n")->is_i64());
  EXPECT_EQ(a.attr("s")->as_string(), "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80");
}

std::string nested_doc(int levels) {
  // The document object is level 1; each further level is one array.
  std::string s = "{\"type\":\"doc\",\"content\":[{\"type\":\"p\",\"attrs\":{\"x\":";
  int used = 4;  // doc object, content array, node object, attrs object
  std::string open, close;
  for (int i = used; i < levels; ++i) {
    open += '[';
    close += ']';
  }
  return s + open + "0" + close + "}}]}";
}

TEST(ReadDocJson, NestingLimit) {
  EXPECT_TRUE(read_doc_json(nested_doc(127)).ok());
  auto r = read_doc_json(nested_doc(128));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos);
  // Far deeper input still fails cleanly.
  std::string deep = "{\"type\":\"doc\",\"content\":" + std::string(100000, '[');
  EXPECT_FALSE(read_doc_json(deep).ok());
}

TEST(DocJsonWriter, RoundTripsAndOmitsEmptyMembers) {
  TiptapDoc empty;
  EXPECT_EQ(doc_json_from_nodes(empty), R"({"type":"doc","content":[]})");

  TiptapDoc doc;
  doc.content.push_back(TiptapNode::paragraph({}));
  doc.content.push_back(TiptapNode::paragraph({TiptapNode::text_from_str(""),
                                               TiptapNode::text_with_marks("b\"\n", {TiptapMark::bold()}),
                                               TiptapNode::hard_break()}));
  doc.content.push_back(TiptapNode::heading(2, {TiptapNode::text_from_str("H")}));
  std::string json = doc_json_from_nodes(doc);
  EXPECT_EQ(json,
            R"({"type":"doc","content":[{"type":"paragraph"},{"type":"paragraph","content":[{"type":"text","text":""},)"
            R"({"type":"text","text":"b\"\n","marks":[{"type":"bold"}]},{"type":"hardBreak"}]},)"
            R"({"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"H"}]}]})");
  auto back = read_doc_json(json);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, doc);
  EXPECT_EQ(json::to_string(doc.content[1].to_json_value()),
            R"({"type":"paragraph","content":[{"type":"text","text":""},{"type":"text","text":"b\"\n","marks":[{"type":"bold"}]},{"type":"hardBreak"}]})");
}

TEST(Builders, ShapesAndTypes) {
  TiptapNode li = TiptapNode::list_item({TiptapNode::text_from_str("x")});
  EXPECT_EQ(li.type, "listItem");
  ASSERT_EQ(li.content.size(), 1u);
  EXPECT_EQ(li.content[0].type, "paragraph");
  EXPECT_EQ(TiptapNode::subheading({}).attrs.size(), 0u);
  EXPECT_EQ(TiptapNode::heading(3, {}).attr("level")->as_u64(), 3u);
  const std::pair<TiptapNode, const char*> cases[] = {
      {TiptapNode::blockquote({}), "blockquote"},       {TiptapNode::bullet_list({}), "bulletList"},
      {TiptapNode::ordered_list({}), "orderedList"},    {TiptapNode::inset_block({}), "insetBlock"},
      {TiptapNode::verse_block({}), "verseBlock"},      {TiptapNode::written_note({}), "writtenNote"},
      {TiptapNode::attribution_block({}), "attributionBlock"}, {TiptapNode::conversation({}), "conversation"},
      {TiptapNode::hard_break(), "hardBreak"},          {TiptapNode::horizontal_rule(), "horizontalRule"},
  };
  for (const auto& [n, t] : cases) EXPECT_EQ(n.type, t);
  EXPECT_EQ(TiptapMark::annotation().type, "annotation");
}

TiptapNode with_attrs(const char* type, const char* attrs_json) {
  auto r = read_doc_json(std::string("{\"type\":\"doc\",\"content\":[{\"type\":\"") + type + "\",\"attrs\":" +
                         attrs_json + "}]}");
  EXPECT_TRUE(r.ok()) << r.error();
  return r->content.at(0);
}

TEST(AttrReaders, Defaults) {
  const std::pair<const char*, uint32_t> sizes[] = {
      {R"({"sizeVariant":"s"})", 25},  {R"({"sizeVariant":"m"})", 50},   {R"({"sizeVariant":"l"})", 75},
      {R"({"sizeVariant":"xl"})", 100}, {R"({"sizeVariant":"fpb"})", 100}, {R"({"sizeVariant":"S"})", 100},
      {R"({"sizeVariant":3})", 50},    {R"({})", 50},
  };
  for (const auto& [a, pct] : sizes) EXPECT_EQ(size_variant_percent(with_attrs("image", a)), pct) << a;
  EXPECT_TRUE(is_full_page_bleed_image(with_attrs("image", R"({"sizeVariant":"fpb"})")));
  EXPECT_EQ(attr_size_variant_text(with_attrs("image", "{}")), "m");

  const std::pair<const char*, int> levels[] = {{R"({"level":2})", 2},   {R"({"level":2.0})", 1},
                                                {R"({"level":-1})", 1},  {R"({"level":"2"})", 1},
                                                {R"({"level":258})", 2}, {R"({"level":256})", 0}, {"{}", 1}};
  for (const auto& [a, l] : levels) EXPECT_EQ(attr_heading_level(with_attrs("heading", a)), l) << a;

  const std::pair<const char*, int> minor[] = {
      {R"({"level":1})", 2}, {R"({"level":2})", 2}, {R"({"level":3})", 3}, {R"({"level":9})", 3}, {"{}", 2}};
  for (const auto& [a, l] : minor) EXPECT_EQ(attr_minor_heading_level(with_attrs("subheading", a)), l) << a;

  EXPECT_EQ(attr_native_size(with_attrs("image", R"({"nativeWidth":800,"nativeHeight":600})")),
            std::make_pair(800u, 600u));
  EXPECT_FALSE(attr_native_size(with_attrs("image", R"({"nativeWidth":0,"nativeHeight":600})")));
  EXPECT_FALSE(attr_native_size(with_attrs("image", R"({"nativeWidth":800.0,"nativeHeight":600})")));
  EXPECT_FALSE(attr_native_size(with_attrs("image", R"({"nativeWidth":800})")));
  EXPECT_EQ(attr_native_size(with_attrs("image", R"({"nativeWidth":4294967297,"nativeHeight":2})")),
            std::make_pair(1u, 2u));

  TiptapNode msg = with_attrs("conversationMessage", "{}");
  EXPECT_EQ(attr_msg_type(msg), "received");
  EXPECT_EQ(attr_speaker_name(msg), "");
  EXPECT_FALSE(attr_src(msg));
  EXPECT_EQ(attr_caption(msg), "");
  TiptapMark link("link");
  link.set_attr("href", json::Value("a"));
  link.set_attr("docId", json::Value(3));
  EXPECT_EQ(attr_href(link), "a");
  EXPECT_FALSE(attr_doc_id(link));
  EXPECT_FALSE(attr_lang(link));
}

TEST(Caption, DocumentJson) {
  TiptapNode img = with_attrs("image", R"({"captionContent":"","caption":"Da\"wn"})");
  EXPECT_EQ(image_caption_doc_json(img),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Da\"wn"}]}]})");
  EXPECT_EQ(image_caption_doc_json(with_attrs("image", "{}")), "");
  EXPECT_EQ(image_caption_doc_json(with_attrs("image", R"({"captionContent":"X","caption":"Y"})")), "X");
}

TEST(LeadingBoldRun, Splits) {
  auto bold = [](const char* t) { return TiptapNode::text_with_marks(t, {TiptapMark::bold()}); };
  auto r = leading_bold_run({bold("A"), bold("B"), TiptapNode::text_from_str("c")});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.size(), 2u);
  EXPECT_EQ(r->second.size(), 1u);
  EXPECT_FALSE(leading_bold_run({TiptapNode::text_from_str("a"), bold("B")}));
  EXPECT_FALSE(leading_bold_run({}));
  EXPECT_FALSE(leading_bold_run({TiptapNode::text_with_marks("A", {TiptapMark("boldItalic")})}));
  r = leading_bold_run({bold("A"), TiptapNode::hard_break(), bold("B")});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.size(), 1u);
  EXPECT_EQ(r->second.size(), 2u);
}

TEST(Predicates, HardBreaksSpeakerNameAndCommentIds) {
  EXPECT_TRUE(TiptapNode::paragraph({}).only_hard_breaks());
  EXPECT_TRUE(TiptapNode::paragraph({TiptapNode::hard_break()}).only_hard_breaks());
  EXPECT_FALSE(TiptapNode::paragraph({TiptapNode::text_from_str("")}).only_hard_breaks());
  EXPECT_TRUE(with_attrs("conversationMessage", R"({"msgType":"name"})").is_speaker_name_message());
  EXPECT_FALSE(with_attrs("paragraph", R"({"msgType":"name"})").is_speaker_name_message());

  std::unordered_set<std::string> ids;
  TiptapMark c("comment");
  c.set_attr("commentId", json::Value("c1"));
  collect_comment_id(c, ids);
  TiptapMark bad("comment");
  bad.set_attr("commentId", json::Value(5));
  collect_comment_id(bad, ids);
  EXPECT_EQ(ids, (std::unordered_set<std::string>{"c1"}));
}

}  // namespace
}  // namespace parvel::tiptap

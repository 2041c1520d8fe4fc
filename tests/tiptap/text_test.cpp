#include <gtest/gtest.h>

#include <thread>

#include "tiptap/note_state.hpp"
#include "tiptap/text.hpp"

namespace parvel::tiptap {
namespace {

TiptapNode text_txt(const char* s) { return TiptapNode::text_from_str(s); }
TiptapNode text_para(std::vector<TiptapNode> k) { return TiptapNode::paragraph(std::move(k)); }
TiptapNode para1(const char* s) { return text_para({text_txt(s)}); }

TiptapNode image(const char* attrs_json) {
  auto r = read_doc_json(std::string(R"({"type":"doc","content":[{"type":"image","attrs":)") + attrs_json + "}]}");
  EXPECT_TRUE(r.ok());
  return r->content.at(0);
}

TiptapNode footnote(const std::string& body_json) {
  TiptapNode f("footnoteRef");
  f.set_attr("noteContent", json::Value(body_json));
  return f;
}

std::string note_doc(const char* text) {
  TiptapDoc d;
  d.content.push_back(para1(text));
  return doc_json_from_nodes(d);
}

TEST(PlainText, Joining) {
  EXPECT_EQ(nodes_to_plain_text({para1("A"), para1("B")}), "A\n\nB");
  EXPECT_EQ(nodes_to_plain_text({para1("A"), text_para({}), para1("B")}), "A\n\n\nB");
  EXPECT_EQ(nodes_to_plain_text({image(R"({"src":"x.png"})")}), "");
  EXPECT_EQ(nodes_to_plain_text({para1("A"), image(R"({"src":"x.png"})"), para1("B")}), "A\n\nB");
  // A hard break ends a line.
  EXPECT_EQ(nodes_to_plain_text({text_para({text_txt("a"), TiptapNode::hard_break(), text_txt("b")})}), "a\nb");
}

TEST(PlainText, Blocks) {
  TiptapNode bl = TiptapNode::bullet_list({TiptapNode::list_item({text_txt("one")}), TiptapNode::list_item({text_txt("two")})});
  EXPECT_EQ(nodes_to_plain_text({bl}), "- one \n- two");
  TiptapNode ol = TiptapNode::ordered_list({TiptapNode::list_item({text_txt("a")}), para1("x"), TiptapNode::list_item({text_txt("b")})});
  EXPECT_EQ(nodes_to_plain_text({ol}), "1. a \n3. b");
  EXPECT_EQ(nodes_to_plain_text({TiptapNode("sceneBreak"), TiptapNode::horizontal_rule()}), "* * *\n\n* * *");
  EXPECT_EQ(nodes_to_plain_text({TiptapNode::verse_block({para1("l1"), para1("l2")})}), "l1\nl2");
  EXPECT_EQ(nodes_to_plain_text({TiptapNode::blockquote({para1("q1"), para1("q2")})}), "q1\nq2");
  EXPECT_EQ(nodes_to_plain_text({TiptapNode("mystery", {text_txt("  z  ")}), TiptapNode("empty", {text_txt("  ")})}), "z");
}

TEST(ImageHasCaption, Cases) {
  EXPECT_FALSE(image_has_caption(image("{}")));
  EXPECT_FALSE(image_has_caption(image(R"({"caption":"   "})")));
  EXPECT_TRUE(image_has_caption(image(R"({"caption":"Dawn"})")));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(image_has_caption(image(R"({"captionContent":"{broken"})")));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[tiptap] Failed to parse doc JSON"), std::string::npos);
}

std::string md(std::vector<TiptapNode> nodes) {
  TiptapDoc d;
  d.content = std::move(nodes);
  return doc_to_export_text(d);
}

TiptapNode heading_with(const char* level_json) {
  auto r = read_doc_json(std::string(R"({"type":"doc","content":[{"type":"heading","attrs":{"level":)") +
                         level_json + R"(},"content":[{"type":"text","text":"T"}]}]})");
  EXPECT_TRUE(r.ok());
  return r->content.at(0);
}

TEST(Markdown, Blocks) {
  TiptapNode bl = TiptapNode::bullet_list({TiptapNode::list_item({text_txt("one")}), TiptapNode::list_item({text_txt("two")})});
  EXPECT_EQ(md({bl}), "- one\n- two");
  EXPECT_EQ(md({text_para({text_txt("a"), TiptapNode::hard_break(), text_txt("b")})}), "a\\\nb");
  const std::pair<const char*, const char*> levels[] = {{"2", "## T"}, {"9", "###### T"}, {"0", "## T"},
                                                        {"2.0", "## T"}, {"258", "## T"}};
  for (const auto& [l, out] : levels) EXPECT_EQ(md({heading_with(l)}), out) << l;
  // Below the document's own title, which is "#".
  EXPECT_EQ(md({TiptapNode::heading(1, {text_txt("T")})}), "## T");

  TiptapNode x = TiptapNode::text_with_marks("x", {TiptapMark::bold(), TiptapMark::italic(), TiptapMark::strike()});
  TiptapMark link("link");
  link.set_attr("href", json::Value("a"));
  x.marks.push_back(link);
  EXPECT_EQ(md({text_para({x})}), "[***~~x~~***](a)");
  EXPECT_EQ(md({text_para({TiptapNode::text_with_marks("y", {TiptapMark("boldItalic"), TiptapMark("link")})})}), "***y***");
  EXPECT_EQ(md({text_para({TiptapNode::text_with_marks("z", {TiptapMark("strikethrough"), TiptapMark::italic()})})}),
            "_~~z~~_");

  EXPECT_EQ(md({TiptapNode::blockquote({para1("q1"), para1("q2")})}), "> q1\n>\n> q2");
  // An empty paragraph inside a quote is an empty line of it, so that a
  // reader keeps the paragraphs around it apart; so inside a quote's quote.
  EXPECT_EQ(md({TiptapNode::blockquote({para1("q1"), text_para({}), para1("q2")})}), "> q1\n>\n> q2");
  EXPECT_EQ(md({TiptapNode::blockquote({TiptapNode::blockquote({para1("a"), text_para({}), para1("b")})})}),
            "> > a\n> >\n> > b");
  EXPECT_EQ(md({TiptapNode::blockquote({bl})}), "> - one\n> - two");
  EXPECT_EQ(md({TiptapNode::subheading({TiptapNode::text_with_marks("Big", {TiptapMark::bold()}), text_txt(" deal")})}),
            "## **Big** deal");
  TiptapNode ol = TiptapNode::ordered_list({TiptapNode::list_item({text_txt("a")}), para1("x"), TiptapNode::list_item({text_txt("b")})});
  EXPECT_EQ(md({ol}), "1. a\n3. b");
  EXPECT_EQ(md({TiptapNode::verse_block({para1("l1"), para1("l2")})}), "l1\\\nl2");
  EXPECT_EQ(md({TiptapNode::inset_block({para1("i")})}), "> i");
  EXPECT_EQ(md({TiptapNode("sceneBreak"), para1("p")}), "---\n\np");
  EXPECT_EQ(md({image(R"({"src":"a.png","alt":"A"})"), image(R"({"alt":"none"})"), image(R"({"src":"b.png"})")}),
            "![A](a.png)\n\n![](b.png)");
  EXPECT_EQ(md({TiptapNode("codeBlock", {text_txt(" code ")})}), "```\n code \n```");
}

TEST(Markdown, FootnotesNumberAcrossBaseAndNesting) {
  TiptapDoc d;
  d.content.push_back(text_para({text_txt("x"), footnote(note_doc("Hello   world"))}));
  auto [text, n] = doc_to_markdown_with_notes(d, 4);
  EXPECT_EQ(text, "x[^5]\n\n[^5]: Hello   world");
  EXPECT_EQ(n, 1u);
  // A note's later paragraphs are the definition's indented continuation,
  // and so are the lines after a hard break. Its own spaces stay.
  TiptapDoc body;
  body.content = {para1("One  two"), text_para({text_txt("three"), TiptapNode::hard_break(), text_txt("four")})};
  TiptapDoc spaced;
  spaced.content.push_back(text_para({text_txt("w"), footnote(doc_json_from_nodes(body))}));
  EXPECT_EQ(doc_to_markdown_with_notes(spaced, 0).first, "w[^1]\n\n[^1]: One  two\n\n    three\\\n    four");
  // Outside a notes rendering, footnotes vanish.
  EXPECT_EQ(doc_to_export_text(d), "x");
  EXPECT_FALSE(tiptap_tls_active());

  TiptapDoc plain;
  plain.content.push_back(para1("x"));
  auto [t2, n2] = doc_to_markdown_with_notes(plain, 0);
  EXPECT_EQ(t2, "x");
  EXPECT_EQ(n2, 0u);

  // A note inside a note takes its number first.
  TiptapDoc inner_holder;
  inner_holder.content.push_back(text_para({text_txt("outer"), footnote(note_doc("inner"))}));
  TiptapDoc nested;
  nested.content.push_back(text_para({text_txt("y"), footnote(doc_json_from_nodes(inner_holder))}));
  auto [t3, n3] = doc_to_markdown_with_notes(nested, 0);
  EXPECT_EQ(t3, "y[^2]\n\n[^1]: inner\n[^2]: outer[^1]");
  EXPECT_EQ(n3, 2u);

  // Missing or unreadable bodies still take a number.
  TiptapDoc broken;
  broken.content.push_back(text_para({text_txt("z"), TiptapNode("footnoteRef"), footnote("{nope")}));
  testing::internal::CaptureStderr();
  auto [t4, n4] = doc_to_markdown_with_notes(broken, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(t4, "z[^1][^2]\n\n[^1]: \n[^2]:");
  EXPECT_EQ(n4, 2u);
}

TEST(Markdown, NoteStateIsPerThread) {
  tiptap_tls_clear();
  std::string other_out;
  std::thread t([&] { tiptap_tls_store("n", other_out); });
  t.join();
  EXPECT_EQ(other_out, "");
  std::string out;
  tiptap_tls_store("n", out);
  EXPECT_EQ(out, "[^1]");
  auto taken = tiptap_tls_take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 1u);
  EXPECT_FALSE(tiptap_tls_active());
}

TEST(Markdown, DeeplyNestedNotesEnd) {
  std::string body = note_doc("core");
  for (int i = 0; i < 40; ++i) {
    TiptapDoc d;
    d.content.push_back(text_para({text_txt("l"), footnote(body)}));
    body = doc_json_from_nodes(d);
    if (body.size() > 200000) break;
  }
  auto doc = parse_doc_json(body);
  auto [text, n] = doc_to_markdown_with_notes(doc, 0);
  EXPECT_GT(n, 0u);
}

}  // namespace
}  // namespace parvel::tiptap

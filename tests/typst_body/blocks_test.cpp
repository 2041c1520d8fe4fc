// The block writer: one rule per node type, lists, conversations, hidden
// outline headings, index markers and the direction fence.
#include "support.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_body_test;

namespace {

class Blocks : public BuildStateTest {};

TiptapNode list(const char* type, std::vector<TiptapNode> items) { return TiptapNode(type, std::move(items)); }
TiptapNode item(std::vector<TiptapNode> children) { return TiptapNode("listItem", std::move(children)); }

}  // namespace

TEST_F(Blocks, Lists) {
  typst_tls_enter_ordered_list();  // as the list rule does around the list
  EXPECT_EQ(typst_list(list("bulletList", {item({para("first")}), item({para("second")})}), plain_style(), nullptr, 0),
            "- #text(\"first\")\n- #text(\"second\")\n");
  auto ordered = with_attr(list("orderedList", {item({para("a")}), item({para("b")})}), "start", json::Value(5));
  EXPECT_EQ(typst_list(ordered, plain_style(), nullptr, 0), "1. #text(\"a\")\n2. #text(\"b\")\n");
  // A second paragraph on its own line, a nested list, an empty item.
  auto nested = list("bulletList", {item({para("one"), para("more")}),
                                    item({list("orderedList", {item({para("x")})})}), item({})});
  EXPECT_EQ(typst_list(nested, plain_style(), nullptr, 0),
            "- #text(\"one\")\n\n  #text(\"more\")\n- \n  1. #text(\"x\")\n- \n");
  typst_tls_leave_ordered_list();
  EXPECT_EQ(block(list("bulletList", {item({para("i")})})),
            "\n#block[\n#set par(first-line-indent: 0pt)\n#set enum(numbering: \"1.a.i.\")\n- #text(\"i\")\n]\n\n");
  EXPECT_FALSE(typst_tls_in_ordered_list());
}

TEST_F(Blocks, ParagraphsAndHardBreaks) {
  auto style = plain_style();
  const TiptapNode breaks = TiptapNode::paragraph({TiptapNode::hard_break(), TiptapNode::hard_break()});
  style.body_text.spacing_em = 1.2f;
  EXPECT_EQ(top_block(breaks, style), "#v(1.2em)\n");
  style.body_text.spacing_em = 0.5f;
  EXPECT_EQ(top_block(breaks, style), "#v(0.8em)\n");
  EXPECT_EQ(top_block(TiptapNode::paragraph({})), "#v(0.8em)\n");

  const TiptapNode p = TiptapNode::paragraph({txt("a"), TiptapNode::hard_break(), txt("b"), TiptapNode::hard_break()});
  EXPECT_EQ(top_block(p), "\n#h(1.5em)#text(\"a\")#linebreak()#text(\"b\")\n");
  EXPECT_EQ(top_block(with_attr(para("c"), "textAlign", json::Value("center"))), "\n#align(center)[\n#text(\"c\")\n]\n");
  EXPECT_EQ(top_block(with_attr(para("r"), "textAlign", json::Value("right"))), "\n#align(right)[\n#text(\"r\")\n]\n");
  EXPECT_EQ(top_block(with_attr(para("l"), "textAlign", json::Value("left"))), "\n#h(1.5em)#text(\"l\")\n");
  EXPECT_EQ(top_block(with_attr(para("j"), "textAlign", json::Value("justify"))), "\n#text(\"j\")\n");
  EXPECT_EQ(top_block(with_attr(para("n"), "textAlign", json::Value(3))), "\n#h(1.5em)#text(\"n\")\n");
}

TEST_F(Blocks, HeadingsAndSpecialBlocks) {
  struct Case {
    TiptapNode node;
    std::string markup;
  } cases[] = {
      {TiptapNode::heading(1, {txt("A"), TiptapNode::hard_break()}), "\n= #text(\"A\")\n\n"},
      {TiptapNode::heading(2, {txt("B")}), "\n== #text(\"B\")\n\n"},
      {TiptapNode::heading(5, {txt("C")}), "\n=== #text(\"C\")\n\n"},
      {TiptapNode::blockquote({para("q")}), "\n#blockquote-block[\n#text(\"q\")\n]\n"},
      {TiptapNode::verse_block({para("v")}), "\n#verse-block[\n#text(\"v\")\n]\n"},
      {TiptapNode::inset_block({para("i")}), "\n#inset-block[\n#text(\"i\")\n]\n"},
      {TiptapNode::written_note({para("w")}), "\n#written-note[\n#text(\"w\")\n]\n"},
      {TiptapNode::attribution_block({para("t")}), "\n#attribution-block[\n#text(\"t\")\n]\n"},
      {TiptapNode::subheading({txt("S")}), "\n#subheading-block[#text(\"S\")]\n"},
      {with_attr(TiptapNode::subheading({txt("T")}), "level", json::Value(3)), "\n#heading3-block[#text(\"T\")]\n"},
      {TiptapNode::conversation({}), "\n"},
      {TiptapNode("doc", {para("d")}), "\n#h(1.5em)#text(\"d\")\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(block(c.node), c.markup) << c.node.type;
  EXPECT_FALSE(typst_tls_in_boxed_block());
}

TEST_F(Blocks, Conversations) {
  EXPECT_EQ(typst_speaker_arg(""), "");
  EXPECT_EQ(typst_speaker_arg("A \"B\" \\C"), "name: \"A \\\"B\\\" \\\\C\"");
  auto msg = [](const char* type, const char* name, const char* text) {
    TiptapNode m("conversationMessage", {para(text)});
    if (*type) m.set_attr("msgType", json::Value(type));
    if (*name) m.set_attr("speakerName", json::Value(name));
    return m;
  };
  EXPECT_EQ(block(TiptapNode::conversation({msg("sent", "Ann", "hi"), msg("", "", "yo"), para("x")})),
            "\n#conv-block[\n#conv-sent(name: \"Ann\")[\n#text(\"hi\")\n]\n#conv-received()[\n#text(\"yo\")\n]\n"
            "#conv-received[#text(\"x\")]\n]\n");
  EXPECT_EQ(block(msg("sent", "", "solo")), "\n#conv-block[#conv-sent()[\n#text(\"solo\")\n]]\n");
}

TEST_F(Blocks, HiddenOutlineHeadingsOnlyAtTheTopLevel) {
  typst_tls_set_doc_id("doc 1");
  const std::string out = body({para("x"), TiptapNode::subheading({txt("Sub \"one\"")}),
                                TiptapNode::blockquote({TiptapNode::subheading({txt("Inner")})})},
                               plain_style());
  EXPECT_NE(out.find("\n#[\n  #show heading: none\n  #heading(level: 2, outlined: true)[#text(\"Sub \\\"one\\\"\")] "
                     "<head-doc-1-h-2>\n]\n#subheading-block[#text(\"Sub \\\"one\\\"\")]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n#blockquote-block[\n#subheading-block[#text(\"Inner\")]\n]\n"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "#heading(level"), 1u);
}

TEST_F(Blocks, IndexMarkersOnlyWithAnIndexPage) {
  TiptapNode start("indexMark");
  start.set_attr("id", json::Value("a1"));
  start.set_attr("term", json::Value("Apple"));
  TiptapNode end("indexEnd");
  end.set_attr("id", json::Value("a1"));
  const TiptapNode p = TiptapNode::paragraph({txt("x"), start, end});
  EXPECT_EQ(block(p), "\n#h(1.5em)#text(\"x\")\n");

  struct Doc {
    std::string title, content, doc_type;
    std::optional<std::string> chapter_kind;
  };
  tiptap::TiptapDoc d;
  d.content.push_back(p);
  std::vector<Doc> docs{{"A", tiptap::doc_json_from_nodes(d), "chapter", std::nullopt}, {"Index", "", "index", std::nullopt}};
  book_index::build_book_index(docs);
  EXPECT_EQ(block(p), "\n#h(1.5em)#text(\"x\")#metadata(\"ix\")<ix-a1>#metadata(\"ix-end\")<ix-a1-end>\n");
}

TEST_F(Blocks, RightToLeftFence) {
  rtl::set_rtl_for_language("ar", false);
  rtl::rtl_flag_cell() = true;
  const std::string out = body({para("مرحبا بكم"), para("An English line"), para("سلام")}, plain_style());
  EXPECT_EQ(count_of(out, "\n#[#set text(dir: ltr)\n"), 1u) << out;
  EXPECT_NE(out.find("\n#[#set text(dir: ltr)\n\n#h(1.5em)#text(\"An English line\")\n\n]\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("dir: rtl"), std::string::npos);
  EXPECT_TRUE(rtl::rtl_flag_cell());
  // Inside the fence, blocks compare with left to right.
  const std::string nested = block(TiptapNode::blockquote({para("English"), para("عربي")}));
  EXPECT_NE(nested.find("\n#[#set text(dir: rtl)\n"), std::string::npos) << nested;
  // A left-to-right build fences nothing.
  rtl::set_rtl_for_language("en", false);
  rtl::rtl_flag_cell() = false;
  EXPECT_EQ(body({para("مرحبا")}, plain_style()).find("#set text(dir"), std::string::npos);
}

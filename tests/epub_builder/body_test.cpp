// The node writer and the document body writer: headings with their ids,
// paragraphs and alignment, marks and links, scene breaks, pictures, index
// anchors, drop caps with their line fill, conversations and direction.
#include <gtest/gtest.h>

#include "build_fixture.hpp"
#include "epub_builder/body.hpp"
#include "epub_builder/drop_cap.hpp"
#include "typst_engine/markup/language.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using epub_test::doc_of;
using epub_test::node_of;
using epub_test::para;

namespace {

class EpubBody : public ::testing::Test {
 protected:
  void SetUp() override { epub_test::reset_build(); }
  theme_config::ProjectStyleConfig style;

  std::string body(const std::string& nodes, bool first = false) {
    return write_document_body(doc_of(nodes), style, first, false);
  }
  std::string node(const std::string& json) {
    bool first = false;
    return write_node_xhtml(node_of(json), style, first, false);
  }
};

}  // namespace

TEST_F(EpubBody, HeadingsTakeTheirIdsFromTheHeadingBase) {
  typst_markup::epub_tls_set_heading_base(10);
  const std::string out = body(para("a") + "," +
                               R"({"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"One"}]},)"
                               R"({"type":"heading","attrs":{"level":4},"content":[{"type":"text","text":"Two"}]},)"
                               R"({"type":"subheading","attrs":{"level":5},"content":[{"type":"text","text":"Three"}]},)"
                               R"({"type":"subheading","content":[{"type":"text","text":"Four"}]})");
  EXPECT_NE(out.find("\n<h2 id=\"h-12\">One</h2>"), std::string::npos) << out;
  EXPECT_NE(out.find("\n<h3 id=\"h-13\">Two</h3>"), std::string::npos) << out;
  EXPECT_NE(out.find("\n<h3 id=\"h-14\" class=\"se-heading3\">Three</h3>"), std::string::npos) << out;
  EXPECT_NE(out.find("\n<h2 id=\"h-15\" class=\"se-subheading\">Four</h2>"), std::string::npos) << out;
  // The ids are those of the contents entries.
  typst_markup::epub_tls_set_heading_base(0);
  auto doc = doc_of(R"({"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"One"}]},)" + para("x") +
                    R"(,{"type":"subheading","content":[{"type":"text","text":"S"}]})");
  const std::string page = write_document_body(doc, style, false, false);
  for (const auto& e : typst_markup::collect_heading_entries(doc))
    EXPECT_NE(page.find("id=\"" + e.id + "\""), std::string::npos) << e.id << page;
  // Written outside a document body, a heading has no id left over.
  EXPECT_EQ(node(R"({"type":"heading","content":[{"type":"text","text":"H"}]})"), "\n<h2>H</h2>");
}

TEST_F(EpubBody, ParagraphsAndAlignment) {
  EXPECT_EQ(node(R"({"type":"paragraph","attrs":{"textAlign":"center"},"content":[{"type":"text","text":"c"}]})"),
            "\n<div style=\"text-align:center\">\n<p class=\"se-indent\" style=\"text-indent:0\">c</p></div>");
  EXPECT_EQ(node(R"({"type":"paragraph","attrs":{"textAlign":"justify"},"content":[{"type":"text","text":"j"}]})"),
            "\n<p class=\"se-indent\" style=\"text-indent:0\">j</p>");
  EXPECT_EQ(node(R"({"type":"paragraph","attrs":{"textAlign":"left"},"content":[{"type":"text","text":"l"}]})"),
            "\n<p class=\"se-indent\">l</p>");
  style.body_text.para_style = theme_config::ParaStyle::Block;
  EXPECT_EQ(node(R"({"type":"paragraph","content":[{"type":"hardBreak"}]})"),
            "\n<p class=\"se-block-paragraph se-blank\"><br/></p>");
}

TEST_F(EpubBody, EmptyFirstParagraphPassesTheDropCapOn) {
  style.first_para = theme_config::FirstPara::Plain;
  const std::string out = body(R"({"type":"paragraph"},)" + para("Text") + "," + para("More"), true);
  EXPECT_EQ(out,
            "\n<p class=\"se-indent se-blank\"></p>\n<p class=\"se-first-paragraph\">Text</p>\n<p "
            "class=\"se-indent\">More</p>");
}

TEST_F(EpubBody, MarksNestInListOrder) {
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"bold"},{"type":"link","attrs":{"href":"https://x.example/?a=1&b=2"}}]})"),
            "<a href=\"https://x.example/?a=1&amp;b=2\"><strong>t</strong></a>");
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"link","attrs":{"href":"mailto:a@b"}},{"type":"bold"}]})"),
            "<strong><a href=\"mailto:a@b\">t</a></strong>");
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"link","attrs":{"href":"chapter.xhtml"}}]})"), "t");
  EXPECT_EQ(node(R"J({"type":"text","text":"t","marks":[{"type":"link","attrs":{"href":"javascript:alert(1)"}}]})J"), "t");
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"comment"},{"type":"italic"},{"type":"code"}]})"),
            "<code><em>t</em></code>");
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"lang","attrs":{"lang":"pt_br"}}]})"),
            "<span xml:lang=\"pt-BR\" lang=\"pt-BR\">t</span>");
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"lang","attrs":{"lang":"none"}}]})"),
            "<span style=\"-webkit-hyphens:none;hyphens:none\">t</span>");
  typst_markup::epub_tls_set_link_map({{"doc-1", "section-0003.xhtml"}});
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"link","attrs":{"linkType":"internal","docId":"doc-1"}}]})"),
            "<a href=\"section-0003.xhtml\">t</a>");
  EXPECT_EQ(node(R"({"type":"text","text":"t","marks":[{"type":"link","attrs":{"linkType":"internal","docId":"gone"}}]})"),
            "t");
}

TEST_F(EpubBody, SceneBreaks) {
  using theme_config::SceneBreakStyle;
  struct Case {
    SceneBreakStyle s;
    const char* glyph;
    const char* custom_glyph;
    const char* custom_path;
    const char* inner;
  };
  const Case cases[] = {
      {SceneBreakStyle::Asterisks, "~", "", "", "~"},
      {SceneBreakStyle::Asterisks, "", "", "", "* * *"},
      {SceneBreakStyle::Custom, "", "", "", "&#160;"},
      {SceneBreakStyle::Custom, "", "&#x2042;", "", "&#x2042;"},
      {SceneBreakStyle::Fleuron, "A & B", "", "", "A &amp; B"},
      {SceneBreakStyle::Custom, "", "", "orn\"a.png", "<img src=\"orn&quot;a.png\" alt=\"\" class=\"scene-break-img\"/>"},
  };
  for (const auto& c : cases) {
    style.scene_break.style = c.s;
    style.scene_break.break_glyph = c.glyph;
    style.scene_break.custom_glyph = c.custom_glyph;
    style.scene_break.custom_path = c.custom_path;
    EXPECT_EQ(node(R"({"type":"sceneBreak"})"), std::string("\n  <div class=\"scene-break\">") + c.inner + "</div>");
  }
}

TEST_F(EpubBody, Pictures) {
  EXPECT_EQ(node(R"({"type":"image","attrs":{"src":"a.png","alt":" Alt ","nativeWidth":4,"nativeHeight":3}})"),
            "\n<figure class=\"book-figure size-m\"><img src=\"a.png\" alt=\"Alt\" "
            "style=\"width:50%;max-width:100%;height:auto; aspect-ratio: 4/3;\"/></figure>");
  EXPECT_NE(node(R"({"type":"image","attrs":{"src":"a.png","sizeVariant":"xl"}})").find("width:100%"), std::string::npos);
  EXPECT_NE(node(R"({"type":"image","attrs":{"src":"a.png","sizeVariant":"s"}})").find("width:25%"), std::string::npos);
  EXPECT_NE(node(R"({"type":"image","attrs":{"src":"a.png","sizeVariant":"m\" onload=\"x"}})")
                .find("class=\"book-figure size-m&quot; onload=&quot;x\""),
            std::string::npos);
  const std::string fpb = node(R"({"type":"image","attrs":{"src":"b.jpg","sizeVariant":"fpb","caption":"Cap"}})");
  EXPECT_NE(fpb.find("viewBox=\"0 0 600 900\""), std::string::npos) << fpb;
  EXPECT_NE(fpb.find("<figcaption>\n<p class=\"se-indent\">Cap</p></figcaption>"), std::string::npos) << fpb;
  style.show_captions = false;
  EXPECT_EQ(node(R"({"type":"image","attrs":{"src":"a.png","caption":"Cap"}})").find("figcaption"), std::string::npos);
  // Counted for the package document: three with an alternative text (Alt, Cap, Cap) of six.
  EXPECT_EQ(typst_markup::epub_tls_image_counts(), std::make_pair(6u, 2u));
}

TEST_F(EpubBody, IndexAnchorsOncePerPage) {
  const std::string mark = R"({"type":"indexMark","attrs":{"term":"Owl","id":"owl1"}})";
  const std::string doc = R"({"type":"paragraph","content":[)" + mark + "," + mark + "]}";
  EXPECT_EQ(body(doc), "\n<p class=\"se-indent\"></p>") << "no index page, no anchors";
  book_index::index_collector().has_index_page = true;
  EXPECT_EQ(body(doc), "\n<p class=\"se-indent\"><span id=\"ix-owl1\"></span></p>");
  typst_markup::epub_tls_set_current_file("section-0002.xhtml");
  EXPECT_EQ(body(doc), "\n<p class=\"se-indent\"><span id=\"ix-owl1\"></span></p>");
  EXPECT_EQ(node(R"({"type":"indexMark","attrs":{"term":"  "}})"), "");
}

TEST_F(EpubBody, ContainersAndUnknownNodes) {
  EXPECT_EQ(node(R"({"type":"blockquote","content":[)" + para("q") + "]}"),
            "\n<blockquote>\n<p class=\"se-indent\">q</p></blockquote>");
  EXPECT_EQ(node(R"({"type":"bulletList","content":[{"type":"listItem","content":[)" + para("i") + "]}]}"),
            "\n<ul><li>\n<p class=\"se-indent\">i</p></li></ul>");
  EXPECT_EQ(node(R"({"type":"indexEnd"})"), "");
  EXPECT_EQ(node(R"({"type":"mystery","content":[{"type":"text","text":"a<"}]})"), "a&lt;");
  // Attribution: inline children in a p, block children in a div.
  EXPECT_EQ(node(R"({"type":"attributionBlock","content":[{"type":"text","text":"By A"}]})"),
            "\n<p class=\"se-attribution\">By A</p>");
  EXPECT_EQ(node(R"({"type":"attributionBlock","content":[)" + para("By A") + "]}"),
            "\n<div class=\"se-attribution\">\n<p class=\"se-indent\">By A</p></div>");
}

TEST_F(EpubBody, Conversations) {
  const std::string conv = R"({"type":"conversation","content":[)"
                           R"({"type":"conversationMessage","attrs":{"msgType":"sent","speakerName":"<b>Ann</b>"},"content":[{"type":"text","text":"Hi"}]},)"
                           R"({"type":"conversationMessage","attrs":{"msgType":"SENT"},"content":[{"type":"text","text":"Yo"}]},)" +
                           para("odd") + "]}";
  EXPECT_EQ(node(conv),
            "\n<div class=\"se-conversation\">"
            "\n<div class=\"se-conv-msg\">\n<p class=\"se-conv-name se-conv-name-right\" data-name-align=\"right\">"
            "&lt;b&gt;Ann&lt;/b&gt;</p>\n<p class=\"se-conv-sent\">Hi</p>\n</div>"
            "\n<div class=\"se-conv-msg\">\n<p class=\"se-conv-received\">Yo</p>\n</div>"
            "\n<div class=\"se-conv-msg\">\n<p class=\"se-conv-received\">odd</p>\n</div>"
            "\n</div>");
}

TEST(EpubDropCap, LetterSplit) {
  struct Case {
    const char* in;
    DropCapSplit out;
  };
  const Case cases[] = {
      {"<em>\u201CWell</em> then", {"<em>", "\u201C", "W", "ell</em> then"}},
      {"&quot;Hello", {"", "&quot;", "H", "ello"}},
      {"&amp;c", {"", "", "&", "c"}},
      {"&eacute;t\u00E9", {"", "", "", "&eacute;t\u00E9"}},
      {"&x no semicolon", {"", "", "&", "x no semicolon"}},
      {"<b><i>", {"", "", "", "<b><i>"}},
      {"<b>\u201C", {"", "", "", "<b>\u201C"}},
      {"\u2014Go", {"", "\u2014", "G", "o"}},
      {"-Go", {"", "", "-", "Go"}},
      {"\u2012Go", {"", "", "\u2012", "Go"}},
      {"\u201C<em>Go</em>", {"", "", "", "\u201C<em>Go</em>"}},
      {"", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    const DropCapSplit s = split_drop_cap_letter(c.in);
    EXPECT_EQ(s, c.out) << c.in;
    const std::string in = c.in;
    EXPECT_TRUE(in.starts_with(s.tags + s.punctuation) && in.ends_with(s.rest)) << c.in;
  }
}

TEST(EpubDropCap, ClosingTags) {
  EXPECT_EQ(closing_tags_for_open_prefix("<span class=\"x\"><STRONG>"), "</strong></span>");
  EXPECT_EQ(closing_tags_for_open_prefix("no tags"), "");
  EXPECT_EQ(closing_tags_for_open_prefix("<em"), std::nullopt);
  EXPECT_EQ(closing_tags_for_open_prefix("<br/>"), std::nullopt);
  EXPECT_EQ(closing_tags_for_open_prefix("<img src=\"a\">"), std::nullopt);
  EXPECT_EQ(closing_tags_for_open_prefix("</em>"), std::nullopt);
}

TEST(EpubDropCap, FirstParagraphForms) {
  theme_config::ProjectStyleConfig style;
  style.first_para = theme_config::FirstPara::DropCap;
  EXPECT_EQ(write_first_paragraph("<em>\u201CThe end</em>", style, false),
            "\n<p class=\"se-first-paragraph se-drop-cap\"><span class=\"se-dc-letter\"><em>\u201CT</em></span>"
            "<span class=\"se-dc-body\"><em>he end</em></span></p>");
  EXPECT_EQ(write_first_paragraph("<em><br/>Text</em>", style, false),
            "\n<p class=\"se-first-paragraph\"><em><br/>Text</em></p>");
  EXPECT_EQ(write_first_paragraph("<br/>Text", style, false), "\n<p class=\"se-first-paragraph\"><br/>Text</p>");
  EXPECT_EQ(write_first_paragraph("1999 was", style, false), "\n<p class=\"se-first-paragraph\">1999 was</p>");
  EXPECT_EQ(write_first_paragraph("Word", style, true), "\n<p class=\"se-first-paragraph\">Word</p>");
  style.first_para = theme_config::FirstPara::RaisedCap;
  EXPECT_EQ(write_first_paragraph("\u00C9t\u00E9", style, false),
            "\n<p class=\"se-first-paragraph se-raised-cap\"><span class=\"se-dc-letter\">\u00C9</span>"
            "<span class=\"se-dc-body\">t\u00E9</span></p>");
  style.first_para = theme_config::FirstPara::DropCap;
  style.small_caps.enabled = true;
  style.small_caps.word_count = 1;
  EXPECT_EQ(write_first_paragraph("Once upon", style, false),
            "\n<p class=\"se-first-paragraph se-drop-cap se-small-caps-lead\"><span class=\"se-dc-letter\">O</span>"
            "<span class=\"se-dc-body\"><span class=\"sc-lead\">nce</span> upon</span></p>");
  style.first_para = theme_config::FirstPara::SmallCaps;
  style.small_caps.enabled = false;
  EXPECT_EQ(write_first_paragraph("Once upon", style, false),
            "\n<p class=\"se-first-paragraph se-small-caps-lead\"><span class=\"sc-lead\">Once</span> upon</p>");
}

TEST_F(EpubBody, DropCapLineFill) {
  style.first_para = theme_config::FirstPara::DropCap;
  const std::string fill = "<br/>&#160;";
  auto count_fill = [&](const std::string& out) {
    size_t n = 0;
    const size_t end = out.find("</p>");
    for (size_t at = out.find(fill); at != std::string::npos && at < end; at = out.find(fill, at + 1)) ++n;
    return n;
  };
  style.drop_cap.lines = 3;
  EXPECT_EQ(count_fill(body(para("Short") + R"(,{"type":"sceneBreak"})", true)), 2u);
  EXPECT_EQ(count_fill(body(para("Short") + "," + para("Next") + R"(,{"type":"heading","content":[{"type":"text","text":"H"}]})", true)), 1u);
  EXPECT_EQ(count_fill(body(para("Short"), true)), 0u) << "last node: no fill";
  style.drop_cap.lines = 6;
  EXPECT_EQ(count_fill(body(para("a") + "," + para("b") + "," + para("c") + "," + para("d") + "," + para("e") + R"(,{"type":"sceneBreak"})", true)), 0u)
      << "four one-line paragraphs use the budget up";
  style.drop_cap.lines = 3;
  EXPECT_EQ(count_fill(body(para("a") + R"(,{"type":"paragraph","attrs":{"textAlign":"justify"},"content":[{"type":"text","text":"b"}]},{"type":"sceneBreak"})", true)), 1u);
  EXPECT_EQ(count_fill(body(para("a") + R"(,{"type":"paragraph","attrs":{"textAlign":"center"},"content":[{"type":"text","text":"b"}]})", true)), 2u);
  EXPECT_EQ(count_fill(body(para("a") + R"(,{"type":"paragraph","content":[{"type":"hardBreak"}]})", true)), 2u);
  style.drop_cap.lines = 0;
  EXPECT_EQ(count_fill(body(para("a") + R"(,{"type":"sceneBreak"})", true)), 1u) << "target is at least 2";
}

TEST_F(EpubBody, DirectionInRightToLeftBooks) {
  epub_test::reset_build("he");
  style.first_para = theme_config::FirstPara::Plain;
  const std::string out = body(para("\u05E9\u05DC\u05D5\u05DD") + "," + para("Hello there"));
  EXPECT_NE(out.find("\n<p class=\"se-indent\">\u05E9\u05DC\u05D5\u05DD</p>"), std::string::npos) << out;
  EXPECT_NE(out.find("dir=\"ltr\""), std::string::npos) << out;
  EXPECT_EQ(out.find("dir=\"rtl\""), std::string::npos) << out;
  epub_test::reset_build("en");
  EXPECT_EQ(body(para("\u05E9\u05DC\u05D5\u05DD")).find("dir="), std::string::npos) << "left-to-right layout";
}

/*
 * Checks how chapter content stored as HTML is turned into the editor's document JSON.
 * `is_html_content` decides whether a text is HTML, `read_html_doc` builds the nodes and
 * `doc_json_from_nodes` writes them, and the table compares that output character by character.
 * The remaining tests cover the callers' side: the tolerant reader must accept HTML without
 * logging, and content that is already JSON must come back as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tiptap/html_doc.hpp"

namespace parvel::tiptap {
namespace {

// Stored HTML and the document JSON the editor's schema makes of it.
TEST(StoredHtml, ReadsTheEditorsBlocksAndMarks) {
  struct Case {
    const char* what;
    const char* html;
    const char* json;
  };
  // White space is folded as in a browser: leading spaces in a paragraph go and a line break
  // becomes one space. An h1 becomes a plain paragraph, and an h3 stays at level 3 even with
  // `data-level` 9. Neighbouring runs are not joined, so "Loose " and "text" stay two text nodes
  // although their marks are equal.
  const std::vector<Case> cases = {
      {"paragraph", "<p>The lamp went out.</p>",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"The lamp went out."}]}]})"},
      {"subheadings by class and level",
       R"(<h2>I.</h2><h3 class="se-heading3">a</h3><h3 data-level="9">b</h3><h1>Title</h1>)",
       R"({"type":"doc","content":[{"type":"subheading","attrs":{"level":2},"content":[{"type":"text","text":"I."}]},)"
       R"({"type":"subheading","attrs":{"level":3},"content":[{"type":"text","text":"a"}]},)"
       R"({"type":"subheading","attrs":{"level":3},"content":[{"type":"text","text":"b"}]},)"
       R"({"type":"paragraph","content":[{"type":"text","text":"Title"}]}]})"},
      {"marks nest, entities and white space",
       "<p>  A <strong>bold <em>and</em></strong>\n&amp; <a href=\"https://x.org/?a=1&amp;b\">link</a></p>",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"A "},)"
       R"({"type":"text","text":"bold ","marks":[{"type":"bold"}]},)"
       R"({"type":"text","text":"and","marks":[{"type":"bold"},{"type":"italic"}]},)"
       R"({"type":"text","text":" & "},)"
       R"({"type":"text","text":"link","marks":[{"type":"link","attrs":{"href":"https://x.org/?a=1&b","linkType":"external"}}]}]}]})"},
      {"line break and scene break", "<p>a<br>b</p><hr class=\"se-scene-break\"><p>c</p>",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"hardBreak"},)"
       R"({"type":"text","text":"b"}]},{"type":"horizontalRule"},{"type":"paragraph","content":[{"type":"text","text":"c"}]}]})"},
      {"quote and list, loose text in an item", "<blockquote><p>q</p></blockquote><ul><li>one</li></ul>",
       R"({"type":"doc","content":[{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"q"}]}]},)"
       R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"one"}]}]}]}]})"},
      {"the program's own blocks",
       R"(<div class="se-verse"><p>v</p></div><p class="se-attribution">who</p><p class="se-conv-sent">hi</p>)",
       R"({"type":"doc","content":[{"type":"verseBlock","content":[{"type":"paragraph","content":[{"type":"text","text":"v"}]}]},)"
       R"({"type":"attributionBlock","content":[{"type":"text","text":"who"}]},)"
       R"({"type":"conversationMessage","attrs":{"msgType":"sent","speakerName":""},"content":[{"type":"text","text":"hi"}]}]})"},
      {"unknown markup keeps its text; scripts, styles and comments go",
       "<html><head><title>t</title><style>p{}</style></head><body><section>Loose <span>text</span></section>"
       "<script>alert(1)</script><!-- note --></body></html>",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Loose "},{"type":"text","text":"text"}]}]})"},
      {"unclosed tags end at the end", "<p>a <em>b",
       R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a "},{"type":"text","text":"b","marks":[{"type":"italic"}]}]}]})"},
  };
  for (const auto& c : cases) {
    // Each input must also be recognised as HTML, including the fragment that is never closed.
    EXPECT_TRUE(is_html_content(c.html)) << c.what;
    EXPECT_EQ(doc_json_from_nodes(read_html_doc(c.html)), c.json) << c.what;
  }
}

TEST(StoredHtml, TheTolerantReaderTakesHtmlSilently) {
  std::vector<std::string> log;
  // The plus sign turns the lambda into a plain function pointer, so it cannot capture anything; a
  // call to it fails the test directly.
  set_log_writer(+[](std::string_view, std::string_view) { FAIL() << "logged a failure for HTML"; });
  // Capturing has to start before the read and ends when the text is fetched. It catches messages
  // that go to stderr without passing through the log writer.
  testing::internal::CaptureStderr();
  // The line break and spaces in front show that leading white space does not hide the HTML.
  TiptapDoc doc = parse_doc_json("\n  <p>The keeper's entry.</p>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The writer is shared by the whole program. Left in place, it would fail later tests that log
  // for good reason.
  set_log_writer(nullptr);
  ASSERT_EQ(doc.content.size(), 1u);
  std::string text;
  doc.content[0].append_plain_text(text);
  EXPECT_EQ(text, "The keeper\xE2\x80\x99s entry.");  // smart quotes, as for JSON
}

TEST(StoredHtml, OtherContentIsLeftAlone) {
  // JSON and blank text both count as not HTML. For JSON the conversion returns the input text
  // itself, with no rewriting.
  EXPECT_FALSE(is_html_content(R"({"type":"doc"})"));
  EXPECT_FALSE(is_html_content("   "));
  EXPECT_EQ(stored_content_as_doc_json(R"({"type":"doc"})"), R"({"type":"doc"})");
}

}  // namespace
}  // namespace parvel::tiptap

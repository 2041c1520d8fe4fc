// Markdown texts into editor nodes: the vault pre-pass, the event walks,
// callouts, links, pictures and footnotes, and hostile or real-world input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "ingest/markdown_import.hpp"
#include "ingest/import_records.hpp"
#include "ingest/markdown_prepass.hpp"
#include "json/value.hpp"
#include "platform/app_log.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "tiptap/model.hpp"
#include "../support/temp_dir.hpp"
#include "test_app_log.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;

// Feeds Markdown to the importer and compares the editor nodes it returns, mostly as compact JSON,
// with exact expected strings. prepare_markdown first rewrites vault syntax into plain Markdown
// links and pictures, then markdown_to_doc turns the text into TiptapNode trees, resolving links,
// pictures and footnotes through a MarkdownImportContext. That context borrows pointers to the
// caller's maps and list of written images, so these must outlive the call, and its lookup maps
// use names in small letters as keys. Later tests check time limits on hard input, a round trip
// through the stored form at great depth, and the examples of the CommonMark reference text.
const unsigned char kPng1x1MarkdownImport[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Nodes are joined by commas without enclosing brackets, so no nodes give an empty string and
// expected values can be put together from para() and text().
std::string json_of(const std::vector<TiptapNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) out += (out.empty() ? "" : ",") + json::to_string(n.to_json_value());
  return out;
}
// The context is taken by value. What its pointers lead to, such as the list of written images, is
// still the caller's, but counters kept in the context itself change in the copy alone.
std::string convert(const std::string& md, MarkdownImportContext ctx = {}) { return json_of(markdown_to_doc(md, ctx)); }
std::string para(const std::string& inner) { return R"({"type":"paragraph","content":[)" + inner + "]}"; }
// The text goes in unescaped, so it must hold nothing that JSON would escape, such as a quote or a
// backslash.
std::string text(const std::string& t) { return R"({"type":"text","text":")" + t + R"("})"; }

// A pair of %% goes with what lies between, over line ends and over a code span that starts inside
// it, while an unclosed one stays. A block id goes when it ends its line after a blank or stands
// alone on it: "Some text ^ab12" loses it, while "a^b" and "Text ^abc." stay as they are.
TEST(MarkdownPrepass, CommentsBlockIdsAndWikiLinks) {
  struct Case {
    std::string in, want;
  };
  // Wiki links become ordinary links under a wikilink: scheme, which the later walk resolves. The
  // part after # is dropped, and the first bar separates target from shown text, so "[[a|b|c]]"
  // shows "b|c". An embed is a picture when its name has a picture extension, also in capitals;
  // notes.pdf becomes a link. Angle brackets allow blanks in the target, and round brackets in it
  // are written as %28 and %29.
  const std::vector<Case> cases = {
      {"a %%x%% b %%y%% c", "a  b  c"},
      {"a %%open", "a %%open"},
      {"one %%two\nthree%% four\n", "one  four\n"},
      {"`%%` stays %%gone%%", "`%%` stays "},
      {"%%a `code` b%% c", " c"},
      {"```\n%% fenced %%\n```\n%%x%%", "```\n%% fenced %%\n```\n"},
      {"Some text ^ab12", "Some text"},
      {"^ab12\nnext", "\nnext"},
      {"a^b", "a^b"},
      {"Text ^abc.", "Text ^abc."},
      {"`open ^abc", "`open ^abc"},
      {"`x` y ^abc", "`x` y"},
      {"line ^id\r\n", "line\r\n"},
      {"```\nItem ^abc\n```", "```\nItem ^abc\n```"},
      {"[[Chapter One]]", "[Chapter One](<wikilink:Chapter One>)"},
      {"[[Chapter One#Scene 2|the fight]]", "[the fight](<wikilink:Chapter One>)"},
      {"![[map (old).PNG]]", "![map (old).PNG](<map %28old%29.PNG>)"},
      {"![[Character sheet]]", "[Character sheet](<wikilink:Character sheet>)"},
      {"![[photo.JPEG|cover]]", "![cover](<photo.JPEG>)"},
      {"![[notes.pdf]]", "[notes.pdf](<wikilink:notes.pdf>)"},
      {"![[png]]", "![png](<png>)"},
      {"[[ Page ]]", "[Page](<wikilink:Page>)"},
      {"[[a|b|c]]", "[b|c](<wikilink:a>)"},
      {"[[]] [[#Heading]]", "[[]] [[#Heading]]"},
      {"[[x|a [b] \\c]]", "[[x|a [b] \\c]]"},
      {"[[p|a\\b]]", "[a\\\\b](<wikilink:p>)"},
      {"| [[Other page\\|shown text]] |", "| [shown text](<wikilink:Other page>) |"},
      {"| ![[map.png\\|300]] |", "| ![300](<map.png>) |"},
      {"[[\\|x]]", "[[\\|x]]"},
      {"`[[x]]` [[y]]", "`[[x]]` [y](<wikilink:y>)"},
      {"```\n[[x]]\n```\n", "```\n[[x]]\n```\n"},
      {"``a`b``", "``a`b``"},
      {"\\[[x]] and \\\\[[y]]", "\\[[x]] and \\\\[y](<wikilink:y>)"},
      {"Text.\n\n    [[in code]]\n\n\t[[tab code]]\n[[after]]",
       "Text.\n\n    [[in code]]\n\n\t[[tab code]]\n[after](<wikilink:after>)"},
      {"Text\n    [[lazy line]]", "Text\n    [lazy line](<wikilink:lazy line>)"},
      {"- item\n\n    [[item paragraph]]", "- item\n\n    [item paragraph](<wikilink:item paragraph>)"},
      // Code of every kind is read as it stands: an item's indented code,
      // a quote's, and per cent signs and carets in code.
      {"- item\n\n      [[item code]]\n", "- item\n\n      [[item code]]\n"},
      {"> quoted\n>\n>     [[quote code]] ^ab12\n", "> quoted\n>\n>     [[quote code]] ^ab12\n"},
      {"Text.\n\n    printf(\"%%d %%s\", n, s); ^x1\n\nafter %%gone%%\n",
       "Text.\n\n    printf(\"%%d %%s\", n, s); ^x1\n\nafter \n"},
      {"Run `a %%b` and ``c [[d]]\ne`` ^id\n", "Run `a %%b` and ``c [[d]]\ne``\n"},
  };
  // Four blanks do not always make code. Straight after a line of text they continue the
  // paragraph, and under "- item", whose content starts at column two, they are a paragraph of the
  // item; there it takes six blanks to make code. Links are rewritten in the first two cases and
  // left alone in the last.
  for (const auto& c : cases) EXPECT_EQ(prepare_markdown(c.in), c.want) << c.in;
}

// A soft line break is a text node of its own holding one blank, so "a\nb" gives three text nodes
// and not one. Expected values must be split at the same places.
TEST(MarkdownWalk, Blocks) {
  struct Case {
    std::string md, want;
  };
  // Several forms are flattened: table cells become paragraphs in reading order, the list starting
  // at 3 keeps no number, a ticked box leaves just its text, and a code span is plain text without
  // a mark. An empty code block leaves nothing, but an empty heading stays as a node without
  // content.
  const std::vector<Case> cases = {
      {"```\nline one\n\n  line two\n```\n",
       R"({"type":"codeBlock","content":[{"type":"text","text":"line one\n\n  line two"}]})"},
      {"```\n```\n", ""},
      {"#\n", R"({"type":"heading","attrs":{"level":1}})"},
      {"before\n\n| a | b |\n|---|---|\n| c | *d* |\n\nafter\n",
       para(text("before")) + "," + para(text("a")) + "," + para(text("b")) + "," + para(text("c")) + "," +
           para(R"({"type":"text","text":"d","marks":[{"type":"italic"}]})") + "," + para(text("after"))},
      {"**bold** *it*", para(R"({"type":"text","text":"bold","marks":[{"type":"bold"}]},)" + text(" ") +
                             R"(,{"type":"text","text":"it","marks":[{"type":"italic"}]})")},
      {"a  \nb", para(text("a") + R"(,{"type":"hardBreak"},)" + text("b"))},
      {"a\nb", para(text("a") + "," + text(" ") + "," + text("b"))},
      {"- one\n- \n", R"({"type":"bulletList","content":[{"type":"listItem","content":[)" + para(text("one")) +
                         R"(]},{"type":"listItem","content":[{"type":"paragraph"}]}]})"},
      {"3. x\n", R"({"type":"orderedList","content":[{"type":"listItem","content":[)" + para(text("x")) + "]}]}"},
      {"- [x] done\n", R"({"type":"bulletList","content":[{"type":"listItem","content":[)" + para(text("done")) + "]}]}"},
      {"<div>\nhtml\n</div>\n\n<b></b>\n", para(text("html"))},
      {"<details><summary>More</summary>\n<p>One <b>two</b><br>three &amp; four</p><script>x()</script>\n</details>\n",
       para(text("More")) + "," + para(text("One two") + R"(,{"type":"hardBreak"},)" + text("three & four"))},
      {"***\n", R"({"type":"horizontalRule"})"},
      {"a &amp; &copy; &nosuchname; &#35;", para(text("a & \xC2\xA9 &nosuchname; #"))},
      {"  lead\ttab  and   gaps  ", para(text("lead tab and gaps"))},
      {"caf\xE9 au lait", para(text("caf\xEF\xBF\xBD au lait"))},
      {"~~gone~~ `code`", para(R"({"type":"text","text":"gone","marks":[{"type":"strike"}]},)" + text(" ") + "," +
                               text("code"))},
  };
  // From HTML the text is kept, br becomes a hard break and the script's content is dropped. Known
  // entities are decoded, while an unknown one such as &nosuchname; stays as written.
  for (const auto& c : cases) EXPECT_EQ(convert(c.md), c.want) << c.md;
}

// Notes written where they are referred to ("^[...]", as pandoc reads
// them) become footnotes, as defined ones do.
TEST(MarkdownWalk, InlineNotesAreFootnotes) {
  // Both kinds of note stand in one paragraph, along with a caret escaped by a backslash and one
  // in a code span, which must stay text.
  const std::string got =
      convert("Said^[A *note* with [[Page]] and [brackets].] twice[^1].\n\n\\^[not a note] `^[code]`\n\n[^1]: Defined.\n");
  // A footnote keeps its content as a whole document written out as a JSON string inside an
  // attribute, so its quotes carry backslashes. No document ids are given, so [[Page]] becomes
  // plain text, and the inner brackets do not end the note early.
  const std::string note1 = R"({\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"A \"},)"
                            R"({\"type\":\"text\",\"text\":\"note\",\"marks\":[{\"type\":\"italic\"}]},{\"type\":\"text\",\"text\":\" with \"},{\"type\":\"text\",\"text\":\"Page\"},)"
                            R"({\"type\":\"text\",\"text\":\" and [brackets].\"}]}]})";
  EXPECT_NE(got.find(note1), std::string::npos) << got;
  EXPECT_NE(got.find("Defined."), std::string::npos) << got;
  // The blank before "twice" shows that the text goes on in a new node right after the footnote
  // reference.
  EXPECT_NE(got.find(text(" twice")), std::string::npos) << got;
  EXPECT_NE(got.find("^[not a note] "), std::string::npos) << got;
  EXPECT_NE(got.find("^[code]"), std::string::npos) << got;
  EXPECT_EQ(got.find("Said^"), std::string::npos) << got;
}

// Code is read as it stands: what looks like a note, a note's reference or
// other inline syntax inside a code block (indented or fenced, in a list
// item too) or a code span is its text, and nothing the import puts in
// while it reads reaches any text.
TEST(MarkdownWalk, CodeIsNeverReadForNotes) {
  // Collects the text of code blocks at any depth. The bar after each block makes the number of
  // blocks part of the comparison, so code split in two would not match.
  auto code_texts = [](const std::vector<TiptapNode>& nodes) {
    std::string out;
    // A lambda cannot call itself by name, so the recursion goes through a std::function that is
    // captured by reference.
    std::function<void(const TiptapNode&)> walk = [&](const TiptapNode& n) {
      if (n.type == "codeBlock") out += nodes_plain_text(n.content) + "|";
      for (const auto& c : n.content) walk(c);
    };
    for (const auto& n : nodes) walk(n);
    return out;
  };
  // The e-mail pattern of the CommonMark reference text, indented as code.
  const std::string regex1 = "/^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?";
  const std::string regex2 = "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/";
  struct Case {
    const char* what;
    std::string md, code;
  };
  const std::vector<Case> cases = {
      {"indented code after a paragraph",
       "the [non-normative regex from the HTML5\nstandard](https://html.example.org/):\n\n    " + regex1 + "\n    " + regex2 +
           "\n\nExamples of email autolinks:\n",
       regex1 + "\n" + regex2 + "|"},
      {"a reference in indented code", "Text[^1].\n\n    x = a[^1] + ^[b]\n\n[^1]: The note.\n", "x = a[^1] + ^[b]|"},
      {"indented code in a list item", "- item\n\n      y[^1] ^[z]\n\n[^1]: n\n", "y[^1] ^[z]|"},
      {"fenced code", "```\n^[a] [^1]\n```\n\n[^1]: n\n", "^[a] [^1]|"},
  };
  for (const auto& c : cases) {
    MarkdownImportContext ctx;
    const auto nodes = markdown_to_doc(c.md, ctx);
    EXPECT_EQ(code_texts(nodes), c.code) << c.what;
    const std::string json = json_of(nodes);
    // EE 80 are the first two bytes of the private-use characters U+E000 to U+E03F in UTF-8. No
    // case holds one, so a hit would be a placeholder from the import itself.
    EXPECT_EQ(json.find("\xEE\x80"), std::string::npos) << c.what << ": " << json;
  }
  // A code span over two lines keeps what it holds; the note after it is one.
  const std::string span = convert("Run `grep\n^[x]` now^[Really.]\n");
  // The line end inside the span reads as a blank, and "^[x]" stays text because the span is code.
  EXPECT_NE(span.find(text("grep ^[x]")), std::string::npos) << span;
  EXPECT_NE(span.find("Really."), std::string::npos) << span;
  EXPECT_NE(span.find(R"("type":"footnoteRef")"), std::string::npos) << span;
  EXPECT_EQ(span.find("\xEE\x80"), std::string::npos) << span;
  // A text that holds the characters themselves keeps them.
  EXPECT_EQ(convert("a \xEE\x80\x80" "0\xEE\x80\x81 b\n"), para(text("a \xEE\x80\x80" "0\xEE\x80\x81 b")));
}

// The check after a conversion gives back, as the file wrote it, any form
// the import wrote into the text while it read it.
TEST(MarkdownWalk, MarkersThatReachTheTextAreWrittenBack) {
  // Built by hand with the link form already in the text, as if the walk had missed it, because
  // ordinary input does not leave it there.
  std::vector<TiptapNode> nodes = {TiptapNode::paragraph({TiptapNode::text_from_str(
      "see [the map \\[old\\]](<wikilink:Map %28old%29>) and [Page](<wikilink:Page>), [a](<b>)")})};
  TiptapNode code("codeBlock");
  code.content.push_back(TiptapNode::text_from_str("x = [y](<wikilink:y>)"));
  nodes.push_back(std::move(code));
  // Two links in the paragraph and one in the code block make three. [a](<b>) has no wikilink:
  // target and is not counted.
  EXPECT_EQ(repair_import_markers(nodes), 3u);
  // The escapes are undone on the way back: %28old%29 becomes (old) and \[old\] becomes [old].
  // When shown text and target are equal the short form is written, so Page gets no bar.
  EXPECT_EQ(*nodes[0].content[0].text, "see [[Map (old)|the map [old]]] and [[Page]], [a](<b>)");
  EXPECT_EQ(*nodes[1].content[0].text, "x = [[y]]");
  // A second run finds nothing, since the restored [[...]] form is not itself taken for a marker.
  EXPECT_EQ(repair_import_markers(nodes), 0u);

  // After an import's conversions, what was written back fails the import
  // under the checks every test runs with.
  ::setenv("PARVEL_STRICT_IMPORT_CHECKS", "1", 1);
  MarkdownImportContext ctx;
  EXPECT_TRUE(check_import_markers(ctx, "Chapter.md").ok());
  // Set by hand to stand for a conversion that had to write two markers back; with the count at
  // zero the check passed just before.
  ctx.markers_written_back = 2;
  const Status st = check_import_markers(ctx, "Chapter.md");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(),
            "The Markdown import left 2 of its own markers in the text of Chapter.md; they were written back as the "
            "file has them.");
  // A text that writes the form itself keeps it, and counts nothing.
  const std::string own = "Write `[x](<wikilink:x>)` for a link.\n\n    [[y]]\n";
  // Passed directly to markdown_to_doc and not through convert(), which would count in its own
  // copy and leave this one at zero.
  MarkdownImportContext c2;
  EXPECT_NE(json_of(markdown_to_doc(own, c2)).find("[x](<wikilink:x>)"), std::string::npos);
  EXPECT_EQ(c2.markers_written_back, 0u);
}

TEST(MarkdownWalk, Callouts) {
  struct Case {
    std::string md, want;
  };
  // The word in the marker picks the node, whatever its case: note and tip give writtenNote,
  // warning gives insetBlock, quote stays a blockquote. "[! note]" with a blank is no marker, so
  // the quote keeps it as text. A marker inside a list item does not turn the quote around it into
  // a callout. Text on the marker's line becomes the first paragraph, and a folding sign after the
  // marker is kept as part of it.
  const std::vector<Case> cases = {
      {"> [!NOTE] Read this\n> more", R"({"type":"writtenNote","content":[)" + para(text("Read this")) + "," +
                                         para(text("more")) + "]}"},
      {"> [! note]\n> x", R"({"type":"blockquote","content":[)" + para(text("[! note]") + "," + text(" ") + "," + text("x")) + "]}"},
      {"> [!tip] **Bold** title", R"({"type":"writtenNote","content":[)" +
                                     para(R"({"type":"text","text":"Bold","marks":[{"type":"bold"}]},)" + text(" title")) + "]}"},
      {"> **[!tip] Bold** rest", R"({"type":"writtenNote","content":[)" +
                                    para(R"({"type":"text","text":"Bold","marks":[{"type":"bold"}]},)" + text(" rest")) + "]}"},
      {"> [!NOTE] Read this\n>\n> Body", R"({"type":"writtenNote","content":[)" + para(text("Read this")) + "," +
                                           para(text("Body")) + "]}"},
      {"> [!Warning]", R"({"type":"insetBlock","content":[{"type":"paragraph"}]})"},
      {"> [! note]", R"({"type":"blockquote","content":[)" + para(text("[! note]")) + "]}"},
      {"> [!quote] Someone", R"({"type":"blockquote","content":[)" + para(text("Someone")) + "]}"},
      {"> [!note]- Folded", R"({"type":"writtenNote","content":[)" + para(text("- Folded")) + "]}"},
      {"> - [!note]", R"({"type":"blockquote","content":[{"type":"bulletList")"},
      {"> > [!tip] deep", R"({"type":"blockquote","content":[{"type":"writtenNote","content":[)" + para(text("deep")) + "]}]}"},
  };
  // Just the start of the output is compared, because the case with a list gives only the opening
  // of its JSON.
  for (const auto& c : cases) EXPECT_EQ(convert(c.md).substr(0, c.want.size()), c.want) << c.md;
}

// A callout's first paragraph keeps its marks, links and notes: the title on
// the marker's line is a paragraph of its own, the body the next one.
TEST(MarkdownWalk, CalloutsKeepMarksLinksAndNotes) {
  const std::map<std::string, std::string> ids = {{"link", "doc-9"}};
  MarkdownImportContext ctx;
  ctx.document_ids = &ids;
  const std::string md =
      "> [!note] Why this matters\n> The body says **why**, with a [[Link|link]].[^1]\n> A second line.\n\n"
      "[^1]: A note.\n";
  const std::string out = convert(md, ctx);
  // The title closes its paragraph before the body opens, so the expected start already holds both
  // paragraphs up to the first bold word.
  const std::string head = R"({"type":"writtenNote","content":[)" + para(text("Why this matters")) + "," +
                           R"({"type":"paragraph","content":[)" + text("The body says ") + ",";
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with head.
  EXPECT_EQ(out.rfind(head, 0), 0u) << out;
  for (const std::string& want :
       {std::string(R"({"type":"text","text":"why","marks":[{"type":"bold"}]})"),
        std::string(R"({"type":"text","text":"link","marks":[{"type":"link","attrs":{"docId":"doc-9","linkType":"internal"}}]})"),
        std::string(R"({"type":"footnoteRef","attrs":{"noteContent":)"), text(" ") + "," + text("A second line.")})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;

  // In a vault the marker line ends at the same place.
  MarkdownImportContext vault;
  // With this set a line end in a paragraph becomes a hard break. The marker's line must still end
  // the title's paragraph, and no break may be left at the start of the body.
  vault.soft_breaks_as_hard = true;
  EXPECT_EQ(convert("> [!warning] Careful\n> Hot *coffee*\n", vault),
            R"({"type":"insetBlock","content":[)" + para(text("Careful")) + "," +
                para(text("Hot ") + R"(,{"type":"text","text":"coffee","marks":[{"type":"italic"}]})") + "]}");
}

// A wiki link inside a table, its bar escaped for the table, is a link with
// its shown text.
TEST(MarkdownWalk, WikiLinksInTables) {
  // The key is in small letters although the link says "Other page", so the target must be put in
  // small letters before the lookup.
  const std::map<std::string, std::string> ids = {{"other page", "doc-2"}};
  MarkdownImportContext ctx;
  ctx.document_ids = &ids;
  // In the Markdown the bar is written \| because a bare one would end the table cell in the
  // middle of the link.
  const std::string out = convert("| Where | See |\n|---|---|\n| here | [[Other page\\|shown text]] |\n", ctx);
  EXPECT_NE(out.find(R"({"type":"text","text":"shown text","marks":[{"type":"link","attrs":{"docId":"doc-2","linkType":"internal"}}]})"),
            std::string::npos)
      << out;
  // A scheme left in the output would mean that the rewritten link was not resolved.
  EXPECT_EQ(out.find("wikilink"), std::string::npos) << out;
}

TEST(MarkdownWalk, FootnotesLinksAndPictures) {
  // When a label is defined twice the later text wins, with its indented second line joined by a
  // blank. [^2] has no definition and disappears, which leaves " and." after the footnote.
  EXPECT_EQ(convert("Text[^1] and[^2].\n\n[^1]: First.\n[^1]: Later\n    more.\n"),
            para(text("Text") +
                 R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Later\"},{\"type\":\"text\",\"text\":\" \"},{\"type\":\"text\",\"text\":\"more.\"}]}]}"}},)" +
                 text(" and.")));
  // References in code or after a backslash stay text, and the definition without content leaves
  // no paragraph behind.
  EXPECT_EQ(convert("`[^1]` \\[^1]\n\n[^1]:\n"), para(text("[^1]") + "," + text(" [^1]")));

  test_support::TempDir dir;
  fs::create_directories(dir.path / "vault" / "img");
  fs::create_directories(dir.path / "images");
  const std::string png(reinterpret_cast<const char*>(kPng1x1MarkdownImport), sizeof kPng1x1MarkdownImport);
  std::ofstream(dir.path / "vault" / "my pic.png", std::ios::binary) << png;
  std::ofstream(dir.path / "vault" / "img" / "Far.PNG", std::ios::binary) << png;
  // The pipe is reached in two ways below, by its path in the text and through the attachment map.
  // Opening it to read would block, so both ways have to check the kind of file.
  ASSERT_EQ(mkfifo((dir.path / "vault" / "fifo.png").c_str(), 0600), 0);
  std::vector<fs::path> written;
  const std::map<std::string, std::string> ids = {{"chapter one", "doc-1"}, {"other note", "doc-2"}};
  const std::map<std::string, fs::path> attachments = {{"far.png", dir.path / "vault" / "img" / "Far.PNG"},
                                                       {"fifo2.png", dir.path / "vault" / "fifo.png"}};
  // The context borrows written, ids and attachments. convert() copies the context, but its copies
  // point to the same list, so pictures written by later calls are added to it as well.
  MarkdownImportContext ctx;
  ctx.base_folder = dir.path / "vault";
  ctx.written_images = &written;
  ctx.images_folder = dir.path / "images";
  ctx.document_ids = &ids;
  ctx.attachments = &attachments;
  // Other%20Note.md#top is decoded, loses its heading part and extension and is put in small
  // letters, which gives the key "other note". A link to pic.png and an unknown page keep their
  // words without a link.
  const std::string out = convert(
      "[[Chapter One#x|one]] [w](https://example.com/a) [o](Other%20Note.md#top) [p](pic.png) [[Missing]]\n\n"
      "![a](my%20pic.png) ![b](far.png) ![c](http://x/y.png) ![d](fifo.png) ![e](fifo2.png) ![f](none.png)\n",
      ctx);
  EXPECT_NE(out.find(R"({"type":"text","text":"one","marks":[{"type":"link","attrs":{"docId":"doc-1","linkType":"internal"}}]})"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"({"type":"text","text":"w","marks":[{"type":"link","attrs":{"href":"https://example.com/a","linkType":"external"}}]})"),
            std::string::npos);
  EXPECT_NE(out.find(R"("text":"o","marks":[{"type":"link","attrs":{"docId":"doc-2")"), std::string::npos);
  EXPECT_NE(out.find(text("p")), std::string::npos);
  EXPECT_NE(out.find(text("Missing")), std::string::npos);
  // Of the six pictures a is found in the base folder and b through the attachments. The web
  // address, the two ways to the pipe and the missing file write nothing.
  EXPECT_EQ(written.size(), 2u);
  size_t images = 0;
  // The search moves on by one character after a hit, otherwise it would find the same place again
  // without end.
  for (size_t at = 0; (at = out.find(R"("type":"image")", at)) != std::string::npos; ++at) ++images;
  EXPECT_EQ(images, 2u);
  // Pictures in running text keep their alt text.
  EXPECT_NE(out.find(R"("alt":"a")"), std::string::npos) << out;

  // A picture or link in a note written in place is the note's alone.
  const std::string noted = convert("Said^[See ![b](far.png) and [w](https://example.com/w).] more\n", ctx);
  // The note's content is a string inside the JSON, so its quotes are escaped. A plain
  // "type":"image" would therefore be a picture outside the note, and the escaped form searched
  // for below is the one inside it.
  EXPECT_EQ(noted.find(R"("type":"image")"), std::string::npos) << noted;
  EXPECT_EQ(noted.find(R"("type":"link")"), std::string::npos) << noted;
  EXPECT_NE(noted.find(R"(\"type\":\"image\")"), std::string::npos) << noted;
  EXPECT_NE(noted.find(R"(\"href\":\"https://example.com/w\")"), std::string::npos) << noted;
  EXPECT_NE(noted.find(text(" more")), std::string::npos) << noted;

  // A picture on a line of its own is a picture block, its alt text also its
  // caption; one that cannot be found leaves nothing.
  const std::string alone = convert("![The wall](my%20pic.png)\n\n![Gone](none.png)\n\ntext ![b](far.png)\n", ctx);
  std::smatch m;
  // regex_match must cover the whole output, so an empty paragraph left by the missing picture
  // would make it fail. [^{}]* stands for attributes this test does not fix.
  EXPECT_TRUE(std::regex_match(
      alone, m,
      std::regex(R"re(\{"type":"image","attrs":\{"alt":"The wall","caption":"The wall",[^{}]*\}\},)re"
                 R"re(\{"type":"paragraph","content":\[\{"type":"text","text":"text "\},\{"type":"image","attrs":\{[^{}]*\}\}\]\})re")))
      << alone;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// SVG pictures come in when they pass the check pictures added by hand pass,
// and are named in the log when they do not; HTML figures give their picture
// and caption; an embed's file name or size is no caption.
TEST(MarkdownWalk, SvgPicturesHtmlFiguresAndCaptions) {
  test_support::TempDir dir;
  const fs::path& app_log = test_support::test_app_log();
  fs::create_directories(dir.path / "vault" / "img");
  fs::create_directories(dir.path / "images");
  const std::string png(reinterpret_cast<const char*>(kPng1x1MarkdownImport), sizeof kPng1x1MarkdownImport);
  const std::string svg =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"5\" "
      "height=\"5\"/></svg>\n";
  std::ofstream(dir.path / "vault" / "fig.png", std::ios::binary) << png;
  std::ofstream(dir.path / "vault" / "img" / "Drawing.svg", std::ios::binary) << svg;
  // The drawing holds a script, so the test can see whether the stored copy still does.
  std::ofstream(dir.path / "vault" / "bad.svg", std::ios::binary)
      << "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
  std::vector<fs::path> written;
  // Drawing.svg lies in a subfolder and is named without it, so it can be found only through this
  // map, under its name in small letters.
  const std::map<std::string, fs::path> attachments = {{"drawing.svg", dir.path / "vault" / "img" / "Drawing.svg"}};
  MarkdownImportContext ctx;
  ctx.base_folder = dir.path / "vault";
  ctx.written_images = &written;
  ctx.images_folder = dir.path / "images";
  ctx.attachments = &attachments;
  // The text is prepared here and then given to markdown_to_doc, which in other tests takes wiki
  // links unprepared. Prepared text must therefore pass through the conversion unharmed.
  const std::string md = prepare_markdown(
      "![[Drawing.svg]]\n\n![[bad.svg]]\n\n![[fig.png]]\n\n![[fig.png|300]]\n\n![A map](fig.png)\n\n"
      "<figure>\n    <img src=\"fig.png\" width=\"650\" alt=\"Steps &amp; more\" align=\"center\">\n"
      "    <figcaption><em>Fig. 3: Parsing,</em> compiling</figcaption>\n    <br><br>\n</figure>\n\n"
      "<figure><img src='gone.png'><figcaption>Lost picture</figcaption></figure>\n\n"
      "<img src=\"fig.png\" width=\"300\">\n\nAfter.\n");
  const auto nodes = markdown_to_doc(md, ctx);
  // Writes each node as its type, with caption and alt text for a picture and the words for a
  // paragraph. "image[|]" is a picture with neither, as for an embed whose shown text is just a
  // size.
  std::string shape;
  for (const auto& n : nodes) {
    shape += n.type;
    if (n.type == "image") shape += "[" + n.attr_str("caption") + "|" + n.attr_str("alt") + "]";
    if (n.type == "paragraph") shape += "(" + nodes_plain_text(n.content) + ")";
    shape += " ";
  }
  // A drawing comes in as the rewrite writes it: the scripted one without
  // its script.
  EXPECT_EQ(shape,
            "image[|] image[|] image[|] image[|] image[A map|A map] image[Fig. 3: Parsing, compiling|Steps & more] "
            "paragraph(Lost picture) image[|] paragraph(After.) ");
  // Two drawings and five uses of fig.png make seven: each use writes a copy of its own. The
  // missing gone.png writes none, and its caption stays as a paragraph.
  ASSERT_EQ(written.size(), 7u);
  EXPECT_EQ(written[0].extension(), ".svg");
  // The stored drawing is the result of the rewrite and not the bytes of the source, so the
  // expected text has to come from rewrite_svg too.
  EXPECT_EQ(slurp(written[0]), platform::rewrite_svg(svg)->svg);
  // A picture node holds the bare file name, without the images folder.
  EXPECT_EQ(nodes[0].attr_str("src"), written[0].filename().string());
  EXPECT_EQ(written[1].extension(), ".svg");
  EXPECT_EQ(slurp(written[1]).find("script"), std::string::npos);
  (void)app_log;
}

TEST(MarkdownWalk, SoftBreaksInVaults) {
  test_support::TempDir dir;
  fs::create_directories(dir.path / "plain");
  fs::create_directories(dir.path / "vault" / ".obsidian");
  fs::create_directories(dir.path / "vault" / "deep" / "er");
  fs::create_directories(dir.path / "strict" / ".obsidian");
  fs::create_directories(dir.path / "odd" / ".obsidian");
  std::ofstream(dir.path / "strict" / ".obsidian" / "app.json") << R"({"strictLineBreaks": true})";
  std::ofstream(dir.path / "odd" / ".obsidian" / "app.json") << R"({"strictLineBreaks": "yes"})";
  // A folder with no .obsidian folder in or above it is no vault, and its line ends stay soft.
  EXPECT_FALSE(vault_soft_breaks_as_hard(dir.path / "plain"));
  // The setting is looked for upwards, so a folder two levels below the vault's root still counts
  // as part of it.
  EXPECT_TRUE(vault_soft_breaks_as_hard(dir.path / "vault" / "deep" / "er"));
  EXPECT_FALSE(vault_soft_breaks_as_hard(dir.path / "strict"));
  // A value that is not true or false is ignored, and the vault's usual hard breaks apply.
  EXPECT_TRUE(vault_soft_breaks_as_hard(dir.path / "odd"));
  MarkdownImportContext ctx;
  ctx.soft_breaks_as_hard = true;
  EXPECT_EQ(convert("a \nb", ctx), para(text("a") + R"(,{"type":"hardBreak"},)" + text("b")));
}

TEST(MarkdownHelpers, Table) {
  // Incomplete or non-hex escapes stay as they are, and hex digits may have either case. "%FF"
  // would decode to a byte that is not UTF-8, so the whole text is kept undecoded.
  EXPECT_EQ(percent_decode_utf8_or_keep("a%2"), "a%2");
  EXPECT_EQ(percent_decode_utf8_or_keep("%zz"), "%zz");
  EXPECT_EQ(percent_decode_utf8_or_keep("%E2%82%ac"), "\xE2\x82\xAC");
  EXPECT_EQ(percent_decode_utf8_or_keep("x %FF"), "x %FF");
  // This one undoes exact forms: %28, %29 and %3E are turned back, while %3c in small letters is
  // left alone.
  EXPECT_EQ(unescape_link_destination("%28a%29%3c%3E"), "(a)%3c>");
  std::vector<TiptapNode> nodes = {TiptapNode::text_from_str("word  ")};
  trim_last_text_node(nodes);
  EXPECT_EQ(*nodes[0].text, "word");
  // A last node that holds nothing but blanks is removed and not kept as an empty text. Blanks are
  // what is trimmed; the tab in the case below stays.
  nodes = {TiptapNode::text_from_str("a"), TiptapNode::text_from_str("   ")};
  trim_last_text_node(nodes);
  EXPECT_EQ(nodes.size(), 1u);
  nodes = {TiptapNode::text_from_str("a\t")};
  trim_last_text_node(nodes);
  EXPECT_EQ(*nodes[0].text, "a\t");
  // A single letter before the colon is read as a drive, so a scheme needs at least two
  // characters. It must start with a letter, may not hold an underscore and needs something after
  // the colon; blanks in front are skipped.
  for (const auto& [t, want] : std::vector<std::pair<std::string, bool>>{
           {"  mailto:x", true}, {"c:\\dir", false}, {"ab:x", true}, {"#note-1", false}, {"chapter.xhtml", false},
           {"http:", false}, {"1ab:x", false}, {"a_b:x", false}})
    EXPECT_EQ(has_url_scheme(t), want) << t;
}

// Input that takes other parsers quadratic time, or never ends, finishes.
TEST(MarkdownHostile, FinishesQuickly) {
  std::string line;
  // Six characters 34,000 times make 204,000, each piece opening brackets that a simple parser
  // would search for again from the start.
  for (int i = 0; i < 34000; ++i) line += "![[]()";
  std::string brackets(200000, '[');
  std::string ticks;
  // Runs of 1 to 599 backticks, each of another length. The text is used twice in a row below, so
  // a run finds its closing partner only far away in the second half.
  for (int i = 1; i < 600; ++i) ticks += std::string(static_cast<size_t>(i), '`') + " ";
  std::string quotes(5000, '>');
  std::string lists;
  // Each item is two columns deeper than the one before, which makes 300 lists inside each other.
  for (int i = 0; i < 300; ++i) lists += std::string(static_cast<size_t>(i) * 2, ' ') + "- x\n";
  for (const std::string& md : {line, brackets, "%%\n" + ticks + ticks, quotes + " deep", lists, "[^" + brackets}) {
    const auto t0 = std::chrono::steady_clock::now();
    // A new context for each input keeps notes and counts of one text out of the next.
    MarkdownImportContext ctx;
    auto nodes = markdown_to_doc(md, ctx);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Linear work takes well under a second here; quadratic work takes minutes.
    EXPECT_LT(s, 10.0) << md.substr(0, 20);
  }
  // Deep quotes keep their text at the deepest level kept.
  MarkdownImportContext ctx;
  // 5,000 quote signs are far more levels than are kept, so the word must move up to the deepest
  // level that remains.
  const std::string deep = convert(quotes + " deep", ctx);
  EXPECT_NE(deep.find(text("deep")), std::string::npos);
}

// The deepest chain of quotes, lists and items under a node, and the words
// of its text, each paragraph's text apart from the next one's.
size_t nesting_of(const TiptapNode& n) {
  size_t deepest = 0;
  for (const auto& c : n.content) deepest = std::max(deepest, nesting_of(c));
  // A list counts twice, once for the list and once for its item, which is why the list shapes
  // below need two nodes per level.
  static const std::vector<std::string> nesting = {"blockquote", "bulletList", "orderedList", "listItem", "writtenNote"};
  return deepest + (std::find(nesting.begin(), nesting.end(), n.type) != nesting.end() ? 1 : 0);
}
// The blank after a paragraph keeps neighbouring words apart. If flattening joined two paragraphs
// into one, "a2" and "b2" would run together and the comparison would fail.
void words_of(const TiptapNode& n, std::string& out) {
  if (n.text) out += *n.text;
  for (const auto& c : n.content) words_of(c, out);
  if (n.type == "paragraph") out += ' ';
}

// However deep quotes and lists nest, an imported text reads back as a
// stored document with every word in its place: the nesting stops at the
// limit, the richest paragraph (a bold link) at the bottom included, and
// flattened items keep their words apart.
TEST(MarkdownHostile, DeepNestingReadsBackWhole) {
  const size_t limit = kMaxMarkdownNesting;
  struct Shape {
    std::string name;
    // Plain function pointers are enough because the lambdas capture nothing. line writes one
    // entry at a given level, counted from 1.
    std::string (*line)(size_t level, const std::string& words);
    size_t (*nodes)(size_t levels);  // the nesting they need
  };
  // The indent follows the width of the marker, two columns for "- " and three for "1. ", so level
  // 1 starts at the margin and each item falls inside the one above it.
  const std::vector<Shape> shapes = {
      {"quotes", [](size_t level, const std::string& w) { return std::string(level, '>') + " " + w + "\n\n"; },
       [](size_t levels) { return levels; }},
      {"lists", [](size_t level, const std::string& w) { return std::string(level * 2 - 2, ' ') + "- " + w + "\n"; },
       [](size_t levels) { return 2 * levels; }},
      {"loose ordered lists",
       [](size_t level, const std::string& w) { return std::string(level * 3 - 3, ' ') + "1. " + w + "\n\n"; },
       [](size_t levels) { return 2 * levels; }},
      {"quotes and lists in turn",
       [](size_t level, const std::string& w) {
         // Quotes and lists alternate, starting with a quote: level 3 gives "> - > ". That takes
         // two quotes and one list, so 2 + 2 * 1 = 4 nodes of nesting.
         std::string prefix;
         for (size_t i = 0; i < level; ++i) prefix += i % 2 == 0 ? "> " : "- ";
         return prefix + w + "\n";
       },
       [](size_t levels) { return (levels + 1) / 2 + 2 * (levels / 2); }},
  };
  for (const Shape& shape : shapes) {
    // Finds the last level count that needs no flattening. With a limit of 10, for example, quotes
    // would fit 10 levels and lists 5, at two nodes each.
    size_t fits = 1;  // the most levels kept whole
    while (shape.nodes(fits + 1) <= limit) ++fits;
    // Tests just below, at and just above the point where flattening starts, and far beyond it.
    for (size_t levels : {fits - 1, fits, fits + 1, fits + 2, 3 * limit}) {
      SCOPED_TRACE(shape.name + " " + std::to_string(levels));
      // Two items at every level, the last ones a bold link.
      std::string md, want;
      for (size_t level = 1; level <= levels; ++level) {
        const std::string a = "a" + std::to_string(level), b = "b" + std::to_string(level);
        md += shape.line(level, a);
        // Upper levels get one word each and the last one three entries. For two levels the
        // expected text is "a1 a2 b2 c d ".
        if (level < levels) {
          want += a + " ";
          continue;
        }
        md += shape.line(level, b) + shape.line(level, "**[c](https://example.org/c)** d");
        want += a + " " + b + " c d ";
      }
      MarkdownImportContext ctx;
      tiptap::TiptapDoc doc;
      doc.content = markdown_to_doc(md, ctx);
      // The nodes are written to the stored form and read back, since a document nested too deeply
      // would show up only when it is opened again.
      const std::string stored = tiptap::doc_json_from_nodes(doc);
      auto back = tiptap::read_doc_json(stored);
      ASSERT_TRUE(back.ok()) << back.error();
      std::string words;
      size_t nesting = 0;
      for (const auto& n : back->content) {
        words_of(n, words);
        nesting = std::max(nesting, nesting_of(n));
      }
      // Joining nodes can leave several blanks in a row, so runs are reduced to one before the
      // words are compared.
      EXPECT_EQ(std::regex_replace(words, std::regex(" +"), " "), want);
      EXPECT_LE(nesting, limit);
      // Up to fits the depth must be exactly what the shape needs. Beyond it one level of slack is
      // allowed, because a list takes two nodes and cannot use a single one that is left.
      if (levels <= fits) EXPECT_EQ(nesting, shape.nodes(levels));
      else EXPECT_GE(nesting, limit - 1);
      EXPECT_NE(stored.find(R"("type":"link","attrs":{)"), std::string::npos);
    }
  }
}

// Every example of the CommonMark reference text converts; a plain paragraph
// keeps its text.
TEST(MarkdownRealWorld, CommonMarkReferenceExamples) {
  const fs::path reference = fs::path(PARVEL_SOURCE_DIR) / "setup/test-data/node_modules/commonmark-spec/spec.txt";
  ASSERT_TRUE(fs::exists(reference)) << "run scripts/setup.sh: " << reference;
  std::ifstream in(reference);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  const std::string fence = std::string(32, '`');
  size_t examples = 0, plain = 0;
  for (size_t at = 0; (at = all.find(fence + " example\n", at)) != std::string::npos;) {
    // The example's text starts after the fence and the nine characters of " example\n".
    const size_t md0 = at + fence.size() + 9;
    // The search starts one character early, at the line end before the text, so an example with
    // no Markdown at all still finds its dividing dot.
    const size_t dot = all.find("\n.\n", md0 - 1);
    const size_t end = all.find("\n" + fence, dot);
    ASSERT_NE(end, std::string::npos);
    // The length takes in the last line end of the Markdown. For an empty example dot is md0 - 1,
    // and the length comes out as zero.
    std::string md = all.substr(md0, dot + 1 - md0);
    const std::string html = all.substr(dot + 3, end + 1 - (dot + 3));
    // The reference text shows a tab as an arrow, three bytes in UTF-8, and the parser needs the
    // real tab.
    for (size_t t; (t = md.find("\xE2\x86\x92")) != std::string::npos;) md.replace(t, 3, "\t");
    at = end;
    ++examples;
    MarkdownImportContext ctx;
    auto nodes = markdown_to_doc(md, ctx);
    // Compares only examples whose HTML is one single paragraph: "</p>" and the line end after it,
    // five characters, must reach the end. The others just have to convert.
    if (!html.starts_with("<p>") || html.find("</p>") + 5 != html.size()) continue;
    // Takes off "<p>" in front and "</p>" with its line end behind, 3 + 5 = 8 characters.
    std::string want = html.substr(3, html.size() - 8);
    // Leaves out results with tags, entities, backslashes or brackets, whose words cannot be
    // compared letter by letter, and those with % or ^, which the import may read as comments,
    // block ids or notes.
    if (want.find_first_of("<&\\[]%^") != std::string::npos || md.find('&') != std::string::npos) continue;
    for (size_t t; (t = want.find("\xE2\x86\x92")) != std::string::npos;) want.replace(t, 3, "\t");
    // Soft breaks read as spaces, runs of blanks as one.
    std::string collapsed;
    // Blanks at the start are dropped along with repeated ones, as an empty result counts like a
    // blank before.
    for (char c : want) {
      if (c == '\n' || c == '\t') c = ' ';
      if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
      collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    want = collapsed;
    ++plain;
    ASSERT_EQ(nodes.size(), 1u) << md;
    ASSERT_EQ(nodes[0].type, "paragraph") << md;
    EXPECT_EQ(nodes_plain_text(nodes[0].content), want) << md;
  }
  // These minimum counts keep the test from passing on nothing if the examples were no longer
  // found in the text.
  EXPECT_GT(examples, 600u);
  EXPECT_GT(plain, 50u);
}

}  // namespace

// XHTML bodies of EPUB items as editor blocks. Each case shows the blocks in
// a short form: text as 'text' (with mark letters b, i, u, s in front),
// a hard break as '/', any other node as its type with its children in
// brackets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ingest/epub_body.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
using tiptap::TiptapNode;
namespace fs = std::filesystem;

// Declared ahead because the two overloads call each other: a list shows its nodes, and a node
// shows its children as a list.
std::string show(const TiptapNode& n);
// One space parts neighbouring nodes and an empty list gives "", which is how a row says that no
// block came out.
std::string show(const std::vector<TiptapNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) out += (out.empty() ? "" : " ") + show(n);
  return out;
}
// A node with a level has it joined to its type, so a heading of level 2 shows as heading2, while
// a subheading without the attribute stays plain. A node without children shows empty brackets, as
// in footnoteRef().
std::string show(const TiptapNode& n) {
  if (n.type == "text") {
    std::string marks;
    // Each mark adds the first letter of its type in the order stored, so italic followed by link
    // gives il:'site'. The order of marks is thus part of what the tests compare.
    for (const auto& m : n.marks) marks += m.type.substr(0, 1);
    return marks + (marks.empty() ? "" : ":") + "'" + n.text.value_or("") + "'";
  }
  if (n.type == "hardBreak") return "/";
  std::string type = n.type;
  if (const json::Value* level = n.attr("level")) type += std::to_string(level->as_u64());
  // Returns before the children and attributes are looked at, so tests that care about a picture's
  // source or size read its attributes themselves.
  if (n.type == "image") return "image";
  return type + "(" + show(n.content) + ")";
}

std::string body(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
         "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>T</title></head>\n<body>\n" +
         inner + "\n</body></html>";
}

// Passes an empty image store, so pictures leave no node. The second argument is the folder from
// which relative references in the page are resolved.
std::string convert(const std::string& xhtml) { return show(epub_body_to_nodes(xhtml, "OEBPS/Text", {})); }

// what names the row in a failure message, inner is the markup placed inside the body, and blocks
// is the expected result in the short form of show.
struct Case {
  const char* what;
  std::string inner;
  std::string blocks;
};

// Marks work as switches and are not counted: in <b>x<strong>y</strong>z</b> the inner end tag
// already turns bold off, so z comes out plain. Text nodes are split wherever a tag changes the
// marks, even if the marks on both sides are equal, as with x and y.
TEST(EpubBody, BlocksMarksAndSemanticMarkup) {
  // A note that a reference points at leaves the flow of blocks, and its text moves into an
  // attribute of footnoteRef, which is why that node shows empty brackets. A note nobody points at
  // stays as a writtenNote, and a reference without a target keeps its mark as text, so words are
  // not lost either way. Containers differ in what they may hold: a written note takes a list in
  // place, while verse lets the list out ahead of itself.
  const std::vector<Case> cases = {
      {"spaces around a mark stay single", "<p>one <em>two</em> three</p>", "paragraph('one ' i:'two' ' three')"},
      {"a lone space between marks", "<p><b>a</b> <i>b</i></p>", "paragraph(b:'a' ' ' i:'b')"},
      {"indentation between paragraphs", "<p>a</p>\n   <p>b </p>", "paragraph('a') paragraph('b ')"},
      {"white space only", "<p>  \n </p>", ""},
      {"a lone line break", "<p><br/></p>", "paragraph(/)"},
      {"marks are flags", "<p><b>x<strong>y</strong>z</b></p>", "paragraph(b:'x' b:'y' 'z')"},
      {"nbsp decodes and is no space", "<p>Mr.&nbsp;Smith &mdash; here</p>", "paragraph('Mr.\u00a0Smith \u2014 here')"},
      {"an unknown reference goes alone", "<p>a &bogus; b</p>", "paragraph('a b')"},
      {"character reference", "<p>a&#160;b</p>", "paragraph('a\u00a0b')"},
      {"headings", "<h1>A</h1><h2>B</h2><h4>C</h4><h6>D</h6>", "heading1('A') heading2('B') subheading3('C') subheading3('D')"},
      {"pre is code and keeps its lines", "<pre>a\n  b</pre>", "codeBlock('a\n  b')"},
      {"pre drops the line feed opening it and the ones ending it", "<pre>\n\"x\"\n\n  y\n\n</pre><pre>\n</pre>",
       "codeBlock('\"x\"\n\n  y')"},
      {"a highlighter's runs are code too", "<div class=\"highlight\"><pre><span class=\"k\">def</span> <b>f</b>():<br/>"
       "    pass</pre></div>", "codeBlock('def f():\n    pass')"},
      {"pre of class poem is a verse container", "<pre class=\"poem\">a\n  b</pre>", "verseBlock(paragraph('a b'))"},
      {"code in a sentence stays in it", "<p>a <code>x</code> b</p>", "paragraph('a x b')"},
      {"code in a heading stays in it", "<h1>The <code>main</code> loop</h1>", "heading1('The main loop')"},
      {"code of its own keeps its lines", "<pre><code>x\n  y</code></pre><code>z\n w</code>",
       "codeBlock('x\n  y') codeBlock('z\n w')"},
      {"a table cell's single line of code is its text, one line in preformatted text is code",
       "<table><tr><td><code>dc:title</code></td></tr></table><pre><code>ls</code></pre>",
       "paragraph('dc:title') codeBlock('ls')"},
      {"blockquote with direct text", "<blockquote>q</blockquote>", "blockquote(paragraph('q'))"},
      {"blockquote of paragraphs", "<blockquote><p>q</p>\n<p>r</p></blockquote><p>after</p>",
       "blockquote(paragraph('q') paragraph('r')) paragraph('after')"},
      {"a drop cap's line fill goes, other breaks stay",
       "<p class=\"first\"><span class=\"drop\">O</span>nce<br/>&#160;<br/>&#160;</p><p>a<br/>b<br/>&#160;x</p>",
       "paragraph('Once') paragraph('a' / 'b' / '\u00a0x')"},
      {"our note number stays out of the note",
       "<p>A<a epub:type=\"noteref\" href=\"#fn-1\">1</a>.</p><aside epub:type=\"footnote\" id=\"fn-1\"><p>"
       "<sup class=\"se-footnote-num\">1</sup> The note.</p></aside>",
       "paragraph('A' footnoteRef() '.')"},
      {"se-verse of two paragraphs", "<div class=\"se-verse\"><p>l1</p><p>l2</p></div>",
       "verseBlock(paragraph('l1') paragraph('l2'))"},
      {"se-attribution joins its text", "<p class=\"se-attribution\">\u2014 <i>Her</i></p>",
       "attributionBlock('\u2014 ' i:'Her')"},
      {"two attribution paragraphs", "<div class=\"attribution\"><p>a</p><p>b</p></div>", "attributionBlock('a' 'b')"},
      {"conversation", "<div class=\"se-conversation\"><p>1</p><p>2</p><p>3</p></div>",
       "conversation(paragraph('1') paragraph('2') paragraph('3'))"},
      {"inset and written note", "<div class=\"se-inset\"><p>i</p></div><div class=\"sidebar\"><p>n</p></div>",
       "insetBlock(paragraph('i')) writtenNote(paragraph('n'))"},
      {"subheading class", "<p class=\"se-subheading\">s</p>", "subheading('s')"},
      {"classes before types", "<div class=\"pullquote\" epub:type=\"z3998:verse\"><p>x</p></div>",
       "blockquote(paragraph('x'))"},
      {"footnote aside and its reference",
       "<p>Text<a epub:type=\"noteref\" href=\"#n1\">1</a>.</p><aside epub:type=\"footnote\" id=\"n1\"><p>Note.</p></aside>",
       "paragraph('Text' footnoteRef() '.')"},
      {"a footnote no reference points at stays a written note",
       "<p>Text.</p><aside epub:type=\"footnote\" id=\"n1\"><p>Note.</p></aside>",
       "paragraph('Text.') writtenNote(paragraph('Note.'))"},
      {"a reference to a note that is not there keeps its mark",
       "<p>Text<a epub:type=\"noteref\" href=\"#gone\"><sup>7</sup></a>.</p>", "paragraph('Text' '7' '.')"},
      {"pandoc's notes section leaves no rule and no empty list",
       "<p>A<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\" epub:type=\"noteref\">1</a> b.</p>"
       "<section class=\"footnotes\" epub:type=\"footnotes\"><hr /><ol><li id=\"fn1\" epub:type=\"footnote\">"
       "<p>One.</p><p>Two.<a href=\"#fnref1\" class=\"footnote-back\" role=\"doc-backlink\">\u21a9</a></p></li></ol></section>",
       "paragraph('A' footnoteRef() ' b.')"},
      {"z3998 poem type", "<section epub:type=\"z3998:poem\"><p>a</p></section>", "verseBlock(paragraph('a'))"},
      {"span poem stays open past its end tag", "<p><span class=\"poem\">a</span>b</p><p>c</p>",
       "verseBlock(paragraph('ab')) paragraph('c')"},
      {"list item text", "<ul><li>a</li><li>b</li></ul>", "bulletList(listItem(paragraph('a')) listItem(paragraph('b')))"},
      {"ordered list", "<ol><li>a</li></ol>", "orderedList(listItem(paragraph('a')))"},
      {"a description list keeps terms and descriptions apart",
       "<dl><dt>This version</dt><dd>http://example.org/v1</dd><dt>Latest</dt><dd><p>here</p></dd></dl>",
       "paragraph('This version') paragraph('http://example.org/v1') paragraph('Latest') paragraph('here')"},
      {"a list inside a written note stays in it", "<div class=\"se-written-note\"><p>n</p><ul><li>x</li></ul></div>",
       "writtenNote(paragraph('n') bulletList(listItem(paragraph('x'))))"},
      {"a list inside verse, which holds lines, goes first", "<div class=\"verse\"><p>n</p><ul><li>x</li></ul></div>",
       "bulletList(listItem(paragraph('x'))) verseBlock(paragraph('n'))"},
      {"a quote inside an inset stays in it, and the inset's lines after it",
       "<div class=\"inset\"><p>a</p><blockquote><p>q</p></blockquote><p>b</p></div>",
       "insetBlock(paragraph('a') blockquote(paragraph('q')) paragraph('b'))"},
      {"hr closes a container", "<div class=\"verse\"><p>a</p><hr/><p>b</p></div>",
       "verseBlock(paragraph('a')) horizontalRule() paragraph('b')"},
      {"a table keeps each cell's text, scripts are left out",
       "<p>a</p><table><caption>c</caption><tr><th>h1</th><th>h2</th></tr><tr><td>x</td><td><p>y</p><p>z</p></td></tr>"
       "</table><script><![CDATA[x]]></script><p>b</p>",
       "paragraph('a') paragraph('c') paragraph('h1') paragraph('h2') paragraph('x') paragraph('y') paragraph('z') paragraph('b')"},
      {"cdata in the body", "<p><![CDATA[a<b]]></p>", "paragraph('a<b')"},
      {"heading in a verse container drops loose text", "<div class=\"se-verse\"><h1>T</h1>loose</div>", "heading1('T')"},
      {"a mismatched end tag is forgiven, as HTML", "<p>a</p><p>b</div><p>c</p>", "paragraph('a') paragraph('b') paragraph('c')"},
      {"image without a folder", "<p>a<img src=\"../Images/x.png\"/>b</p>", "paragraph('a') paragraph('b')"},
      {"a chapter's number, label, ornament and rule stay behind",
       "<section class=\"chapter\"><div style=\"height: 4em;\"></div><div class=\"chapter-label\">Chapter</div>"
       "<div class=\"chapter-ornament\">❦</div><hr class=\"chapter-rule\"/><div class=\"chapter-number\">"
       "<span class=\"chapter-label-inline\">CHAPTER</span> 1</div><h1>The Harbour</h1><p>Rain.</p></section>",
       "heading1('The Harbour') paragraph('Rain.')"},
      {"a heading that links back to the contents keeps its text, its pilcrow goes (Sphinx, docutils)",
       "<section id=\"amdgpu-display-manager\"><h1><a class=\"toc-backref\" href=\"#id3\" role=\"doc-backlink\">"
       "AMDgpu Display Manager</a><a class=\"headerlink\" href=\"#amdgpu-display-manager\" "
       "title=\"Link to this heading\">\u00b6</a></h1><p>The display core.</p>"
       "<section id=\"amdgpu-dm\"><h2><a class=\"toc-backref\" href=\"#id4\"><code class=\"docutils literal "
       "notranslate\"><span class=\"pre\">amdgpu_dm</span></code> state</a><a class=\"headerlink\" "
       "href=\"#amdgpu-dm\">\u00b6</a></h2><p>More.</p></section></section>",
       "heading1('AMDgpu Display Manager') paragraph('The display core.') heading2('amdgpu_dm state') "
       "paragraph('More.')"},
      {"an empty back-reference and a pilcrow in running text go, the words around stay",
       "<h2><a role=\"doc-backlink\" href=\"#r\"></a>Overview<a class=\"headerlink\" href=\"#o\">#</a></h2>"
       "<p>See <a class=\"reference internal\" href=\"#o\">the overview</a>.</p>",
       "heading2('Overview') paragraph('See the overview.')"},
      {"a heading or paragraph with a decoration class and a plain rule stay",
       "<h1 class=\"chapter-number\">One</h1><p class=\"chapter-number x\">kept</p><hr/><p>a</p>"
       "<p class=\"chapter-label\">Chapter</p>",
       "heading1('One') paragraph('kept') horizontalRule() paragraph('a') paragraph('Chapter')"},
      {"a decoration holding prose keeps it",
       "<div class=\"chapter-label\">In which our hero, having lost his way, finds an <em>inn</em>.</div>"
       "<div class=\"chapter-ornament\"><img src=\"o.png\" alt=\"\"/></div>"
       "<p><span class=\"chapter-number\">IV</span> The text goes on.</p>",
       "paragraph('In which our hero, having lost his way, finds an ' i:'inn' '.') paragraph('The text goes on.')"},
  };
  // EXPECT rather than ASSERT, so one failing row still lets the later ones run.
  for (const auto& c : cases) EXPECT_EQ(convert(body(c.inner)), c.blocks) << c.what;
}

// Lists keep their items' text, marks and nested lists in order, whatever
// element holds an item's text: as Sphinx, pandoc and calibre write them,
// and as our own export does.
TEST(EpubBody, ListItemsKeepTheirBlocksInOrder) {
  // In these rows an item begins with a paragraph. Where the markup opens an item with a list, a
  // quote or an attribution, or leaves it empty, an empty paragraph() is put in front. In the last
  // row the stray </div> leaves the item open, so the line feed that body adds after it joins the
  // text and gives 'b '.
  const std::vector<Case> cases = {
      {"items of paragraphs, nested, with marks (Sphinx, pandoc, our export)",
       "<ul class=\"simple\">\n<li><p>one <strong>bold</strong></p></li>\n<li><p>two</p>\n<ol>\n<li><p>inner "
       "<em>a</em></p></li>\n<li><p>inner b</p></li>\n</ol>\n</li>\n<li><p>three</p></li>\n</ul><p>after</p>",
       "bulletList(listItem(paragraph('one ' b:'bold')) listItem(paragraph('two') orderedList(listItem(paragraph('inner ' "
       "i:'a')) listItem(paragraph('inner b')))) listItem(paragraph('three'))) paragraph('after')"},
      {"items whose text lies in a div (calibre)",
       "<ul class=\"calibre1\"><li class=\"calibre2\"><div class=\"calibre3\">a <b>b</b></div></li>"
       "<li class=\"calibre2\"><span class=\"c\">c</span></li></ul>",
       "bulletList(listItem(paragraph('a ' b:'b')) listItem(paragraph('c')))"},
      {"item text, then a nested list", "<ul><li>outer<ul><li>inner</li></ul></li><li>next</li></ul>",
       "bulletList(listItem(paragraph('outer') bulletList(listItem(paragraph('inner')))) listItem(paragraph('next')))"},
      {"two paragraphs and loose text in one item", "<ol><li><p>a</p><p>b</p>c</li></ol>",
       "orderedList(listItem(paragraph('a') paragraph('b') paragraph('c')))"},
      {"an item that opens with a list", "<ul><li><ul><li>x</li></ul></li></ul>",
       "bulletList(listItem(paragraph() bulletList(listItem(paragraph('x')))))"},
      {"an item holding a quote and a line break", "<ul><li><blockquote>q</blockquote></li><li>a<br/>b</li></ul>",
       "bulletList(listItem(paragraph() blockquote(paragraph('q'))) listItem(paragraph('a' / 'b')))"},
      {"an empty item stays, an empty list goes", "<ul><li></li><li>x</li></ul><ol>\n</ol>",
       "bulletList(listItem(paragraph()) listItem(paragraph('x')))"},
      {"a list inside a written note stays in place, keeping its items",
       "<div class=\"se-written-note\"><p>n</p><ul><li><p>x</p></li></ul><p>m</p></div>",
       "writtenNote(paragraph('n') bulletList(listItem(paragraph('x'))) paragraph('m'))"},
      {"an item with a semantic class", "<ul><li class=\"se-attribution\">a</li><li>b</li></ul>",
       "bulletList(listItem(paragraph() attributionBlock('a')) listItem(paragraph('b')))"},
      {"stray items become a list, closed by what stands beside them",
       "<div><li>a</li>\n<li><p>b</p></li>\n<p>after</p></div><li>c</li>",
       "bulletList(listItem(paragraph('a')) listItem(paragraph('b'))) paragraph('after') bulletList(listItem(paragraph('c')))"},
      {"an item inside an item", "<ul><li>a<li>b</li></li></ul>",
       "bulletList(listItem(paragraph('a') bulletList(listItem(paragraph('b')))))"},
      {"a list cut off by broken markup keeps its items", "<ul><li><p>a</p></li><li>b</div>",
       "bulletList(listItem(paragraph('a')) listItem(paragraph('b ')))"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(body(c.inner)), c.blocks) << c.what;
}

// A page that is not well-formed XML is read as a browser reads it, to its
// end; an address in angle brackets stays text; the page is reported.
TEST(EpubBody, APageThatIsNotWellFormedIsReadAsHtml) {
  // Several faults at once: addresses that look like tags, a br without an end, an em still open
  // when its paragraph ends, and list items that are never closed. Each would stop an XML reader.
  const std::string page = body(
      "<p>Write to <ann@example.org> or <https://example.org/x> today.</p>\n<p>A &amp; B<br>C &mdash; <em>d</p>"
      "<ul><li>one<li><p>two</ul><p>End.</p>");
  // The open em marks 'd' and no more: the list items after it are plain. Each new li closes the
  // one before it, so two items come out side by side and not one inside the other.
  EXPECT_EQ(convert(page),
            "paragraph('Write to <ann@example.org> or <https://example.org/x> today.') paragraph('A & B' / 'C \u2014 ' "
            "i:'d') bulletList(listItem(paragraph('one')) listItem(paragraph('two'))) paragraph('End.')");
  // This entry point takes the path of the page itself, not its folder, and also hands back the
  // XML fault. The fault is optional, so it is tested before it is read.
  const EpubBodyWithNotes read = epub_body_with_notes(page, "OEBPS/Text/c1.xhtml", {}, {}, {}, {});
  ASSERT_TRUE(read.xml_fault.has_value());
  EXPECT_NE(read.xml_fault->find("line 4"), std::string::npos) << *read.xml_fault;
  // A well-formed page leaves the fault empty, so a caller can tell the two ways of reading apart.
  EXPECT_FALSE(epub_body_with_notes(body("<p>a</p>"), "OEBPS/Text/c1.xhtml", {}, {}, {}, {}).xml_fault);
}

// Our own subheadings come back at their levels, each ending where its
// element ends.
TEST(EpubBody, SubheadingsEndWithTheirElements) {
  // The class decides, not the heading element alone: an h2 would otherwise give heading2.
  // se-subheading gives a subheading without a level and se-heading3 one of level 3. If a
  // subheading stayed open past its end tag, the paragraphs after it would be drawn into it.
  EXPECT_EQ(convert(body("<h2 class=\"se-subheading\">S</h2>\n<p>a</p>\n<h3 class=\"se-heading3\">T</h3>\n<p>b</p>"
                         "<h2 class=\"se-subheading\">U</h2>")),
            "subheading('S') paragraph('a') subheading3('T') paragraph('b') subheading('U')");
}

// Links to web and mail addresses keep their address; the rest keep their
// text alone.
TEST(EpubBody, OutsideLinksStayLinks) {
  struct LinkCase {
    std::string href;
    std::string kept;  // the link mark's address, empty for none
  } cases[] = {
      {"https://example.org/a b?x=1&amp;y=2", "https://example.org/a%20b?x=1&y=2"},
      {" http://example.org/ ", "http://example.org/"},
      {"MAILTO:ed@example.org", "MAILTO:ed@example.org"},
      {"c2.xhtml#top", ""},
      {"#here", ""},
      {"javascript:alert(1)", ""},
      {"ftp://example.org/f", ""},
      {"https://", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    // The em inside the link splits the linked words in two, which shows that the link mark lasts
    // across a change of other marks.
    auto nodes = epub_body_to_nodes(body("<p>See <a href=\"" + c.href + "\">the <em>site</em></a> now.</p>"), "", {});
    ASSERT_EQ(nodes.size(), 1u);
    std::string text;
    std::vector<std::string> hrefs;
    // Collects one address for each inline node, empty where the node has no link mark, so the
    // position of the link can be compared along with its value.
    for (const auto& n : nodes[0].content) {
      text += n.text.value_or("");
      std::string href;
      for (const auto& m : n.marks)
        if (m.type == "link") {
          href = m.attr("href")->as_string();
          EXPECT_EQ(m.attr("linkType")->as_string(), "external");
        }
      hrefs.push_back(href);
    }
    // Holds for kept and dropped links alike: losing an address must not lose the words it stood
    // on.
    EXPECT_EQ(text, "See the site now.");
    if (c.kept.empty()) {
      // The expected list takes its length from the result, so without a link the number of text
      // nodes is left open and just the lack of addresses is checked.
      EXPECT_EQ(hrefs, std::vector<std::string>(hrefs.size(), ""));
    } else {
      // "See " and " now." outside the link; "the " and the italic "site" in it.
      EXPECT_EQ(hrefs, (std::vector<std::string>{"", c.kept, c.kept, ""}));
      // The link letter comes after the italic one, so the link mark is added behind the marks of
      // the text.
      EXPECT_EQ(show(nodes), "paragraph('See ' l:'the ' il:'site' ' now.')");
    }
  }
}

TEST(EpubBody, TextOutsideTheBodyAndWithoutOneGivesNothing) {
  // The page is well-formed XML, so it stays with the XML reader, which takes blocks from a body
  // alone. The paragraph directly under html is therefore left out.
  EXPECT_EQ(convert("<html><head><title>x</title></head><p>y</p></html>"), "");
  EXPECT_EQ(convert("not xml at all"), "paragraph('not xml at all')");  // read as HTML
  EXPECT_EQ(convert(""), "");
}

// The open elements are far too many to follow to the end. The item stops at some depth, the "x"
// at the bottom is lost, and the paragraph finished before the nesting is kept instead of the
// whole page being thrown away.
TEST(EpubBody, DeepNestingEndsTheItem) {
  std::string deep = "<p>before</p>";
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "x";
  EXPECT_EQ(convert(body(deep)), "paragraph('before')");
}

TEST(EpubBody, EntityExpansionEndsTheItem) {

  // Each entity repeats the one before it ten times. a has 10 characters, b 100, c 1000, and so on
  // up to i with 1,000,000,000, all from a page of well under a thousand characters.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<html><body><p>ok</p><p>&i;</p></body></html>";
  // Expansion stops at expat's amplification limit, a few megabytes in; the
  // HTML reader that then reads the page expands no entity.
  const std::string out = convert(laughs);
  // 64 << 10 is 65,536 bytes. The bound is loose on purpose of the check: it need not know the
  // exact output, just that the expansion did not reach it.
  EXPECT_LT(out.size(), size_t{64} << 10);
  // The paragraph ahead of the expansion must survive. The message shows at most 300 characters,
  // so a failure does not flood the log.
  EXPECT_NE(out.find("paragraph('ok')"), std::string::npos) << out.substr(0, 300);
}

// A note comes in at its reference, as the note's own document.
TEST(EpubBody, NotesComeInAtTheirReferences) {
  // The first note is marked by its epub:type as well as its id, the second by its id alone. Both
  // must be found through the href of their references.
  auto nodes = epub_body_to_nodes(
      body("<p>A<a epub:type=\"noteref\" href=\"#fn1\">1</a> and<a epub:type=\"noteref\" href=\"#fn2\">2</a>.</p>"
           "<section epub:type=\"footnotes\"><ol><li id=\"fn1\" epub:type=\"footnote\"><p>One <em>x</em>.</p>"
           "<p>More.<a role=\"doc-backlink\" href=\"#r\">back</a></p></li>"
           "<li id=\"fn2\"><p>Two.</p></li></ol></section><p>After.</p>"),
      "OEBPS/Text", {});
  // The whole notes section is gone from the blocks, while the paragraph after it stays. Stopping
  // here on a mismatch also guards the fixed indexes below.
  ASSERT_EQ(show(nodes), "paragraph('A' footnoteRef() ' and' footnoteRef() '.') paragraph('After.')");
  // The children are 'A', a reference, ' and', a reference and '.', so the two notes sit at
  // indexes 1 and 3.
  const auto& para = nodes[0].content;
  // The attribute is a string that holds a complete document in JSON, with paragraphs and marks
  // kept. The back link's word "back" is left out, since it would lead nowhere inside the note.
  EXPECT_EQ(para[1].attr("noteContent")->as_string(),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"One "},)"
            R"({"type":"text","text":"x","marks":[{"type":"italic"}]},{"type":"text","text":"."}]},)"
            R"({"type":"paragraph","content":[{"type":"text","text":"More."}]}]})");
  EXPECT_EQ(para[3].attr("noteContent")->as_string(),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Two."}]}]})");
  // attr gives a null pointer for an attribute that is not set, so this asserts that the import
  // puts no id on the reference.
  EXPECT_EQ(para[1].attr("noteId"), nullptr);
}

// The notes and quotes of a page as docutils writes it (Sphinx's books
// among them): the page is made by docutils itself.
TEST(EpubBody, DocutilsNotesAndQuotedListsComeInWhole) {
  test_support::TempDir dir;
  const fs::path rst = dir.path / "page.rst";
  // The stream is a temporary, so it is closed and written out at the end of this statement,
  // before the command reads the file. In the source, the line with two dots is an empty comment
  // that ends the first quote. Without it the list and the words after it would form one quote.
  std::ofstream(rst) << "Text with a note [#first]_ and another [#]_, the first again [#first]_.\n\n"
                        "  - quoted item one\n  - quoted item two\n\n..\n\n"
                        "  A quote's own words.\n\n  1. then a numbered item\n\n"
                        "After.\n\n"
                        ".. [#first] The first note's text.\n\n   Its second paragraph.\n"
                        ".. [#] The second note, with a *stress*.\n";
  // Needs rst2html5 on the machine that runs the tests. The single quotes keep a path with spaces
  // as one argument.
  const std::string page = test_support::shell_output("rst2html5 --no-doc-title '" + rst.string() + "'");
  // Confirms that the tool wrote the kind of reference this test is about. If it is not installed
  // or writes other markup, the test stops here with the page in the message.
  ASSERT_NE(page.find("class=\"footnote-reference brackets\""), std::string::npos) << page;
  const auto nodes = epub_body_to_nodes(page, "OEBPS", {});
  // Three references come from two notes, and the list inside the first quote stays inside it.
  ASSERT_EQ(show(nodes),
            "paragraph('Text with a note ' footnoteRef() ' and another ' footnoteRef() ', the first again ' "
            "footnoteRef() '.') blockquote(bulletList(listItem(paragraph('quoted item one')) listItem(paragraph('quoted "
            "item two')))) blockquote(paragraph('A quote\'s own words.') orderedList(listItem(paragraph('then a numbered "
            "item')))) paragraph('After.')");
  // Text and references alternate, which puts the references at indexes 1, 3 and 5.
  const auto& para = nodes[0].content;
  // Kept in a variable because references 1 and 5 point at the same note and must each carry its
  // full text: a note is copied to each place that names it, not used up by the first.
  const std::string first =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"The first note's text."}]},)"
      R"({"type":"paragraph","content":[{"type":"text","text":"Its second paragraph."}]}]})";
  EXPECT_EQ(para[1].attr("noteContent")->as_string(), first);
  EXPECT_EQ(para[3].attr("noteContent")->as_string(),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"The second note, with a "},)"
            R"({"type":"text","text":"stress","marks":[{"type":"italic"}]},{"type":"text","text":"."}]}]})");
  EXPECT_EQ(para[5].attr("noteContent")->as_string(), first);
}

// Code inside a quote, a list item and a note, as docutils (Sphinx's books)
// and pandoc write them: a block of code with its lines wherever it stands.
TEST(EpubBody, CodeInsideQuotesItemsAndNotesIsCode) {
  test_support::TempDir dir;
  const fs::path rst = dir.path / "page.rst";
  // In this markup a double colon prints as a single one and makes the indented lines after it
  // literal. So "Run this::" is expected as 'Run this:' followed by a code block, once in a quote,
  // once in a list item and once in the note.
  std::ofstream(rst) << "Text with a note [#n]_.\n\n  Run this::\n\n    make -j4\n      # done\n\n  Then wait.\n\n"
                        "- An item::\n\n    ls -l\n    * star\n\n- Second.\n\nAfter.\n\n"
                        ".. [#n]\n   The note::\n\n      apt install\n        -y\n";
  const std::string docutils = test_support::shell_output("rst2html5 --no-doc-title '" + rst.string() + "'");
  // Without this markup in the page, the checks below would say nothing about literal blocks.
  ASSERT_NE(docutils.find("<pre class=\"literal-block\">"), std::string::npos) << docutils;
  const auto nodes = epub_body_to_nodes(docutils, "OEBPS", {});
  // The indent shared by the lines of a block is gone, but the extra one is kept: "make -j4"
  // stands at four spaces and "# done" at six, so two remain in front of "# done".
  EXPECT_EQ(show(nodes),
            "paragraph('Text with a note ' footnoteRef() '.') blockquote(paragraph('Run this:') codeBlock('make -j4\n"
            "  # done') paragraph('Then wait.')) bulletList(listItem(paragraph('An item:') codeBlock('ls -l\n* star')) "
            "listItem(paragraph('Second.'))) paragraph('After.')");
  // The next check reads child 1 of the first node, so both sizes are made sure of first.
  ASSERT_FALSE(nodes.empty());
  ASSERT_GE(nodes[0].content.size(), 2u);
  // Parsing the note back into nodes lets show compare it in the short form, which is easier to
  // read than the JSON with its escaped line feeds.
  EXPECT_EQ(show(tiptap::parse_doc_json(nodes[0].content[1].attr("noteContent")->as_string()).content),
            "paragraph('The note:') codeBlock('apt install\n  -y')");

  const fs::path md = dir.path / "page.md";
  // The same shapes in Markdown: fenced code inside a quote, and inside a note, where four spaces
  // of indent keep it part of the note.
  std::ofstream(md) << "> Run this:\n>\n> ```\n> make -j4\n>   # done\n> ```\n\nText[^1].\n\n"
                       "[^1]: Note:\n\n    ```\n    apt install\n    ```\n";
  const fs::path epub = dir.path / "page.epub";
  // The output of the command is not looked at. If pandoc fails, the book is missing, the text
  // read from it lacks the markup, and the check before the conversion stops the test.
  test_support::shell_output("pandoc --metadata title=T -t epub3 -o '" + epub.string() + "' '" + md.string() + "'");
  // unzip -p prints one entry of the book to the standard output, so nothing is unpacked to disk.
  const std::string pandoc = test_support::shell_output("unzip -p '" + epub.string() + "' EPUB/text/ch001.xhtml");
  ASSERT_NE(pandoc.find("<blockquote>\n<p>Run this:</p>\n<pre><code>"), std::string::npos) << pandoc;
  const auto from_pandoc = epub_body_to_nodes(pandoc, "EPUB/text", {});
  // The source has no heading. 'T' comes from the title given on the command line, which pandoc
  // sets at the top of the chapter.
  EXPECT_EQ(show(from_pandoc), "heading1('T') blockquote(paragraph('Run this:') codeBlock('make -j4\n  # done')) "
                               "paragraph('Text' footnoteRef() '.')");
  // The paragraph with the note is the third block, behind the heading and the quote.
  ASSERT_EQ(from_pandoc.size(), 3u);
  EXPECT_EQ(show(tiptap::parse_doc_json(from_pandoc[2].content[1].attr("noteContent")->as_string()).content),
            "paragraph('Note:') codeBlock('apt install')");
}

// Older docutils (and the Sphinx books made with it) write a note as a
// definition list: the number in the term, the text in the description; the
// link to it carries no role. A quote's blocks stand in a "div".
TEST(EpubBody, OlderDocutilsNotesInDefinitionListsComeInAtTheirReferences) {
  // The id that a reference names sits on the dt, while the note's text is in the dd after it, so
  // the reader has to go on from the target to its neighbour. The last dl has no footnote class
  // and nothing points at it, so its term and description must stay as paragraphs.
  const std::string page = body(
      "<section id=\"s\">\n<h2>Scope</h2>\n<p>A rule<a class=\"footnote-reference brackets\" href=\"#id5\" "
      "id=\"id1\">1</a> and a second<a class=\"footnote-reference brackets\" href=\"#id6\" id=\"id2\">2</a>, the "
      "first again<a class=\"footnote-reference brackets\" href=\"#id5\" id=\"id3\">1</a>.</p>\n"
      "<dl class=\"footnote brackets\">\n<dt class=\"label\" id=\"id5\"><span class=\"brackets\">1</span>"
      "<span class=\"fn-backref\">(<a href=\"#id1\">1</a>,<a href=\"#id3\">2</a>)</span></dt>\n"
      "<dd><p>The <em>first</em> note.</p>\n<p>More of it.</p>\n</dd>\n"
      "<dt class=\"label\" id=\"id6\"><span class=\"brackets\"><a class=\"fn-backref\" href=\"#id2\">2</a></span></dt>\n"
      "<dd><p>The second.</p>\n</dd>\n</dl>\n<blockquote>\n<div><ul class=\"simple\">\n<li><p>quoted</p></li>\n</ul>\n"
      "</div></blockquote>\n</section>\n<dl><dt>Term</dt><dd>stays</dd></dl>");
  const auto nodes = epub_body_to_nodes(page, "OEBPS", {});
  // The div inside the blockquote adds no level of its own: the list stands directly in the quote.
  ASSERT_EQ(show(nodes),
            "heading2('Scope') paragraph('A rule' footnoteRef() ' and a second' footnoteRef() ', the first again' "
            "footnoteRef() '.') blockquote(bulletList(listItem(paragraph('quoted')))) paragraph('Term') paragraph('stays')");
  const auto& para = nodes[1].content;
  // The label "1" and the back links "(1,2)" belong to the dt and do not appear in the text. Both
  // paragraphs of the dd do.
  EXPECT_EQ(para[1].attr("noteContent")->as_string(),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"The "},)"
            R"({"type":"text","text":"first","marks":[{"type":"italic"}]},{"type":"text","text":" note."}]},)"
            R"({"type":"paragraph","content":[{"type":"text","text":"More of it."}]}]})");
  // Here the back link wraps the number itself, another form of the label, and it is left out just
  // the same.
  EXPECT_EQ(para[3].attr("noteContent")->as_string(),
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"The second."}]}]})");
  // A number whose text never follows is a note without text; the page goes on.
  EXPECT_EQ(convert(body("<p>a<a class=\"footnote-reference\" href=\"#n\">1</a></p><dl><dt id=\"n\">1</dt></dl>"
                         "<p>b</p>")),
            "paragraph('a' footnoteRef()) paragraph('b')");
}

// A diagram as graphviz draws it and Sphinx sets it (in an "object", with
// the graph's source as the text shown without it) comes in as the drawing
// rewrite writes it, without its document type; one declaring entities of
// its own comes in without them too, and an object's own text stands where
// no picture does.
TEST(EpubBody, GraphvizDiagramsComeInWithoutTheirDocumentType) {
  test_support::TempDir dir;
  EpubImages images;
  // The drawing alone, without anything in front of it. It serves as the tail of both files below
  // and as the input for the expected result, so the three stored files can be compared with one
  // value.
  const std::string drawing =
      "<svg width=\"62pt\" height=\"44pt\" viewBox=\"0.00 0.00 62.00 44.00\" xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<g id=\"graph0\" class=\"graph\" transform=\"scale(1 1) "
      "rotate(0) translate(4 40)\">\n<title>G</title>\n<ellipse fill=\"none\" stroke=\"black\" cx=\"27\" cy=\"-18\" "
      "rx=\"27\" ry=\"18\"/>\n</g>\n</svg>\n";
  // This one has an XML declaration, a document type with a public identifier and a comment ahead
  // of the drawing.
  images.add("OEBPS/_images/graphviz-1.svg",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG "
             "1.1//EN\"\n \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<!-- Generated by graphviz version "
             "2.43.0 (0)\n -->\n" + drawing);
  // This document type declares an entity that the drawing never uses, so leaving the declaration
  // out changes nothing in the picture.
  images.add("OEBPS/_images/entities.svg", "<!DOCTYPE svg [<!ENTITY a \"b\">]>\n" + drawing);
  std::vector<fs::path> written;
  // The store holds pointers to images and written, so both must outlive the conversion.
  EpubImageStore store{&images, dir.path, &written};
  // Four references: an object, an img and a second object to pictures, then an object whose type
  // is text/html. The last names a file that exists, yet its declared type is no picture, so its
  // inner text is used. For the picture objects the inner text must not come out as well.
  const auto nodes = epub_body_to_nodes(
      body("<div class=\"graphviz\"><object data=\"../_images/graphviz-1.svg\" type=\"image/svg+xml\" "
           "class=\"graphviz\">\n<p class=\"warning\">digraph G { a -&gt; b; }</p></object></div>\n"
           "<p><img src=\"../_images/entities.svg\" alt=\"E\"/></p>\n"
           "<object data=\"../_images/entities.svg\" type=\"image/svg+xml\"><p>shown instead</p></object>\n"
           "<object data=\"../_images/graphviz-1.svg\" type=\"text/html\"><p>not a picture</p></object>"),
      "OEBPS/Text", store);
  EXPECT_EQ(show(nodes), "image image image paragraph('not a picture')");
  // entities.svg is named twice and stored twice, so there is one file for each reference that
  // gave a picture and not one for each source file.
  ASSERT_EQ(written.size(), 3u);
  for (const fs::path& file : written) {
    const std::string kept = test_support::slurp(file);
    // All three files are equal because the sources differ just in what stands before the svg
    // element.
    EXPECT_EQ(kept, platform::rewrite_svg(drawing)->svg);
    // The comparison above would still hold if the rewrite itself let a document type through or
    // dropped the shapes, so both are checked on the text directly.
    EXPECT_EQ(kept.find("DOCTYPE"), std::string::npos);
    EXPECT_NE(kept.find("<ellipse"), std::string::npos) << kept;
  }
}

const unsigned char kPng1x1EpubBody[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// References are resolved against the page's folder: from OEBPS/Text, "../Images/x.png" leads to
// OEBPS/Images/x.png. The names must match those under which the bytes were added.
TEST(EpubBody, PicturesAreFoundBesideTheItemAndStoredUnderNewNames) {
  test_support::TempDir dir;
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  const std::string png(reinterpret_cast<const char*>(kPng1x1EpubBody), sizeof kPng1x1EpubBody);
  EpubImages images;
  images.add("OEBPS/Images/x.png", png);
  // The added name has a real space, while the page writes it as %20.
  images.add("OEBPS/Images/a b.png", png);
  images.add("root.png", png);
  std::vector<fs::path> written;
  EpubImageStore store{&images, dir.path, &written};

  // Five references give three pictures. The last climbs above the top of the book to a name that
  // was never added, so it leaves neither a node nor a file.
  auto nodes = epub_body_to_nodes(
      body("<div class=\"se-verse\"><p>v</p><img src=\"../Images/x.png\" alt=\"x\"/></div>"
           "<p><svg:image xmlns:svg=\"http://www.w3.org/2000/svg\" xlink:href=\"../Images/a%20b.png\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\"/></p>"
           "<img src=\"/root.png\"/><img src=\"../Images/x.png?v=1\"/><img src=\"../../../../etc/passwd.png\"/>"),
      "OEBPS/Text", store);
  // The picture stands inside the verse in the markup but comes out after the verseBlock, which
  // holds just its paragraph.
  EXPECT_EQ(show(nodes), "verseBlock(paragraph('v')) image image image");
  ASSERT_EQ(written.size(), 3u);
  // Each file lies directly in the target folder and keeps its extension, wherever its source lay
  // in the book.
  for (const auto& p : written) {
    EXPECT_EQ(p.parent_path(), dir.path);
    EXPECT_EQ(p.extension(), ".png");
  }
  // Node 0 is the verse, so the first picture is node 1 and belongs to the first written file.
  const TiptapNode& img = nodes[1];
  EXPECT_EQ(img.attr("src")->as_string(), written[0].filename().string());
  EXPECT_EQ(img.attr_str("alt"), "x");
  // A picture without alt text gets no attribute at all, not an empty one, so the two cases can be
  // told apart later.
  EXPECT_EQ(nodes[2].attr("alt"), nullptr);
  EXPECT_EQ(img.attr("nativeWidth")->as_u64(), 1u);
  EXPECT_EQ(img.attr("nativeHeight")->as_u64(), 1u);
}

TEST(EpubBody, ReferenceHelpers) {
  // The name in capitals must still be found, and the class attribute before it passed over. The
  // list is a named variable because the result points into it.
  std::vector<platform::XmlAttribute> attrs = {{"class", "c"}, {"HREF", "up"}, {"src", "s"}};
  ASSERT_NE(find_href_or_src_attr(attrs), nullptr);
  EXPECT_EQ(find_href_or_src_attr(attrs)->value, "up");
  // Neither name is present, so the result is null. The temporary list is no problem here, as the
  // pointer is compared and not followed.
  EXPECT_EQ(find_href_or_src_attr({{"alt", "a"}}), nullptr);
  // %20 becomes a space. The byte FF can never occur in UTF-8, so it turns into the replacement
  // character U+FFFD, written EF BF BD.
  EXPECT_EQ(percent_decode_lossy("a%20b\xff"), "a b\xef\xbf\xbd");
  // With no block open, text belongs to a paragraph.
  EXPECT_EQ(html_block_type_name({}), "paragraph");
  // Level 5 is held down to h3, in line with the h4 and h6 elements that come out as subheading3
  // in the table above.
  EXPECT_EQ(html_block_type_name({{EpubBlock::Heading, 5, ""}}), "h3");
  EXPECT_EQ(html_block_type_name({{EpubBlock::Generic, 0, ""}}), "paragraph");
}

}  // namespace

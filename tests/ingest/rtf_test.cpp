// The RTF reader and the paragraph mapping over small texts: runs and marks,
// characters by number, skipped groups, style sheets and annotations,
// bookmark comments, pictures, tag removal, block kinds, and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ingest/import_records.hpp"
#include "ingest/rtf_paragraphs.hpp"
#include "ingest/rtf_reader.hpp"
#include "tiptap/model.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
using tiptap::TiptapNode;
namespace fs = std::filesystem;

// One paragraph as "text[mark,mark]|text" (a hard break as "<br>", a picture
// as "<img>").
std::string show(const std::vector<TiptapNode>& para) {
  // Elements are joined with "|", so an empty paragraph gives "". That is why the empty RTF string
  // is expected as one paragraph, {""}.
  std::string out;
  for (const auto& n : para) {
    if (!out.empty()) out += "|";
    if (n.type == "hardBreak") {
      // A break or picture returns to the loop before the marks are read, so a mark on one of them
      // would not show in the result.
      out += "<br>";
      continue;
    }
    if (n.type == "image") {
      out += "<img>";
      continue;
    }
    // A node without text counts as empty text; a first run like that leaves `out` empty, and the
    // next element then gets no separator.
    out += n.text.value_or("");
    if (!n.marks.empty()) {
      out += "[";
      // Marks appear in their stored order and joined by commas, so the expected strings also pin
      // that order: "words[italic,comment]" would fail if the comment mark came first.
      for (size_t i = 0; i < n.marks.size(); ++i) out += (i ? "," : "") + n.marks[i].type;
      out += "]";
    }
  }
  return out;
}

// Reads with neither a picture target nor a comment source and discards the comments, so tests
// that need those call import_rtf themselves.
std::vector<std::string> paragraphs(std::string_view rtf) {
  std::vector<std::string> out;
  for (const auto& p : import_rtf(rtf).paragraphs) out.push_back(show(p));
  return out;
}

// The space that ends a control word is not text: "{\b bold} plain" keeps only the space after the
// brace. \plain leaves italic on, \b2 turns bold on like \b1, and \b-0 turns it off. A backslash
// before a line end closes a paragraph as \par does, while a bare line end adds nothing.
TEST(RtfReader, RunsCharactersAndGroups) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {""}},
      {"Hello", {"Hello"}},
      {"{\\b bold} plain", {"bold[bold]| plain"}},
      {"{\\b a\\b0 b}c", {"a[bold]|b|c"}},
      {"{\\i x\\plain y}", {"xy[italic]"}},
      {"{\\ul u\\ulnone n}{\\strike s}", {"u[underline]|n|s[strike]"}},
      {"a\\par b", {"a", "b"}},
      {"a\\par", {"a", ""}},
      {"a\\\nb", {"a", "b"}},
      {"a\\line b", {"a|<br>|b"}},
      {"caf\\'e9", {"caf\u00e9"}},
      {"\\'93quoted\\'94", {"\u201cquoted\u201d"}},
      {"\\'81", {"\u0081"}},
      {"\\'zzok", {"ok"}},
      {"\\u8212?", {"\u2014"}},
      {"\\u-4064\\'3f", {"\uf020"}},
      {"\\u8212\\par x", {"\u2014", "x"}},
      {"\\u55296 ?x", {"x"}},
      {"{\\fonttbl{\\f0 Arial;}}text", {"text"}},
      {"{\\*\\generator Writer;}text", {"text"}},
      {"{\\colortbl;\\red0\\green0\\blue0;}{\\info{\\title T}}text", {"text"}},
      {"{\\field{\\*\\fldinst HYPERLINK url}{\\fldrslt link}}", {"link"}},
      {"\\emdash\\endash\\lquote\\rquote\\bullet\\tab", {"\u2014\u2013\u2018\u2019\u2022\t"}},
      {"\\{\\}\\\\\\~\\_", {"{}\\\u00a0\u2011"}},
      {"a}b}}c", {"abc"}},
      {"{\\b open", {"open[bold]"}},
      {"end\\", {"end"}},
      {"\\b1 on\\b0 off\\b2 x\\b-0 y", {"on[bold]|off|x[bold]|y"}},
      {"line\r\nfeed", {"linefeed"}},
  };
  // The RTF source is streamed into the failure message because the rows have no names of their
  // own.
  for (const auto& [rtf, want] : cases) EXPECT_EQ(paragraphs(rtf), want) << rtf;
}

// The mark depends on the name a style has in the sheet, not on its number: \cs15 marks text while
// the sheet calls it "Inline Annotation", and \cs16 marks nothing.
TEST(RtfReader, AnnotationStyles) {
  const std::string sheet = "{\\stylesheet{\\s0 Normal;}{\\*\\cs15 Inline Annotation;}{\\*\\cs16 Emphasis;}}";
  EXPECT_EQ(paragraphs(sheet + "a{\\cs15 note}b"), (std::vector<std::string>{"a|note[annotation]|b"}));
  // The paragraph break falls inside the styled group, yet the annotation covers "x" and not "y":
  // the mark stops at the end of the paragraph.
  EXPECT_EQ(paragraphs(sheet + "{\\cs15 x\\par y}"), (std::vector<std::string>{"x[annotation]", "y"}));
  EXPECT_EQ(paragraphs(sheet + "{\\cs16 plain}"), (std::vector<std::string>{"plain"}));
  // The same \cs15 without a style sheet has no name to look up, so the text stays unmarked.
  EXPECT_EQ(paragraphs("{\\cs15 note}"), (std::vector<std::string>{"note"}));
}

TEST(RtfReader, BookmarksBecomeComments) {
  // The source works both ways: comment_texts goes in with a text for each bookmark name, and
  // anchored_names comes back with the names that were found in the RTF.
  RtfCommentSource source;
  source.comment_texts["c1"] = "Check this";
  // The bookmark name ends at the first space, and that space stays in the text. "\bkmkstart c1
  // commented" therefore gives the run " commented", and "\bkmkend c1 after" gives " after".
  RtfContent c = import_rtf("before\\bkmkstart c1 commented\\bkmkend c1 after", nullptr, &source);
  // The fatal checks here guard the indexing below: paragraphs[0][1] and comments[0] would read
  // past the end if the shape were wrong.
  ASSERT_EQ(c.paragraphs.size(), 1u);
  ASSERT_EQ(show(c.paragraphs[0]), "before| commented[comment]| after");
  ASSERT_EQ(c.comments.size(), 1u);
  EXPECT_EQ(c.comments[0].text, "Check this");
  // The id is not written out here. What matters is that the mark and the comment carry the same
  // one, since that is the link between them.
  EXPECT_EQ(c.paragraphs[0][1].marks[0].attr("commentId")->as_string(), c.comments[0].id);
  EXPECT_TRUE(source.anchored_names.count("c1"));

  // With no text known for the name, the words still get their mark and the name is still recorded
  // as anchored, but no comment comes out.
  RtfCommentSource none;
  RtfContent bare = import_rtf("\\bkmkstart c2 x\\bkmkend c2", nullptr, &none);
  EXPECT_EQ(show(bare.paragraphs[0]), " x[comment]");
  EXPECT_TRUE(bare.comments.empty());
  EXPECT_TRUE(none.anchored_names.count("c2"));
  // Ignorable bookmarks are skipped.
  RtfContent skipped = import_rtf("{\\*\\bkmkstart c1}x", nullptr, &source);
  EXPECT_EQ(show(skipped.paragraphs[0]), "x");
}

// A field has two parts, the \fldinst instruction that holds the link and the \fldrslt result that
// holds the visible words. The target in the first decides whether the second gets a comment mark,
// and the instruction itself must not reach the text.
TEST(RtfReader, CommentLinkFieldsAnchorTheirResult) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string want;      // the runs
    // Kept apart from the marks because the two can differ: a link to an unknown id marks its text
    // and yields 0 comments.
    size_t comments;       // comments that came out
  } cases[] = {
      {"a comment link marks its result",
       "a {\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://C-1\"}}{\\fldrslt marked {\\i words}}} b",
       "a |marked [comment]|words[italic,comment]| b", 1},
      {"the instruction outside an ignorable group is not text either",
       "{\\field{\\fldinst HYPERLINK \"scrivcmt://C-1\"}{\\fldrslt x}}y", "x[comment]|y", 1},
      {"an outside link keeps its text and marks nothing",
       "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/\"}}{\\fldrslt site}} z", "site| z", 0},
      {"a link to a comment the file does not hold marks its text, with no comment",
       "{\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://nobody\"}}{\\fldrslt x}}", "x[comment]", 0},
      {"a field without a result anchors nothing later",
       "{\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://C-1\"}}} then {\\fldrslt y}", " then y", 0},
      {"a bookmark opened inside the result still ends on its own",
       "{\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://C-1\"}}{\\fldrslt a\\bkmkstart c2 b}}c\\bkmkend c2 d",
       "a[comment]| b[comment]|c[comment]| d", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source for each case keeps the anchored names of one case out of the next.
    RtfCommentSource source;
    source.comment_texts["C-1"] = "Look again";
    source.comment_texts["c2"] = "Second";
    RtfContent got = import_rtf(c.rtf, nullptr, &source);
    ASSERT_EQ(got.paragraphs.size(), 1u);
    EXPECT_EQ(show(got.paragraphs[0]), c.want);
    ASSERT_EQ(got.comments.size(), c.comments);
    // The case with an unknown id has a marked run and no comment to match, so the id check below
    // would fail on it.
    if (c.comments == 0) continue;
    // Every marked run carries the id of a comment that came out.
    for (const auto& run : got.paragraphs[0])
      for (const auto& m : run.marks)
        if (m.type == "comment") {
          // The attribute is dereferenced unchecked, so a comment mark without a commentId would
          // crash the test instead of failing it.
          const std::string id = m.attr("commentId")->as_string();
          EXPECT_TRUE(std::any_of(got.comments.begin(), got.comments.end(), [&](const RtfComment& k) { return k.id == id; }))
              << id;
        }
  }
  // The link's comment is anchored; the bookmark's too.
  RtfCommentSource source;
  // The table checks runs and counts; this last read checks the comment's text and that the link's
  // id lands in anchored_names.
  source.comment_texts["C-1"] = "Look again";
  RtfContent got = import_rtf("{\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://C-1\"}}{\\fldrslt x}}", nullptr, &source);
  ASSERT_EQ(got.comments.size(), 1u);
  EXPECT_EQ(got.comments[0].text, "Look again");
  EXPECT_EQ(got.paragraphs[0][0].marks[0].attr("commentId")->as_string(), got.comments[0].id);
  EXPECT_TRUE(source.anchored_names.count("C-1"));
}

// Kept as hex text because that is how a \pict group carries its data. The picture tests paste it
// into RTF as it stands, and ImageLinks turns it into bytes first.
const std::string kPngHex =
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005"
    "0001ff89993d1d0000000049454e44ae426082";

TEST(RtfReader, PicturesAreStored) {
  // The target points at `written`, so the vector has to outlive the imports that use the target;
  // the reader adds the path of a stored picture to it.
  test_support::TempDir dir;
  std::vector<fs::path> written;
  ImageImportTarget target{dir.path, &written};
  // \shppict sits behind \*, the sign that normally lets a reader skip a group. This one has to be
  // entered, or the picture would be lost.
  RtfContent c = import_rtf("a{\\*\\shppict{\\pict\\pngblip " + kPngHex + "}}b", &target);
  EXPECT_EQ(show(c.paragraphs[0]), "a|<img>|b");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(fs::exists(written[0]));
  EXPECT_EQ(c.paragraphs[0][1].attr("nativeWidth")->as_u64(), 1u);
  // Size words after the format word turn hexadecimal reading off.
  RtfContent none = import_rtf("{\\pict\\pngblip\\picw10\\pich10 " + kPngHex + "}z", &target);
  // The size words leave a picture that is not stored, and the data must not spill into the text
  // as letters and digits either.
  EXPECT_EQ(show(none.paragraphs[0]), "z");
  EXPECT_EQ(written.size(), 1u);
  // Without a target, pictures are dropped.
  EXPECT_EQ(paragraphs("{\\pict\\pngblip " + kPngHex + "}z"), (std::vector<std::string>{"z"}));
  // A picture in a paragraph of its own, or inside one of text, becomes a
  // picture block of the document, after the text.
  auto [doc, comments] = rtf_to_doc("before\\par {\\*\\shppict{\\pict\\pngblip " + kPngHex +
                                        "}}\\par <$Scr_Ps::0>x{\\pict\\pngblip " + kPngHex + "}\\par after",
                                    {"paragraph"}, {}, &target, nullptr);
  // Node types are joined with a trailing space, which is why the expected string ends in one. The
  // picture inside the "x" paragraph comes out as a block after it, so four paragraphs and
  // pictures between them become "paragraph image paragraph image paragraph ".
  std::string types;
  for (const auto& n : doc.content) types += n.type + " ";
  EXPECT_EQ(types, "paragraph image paragraph image paragraph ");
}

// Paragraphs are joined by a line feed, blank ones are left out, and the spaces around "another"
// are trimmed. RTF made of empty paragraphs gives an empty string.
TEST(RtfReader, PlainText) {
  EXPECT_EQ(rtf_plain_text("{\\rtf1 word\\par \\par  another }"), "word\nanother");
  EXPECT_EQ(rtf_plain_text("{\\rtf1\\par\\par}"), "");
}

// Only the tag goes, not the spaces around it: "Word <$wc> count" keeps two spaces. A "<" that
// opens no tag, as in "c < d", is ordinary text.
TEST(RtfReader, StripTags) {
  EXPECT_EQ(strip_scrivener_tags("<$Scr_Ps::0>Text <$Scr_Cs::1>bold</$Scr_Cs>"), "Text bold");
  EXPECT_EQ(strip_scrivener_tags("Word <$wc> count"), "Word  count");
  EXPECT_EQ(strip_scrivener_tags("a <$n::x> b <!$Scr_Ps::1> c < d"), "a  b  c < d");
}

// "\ucN" says how many fallback characters follow each "\u": none, one (the
// default) or more, each a plain character or a "\'hh"; it lasts to the end
// of its group. A surrogate pair makes one character.
TEST(RtfReader, UnicodeFallbackCount) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\uc0\\u1052 \\u1099 , \\u1086 \\u1085 \\u1072 -\\u1090 \\u1072 .", "\u041c\u044b, \u043e\u043d\u0430-\u0442\u0430."},
      {"\\u1052 ?\\u1099 ?, x", "\u041c\u044b, x"},
      {"\\u1052\\'3f\\u1099\\'3f!", "\u041c\u044b!"},
      {"\\uc2\\u1052 ab\\u1099\\'3f\\'3fc", "\u041c\u044bc"},
      {"\\uc2\\u1052 a\\par", "\u041c"},
      {"{\\uc0\\u1052 a}\\u1099 bc", "\u041ca\u044bc"},
      {"\\uc0\\u55357 \\u56832 !", "\U0001F600!"},
      {"\\uc0\\u-10179 \\u-8704 !", "\U0001F600!"},
      {"\\uc0\\u55357 x\\u56832 !", "x!"},
      {"\\uc99999999\\u1052 abc", "\u041c"},
  };
  for (const auto& [rtf, want] : cases) EXPECT_EQ(rtf_plain_text(rtf), want) << rtf;
}

// Hostile inputs are read to their end and keep what can be read.
TEST(RtfReader, HostileInput) {
  // A million open groups would exhaust the stack of a reader that calls itself for each brace.
  // The paragraph count alone is checked, so the fate of the "x" is left open.
  EXPECT_EQ(import_rtf(std::string(1'000'000, '{') + "x").paragraphs.size(), 1u);
  // Closing braces with no group to close are passed over, and the text after them is still read.
  EXPECT_EQ(paragraphs(std::string(1'000'000, '}') + "x"), (std::vector<std::string>{"x"}));
  test_support::TempDir dir;
  std::vector<fs::path> written;
  ImageImportTarget target{dir.path, &written};
  // Fifty million hex digits that make no real picture. The test looks at the last paragraph and
  // nothing else, so it does not fix what becomes of the data, just that the text after it
  // survives.
  const std::string big = "{\\pict\\pngblip " + std::string(50'000'000, 'a') + "}after";
  RtfContent c = import_rtf(big, &target);
  EXPECT_EQ(show(c.paragraphs.back()), "after");
  // The byte counts are far larger than the input, and the first does not fit in 64 bits. Neither
  // may swallow the text or move the reader past the end.
  EXPECT_EQ(paragraphs("\\bin99999999999999999999 x{\\bin2147483647 y"), (std::vector<std::string>{"xy"}));
  // Numbers beyond the Unicode range, above 1114111 or far below zero, give no character, and the
  // "?" after the last one is still taken as its fallback.
  EXPECT_EQ(paragraphs("\\u99999999999 \\u1114112 \\u-99999 ?ok"), (std::vector<std::string>{"ok"}));
  // Input that stops inside open groups keeps its runs, with the marks that were in force at that
  // point.
  EXPECT_EQ(paragraphs("{\\b trunc{\\i ated"), (std::vector<std::string>{"trunc[bold]|ated[bold,italic]"}));
  // The two bytes can never occur in UTF-8, and each becomes one replacement character, so the
  // result is valid text.
  EXPECT_EQ(paragraphs("\xff\xfe ok"), (std::vector<std::string>{"\ufffd\ufffd ok"}));
  std::string many;
  // The same bookmark is opened 200,000 times and never closed. With a text of 1 MiB behind it, a
  // copy for each opening would need about 195 GiB.
  for (int i = 0; i < 200'000; ++i) many += "\\bkmkstart c ";
  RtfCommentSource source;
  source.comment_texts["c"] = std::string(1 << 20, 'x');
  RtfContent marks = import_rtf(many + "y", nullptr, &source);
  EXPECT_TRUE(marks.comments.empty());
  // Comment links by the hundred thousand copy no more comment text than
  // bookmarks do; an endless instruction is read only so far.
  std::string links;
  // These links are complete, so comments do come out here, unlike with the open bookmarks above.
  for (int i = 0; i < 100'000; ++i) links += "{\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://c\"}}{\\fldrslt x}}";
  RtfContent linked = import_rtf(links, nullptr, &source);
  // The total size of comment text is capped, so the count is the number of whole 1 MiB texts that
  // fit under kMaxRtfCommentBytes rather than 100,000. A change of the limit needs no change here.
  EXPECT_EQ(linked.comments.size(), kMaxRtfCommentBytes / (1 << 20));
  // Ten million characters of link target. The start is enough to know it as a comment link, so
  // the result still gets its mark, and "y" after the field is read as usual.
  const std::string endless = "{\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://c" + std::string(10'000'000, 'c') +
                              "\"}}{\\fldrslt x}}y";
  EXPECT_EQ(paragraphs(endless), (std::vector<std::string>{"x[comment]|y"}));
  // The input ends inside the instruction; what was read of it must not turn up as text, so one
  // empty paragraph remains.
  EXPECT_EQ(paragraphs("{\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://c"), (std::vector<std::string>{""}));
}

// A text written as RTF by pandoc reads back as its paragraphs.
TEST(RtfReader, PandocOutput) {
  // The test needs an outside program, so it skips where the shell cannot find it; the suite then
  // still passes on such machines.
  if (std::system("command -v pandoc >/dev/null 2>&1") != 0) GTEST_SKIP() << "pandoc is not installed";
  test_support::TempDir dir;
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the command below reads it.
  std::ofstream(dir.path / "in.md") << "First paragraph with *emphasis* and caf\u00e9.\n\n"
                                       "Second \u2014 with a dash.\n\n# A heading\n\n- an item\n";
  // With -s the output is a complete RTF file with its header and tables, which the reader has to
  // keep out of the text. The quotes let the paths contain spaces.
  const std::string cmd = "pandoc -s -t rtf -o '" + (dir.path / "out.rtf").string() + "' '" +
                          (dir.path / "in.md").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The list item comes back as its bullet, a tab and the text, because rtf_plain_text builds no
  // lists; the mapping to blocks is tested below.
  EXPECT_EQ(rtf_plain_text(test_support::slurp(dir.path / "out.rtf")),
            "First paragraph with emphasis and caf\u00e9.\nSecond \u2014 with a dash.\nA heading\n\u2022\tan item");
}

// ---- Paragraph mapping ----

std::string doc_json(std::string_view rtf, const std::vector<std::string>& kinds = {}) {
  // Without pictures, linked images or a comment source, the result depends on the RTF and the
  // style kinds alone.
  auto [doc, comments] = rtf_to_doc(rtf, kinds, {}, nullptr, nullptr);
  return tiptap::doc_json_from_nodes(doc);
}

// The text is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
std::string p(const std::string& t) { return R"({"type":"paragraph","content":[{"type":"text","text":")" + t + R"("}]})"; }
// Takes nodes already joined by commas; an empty string gives a document with an empty content
// list.
std::string wrap(const std::string& nodes) { return R"({"type":"doc","content":[)" + nodes + "]}"; }

TEST(RtfParagraphs, BlockKinds) {
  // The number in a "<$Scr_Ps::N>" tag is an index into this list: 2 picks "h1", 3 picks
  // "subheading", and 9 lies past the end and falls back to a paragraph. Changing the order
  // changes what the cases below mean.
  const std::vector<std::string> kinds = {"paragraph", "verseBlock", "h1", "subheading"};
  // Neighbouring lines of one kind share a block, and an untagged line after a verse line joins
  // it, until the "* * *" rule ends it. Numbered lists must start at 1 and go up by one: "1999."
  // stays text, and after 1 and 2 the "4." closes the list and becomes a paragraph. Headings drop
  // the marks of their text, so "Chapter {\i One}" is one plain run. A lone "[Blockquote]" leaves
  // no block, and an image link with no picture behind it disappears.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<$Scr_Ps::2>Chapter One", wrap(R"({"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Chapter One"}]})")},
      {"<$Scr_Ps::9>Chapter One", wrap(p("Chapter One"))},
      {"<$Scr_Ps::3>The Storm", wrap(R"({"type":"subheading","content":[{"type":"text","text":"The Storm"}]})")},
      {"<$Scr_Ps::1>a\\par <$Scr_Ps::1>b\\par c\\par * * *",
       wrap(R"({"type":"verseBlock","content":[)" + p("a") + "," + p("b") + "," + p("c") +
            R"(]},{"type":"horizontalRule"})")},
      {"[Verse] Roses are red\\par Violets are blue",
       wrap(R"({"type":"verseBlock","content":[)" + p("Roses are red") + "," + p("Violets are blue") + "]}")},
      {"[Blockquote]\\par x", wrap(R"({"type":"blockquote","content":[)" + p("x") + "]}")},
      {"[Blockquote]", wrap("")},
      {"- one\\par - two\\par 1. three",
       wrap(R"({"type":"bulletList","content":[{"type":"listItem","content":[)" + p("one") +
            R"(]},{"type":"listItem","content":[)" + p("two") +
            R"(]}]},{"type":"orderedList","content":[{"type":"listItem","content":[)" + p("three") + "]}]}")},
      // Letters, and numbers that count no list from 1, stay in the text.
      {"a) x", wrap(p("a) x"))},
      {"J. Alfred {\\i sang}\\par 1999. That was\\par 1. {\\b one}\\par 2. two\\par 4. four",
       wrap(R"({"type":"paragraph","content":[{"type":"text","text":"J. Alfred "},{"type":"text","text":"sang","marks":[{"type":"italic"}]}]},)" +
            p("1999. That was") +
            R"(,{"type":"orderedList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"one","marks":[{"type":"bold"}]}]}]},)"
            R"({"type":"listItem","content":[)" + p("two") + "]}]}," + p("4. four"))},
      {"{\\listtext \\bullet \\tab }{\\i Marked} item",
       wrap(R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[)"
            R"({"type":"text","text":"Marked","marks":[{"type":"italic"}]},{"type":"text","text":" item"}]}]}]})")},
      {"***\\par ** **\\par #", wrap(R"({"type":"horizontalRule"},)" + p("** **") + "," + p("#"))},
      {"a\\par \\par b", wrap(p("a") + "," + p("b"))},
      {"Hello {\\i world}",
       wrap(R"({"type":"paragraph","content":[{"type":"text","text":"Hello "},{"type":"text","text":"world","marks":[{"type":"italic"}]}]})")},
      {"<$Scr_Ps::2>Chapter {\\i One}<!$Scr_Ps::2>",
       wrap(R"({"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Chapter One"}]})")},
      {"{\\b <$Scr_Cs::3>quoted</$Scr_Cs>}{<!$Scr_Cs::3>} x",
       wrap(R"({"type":"paragraph","content":[{"type":"text","text":"quoted","marks":[{"type":"bold"}]},{"type":"text","text":" x"}]})")},
      {"\\{$SCRImageLink:3F2A-11:120:80\\}\\par z", wrap(p("z"))},
  };
  for (const auto& [rtf, want] : cases) EXPECT_EQ(doc_json(rtf, kinds), want) << rtf;
}

// Millions of empty paragraphs are passed over as they are read.
TEST(RtfParagraphs, ManyEmptyParagraphs) {
  std::string rtf;
  // A backslash before a line feed ends a paragraph, so this makes three million empty ones, of
  // which none may reach the document.
  for (int i = 0; i < 3'000'000; ++i) rtf += "\\\n";
  EXPECT_EQ(doc_json(rtf + "end"), wrap(p("end")));
}

TEST(RtfParagraphs, ImageLinks) {
  test_support::TempDir dir;
  std::vector<fs::path> written;
  ImageImportTarget target{dir.path, &written};
  std::string png;
  // Two hex digits make one byte: "1f" is read in base 16 as 31. The step of two relies on an even
  // number of digits.
  for (size_t i = 0; i < kPngHex.size(); i += 2) png += static_cast<char>(std::stoi(kPngHex.substr(i, 2), nullptr, 16));
  // The key is the id from the link text without the ":120:80" that follows it there.
  const std::unordered_map<std::string, std::string> linked = {{"3F2A-11", png}};
  // The braces are escaped, so the link arrives as plain text and is found by the mapping rather
  // than the RTF reader. The picture follows a verse line but must stand beside the verse block,
  // not inside it.
  auto [doc, comments] = rtf_to_doc("[Verse] a\\par \\{$SCRImageLink:3F2A-11:120:80\\}", {}, linked, &target, nullptr);
  ASSERT_EQ(doc.content.size(), 2u);
  EXPECT_EQ(doc.content[0].type, "verseBlock");
  EXPECT_EQ(doc.content[1].type, "image");
  EXPECT_EQ(written.size(), 1u);
}

TEST(RtfParagraphs, StyleNames) {
  // Case and outer spaces do not matter: " Heading 1 " gives "h1" and "CENTERED" gives
  // "insetBlock". "Heading 4" shows that a name can look like a heading and still fall back to
  // "paragraph".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" Heading 1 ", "h1"},        {"Heading 4", "paragraph"}, {"Block Quote", "blockquote"},
      {"Chapter Title", "h1"},      {"Part Title", "h2"},       {"Scene Heading", "subheading"},
      {"Hand Written", "writtenNote"}, {"Text Message", "conversation"}, {"CENTERED", "insetBlock"},
      {"Caption", "attributionBlock"}, {"Poetry", "verseBlock"},
  };
  // STREQ compares the characters; EXPECT_EQ on the returned C string and c_str() would compare
  // two addresses and fail.
  for (const auto& [name, kind] : cases) EXPECT_STREQ(style_name_to_block_kind(name), kind.c_str()) << name;
}

}  // namespace

// The Markdown and plain-text renderings keep the writer's text the shape it
// has in the book: text that looks like markup stays text, lines stay lines
// and code stays code, as the program's own Markdown import and pandoc read
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ingest/markdown_import.hpp"
#include "json/value.hpp"
#include "tiptap/model.hpp"
#include "tiptap/text.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tool_output.hpp"
#include "platform/file_io.hpp"

namespace {

using namespace parvel;
using tiptap::TiptapDoc;
using tiptap::TiptapMark;
using tiptap::TiptapNode;

// A paragraph of lines, a hard break between each two.
TiptapNode lines_para(const std::vector<std::string>& lines) {
  std::vector<TiptapNode> nodes;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) nodes.push_back(TiptapNode::hard_break());
    if (!lines[i].empty()) nodes.push_back(TiptapNode::text_from_str(lines[i]));
  }
  return TiptapNode::paragraph(std::move(nodes));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// A block's text as a reader shows it: texts (with their marks' names in
// braces), a line feed for each hard break or line feed.
std::string block_text(const TiptapNode& block) {
  std::string out;
  for (const auto& c : block.content) {
    if (c.type == "hardBreak") {
      out += '\n';
    } else if (c.text) {
      std::string marks;
      for (const auto& m : c.marks) marks += (marks.empty() ? "" : ",") + m.type;
      out += marks.empty() ? *c.text : "{" + marks + ":" + *c.text + "}";
    } else {
      out += "[" + c.type + "]";
    }
  }
  return out;
}

// pandoc's reading of the inline elements: text, spaces and line breaks as
// they stand; anything else (emphasis, code, links, raw HTML) named, since
// the writer typed none of it.
std::string pandoc_inlines(const json::Value& inlines) {
  std::string out;
  const json::Array* arr = inlines.if_array();
  if (!arr) return "?";
  for (const json::Value& el : *arr) {
    const json::Value* t = el.find("t");
    const std::string type = t && t->is_string() ? t->as_string() : "?";
    const json::Value* c = el.find("c");
    if (type == "Str" && c && c->is_string()) out += c->as_string();
    else if (type == "Space" || type == "SoftBreak") out += ' ';
    else if (type == "LineBreak") out += '\n';
    else out += "{" + type + "}";
  }
  return out;
}

// Each block pandoc reads from the file: its kind and, for a paragraph, its
// text; for code, the code.
std::vector<std::string> pandoc_blocks(const std::string& markdown, const std::string& from) {
  test_support::TempDir dir;
  const auto path = dir.path / "in.md";
  EXPECT_TRUE(platform::write_file(path, markdown).ok());
  const std::string out = test_support::tool_output({"pandoc", "-f", from, "-t", "json", path.string()});
  auto doc = json::parse(out);
  EXPECT_TRUE(doc.ok()) << out;
  std::vector<std::string> blocks;
  if (!doc.ok()) return blocks;
  const json::Value* bs = doc->find("blocks");
  if (!bs || !bs->if_array()) return blocks;
  for (const json::Value& b : bs->as_array()) {
    const std::string type = b.find("t") ? b.find("t")->as_string() : "?";
    const json::Value* c = b.find("c");
    if (type == "Para" || type == "Plain") blocks.push_back(pandoc_inlines(*c));
    else if (type == "CodeBlock" && c && c->if_array() && c->as_array().size() == 2)
      blocks.push_back("code:" + c->as_array()[1].as_string());
    else blocks.push_back("{" + type + "}");
  }
  return blocks;
}

// The characters of pandoc's inline elements, marks taken off.
void pandoc_flat(const json::Value& inlines, std::string& out) {
  const json::Array* arr = inlines.if_array();
  if (!arr) return;
  for (const json::Value& el : *arr) {
    const json::Value* t = el.find("t");
    const std::string type = t && t->is_string() ? t->as_string() : "?";
    const json::Value* c = el.find("c");
    if (type == "Str" && c && c->is_string()) out += c->as_string();
    else if (type == "Space" || type == "SoftBreak") out += ' ';
    else if (type == "LineBreak") out += '\n';
    else if ((type == "Strong" || type == "Emph" || type == "Strikeout") && c) pandoc_flat(*c, out);
    else out += "{" + type + "}";
  }
}

// Each paragraph pandoc reads (as GitHub's Markdown) as its characters.
std::vector<std::string> pandoc_texts(const std::string& markdown) {
  test_support::TempDir dir;
  const auto path = dir.path / "in.md";
  EXPECT_TRUE(platform::write_file(path, markdown).ok());
  auto doc = json::parse(test_support::tool_output({"pandoc", "-f", "gfm", "-t", "json", path.string()}));
  std::vector<std::string> out;
  const json::Value* bs = doc.ok() ? doc->find("blocks") : nullptr;
  if (!bs || !bs->if_array()) return out;
  for (const json::Value& b : bs->as_array()) {
    std::string text;
    if (const json::Value* c = b.find("c")) pandoc_flat(*c, text);
    out.push_back(text);
  }
  return out;
}

std::string markdown_of(std::vector<TiptapNode> blocks) {
  TiptapDoc doc;
  doc.content = std::move(blocks);
  return tiptap::doc_to_export_text(doc);
}

// Paragraphs a writer types that a Markdown reader would take as markup
// unless they are escaped, each line after a hard break as much as the first.
const std::vector<std::vector<std::string>> kLookalikes = {
    {"- Yes, he said, and left."},
    {"# of votes: 12"},
    {"> she typed"},
    {"1. is the loneliest number."},
    {"2) and then"},
    {"1986."},
    {"+ more"},
    {"*stars* and _lines_ and **bold** and `ticks` and ~~gone~~"},
    {"<b>tag</b> and &amp; and &copy; and & alone"},
    {"---"},
    {"***"},
    {"___"},
    {"* * *"},
    {"Dear Ann,", "", "- Yes, he said.", "1. is the loneliest", "+ plus", "---", "===", "> quoted", "# hash",
     "* star", "2024) a year", "<div>", "```", "~~~"},
    {"    four spaces in", "  two in", "\tone tab"},
    {"[link](x) and ![pic](y) and [ref]", "[^1]: not a note", "[x]: /not-a-reference"},
    {"a | b | c", "--|--"},
    {"back\\slash and one at the end\\"},
    // a white space's reference typed as text, ending a line and the paragraph
    {"a tab is &#9;", "a space is &#32;", "and both \\&#9;"},
    {"Chapter One #", "###"},
    {"Title", "==="},
    // what Markdown notes apps read as a comment and a block's id
    {"50%% off, %%not a comment%%, 100%", "a line ending in ^block-id"},
    {":smile: is no emoji, nor :+1:"},
    {"[!note] is no callout here", "[!tip] nor here"},
};

TEST(MarkdownText, TextThatLooksLikeMarkupComesBackAsText) {
  std::vector<TiptapNode> blocks;
  for (const auto& lines : kLookalikes) blocks.push_back(lines_para(lines));
  const std::string md = markdown_of(blocks);

  // The program's own import: the same paragraphs, line for line.
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), kLookalikes.size()) << md;
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].type, "paragraph") << joined(kLookalikes[i]);
    EXPECT_EQ(block_text(back[i]), joined(kLookalikes[i])) << md;
  }
  // pandoc, as CommonMark and as GitHub's Markdown.
  for (const char* flavour : {"commonmark", "gfm"}) {
    SCOPED_TRACE(flavour);
    const std::vector<std::string> read = pandoc_blocks(md, flavour);
    ASSERT_EQ(read.size(), kLookalikes.size()) << md;
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], joined(kLookalikes[i])) << md;
  }
}

// Lines made at random of the characters Markdown gives meaning to, the
// way a writer might type them (single spaces between words, none ending a
// line): each comes back as the same text.
TEST(MarkdownText, RandomMarkupLookingLinesComeBackAsText) {
  static constexpr std::string_view kPieces[] = {"-", "+", "*", "#", ">", "=", "_", "`", "~", "[", "]", "(", ")",
                                                 "<", "&", "|", "\\", "!", ":", ".", "1", "12.", "3)", "a", "word",
                                                 "&amp;", "<b>", "---", "```", "^", "%", "%%"};
  std::mt19937 random(120);
  std::vector<std::vector<std::string>> paragraphs;
  for (int p = 0; p < 300; ++p) {
    std::vector<std::string> lines;
    const int count = 1 + static_cast<int>(random() % 3);
    for (int l = 0; l < count; ++l) {
      std::string line = random() % 4 == 0 ? " " : "";
      const int words = 1 + static_cast<int>(random() % 5);
      for (int w = 0; w < words; ++w) {
        if (w > 0) line += ' ';
        const int parts = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < parts; ++k) line += kPieces[random() % std::size(kPieces)];
      }
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      lines.push_back(line);
    }
    // A paragraph opens with text, as one the writer typed does.
    if (lines[0].empty() || lines[0].find_first_not_of(" \t") == std::string::npos) lines[0] = "x" + lines[0];
    paragraphs.push_back(std::move(lines));
  }
  std::vector<TiptapNode> blocks;
  for (const auto& lines : paragraphs) blocks.push_back(lines_para(lines));
  const std::string md = markdown_of(blocks);
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), paragraphs.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(block_text(back[i]), joined(paragraphs[i])) << i;
  const std::vector<std::string> read = pandoc_blocks(md, "gfm");
  ASSERT_EQ(read.size(), paragraphs.size());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], joined(paragraphs[i])) << i;
}

// Each character with the marks on it (white space by itself: a reader
// leaves the spaces at a run's ends outside its marks).
std::vector<std::string> marked_chars(const TiptapNode& block) {
  std::vector<std::string> out;
  for (const auto& c : block.content) {
    if (!c.text) continue;
    std::vector<std::string> marks;
    for (const auto& m : c.marks) marks.push_back(m.type);
    std::sort(marks.begin(), marks.end());
    std::string names;
    for (const auto& m : marks) names += m + ",";
    for (char ch : *c.text) out.push_back(ch == ' ' ? std::string(" ") : names + ch);
  }
  return out;
}

// Runs made at random of words and punctuation, bold, italic or both, with
// and without spaces between them: each character comes back with its marks.
TEST(MarkdownText, RandomMarkedRunsKeepTheirMarks) {
  static constexpr std::string_view kWords[] = {"word", "a", "No.", "\u201cNo\u201d", "(x)", "-", "*",  "_",
                                                "1.",   ":", "#",   "caf\u00e9",         "it's", "~", "[a]"};
  std::mt19937 random(3);
  std::vector<TiptapNode> blocks;
  for (int p = 0; p < 2000; ++p) {
    std::vector<TiptapNode> runs;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int r = 0; r < count; ++r) {
      // one space at most between two runs, as a writer types them
      const bool spaced = !runs.empty() && runs.back().text->back() == ' ';
      std::string t = r > 0 && !spaced && random() % 2 ? " " : "";
      t += kWords[random() % std::size(kWords)];
      if (r + 1 < count && random() % 2) t += ' ';
      const unsigned m = random() % 5;
      std::vector<TiptapMark> marks;
      if (m == 1 || m == 3) marks.push_back(TiptapMark::bold());
      if (m == 2 || m == 3) marks.push_back(TiptapMark::italic());
      if (m == 4) marks.push_back(TiptapMark::strike());
      runs.push_back(TiptapNode::text_with_marks(t, marks));
    }
    blocks.push_back(TiptapNode::paragraph(std::move(runs)));
  }
  const std::string md = markdown_of(blocks);
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), blocks.size());
  int wrong = 0;
  for (size_t i = 0; i < back.size(); ++i)
    if (marked_chars(back[i]) != marked_chars(blocks[i]) && ++wrong <= 10)
      ADD_FAILURE() << block_text(blocks[i]) << " came back as " << block_text(back[i]);
  EXPECT_EQ(wrong, 0);
  // pandoc reads the same characters: no delimiter is left standing as text.
  const std::vector<std::string> read = pandoc_texts(md);
  ASSERT_EQ(read.size(), blocks.size());
  wrong = 0;
  for (size_t i = 0; i < read.size(); ++i) {
    std::string plain;
    for (const auto& c : blocks[i].content) plain += *c.text;
    if (read[i] != plain && ++wrong <= 10) ADD_FAILURE() << block_text(blocks[i]) << " read by pandoc as " << read[i];
  }
  EXPECT_EQ(wrong, 0);
}

TEST(MarkdownText, MarkedRunsAndLinesKeepTheirShape) {
  TiptapMark link("link");
  link.set_attr("href", json::Value("https://example.com/a b(c)"));
  const std::vector<TiptapNode> blocks = {
      // Marks on words with spaces at their ends, and a marked run opening a
      // line after a break.
      TiptapNode::paragraph({TiptapNode::text_from_str("Plain"),
                             TiptapNode::text_with_marks(" bold ", {TiptapMark::bold()}),
                             TiptapNode::text_from_str("then"), TiptapNode::hard_break(),
                             TiptapNode::text_with_marks("- italic", {TiptapMark::italic()}),
                             TiptapNode::text_from_str(" and "), TiptapNode::text_with_marks("a [link]", {link})}),
      // Italic inside a word.
      TiptapNode::paragraph({TiptapNode::text_from_str("un"), TiptapNode::text_with_marks("believ", {TiptapMark::italic()}),
                             TiptapNode::text_from_str("able")}),
      // A verse's lines held as line feeds, a stanza's empty line among them.
      TiptapNode::verse_block({TiptapNode::paragraph({TiptapNode::text_from_str("Roses are red\n- violets blue\n")}),
                               TiptapNode::paragraph({}),
                               TiptapNode::paragraph({TiptapNode::text_from_str("# sugar is sweet")})}),
  };
  const std::string md = markdown_of(blocks);
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), 3u) << md;
  EXPECT_EQ(block_text(back[0]), "Plain {bold:bold} then\n{italic:- italic} and {link:a [link]}") << md;
  EXPECT_EQ(back[0].content.back().marks.at(0).attr("href")->as_string(), "https://example.com/a%20b%28c%29");
  EXPECT_EQ(block_text(back[1]), "un{italic:believ}able") << md;
  EXPECT_EQ(block_text(back[2]), "Roses are red\n- violets blue\n\n# sugar is sweet") << md;
  const std::vector<std::string> read = pandoc_blocks(md, "commonmark");
  ASSERT_EQ(read.size(), 3u) << md;
  EXPECT_EQ(read[0], "Plain {Strong} then\n{Emph} and {Link}");
  EXPECT_EQ(read[1], "un{Emph}able");
  EXPECT_EQ(read[2], "Roses are red\n- violets blue\n\n# sugar is sweet");
}

// A note's marker opening a line, a colon after it: the line stays text
// with its note, not the note's definition.
TEST(MarkdownText, ANoteOpeningALineStaysInIt) {
  TiptapDoc note;
  note.content.push_back(lines_para({"The note."}));
  TiptapNode ref("footnoteRef");
  ref.set_attr("noteContent", json::Value(tiptap::doc_json_from_nodes(note)));
  TiptapDoc doc;
  doc.content.push_back(TiptapNode::paragraph({ref, TiptapNode::text_from_str(": said after it")}));
  const std::string md = tiptap::doc_to_markdown_with_notes(doc, 0).first;
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), 1u) << md;
  EXPECT_EQ(block_text(back[0]), "[footnoteRef]: said after it") << md;
  EXPECT_EQ(pandoc_blocks(md, "commonmark+footnotes"), std::vector<std::string>{"{Note}: said after it"});
}

// Code in a note keeps its lines in the note's definition.
TEST(MarkdownText, CodeInANoteStaysCodeInTheNote) {
  TiptapDoc note;
  note.content = {lines_para({"Run:"}), TiptapNode::code_block("make all\n\n  # done")};
  TiptapNode ref("footnoteRef");
  ref.set_attr("noteContent", json::Value(tiptap::doc_json_from_nodes(note)));
  TiptapDoc doc;
  doc.content = {TiptapNode::paragraph({TiptapNode::text_from_str("Build it"), ref, TiptapNode::text_from_str(".")}),
                 lines_para({"After."})};
  const std::string md = tiptap::doc_to_markdown_with_notes(doc, 0).first;
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), 2u) << md;
  ASSERT_EQ(back[0].content.size(), 3u) << md;
  const TiptapDoc got = tiptap::parse_doc_json(back[0].content[1].attr("noteContent")->as_string());
  ASSERT_EQ(got.content.size(), 2u) << md;
  EXPECT_EQ(block_text(got.content[0]), "Run:");
  EXPECT_EQ(got.content[1].type, "codeBlock") << md;
  EXPECT_EQ(got.content[1].code_text(), "make all\n\n  # done") << md;
}

// Two lists of a kind one after the other stay two lists.
TEST(MarkdownText, ListsSideBySideStayApart) {
  auto items = [](const char* a, const char* b) {
    return std::vector<TiptapNode>{TiptapNode::list_item({TiptapNode::text_from_str(a)}),
                                   TiptapNode::list_item({TiptapNode::text_from_str(b)})};
  };
  const std::vector<TiptapNode> blocks = {TiptapNode::bullet_list(items("a", "b")), TiptapNode::bullet_list(items("c", "d")),
                                          TiptapNode::ordered_list(items("e", "f")), TiptapNode::ordered_list(items("g", "h")),
                                          TiptapNode::bullet_list(items("i", "j"))};
  const std::string md = markdown_of(blocks);
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), 5u) << md;
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].type, blocks[i].type) << md;
    EXPECT_EQ(back[i].content.size(), 2u) << md;
  }
  EXPECT_EQ(pandoc_blocks(md, "commonmark"),
            (std::vector<std::string>{"{BulletList}", "{BulletList}", "{OrderedList}", "{OrderedList}", "{BulletList}"}));
}

// A quote opening with what a notes app takes for a callout's marker stays
// a quote of that text.
TEST(MarkdownText, AQuoteOpeningLikeACalloutStaysAQuote) {
  const std::string md = markdown_of({TiptapNode::blockquote({lines_para({"[!note] Why this matters", "next"})})});
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), 1u) << md;
  EXPECT_EQ(back[0].type, "blockquote") << md;
  ASSERT_EQ(back[0].content.size(), 1u) << md;
  EXPECT_EQ(block_text(back[0].content[0]), "[!note] Why this matters\nnext") << md;
}

TEST(MarkdownText, CodeIsFencedWithItsLinesAndStraightQuotes) {
  const std::string code = "# a comment\n>>> print(\"hi\", 'there')\n- not an item\n\n    indented\n```inner```";
  // As stored: the quotes stay straight when the book is read.
  const TiptapDoc stored = tiptap::parse_doc_json(
      tiptap::doc_json_from_nodes(TiptapDoc{"doc", {TiptapNode::code_block(code), lines_para({"a \"quote\""})}}));
  ASSERT_EQ(stored.content.size(), 2u);
  EXPECT_EQ(stored.content[0].code_text(), code);
  EXPECT_EQ(block_text(stored.content[1]), "a \u201cquote\u201d");

  const std::string md = markdown_of({stored.content[0]});
  EXPECT_EQ(md, "````\n" + code + "\n````");
  ingest::MarkdownImportContext ctx;
  const std::vector<TiptapNode> back = ingest::markdown_to_doc(md, ctx);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].type, "codeBlock");
  EXPECT_EQ(back[0].code_text(), code);
  EXPECT_EQ(pandoc_blocks(md, "commonmark"), std::vector<std::string>{"code:" + code});

  // Books stored before code was a block of its own hold it as a paragraph
  // of one text with line feeds: it is code all the same.
  const TiptapDoc old = tiptap::parse_doc_json(
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x = \"1\"\n  y"}]}]})");
  EXPECT_EQ(markdown_of(old.content), "```\nx = \"1\"\n  y\n```");
  EXPECT_EQ(tiptap::nodes_to_plain_text(old.content), "x = \"1\"\n  y");
}

TEST(PlainText, EachLineOfAParagraphEndsWithALineFeed) {
  const std::vector<TiptapNode> blocks = {
      lines_para({"Poem line one", "Poem line two", "", "after a blank line"}),
      TiptapNode::bullet_list({TiptapNode::list_item({TiptapNode::text_from_str("item"), TiptapNode::hard_break(),
                                                      TiptapNode::text_from_str("its second line")})}),
      TiptapNode::verse_block({lines_para({"verse one", "verse two"})}),
      TiptapNode::code_block("def f():\n    return 'x'"),
  };
  EXPECT_EQ(tiptap::nodes_to_plain_text(blocks),
            "Poem line one\nPoem line two\n\nafter a blank line\n\n"
            "- item\n  its second line \n\n"
            "verse one\nverse two\n\n"
            "def f():\n    return 'x'");
}

}  // namespace

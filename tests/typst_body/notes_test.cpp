// Footnotes, endnotes, citations and scene breaks.
#include "support.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_body_test;
using theme_config::SceneBreakStyle;

namespace {

class Notes : public BuildStateTest {};

TiptapNode footnote(const char* text) {
  tiptap::TiptapDoc d;
  d.content.push_back(para(text));
  d.content.push_back(para("more"));
  TiptapNode n("footnoteRef");
  n.set_attr("noteContent", json::Value(tiptap::doc_json_from_nodes(d)));
  return n;
}

TiptapNode cite(const char* source) {
  TiptapNode n("citationRef");
  if (*source) n.set_attr("sourceId", json::Value(source));
  return n;
}

RenderedCitations citations(bool note_style) {
  RenderedCitations rc;
  for (const char* t : {"(A 2001)", "(B 2002)", "(C 2003)"}) {
    CitationRun run;
    run.text = t;
    rc.citations.push_back({run});
  }
  rc.citations.push_back({});  // a citation without runs
  rc.note_style = note_style;
  return rc;
}

}  // namespace

TEST_F(Notes, FootnotesAndAsterisks) {
  const TiptapNode p = TiptapNode::paragraph({txt("a"), footnote("note")});
  EXPECT_EQ(block(p), "\n#h(1.5em)#text(\"a\")#footnote[#text(\"note\") #text(\"more\")]\n");
  EXPECT_EQ(block(TiptapNode::blockquote({p})), "\n#blockquote-block[\n#text(\"a\")#super[\\*]\n]\n");
  // Before a pending drop cap, at the top level.
  auto style = plain_style();
  style.first_para = theme_config::FirstPara::DropCap;
  bool pending = true;
  EXPECT_EQ(typst_node(footnote("x"), BlockContext{style, pending, false, nullptr}, false), "#super[\\*]");
  // An unreadable note is an empty footnote.
  TiptapNode broken("footnoteRef");
  broken.set_attr("noteContent", json::Value("{oops"));
  EXPECT_EQ(block(broken), "#footnote[]");
}

TEST_F(Notes, EndnotesWithLocalDigits) {
  auto style = plain_style();
  style.notes.style = theme_config::NoteStyle::Endnote;
  typst_tls_set_endnotes_mode(true);
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Arabic, "ar");
  std::string out;
  for (int i = 0; i < 3; ++i) out = block(footnote("n"), style);
  EXPECT_EQ(out, "#link(<note-3>)[#super[\u0663]]<note-ref-3>");
  ASSERT_EQ(typst_tls_endnotes().size(), 3u);
  EXPECT_EQ(typst_tls_endnotes()[2], (std::pair<uint32_t, std::string>{3, "#text(\"n\") #text(\"more\")"}));
  typst_tls_set_endnotes_mode(false);
  EXPECT_EQ(block(footnote("n"), style), "#super[\u0664]");
  EXPECT_EQ(typst_tls_endnotes().size(), 3u);
}

TEST_F(Notes, CitationsKeepTheirNumbers) {
  typst_tls_set_citations(citations(false));
  // A citation without a source takes no number; one inside a footnote takes
  // the next, where the note's reference stands, and is set in the note.
  TiptapNode note_with_cite("footnoteRef");
  {
    tiptap::TiptapDoc d;
    d.content.push_back(TiptapNode::paragraph({cite("s9")}));
    note_with_cite.set_attr("noteContent", json::Value(tiptap::doc_json_from_nodes(d)));
  }
  const TiptapNode p = TiptapNode::paragraph({cite("s1"), cite(""), note_with_cite, cite("s2")});
  EXPECT_EQ(block(p), "\n#h(1.5em)#text(\"(A 2001)\")#footnote[#text(\"(B 2002)\")]#text(\"(C 2003)\")\n");
  // A citation without text writes nothing but uses its number.
  EXPECT_EQ(block(cite("s4")), "");
  EXPECT_EQ(typst_tls_next_citation_index(), 4u);

  // Note styles: a note, except inside a boxed block, where the index is still
  // taken, and inside a note, where it stands in that note.
  typst_tls_set_citations(citations(true));
  typst_tls_set_citation_counter(0);
  EXPECT_EQ(block(TiptapNode::blockquote({TiptapNode::paragraph({cite("s1")})})),
            "\n#blockquote-block[\n#text(\"(A 2001)\")\n]\n");
  EXPECT_EQ(block(cite("s2")), "#footnote[#text(\"(B 2002)\")]");
  EXPECT_EQ(block(note_with_cite), "#footnote[#text(\"(C 2003)\")]");
  EXPECT_EQ(typst_tls_next_citation_index(), 3u);
}

TEST_F(Notes, SceneBreaks) {
  auto style = plain_style();
  auto& sb = style.scene_break;
  sb.spacing_em = 1.5f;
  sb.ornament_size_em = 2;
  sb.tracking_em = 0.3f;
  struct Case {
    SceneBreakStyle kind;
    const char* break_glyph;
    const char* custom_glyph;
    std::string markup;
  } cases[] = {
      {SceneBreakStyle::Whitespace, "", "", "\n#v(1.5em)\n#v(1.5em)\n"},
      {SceneBreakStyle::Asterisks, "", "",
       "\n#v(1.5em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#text(size: 2em, tracking: 0.3em)[\\* \\* \\*]]]\n#v(1.5em)\n"},
      {SceneBreakStyle::Asterisks, "~", "", "\n#v(1.5em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#text(size: 2em, tracking: 0.3em)[\\~]]]\n#v(1.5em)\n"},
      {SceneBreakStyle::Asterism, "", "", "\n#v(1.5em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#text(size: 2em, tracking: 0.3em)[#sym.ast.triple]]]\n#v(1.5em)\n"},
      {SceneBreakStyle::Fleuron, "", "", "\n#v(1.5em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#text(size: 2em, tracking: 0.3em)[\u2767]]]\n#v(1.5em)\n"},
      {SceneBreakStyle::EmDashes, "", "", "\n#v(1.5em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#text(size: 2em, tracking: 0.3em)[--- --- ---]]]\n#v(1.5em)\n"},
      {SceneBreakStyle::Custom, "", "#read(\"x\")",
       "\n#v(1.5em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#text(size: 2em, tracking: 0.3em)[\\#read(\"x\")]]]\n#v(1.5em)\n"},
      {SceneBreakStyle::Custom, "", "", "\n#v(1.5em)\n#v(1.5em)\n"},
  };
  for (const auto& c : cases) {
    sb.style = c.kind;
    sb.break_glyph = c.break_glyph;
    sb.custom_glyph = c.custom_glyph;
    EXPECT_EQ(typst_scene_break(style, nullptr), c.markup) << c.break_glyph << c.custom_glyph;
  }
  // A custom image that cannot be found falls back to the glyph.
  sb.style = SceneBreakStyle::Custom;
  sb.custom_path = "/nonexistent/ornament.png";
  sb.custom_glyph = "*";
  EXPECT_EQ(typst_scene_break(style, nullptr), "\n#v(1.5em)\n#block(sticky: true, breakable: false, width: 100%)[#align(center)[#text(size: 2em, tracking: 0.3em)[\\*]]]\n#v(1.5em)\n");
  EXPECT_EQ(block(TiptapNode::horizontal_rule(), style), typst_scene_break(style, nullptr));
}

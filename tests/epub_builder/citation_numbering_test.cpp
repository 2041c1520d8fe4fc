// Every writer numbers citations by the nodes the citation walk collects:
// one document with citations in a note body, a caption, a quote, a list and
// without a usable source goes through the walk and through the Typst, EPUB
// and DOCX writers, which must take exactly as many numbers, in order (a
// note's where its reference stands; a caption's none).
#include <gtest/gtest.h>

#include "citations/usage.hpp"
#include "compile/docx_inline.hpp"
#include "epub_builder/body.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/body.hpp"
#include "typst_engine/markup/build_state.hpp"

using namespace parvel;

namespace {

constexpr const char* kDoc = R"({"type":"doc","content":[
  {"type":"paragraph","content":[{"type":"text","text":"One "},
    {"type":"citationRef","attrs":{"sourceId":"a","locator":"4"}},
    {"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"citationRef\",\"attrs\":{\"sourceId\":\"in-note\"}}]}]}"}},
    {"type":"citationRef","attrs":{"sourceId":""}},
    {"type":"citationRef","attrs":{"sourceId":5}},
    {"type":"citationRef"}]},
  {"type":"image","attrs":{"src":"missing.png","captionContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"citationRef\",\"attrs\":{\"sourceId\":\"in-caption\"}}]}]}"}},
  {"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"citationRef","attrs":{"sourceId":"b"}}]}]},
  {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[
    {"type":"text","text":"item "},{"type":"citationRef","attrs":{"sourceId":"c","locator":7}}]}]}]},
  {"type":"paragraph","content":[{"type":"citationRef","attrs":{"sourceId":"d"}}]}
]})";

typst_markup::RenderedCitations numbered(size_t n) {
  typst_markup::RenderedCitations rc;
  for (size_t i = 0; i < n; ++i) {
    typst_markup::CitationRun run;
    run.text = "CITE" + std::to_string(i);
    rc.citations.push_back({run});
  }
  typst_markup::CitationRun overrun;
  overrun.text = "OVERRUN";
  rc.citations.push_back({overrun});
  return rc;
}

void expect_in_order(const std::string& out, size_t n, const char* writer) {
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t found = out.find("CITE" + std::to_string(i), at);
    ASSERT_NE(found, std::string::npos) << writer << " lacks citation " << i << ":\n" << out;
    at = found;
  }
  EXPECT_EQ(out.find("OVERRUN"), std::string::npos) << writer;
}

TEST(CitationNumbering, EveryWriterTakesTheCollectedNodes) {
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(kDoc);
  std::vector<citations::CitationReference> refs;
  for (const auto& node : doc.content) citations::collect_citation_refs(node, refs);
  // The note's citation comes where its reference stands; the caption's none.
  const std::vector<citations::CitationReference> want{{"a", "4"}, {"in-note", ""}, {"b", ""}, {"c", ""}, {"d", ""}};
  ASSERT_EQ(refs, want);
  const size_t n = refs.size();
  const auto style = theme_config::default_project_style();

  typst_markup::typst_tls_set_citations(numbered(n));
  typst_markup::typst_tls_set_citation_counter(0);
  const std::string typst = typst_markup::typst_body(doc.content, style, false, false, nullptr, false);
  EXPECT_EQ(typst_markup::typst_tls_next_citation_index(), n);
  expect_in_order(typst, n, "typst");
  typst_markup::typst_tls_set_citations(std::nullopt);

  typst_markup::epub_tls_set_citations(numbered(n));
  typst_markup::epub_tls_clear_note_numbers();
  const std::string body = epub_builder::write_document_body(doc, style, false, false);
  // The note's body is kept for the end of its section; it holds the second.
  ASSERT_EQ(typst_markup::epub_tls_note_numbers().size(), 1u);
  const std::string note = typst_markup::epub_tls_note_numbers()[0].second;
  typst_markup::epub_tls_clear_note_numbers();
  EXPECT_NE(note.find("CITE1"), std::string::npos) << note;
  const std::string xhtml = body.substr(0, body.find("CITE2")) + note + body.substr(body.find("CITE2"));
  EXPECT_EQ(typst_markup::epub_tls_next_citation_index(), n);
  expect_in_order(xhtml, n, "epub");
  typst_markup::epub_tls_clear_citations();

  typst_markup::docx_tls_set_citations(numbered(n));
  compile::docx::Document d;
  compile::DocxInlineContext ctx{d};
  (void)compile::docx_append_nodes(ctx, doc.content);
  EXPECT_EQ(typst_markup::docx_tls_next_citation_index(), n);
  EXPECT_NE(d.footnotes_xml().find("CITE1"), std::string::npos) << d.footnotes_xml();
  typst_markup::docx_tls_set_citations(std::nullopt);
}

// A drop cap writes the paragraphs it wraps into before the opening one; their
// citations still come after the opening paragraph's.
TEST(CitationNumbering, DropCapParagraphsKeepTheOrder) {
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(R"({"type":"doc","content":[
    {"type":"paragraph","content":[{"type":"text","text":"Once there was a harbour "},
      {"type":"citationRef","attrs":{"sourceId":"a"}},{"type":"text","text":" and more."}]},
    {"type":"paragraph","content":[{"type":"text","text":"Then "},{"type":"citationRef","attrs":{"sourceId":"b"}}]},
    {"type":"paragraph","content":[{"type":"citationRef","attrs":{"sourceId":"c"}}]}]})");
  auto style = theme_config::default_project_style();
  style.first_para = theme_config::FirstPara::DropCap;
  typst_markup::typst_tls_set_citations(numbered(3));
  typst_markup::typst_tls_set_citation_counter(0);
  const std::string typst = typst_markup::typst_body(doc.content, style, true, false, nullptr, false);
  ASSERT_NE(typst.find("#drop-cap("), std::string::npos) << typst;
  EXPECT_EQ(typst_markup::typst_tls_next_citation_index(), 3u);
  expect_in_order(typst, 3, "typst drop cap");
  typst_markup::typst_tls_set_citations(std::nullopt);
}

}  // namespace

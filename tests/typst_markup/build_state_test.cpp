// Per-build cells of the writers: each thread sees its own.
#include "typst_engine/markup/build_state.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace parvel;
using namespace parvel::typst_markup;

namespace {

RenderedCitations two_citations(bool note_style) {
  RenderedCitations rc;
  rc.citations = {{CitationRun{"Smith", std::nullopt, true, true}}, {}};
  rc.entries = {{CitationRun{"Entry", std::nullopt}}};
  rc.title = "Works #1";
  rc.note_style = note_style;
  return rc;
}

// One build's worth of state on the calling thread; gives what it saw.
std::string run_build(const std::string& name, int notes) {
  typst_tls_set_note_counter(0);
  typst_tls_clear_warnings();
  typst_tls_set_link_labels({{"d", "sec-" + name}});
  typst_tls_set_doc_title(name);
  typst_tls_set_doc_id("id-" + name);
  uint32_t last = 0;
  for (int i = 0; i < notes; ++i) {
    last = typst_tls_next_note_number();
    std::this_thread::yield();
  }
  typst_tls_warn_external_image();
  auto warnings = typst_tls_take_warnings();
  return std::to_string(last) + "|" + typst_tls_link_label("d").value_or("-") + "|" + warnings.at(0).message + "|" +
         warnings.at(0).doc_id.value_or("-");
}

}  // namespace

TEST(TypstBuildState, TwoThreadsKeepTheirOwnCells) {
  std::string a, b;
  std::thread ta([&] { a = run_build("A", 5000); });
  std::thread tb([&] { b = run_build("B", 3000); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "5000|sec-A|External image URL in \"A\" was never saved locally. Delete it and re-insert using the image picker.|id-A");
  EXPECT_EQ(b, "3000|sec-B|External image URL in \"B\" was never saved locally. Delete it and re-insert using the image picker.|id-B");
}

TEST(TypstBuildState, ImageWarnings) {
  typst_tls_clear_warnings();
  typst_tls_set_doc_title("Ch 1");
  typst_tls_set_doc_id("doc-7");
  typst_tls_warn_missing_image("a.png");
  typst_tls_set_doc_title("");
  typst_tls_set_doc_id("");
  typst_tls_warn_missing_image("b.png");
  auto w = typst_tls_take_warnings();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].kind, "image");
  EXPECT_EQ(w[0].message,
            "\"a.png\" in \"Ch 1\": missing or not a readable image (PNG/JPEG/GIF/WEBP). Delete it and re-insert as PNG or JPG.");
  EXPECT_EQ(w[0].doc_id, "doc-7");
  EXPECT_EQ(w[1].message,
            "\"b.png\": missing or not a readable image (PNG/JPEG/GIF/WEBP). Delete it and re-insert as PNG or JPG.");
  EXPECT_EQ(w[1].doc_id, std::nullopt);
  EXPECT_TRUE(typst_tls_take_warnings().empty());
}

TEST(TypstBuildState, CitationsByRunningIndex) {
  typst_tls_set_citations(std::nullopt);
  typst_tls_set_citation_counter(0);
  EXPECT_EQ(typst_tls_citation_markup(typst_tls_next_citation_index()), std::nullopt);

  typst_tls_set_citations(two_citations(true));
  typst_tls_set_citation_counter(0);
  auto first = typst_tls_citation_markup(typst_tls_next_citation_index());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, "#strong[#emph[#text(\"Smith\")]]");
  EXPECT_TRUE(first->second);
  auto second = typst_tls_citation_markup(typst_tls_next_citation_index());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, "");
  EXPECT_EQ(typst_tls_citation_markup(typst_tls_next_citation_index()), std::nullopt);

  auto style = theme_config::default_project_style();
  std::string page = typst_tls_bibliography_page(style);
  EXPECT_NE(page.find("#page(header: none)[\n"), std::string::npos);
  EXPECT_NE(page.find("size: 1.4em)[Works \\#1]\n"), std::string::npos);
  EXPECT_NE(page.find("#block(below: 0.75em)[#text(\"Entry\")]\n"), std::string::npos);
  typst_tls_set_citations(std::nullopt);
  EXPECT_EQ(typst_tls_bibliography_page(style), "");
}

// Each writer's running number jumps to where a document's citations begin;
// a position past the list, or no citations, leaves it where it is.
TEST(TypstBuildState, DocumentsStartWhereTheirCitationsBegin) {
  RenderedCitations rc = two_citations(false);
  rc.document_starts = {0, 0, 1};
  struct Writer {
    const char* name;
    void (*install)(const RenderedCitations&);
    void (*start)(size_t);
    uint64_t (*next)();
  };
  const Writer writers[] = {
      {"typst", [](const RenderedCitations& c) { typst_tls_set_citations(c); }, typst_tls_start_document_citations,
       typst_tls_next_citation_index},
      {"epub", [](const RenderedCitations& c) { epub_tls_set_citations(c); }, epub_tls_start_document_citations,
       epub_tls_next_citation_index},
      {"docx", [](const RenderedCitations& c) { docx_tls_set_citations(c); }, docx_tls_start_document_citations,
       docx_tls_next_citation_index},
  };
  for (const Writer& w : writers) {
    w.install(rc);
    w.start(2);
    EXPECT_EQ(w.next(), 1u) << w.name;
    w.start(0);
    EXPECT_EQ(w.next(), 0u) << w.name;
    w.start(3);
    EXPECT_EQ(w.next(), 1u) << w.name;
  }
  typst_tls_set_citations(std::nullopt);
  typst_tls_set_citation_counter(5);
  typst_tls_start_document_citations(0);
  EXPECT_EQ(typst_tls_next_citation_index(), 5u);
  epub_tls_clear_citations();
  docx_tls_set_citations(std::nullopt);
}

TEST(TypstBuildState, HeadingLabelsAndDepths) {
  tiptap::TiptapNode heading("heading");
  typst_tls_set_heading_label(heading, 2);
  EXPECT_EQ(typst_tls_take_heading_label(), "h-3");
  EXPECT_EQ(typst_tls_take_heading_label(), std::nullopt);
  typst_tls_set_heading_label(tiptap::TiptapNode("paragraph"), 0);
  EXPECT_EQ(typst_tls_take_heading_label(), std::nullopt);

  EXPECT_FALSE(typst_tls_in_boxed_block());
  typst_tls_enter_boxed_block();
  typst_tls_enter_boxed_block();
  typst_tls_leave_boxed_block();
  EXPECT_TRUE(typst_tls_in_boxed_block());
  typst_tls_reset_boxed_depth();
  EXPECT_FALSE(typst_tls_in_boxed_block());
  typst_tls_enter_ordered_list();
  EXPECT_TRUE(typst_tls_in_ordered_list());
  typst_tls_leave_ordered_list();
  typst_tls_leave_ordered_list();  // never below zero
  EXPECT_FALSE(typst_tls_in_ordered_list());
}

TEST(TypstBuildState, FileRootFollowsAbsolutePaths) {
  typst_tls_reset_file_root();
  typst_tls_set_file_root("images/a.png");
  EXPECT_EQ(typst_tls_file_root(), std::nullopt);
  typst_tls_set_file_root("/home/a/b.png");
  EXPECT_EQ(typst_tls_file_root(), "/");
  typst_tls_set_file_root("");
  EXPECT_EQ(typst_tls_file_root(), "/");
  typst_tls_reset_file_root();
}

TEST(EpubBuildState, LabelsNotesAndLanguage) {
  tiptap::TiptapNode heading("heading");
  epub_tls_set_heading_base(12);
  epub_tls_set_heading_label(heading, 0);
  EXPECT_EQ(epub_tls_take_heading_label(), "h-13");

  epub_tls_set_language("");
  EXPECT_EQ(epub_tls_language(), "en");
  epub_tls_set_language("en&fr");
  EXPECT_EQ(epub_tls_language(), "en&amp;fr");

  epub_tls_reset_paragraph_counter();
  epub_tls_count_paragraph("  ");
  epub_tls_count_paragraph("Text");
  epub_tls_bump_block_counter();
  EXPECT_EQ(epub_tls_block_counts(), std::make_pair(3u, 1u));

  epub_tls_clear_notes();
  epub_tls_push_note(EpubNote{"ch1.xhtml#note-ref-1", 1, "<p>n</p>"});
  auto notes = epub_tls_take_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].number, 1u);
  EXPECT_TRUE(epub_tls_take_notes().empty());

  epub_tls_set_anchor_set_a({{"doc", 3}});
  EXPECT_EQ(epub_tls_has_anchor_a("doc"), 3u);
  EXPECT_EQ(epub_tls_has_anchor_a("other"), std::nullopt);

  epub_tls_set_citations(two_citations(false));
  EXPECT_EQ(epub_tls_next_citation_index(), 0u);
  auto xhtml = epub_tls_write_citation_runs(0, [](const CitationRuns& runs) { return "<i>" + runs[0].text + "</i>"; });
  ASSERT_TRUE(xhtml);
  EXPECT_EQ(xhtml->first, "<i>Smith</i>");
  EXPECT_FALSE(xhtml->second);
  EXPECT_EQ(epub_tls_write_citation_runs(2, [](const CitationRuns&) { return std::string("x"); }), std::nullopt);
  epub_tls_clear_citations();
}

TEST(DocxBuildState, CitationRunsByIndex) {
  docx_tls_set_citations(two_citations(true));
  EXPECT_EQ(docx_tls_next_citation_index(), 0u);
  EXPECT_EQ(docx_tls_next_citation_index(), 1u);
  auto first = docx_tls_citation_text(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first.at(0).text, "Smith");
  EXPECT_EQ(docx_tls_citation_text(2), std::nullopt);
  docx_tls_set_citations(std::nullopt);
  EXPECT_EQ(docx_tls_citation_text(0), std::nullopt);
}

TEST(CitationNumbering, OnlyNodesWithASourceTakeAnIndex) {
  tiptap::TiptapNode with("citationRef");
  with.set_attr("sourceId", json::Value("s1"));
  tiptap::TiptapNode empty("citationRef");
  empty.set_attr("sourceId", json::Value(""));
  tiptap::TiptapNode number("citationRef");
  number.set_attr("sourceId", json::Value(3));
  EXPECT_EQ(tiptap::citation_source_id(with), "s1");
  EXPECT_EQ(tiptap::citation_source_id(empty), std::nullopt);
  EXPECT_EQ(tiptap::citation_source_id(number), std::nullopt);
  EXPECT_EQ(tiptap::citation_source_id(tiptap::TiptapNode("citationRef")), std::nullopt);
  EXPECT_EQ(tiptap::citation_source_id(tiptap::TiptapNode("paragraph")), std::nullopt);
}

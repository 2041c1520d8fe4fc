// Page estimates, print bleed and the export warnings of a PDF.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compile/page_estimate.hpp"
#include "compile/print_pdf.hpp"
#include "compile_test_support.hpp"

using namespace parvel;
using namespace parvel::compile;
using theme_config::ProjectStyleConfig;

namespace {

// The word count is set by hand and not taken from the content, so words and nodes can vary apart:
// the default content is an empty tree even with 3254 words. Each chapter also starts a chapter,
// which adds an opening to the estimate; a test that wants body lines alone must turn that off.
CompileDocument chapter(const std::string& id, const std::string& title, uint32_t words,
                        const std::string& content = R"({"type":"doc","content":[]})") {
  CompileDocument d;
  d.id = id;
  d.title = title;
  d.content = content;
  d.doc_type = "chapter";
  d.word_count = words;
  d.starts_chapter = true;
  return d;
}

// Front matter is marked in both places that carry it, the kind and the flag. Word count and
// content keep their defaults.
CompileDocument front(const std::string& id, const std::string& title, const std::string& kind) {
  CompileDocument d;
  d.id = id;
  d.title = title;
  d.doc_type = kind;
  d.kind = CompileItemKind::FrontMatter;
  d.is_front_matter = true;
  return d;
}

// Colour printing is off, so a tinted background does not force bleed by itself; bleed cases about
// the background colour switch it on again.
ProjectStyleConfig plain_style() {
  ProjectStyleConfig s = theme_config::default_project_style();
  s.print_specs.print_in_colour = false;
  return s;
}

}  // namespace

// ---- node counts and estimates ----

TEST(PageEstimate, CountsNodesOfTheWholeTreeBelowTheRoot) {
  // The rule and one of the two paragraphs sit inside the blockquote. Rules and scene breaks
  // together give 1 + 2 = 3, which a count of the top level alone would miss.
  const std::string content =
      R"({"type":"doc","content":[{"type":"paragraph"},{"type":"sceneBreak"},)"
      R"({"type":"blockquote","content":[{"type":"horizontalRule"},{"type":"paragraph"}]},{"type":"sceneBreak"}]})";
  EXPECT_EQ(count_doc_nodes_of_types(content, {"horizontalRule", "sceneBreak"}), 3u);
  EXPECT_EQ(count_doc_nodes_of_types(content, {"paragraph"}), 2u);
  EXPECT_EQ(count_doc_nodes_of_types(content, {"doc"}), 0u);  // the root is not looked at
  // Text that is not JSON, or no text, counts as zero nodes instead of raising an error.
  EXPECT_EQ(count_doc_nodes_of_types("{not json", {"paragraph"}), 0u);
  EXPECT_EQ(count_doc_nodes_of_types("", {"paragraph"}), 0u);
}

TEST(PageEstimate, NoDocumentsGiveOnePage) {
  EXPECT_EQ(estimate_page_count({}, plain_style()), 1u);
  EXPECT_EQ(estimate_page_count_default({}), 1u);
}

// The division gives 9.998 pages of text and the chapter opening adds 0.83, so 10.828 is rounded
// up to 11. The second check reaches 15 for the same chapter because its page measures come from
// the style.
TEST(PageEstimate, DefaultEstimateOfOneChapter) {
  // ceil(3254 / 325.4802 + 0.83000004)
  EXPECT_EQ(estimate_page_count_default({chapter("c", "One", 3254)}), 11u);
  // Under the default style (6 x 9, 11 pt, justified and hyphenated): 15.
  EXPECT_EQ(estimate_page_count({chapter("c", "One", 3254)}, plain_style()), 15u);
}

TEST(PageEstimate, LongChapterTitlesAddTitleLines) {
  // 30 empty chapters: 24.9 pages of openings; each title of 71 characters
  // adds two title lines (ceil(71 / 35.268753) - 1), of 70 characters one.
  auto book = [](size_t title_chars) {
    std::vector<CompileDocument> docs;
    for (int i = 0; i < 30; ++i) docs.push_back(chapter("c" + std::to_string(i), std::string(title_chars, 'x'), 0));
    return estimate_page_count_default(docs);
  };
  EXPECT_EQ(book(5), 25u);
  // Seventy characters need ceil(70 / 35.268753) = 2 lines, one more than the opening already
  // holds: 24.9 + 0.688 = 25.588, so 26. At 71 a third line begins: 24.9 + 1.376 = 26.276, so 27.
  EXPECT_EQ(book(70), 26u);   // + 30 x 16/24/29.07
  EXPECT_EQ(book(71), 27u);   // + 60 x 16/24/29.07
  // Characters, not bytes: 71 letters "é" are 142 bytes.
  std::vector<CompileDocument> docs;
  // The title built here has 35 letters in 70 bytes of UTF-8. Counted as characters it fits one
  // line and the book stays at 25 pages; counted as bytes it would need two lines and give 26.
  std::string accented;
  for (int i = 0; i < 35; ++i) accented += "\u00e9";
  for (int i = 0; i < 30; ++i) docs.push_back(chapter("c" + std::to_string(i), accented, 0));
  EXPECT_EQ(estimate_page_count_default(docs), 25u);
}

TEST(PageEstimate, SceneBreaksAndRulesCountAlike) {
  std::string breaks = R"({"type":"doc","content":[)";
  for (int i = 0; i < 40; ++i) breaks += std::string(i ? "," : "") + (i % 2 ? R"({"type":"sceneBreak"})" : R"({"type":"horizontalRule"})");
  breaks += "]}";
  CompileDocument d = chapter("c", "One", 0, breaks);
  // With the opening left on, 0.83 would be added to 0.688 and the single document would give 2
  // pages.
  d.starts_chapter = false;
  // 40 x 0.5 / 29.07 = 0.688 of a page.
  EXPECT_EQ(estimate_page_count_default({d}), 1u);
  // Three copies show that both kinds count. With just one kind the sum would be 3 x 0.344 = 1.03,
  // so 2 pages, while a single document gives 1 either way.
  std::vector<CompileDocument> many(3, d);
  EXPECT_EQ(estimate_page_count_default(many), 3u);  // 2.06 pages
}

TEST(PageEstimate, FullPageImages) {
  auto image_doc = [](const std::string& content, std::optional<std::string> path) {
    CompileDocument d;
    d.id = "img";
    d.doc_type = "full_page_image";
    d.content = content;
    d.title_image_path = std::move(path);
    return d;
  };
  const ProjectStyleConfig style = plain_style();
  struct Case {
    const char* content;
    std::optional<std::string> path;
    // Expected pages after rounding up. Without a path, or with an empty one, even a spread gives
    // just the 1 page of an empty book.
    uint32_t pages;
  } cases[] = {
      {R"({"type":"doc","content":[],"fullPageImage":{"span":"spread"}})", std::nullopt, 1},
      {R"({"type":"doc","content":[],"fullPageImage":{"span":"spread"}})", std::string(""), 1},
      {R"({"type":"doc","content":[],"fullPageImage":{"span":"spread"}})", std::string("/i.png"), 3},  // 2.5
      {R"({"type":"doc","content":[]})", std::string("/i.png"), 2},                                     // 1.5
      {R"({"type":"doc","content":[],"fullPageImage":{"beginOn":"next"}})", std::string("/i.png"), 1},
      {R"({"type":"doc","content":[],"fullPageImage":{"beginOn":"left"}})", std::string("/i.png"), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_page_count({image_doc(c.content, c.path)}, style), c.pages) << c.content;
  }
  // Two spreads: 5 pages exactly.
  auto spread = image_doc(R"({"type":"doc","content":[],"fullPageImage":{"span":"spread"}})", "/i.png");
  // Rounding happens once, on the sum: 2.5 + 2.5 = 5. Rounding each spread first would give 3 + 3
  // = 6.
  EXPECT_EQ(estimate_page_count({spread, spread}, style), 5u);
}

// The alignment is compared exactly as written, so the capitalised spelling is treated like left.
// Justified text fits more into a line, hence 6 pages and not 7 for the same 1250 words.
TEST(PageEstimate, OnlyLowerCaseJustifyNarrowsTheCharacters) {
  ProjectStyleConfig style = plain_style();
  const std::vector<CompileDocument> docs = {chapter("c", "One", 1250)};
  style.body_text.text_align = "justify";
  EXPECT_EQ(estimate_page_count(docs, style), 6u);
  style.body_text.text_align = "Justify";
  EXPECT_EQ(estimate_page_count(docs, style), 7u);
  style.body_text.text_align = "left";
  EXPECT_EQ(estimate_page_count(docs, style), 7u);
}

TEST(PageEstimate, ParagraphSpacingCountsOnlyForBlockParagraphs) {
  ProjectStyleConfig style = plain_style();
  std::string content = R"({"type":"doc","content":[)";
  for (int i = 0; i < 200; ++i) content += std::string(i ? "," : "") + R"({"type":"paragraph"})";
  content += "]}";
  const std::vector<CompileDocument> docs = {chapter("c", "One", 3254, content)};
  EXPECT_EQ(estimate_page_count(docs, style), 15u);  // indented: paragraphs change nothing
  // The words are given apart from the 200 empty paragraphs, so paragraph spacing is the one
  // difference. Adding 2.7 pages moves 15 to just 17 because the sum is rounded at the end: it
  // lies a little over 14 before.
  style.body_text.para_style = theme_config::ParaStyle::Block;
  // 200 x 0.6 / 1.72 = 69.8 lines, 2.7 pages more.
  EXPECT_EQ(estimate_page_count(docs, style), 17u);
}

TEST(PageEstimate, DegenerateStylesStayInRange) {
  ProjectStyleConfig style = plain_style();
  // Zero sizes can turn a float division into infinity or not-a-number without any error. The
  // check therefore asks for at least 1 page, not for a particular count.
  style.body_size_pt = 0;
  style.body_text.line_height = 0;
  style.header_font_size = 0;
  const uint32_t pages = estimate_page_count({chapter("c", "A long title of the chapter", 3254)}, style);
  EXPECT_GE(pages, 1u);
  // C++ leaves the conversion of such floats to an unsigned integer undefined, so the function
  // settles them: not-a-number and negatives become 0, and large values stop at the top of
  // uint32_t.
  EXPECT_EQ(saturating_page_count(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(saturating_page_count(-3.0f), 0u);
  EXPECT_EQ(saturating_page_count(12.0f), 12u);
  // This is the largest float below 2^32, and it already gives the maximum instead of its own
  // value.
  EXPECT_EQ(saturating_page_count(4294967040.0f), 4294967295u);
  EXPECT_EQ(saturating_page_count(std::numeric_limits<float>::infinity()), 4294967295u);
}

// ---- print bleed ----

TEST(PrintBleed, WhatForcesBleed) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the edits capture nothing. They work through
    // their arguments, where d[0] is the title page and d[1] the chapter.
    void (*edit)(ProjectStyleConfig&, std::vector<CompileDocument>&);
    bool bleed;
  } cases[] = {
      {"nothing", [](ProjectStyleConfig&, std::vector<CompileDocument>&) {}, false},
      {"page background", [](ProjectStyleConfig& s, auto&) { s.page_background.image = " bg.png "; }, true},
      {"blank page background", [](ProjectStyleConfig& s, auto&) { s.page_background.image = " \t"; }, false},
      {"forced edge", [](ProjectStyleConfig& s, auto&) { s.forced_edge.image = "edge.png"; }, true},
      {"#FFF", [](ProjectStyleConfig& s, auto&) { s.print_specs.print_in_colour = true; s.colors.bg = "#FFF"; }, false},
      {"#ffffff", [](ProjectStyleConfig& s, auto&) { s.print_specs.print_in_colour = true; s.colors.bg = " #ffffff"; }, false},
      {"empty bg", [](ProjectStyleConfig& s, auto&) { s.print_specs.print_in_colour = true; s.colors.bg = ""; }, false},
      {"off-white", [](ProjectStyleConfig& s, auto&) { s.print_specs.print_in_colour = true; s.colors.bg = "#fdf9f2"; }, true},
      {"off-white, no colour", [](ProjectStyleConfig& s, auto&) { s.colors.bg = "#fdf9f2"; }, false},
      {"title image, margins",
       [](ProjectStyleConfig& s, std::vector<CompileDocument>& d) {
         s.special_pages.title_page.image_fit = "margins";
         d[0].title_image_path = "/t.png";
       },
       false},
      {"title image, cover",
       [](ProjectStyleConfig& s, std::vector<CompileDocument>& d) {
         s.special_pages.title_page.image_fit = "cover";
         d[0].title_image_path = "/t.png";
       },
       true},
      {"title image blank",
       [](ProjectStyleConfig& s, std::vector<CompileDocument>& d) {
         s.special_pages.title_page.image_fit = "cover";
         d[0].title_image_path = "  ";
       },
       false},
      {"chapter image, Background Cover",
       [](ProjectStyleConfig& s, std::vector<CompileDocument>& d) {
         // The place of the chapter picture decides, not its presence: the next case has the same
         // picture above the title and no bleed.
         s.chapter_header.chapter_image_position = "Background Cover";
         d[1].title_image_path = "/c.png";
       },
       true},
      {"chapter image, above title",
       [](ProjectStyleConfig& s, std::vector<CompileDocument>& d) {
         s.chapter_header.chapter_image_position = "Above Title";
         d[1].title_image_path = "/c.png";
       },
       false},
  };
  for (const auto& c : cases) {
    // Style and documents are built anew for each case; otherwise a picture or colour set by one
    // edit would force bleed in the next case.
    ProjectStyleConfig style = plain_style();
    std::vector<CompileDocument> docs = {front("t", "Title", "title_page"), chapter("c", "One", 10)};
    c.edit(style, docs);
    auto resolved = resolve_print_bleed(style, docs);
    // A result is expected even where no bleed is needed, with the flag off and the size 0. An
    // empty result means something else, tested after the loop.
    ASSERT_TRUE(resolved.has_value()) << c.what;
    EXPECT_EQ(resolved->print_specs.has_bleed, c.bleed) << c.what;
    EXPECT_FLOAT_EQ(resolved->print_specs.bleed_size_in, c.bleed ? 0.125f : 0.0f) << c.what;
  }
  ProjectStyleConfig asked = plain_style();
  // A style that already asks for bleed gets no resolved copy, so its own 0.2 inches are not
  // replaced by the 0.125 used when bleed is forced.
  asked.print_specs.has_bleed = true;
  asked.print_specs.bleed_size_in = 0.2f;
  EXPECT_FALSE(resolve_print_bleed(asked, {}).has_value());
  EXPECT_FLOAT_EQ(resolve_print_bleed(plain_style(), {})->print_specs.bleed_size_in, 0.0f);
}

// ---- warnings ----

TEST(PrintWarnings, ChaptersAboveTheFrontMatter) {
  ProjectStyleConfig style = plain_style();
  style.print_specs.restart_numbering_at_chapter_one = true;
  // Front pages and chapters alternate. c1 stands above two front pages and c2 above one, so both
  // are named; c3 has none below it and is not. The message lists the front pages after the
  // chapter, not the title page before it.
  std::vector<CompileDocument> docs = {front("t", "Title Page", "title_page"), chapter("c1", "Prologue", 10),
                                       front("d", "Dedication", "dedication"), chapter("c2", "Two", 10),
                                       front("p", "Preface", "preface"), chapter("c3", "Three", 10)};
  auto warnings = document_order_warnings(style, docs);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].kind, "document_order");
  EXPECT_EQ(warnings[0].doc_id, std::optional<std::string>("c1"));
  EXPECT_EQ(warnings[0].message,
            "\u201cPrologue\u201d is a chapter document placed above your front matter (Dedication, Preface). It "
            "will be numbered as front matter (roman numerals). Move it below the front matter to start arabic page "
            "1 there.");
  EXPECT_EQ(warnings[1].doc_id, std::optional<std::string>("c2"));

  // The order matters only when numbering restarts at chapter one, so the same documents now give
  // nothing.
  style.print_specs.restart_numbering_at_chapter_one = false;
  EXPECT_TRUE(document_order_warnings(style, docs).empty());
  // Switched on again, or the checks below would pass for the wrong reason.
  style.print_specs.restart_numbering_at_chapter_one = true;
  // The only front matter first, or no front matter at all: nothing.
  EXPECT_TRUE(document_order_warnings(style, {front("t", "Title", "title_page"), chapter("c", "One", 1)}).empty());
  EXPECT_TRUE(document_order_warnings(style, {chapter("c", "One", 1), chapter("d", "Two", 1)}).empty());
  EXPECT_TRUE(document_order_warnings(style, {}).empty());
}

TEST(PrintWarnings, ForcedEdgesAskForAPrintedProof) {
  ProjectStyleConfig style = plain_style();
  EXPECT_FALSE(forced_edge_warning(style).has_value());
  style.forced_edge.image = "  ";
  EXPECT_FALSE(forced_edge_warning(style).has_value());
  style.forced_edge.image = "edge.png";
  auto w = forced_edge_warning(style);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->kind, "proof_required");
  EXPECT_FALSE(w->doc_id.has_value());
  // The size pins the whole text without repeating it. It counts bytes: the dash looked for below
  // takes three of them in UTF-8.
  EXPECT_EQ(w->message.size(), 281u);
  EXPECT_NE(w->message.find("publishing \u2014 and order"), std::string::npos);
}

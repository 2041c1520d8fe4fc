// Title, copyright, dedication, epigraph, foreword and Part pages.
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "support.hpp"
#include "typst_engine/pages/front_matter.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_pages_test;
using theme_config::CopyrightPreset;

namespace {

// Compares the Typst markup of front matter pages and Part dividers as strings, without running
// the typesetter. Each test starts from plain_style, changes the settings it is about, calls
// typst_document or a narrower writer, and looks for an exact text or a fragment. Text direction
// and preview mode reach the writers through shared state, so SetUp resets it, and two tests
// change it midway for their last checks. The expected strings include line breaks and
// indentation, so a change in the layout of the output has to be repeated here.
class FrontMatter : public ::testing::Test {
 protected:
  void SetUp() override { fresh_build_state(); }
};

// The context keeps a pointer to docs, so the caller's vector must outlive it. Author and year can
// be replaced per call, while title and subtitle are fixed.
BookPagesContext front_matter_book_of(const std::vector<CompileDocument>& docs, std::string_view author = "Ann Author",
                         std::string_view year = "2024") {
  BookPagesContext b;
  b.author = author;
  b.year = year;
  b.title = "The Book";
  b.subtitle = "A Subtitle";
  b.documents = &docs;
  return b;
}

}  // namespace

TEST_F(FrontMatter, CopyrightLineByPresetYearAndAuthor) {
  struct Case {
    CopyrightPreset preset;
    bool include_year;
    const char* year;
    const char* author;
    const char* line;  // expected first text, or "" for none
  };
  const Case cases[] = {
      {CopyrightPreset::Simple, true, "2024", "Ann", "#text(\"Copyright \u00A9 2024 Ann\")\n\n"},
      {CopyrightPreset::Simple, false, "2024", "Ann", "#text(\"Copyright \u00A9 Ann\")\n\n"},
      {CopyrightPreset::Simple, true, "", "Ann", "#text(\"Copyright \u00A9 Ann\")\n\n"},
      {CopyrightPreset::Simple, true, "2024", "", "#text(\"Copyright \u00A9 2024 \")\n\n"},
      {CopyrightPreset::Simple, true, "", "", "#text(\"Copyright \u00A9 \")\n\n"},
      {CopyrightPreset::Simple, true, "2024", "A \"Q\" \\", "#text(\"Copyright \u00A9 2024 A \\\"Q\\\" \\\\\")\n\n"},
      {CopyrightPreset::None, true, "2024", "Ann", ""},
  };
  for (const auto& c : cases) {
    auto style = plain_style();
    style.special_pages.copyright.preset = c.preset;
    style.special_pages.copyright.include_year = c.include_year;
    EXPECT_EQ(copyright_preset_text(style, c.year, c.author), c.line) << c.author << " " << c.year;
  }
  auto style = plain_style();
  // The longer presets keep the same first line and add their wording as a second #text block
  // after a blank line.
  style.special_pages.copyright.preset = CopyrightPreset::FullLegal;
  EXPECT_EQ(copyright_preset_text(style, "2024", "Ann"),
            "#text(\"Copyright \u00A9 2024 Ann\")\n\n#text(\"All rights reserved. No part of this publication may be "
            "reproduced, distributed, or transmitted in any form or by any means, including photocopying, recording, "
            "or other electronic or mechanical methods, without the prior written permission of the publisher, "
            "except in the case of brief quotations embodied in critical reviews and certain other non-commercial "
            "uses permitted by copyright law.\")\n\n");
  style.special_pages.copyright.preset = CopyrightPreset::CreativeCommons;
  EXPECT_EQ(copyright_preset_text(style, "2024", "Ann"),
            "#text(\"Copyright \u00A9 2024 Ann\")\n\n#text(\"This work is licensed under a Creative Commons "
            "Attribution 4.0 International License. You are free to share and adapt the material for any purpose, "
            "even commercially, provided you give appropriate credit.\")\n\n");
}

TEST_F(FrontMatter, CopyrightPageFillsPlaceholdersAndPlacesTheText) {
  auto style = plain_style();
  style.special_pages.copyright.preset = CopyrightPreset::None;
  style.special_pages.copyright.position = theme_config::CopyrightPosition::Top;
  // The number is stored with blanks around it; the check looks only for the number itself in
  // place of the [ISBN] marker.
  style.book_metadata.isbn = " 978-3-16 ";
  CompileDocument d = doc("c", "copyright", CompileItemKind::FrontMatter);
  d.content = content_json({para("ISBN [ISBN]")});
  const std::vector<CompileDocument> docs{d};
  const std::string page = typst_document(d, style, true, front_matter_book_of(docs));
  EXPECT_TRUE(page.starts_with("\n// \u2500\u2500 Copyright Page (user-authored) ")) << page;
  EXPECT_FALSE(has(page, "Copyright \u00A9"));
  EXPECT_TRUE(has(page, "978-3-16")) << page;
  EXPECT_FALSE(has(page, "[ISBN]"));
  // For the Top position the free height is split 0.1fr above to 1fr below, so about 9% of it (0.1
  // / 1.1) lies over the text.
  EXPECT_TRUE(has(page, "#page(header: none, footer: none)[\n#v(0.1fr)\n#text(size: 8.5pt)[\n")) << page;
  EXPECT_TRUE(page.ends_with("]\n#v(1fr)\n#metadata(\"section-end\") #_section-end-label#_mark-section-end\n]\n"));
}

TEST_F(FrontMatter, TitlePageTextImageAndBookTitle) {
  TempDir dir;
  auto style = plain_style();
  CompileDocument d = doc("t", "title_page", CompileItemKind::FrontMatter);
  // No such file exists. The writer then falls back to the text page and must not emit an image
  // call.
  d.title_image_path = (dir.path / "missing.png").string();
  std::vector<CompileDocument> docs{d};
  std::string page = typst_document(d, style, true, front_matter_book_of(docs));
  EXPECT_TRUE(has(page, "#text(\"The Book\")")) << page;
  EXPECT_TRUE(has(page, "#text(\"A Subtitle\")\n\n#text(\"Ann Author\")\n")) << page;
  EXPECT_TRUE(has(page, "#v(2fr)\n")) << page;
  EXPECT_FALSE(has(page, "image("));

  // A book title on the document itself replaces the book's title and drops the subtitle. The docs
  // vector holds an earlier copy of d; the writer takes these values from the document passed
  // first.
  d.book_title = "Series One";
  page = typst_document(d, style, true, front_matter_book_of(docs));
  EXPECT_TRUE(has(page, "#text(\"Series One\")")) << page;
  EXPECT_FALSE(has(page, "A Subtitle"));
  EXPECT_FALSE(has(page, "_book-title.update"));
  // With the document's own title still "t" no update was written. Once it equals the book title,
  // the running title is set to it as well.
  d.title = "Series One";
  EXPECT_TRUE(has(typst_document(d, style, true, front_matter_book_of(docs)), "#_book-title.update([Series One])\n"));

  // No subtitle and no author: no second block.
  d = doc("t", "title_page", CompileItemKind::FrontMatter);
  // An author made up of blanks counts as none. With the subtitle empty too, the second block and
  // the 2fr spacer before it disappear.
  BookPagesContext bare = front_matter_book_of(docs, "  ");
  bare.subtitle = "";
  page = typst_document(d, style, true, bare);
  EXPECT_FALSE(has(page, "#v(2fr)")) << page;

  // A usable image: the page is the picture by its fit.
  const std::string png = png_file(dir.path / "title.png");
  d.title_image_path = png;
  // A 5 x 8 inch page with 0.125 inch bleed. The cover picture gets bleed on one side only in
  // width, 5 + 0.125 = 5.125, but at top and bottom in height, 8 + 2 x 0.125 = 8.25.
  style.print_specs.page_size = theme_config::PageSize::Us5x8;
  style.print_specs.bleed_size_in = 0.125f;
  style.special_pages.title_page.image_fit = "cover";
  page = typst_document(d, style, true, front_matter_book_of(docs));
  EXPECT_TRUE(has(page, "[#image(\"" + png + "\", width: 5.1250in, height: 8.2500in, fit: \"cover\") #metadata")) << page;
  EXPECT_FALSE(has(page, "#text(\"The Book\")"));
  // This fit keeps the picture inside the trimmed 5 x 8 area. The bleed is at the left on even
  // pages, so the box moves right by 0.125 inch there and by nothing on odd ones; the top bleed
  // shifts it down on both.
  style.special_pages.title_page.image_fit = "fit";
  page = typst_document(d, style, true, front_matter_book_of(docs));
  EXPECT_TRUE(has(page, "let _dx = if calc.even(here().page()) { 0.1250in } else { 0in }; place(top + left, dx: _dx, "
                        "dy: 0.1250in, box(width: 5.0000in, height: 8.0000in,"))
      << page;
  // Here the picture is ordinary page content, centred within the margins, and the page background
  // is switched off.
  style.special_pages.title_page.image_fit = "margins";
  page = typst_document(d, style, true, front_matter_book_of(docs));
  EXPECT_TRUE(has(page, "#page(header: none, footer: none, background: none)[#align(center + horizon, image(\"")) << page;
}

TEST_F(FrontMatter, EpigraphRuleAndWidth) {
  auto style = plain_style();
  style.special_pages.epigraph.show_rule_above_attribution = true;
  // A width of 0 would leave no room for the quote, so the writer raises it to 10%. The 65 used
  // further down passes through unchanged.
  style.special_pages.epigraph.quote_width_pct = 0;
  std::string page = typst_epigraph_or_dedication_page(content_json({para("A quote.")}), true, style, nullptr);
  EXPECT_TRUE(page.starts_with("\n// \u2500\u2500 Epigraph Page ")) << page;
  EXPECT_TRUE(has(page, "#block(width: 10%)[\n    ")) << page;
  const size_t quote = page.find("A quote.");
  // Without an attribution block the rule has nothing to stand above, so it closes the block after
  // the quote.
  const size_t rule = page.find("\n    #line(length: 3cm, stroke: 0.4pt)\n    #v(0.3em)\n    \n  ]");
  // Fatal on purpose: if the rule is missing, its position is npos, and the comparison below would
  // pass for any quote that was found.
  ASSERT_NE(rule, std::string::npos) << page;
  EXPECT_LT(quote, rule);

  // With an attribution block the rule stands right before it.
  TiptapNode attribution("attributionBlock");
  attribution.content.push_back(para("Someone"));
  page = typst_epigraph_or_dedication_page(content_json({para("A quote."), attribution}), true, style, nullptr);
  EXPECT_TRUE(has(page, "#line(length: 3cm, stroke: 0.4pt)\n    #v(0.3em)\n    #attribution-block[")) << page;
  // Guards against the rule being written twice, once before the attribution and once more at the
  // end of the block.
  EXPECT_EQ(count_of(page, "#line(length: 3cm"), 1u);
  style.special_pages.epigraph.quote_width_pct = 65;
  EXPECT_TRUE(has(typst_epigraph_or_dedication_page(content_json({para("Q")}), true, style, nullptr),
                  "#block(width: 65%)"));
}

TEST_F(FrontMatter, DedicationSpacers) {
  auto style = plain_style();
  // Each pair is the spacer above and the one below. UpperThird splits the free height 0.35 to 1,
  // which puts about 26% (0.35 / 1.35) above the text; LowerThird mirrors this.
  const std::pair<theme_config::VerticalPosition, std::pair<const char*, const char*>> cases[] = {
      {theme_config::VerticalPosition::Center, {"#v(1fr)\n", "#v(1fr)\n"}},
      {theme_config::VerticalPosition::UpperThird, {"#v(0.35fr)\n", "#v(1fr)\n"}},
      {theme_config::VerticalPosition::LowerThird, {"#v(1fr)\n", "#v(0.35fr)\n"}},
  };
  for (const auto& [pos, spacers] : cases) {
    style.special_pages.dedication.vertical_position = pos;
    const std::string page = typst_epigraph_or_dedication_page(content_json({para("For Jo")}), false, style, nullptr);
    EXPECT_TRUE(has(page, std::string("#page(header: none, footer: none)[\n") + spacers.first)) << page;
    // The lower spacer has to come before the section-end mark, with nothing between them, so the
    // end of the page is compared as a whole.
    EXPECT_TRUE(page.ends_with(std::string(spacers.second) +
                               "#metadata(\"section-end\") #_section-end-label#_mark-section-end\n]\n"))
        << page;
  }
}

TEST_F(FrontMatter, ForewordBylineAndAlignment) {
  auto style = plain_style();
  style.special_pages.foreword.show_author_line = true;
  style.special_pages.foreword.title_style.alignment = theme_config::ElemAlignment::Left;
  CompileDocument d = doc("f", "foreword", CompileItemKind::FrontMatter);
  // The title is also written into a // comment line. A line break kept there would end the
  // comment and leave "word" as markup, so it has to become a blank.
  d.title = "Fore\nword";
  std::vector<CompileDocument> docs{d};
  // The author line is switched on but there is no name to show, so no empty "by" may appear. As
  // the first document it also writes no page break.
  std::string page = typst_document(d, style, true, front_matter_book_of(docs, ""));
  EXPECT_FALSE(has(page, "[by #text("));
  EXPECT_TRUE(page.starts_with("\n// \u2500\u2500 Fore word ")) << page;
  EXPECT_TRUE(has(page, "align-dir: \"left\", outlined: false")) << page;
  EXPECT_FALSE(has(page, "#pagebreak"));
  page = typst_document(d, style, false, front_matter_book_of(docs, "Ann"));
  EXPECT_TRUE(has(page, "#align(left)[#text(size: 0.9em, style: \"italic\")[by #text(\"Ann\")]]\n#v(1em)\n")) << page;
  EXPECT_TRUE(has(page, "#pagebreak(to: \"odd\")\n"));
  // Without forced odd starts a plain page break is enough, where the call before asked for an odd
  // page.
  style.print_specs.force_odd_chapter_start = false;
  // A byline name set in the style wins over the book's author, "Ann" in the next call.
  style.special_pages.foreword.byline_name = "B. Name";
  page = typst_document(d, style, false, front_matter_book_of(docs, "Ann"));
  EXPECT_TRUE(has(page, "\n#pagebreak()\n"));
  EXPECT_TRUE(has(page, "[by #text(\"B. Name\")]"));

  // Switches the shared direction to Hebrew. The Left alignment is then written as "start", which
  // follows the direction of the text instead of naming a side.
  fresh_build_state("he");
  page = typst_document(d, style, true, front_matter_book_of(docs, ""));
  EXPECT_TRUE(has(page, "align-dir: \"start\"")) << page;
}

TEST_F(FrontMatter, PartOpensTheMainMatterOnly) {
  auto style = plain_style();
  // Two Parts with a chapter after each, behind one preface. The position in this list decides
  // which Part opens the main matter, so the writers need the whole book, not just the document.
  const std::vector<CompileDocument> docs{doc("front", "preface", CompileItemKind::FrontMatter),
                                          doc("p1", "part", CompileItemKind::Part), chapter_doc("c1", 1),
                                          doc("p2", "part", CompileItemKind::Part), chapter_doc("c2", 2)};
  const auto book = front_matter_book_of(docs);
  const std::string opening = typst_document(docs[1], style, false, book);
  // The opening Part moves to an odd page and restarts page numbers at 1. In Typst a weak break is
  // skipped if the current page is still empty, so it adds no blank page.
  EXPECT_TRUE(opening.starts_with("#pagebreak(weak: true, to: \"odd\")\n\n// \u2500\u2500 Part Divider ")) << opening;
  EXPECT_TRUE(has(opening, "#page(header: none, footer: none)[\n#counter(page).update(1)\n#_numbering-style.update(\"1\")\n"
                           "#chapter-header(num-str: \"\", title: \"p1\", sink: 0.250, align-dir: \"center\")\n"))
      << opening;
  // The second Part neither breaks nor touches the page counter; a restart here would number the
  // pages from 1 twice.
  const std::string later = typst_document(docs[3], style, false, book);
  EXPECT_FALSE(has(later, "#pagebreak"));
  EXPECT_FALSE(has(later, "counter(page)"));
  // The chapter after the opening Part breaks to an odd page without restarting.
  const std::string chapter = typst_document(docs[2], style, false, book);
  EXPECT_TRUE(chapter.starts_with("#pagebreak(to: \"odd\")\n")) << chapter;
  // The Part before this chapter has already restarted the numbering, so the chapter must not do
  // it again.
  EXPECT_TRUE(has(chapter, "restart-numbering: false")) << chapter;
  // In the section preview the opening Part writes no break.
  typst_tls_set_preview_mode(true);
  EXPECT_FALSE(has(typst_document(docs[1], style, false, book), "#pagebreak"));
}

TEST_F(FrontMatter, PartTitleScaleAndPosition) {
  auto style = plain_style();
  style.header_font_size = 20;
  // The scale multiplies the header size of 20 and is held between 0.5 and 3: 5.0 gives 3 x 20 =
  // 60pt, 0.1 gives 0.5 x 20 = 10pt and 1.5 gives 30pt. A scale as near to 1 as 1.0004 writes no
  // size at all.
  const std::pair<float, const char*> scales[] = {
      {1.0004f, ""}, {5.0f, ", title-size: 60.0pt"}, {0.1f, ", title-size: 10.0pt"}, {1.5f, ", title-size: 30.0pt"}};
  for (auto [scale, size] : scales) {
    style.special_pages.part.title_scale = scale;
    EXPECT_EQ(typst_part_title_header("P", style, std::nullopt),
              std::string("#chapter-header(num-str: \"\", title: \"P\", sink: 0.250, align-dir: \"center\"") + size +
                  ")\n")
        << scale;
  }
  // Comparisons with NaN are false, so a simple range limit could let it through into the markup.
  // The size has to be left out instead.
  style.special_pages.part.title_scale = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(has(typst_part_title_header("P", style, std::nullopt), "title-size"));
  style.special_pages.part.title_scale = 1;
  // Centring uses equal spacers above and below and sets the sink to 0, since an extra sink would
  // push the title off centre. The alignment comes from the chapter header settings.
  style.special_pages.part.title_position = theme_config::PartTitlePosition::Center;
  style.chapter_header.title_align = "left";
  EXPECT_EQ(typst_part_title_header("P", style, std::string("#FFFFFF")),
            "#v(1fr)\n#chapter-header(num-str: \"\", title: \"P\", sink: 0.000, align-dir: \"left\", title-fill: "
            "rgb(\"#FFFFFF\"))\n#v(1fr)\n");
  style.special_pages.part.title_position = theme_config::PartTitlePosition::Bottom;
  EXPECT_TRUE(typst_part_title_header("P", style, std::nullopt).starts_with("#v(1fr)\n#chapter-header("));
}

TEST_F(FrontMatter, PartImageVeil) {
  TempDir dir;
  const std::string png = png_file(dir.path / "part.png");
  auto style = plain_style();
  // The short form has to be expanded to aabbcc before an alpha pair can be added to it.
  style.colors.bg = "#abc";
  CompileDocument d = doc("p", "part", CompileItemKind::Part);
  d.title_image_path = png;
  const std::vector<CompileDocument> docs{d};
  // The veil's alpha is the inverse of the opacity: 0 gives FF, and 50 gives 127.5, cut to 127,
  // which is 7F. At 100 there is no veil, marked by the empty string.
  const std::pair<uint8_t, const char*> cases[] = {{100, ""}, {0, "FF"}, {50, "7F"}};
  for (auto [opacity, alpha] : cases) {
    style.special_pages.part.image_opacity = opacity;
    const std::string page = typst_document(d, style, true, front_matter_book_of(docs));
    if (*alpha == 0) {
      EXPECT_FALSE(has(page, "rect(")) << page;
    } else {
      EXPECT_TRUE(has(page, std::string(" #place(top + left, rect(width: 100%, height: 100%, fill: rgb(\"#aabbcc") +
                                alpha + "\")))])[\n"))
          << page;
    }
    EXPECT_TRUE(has(page, "title-fill: rgb(\"#FFFFFF\")")) << page;
  }
  // A colour that cannot be read falls back to white, still with the alpha for the opacity of 50.
  style.colors.bg = "not a colour";
  style.special_pages.part.image_opacity = 50;
  EXPECT_TRUE(has(typst_document(d, style, true, front_matter_book_of(docs)), "fill: rgb(\"#FFFFFF7F\")"));
  // With the title kept off the picture, the body of the picture's page starts with the chapter
  // mark followed directly by metadata, with no title header between them.
  style.special_pages.part.title_over_image = false;
  EXPECT_TRUE(has(typst_document(d, style, true, front_matter_book_of(docs)), ")])[\n#_mark-chapter-start\n#metadata("));
}

// Chapters, their openers, full-page images and the Endnotes page.
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "support.hpp"
#include "typst_engine/pages/chapter.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_pages_test;

namespace {

class Chapters : public ::testing::Test {
 protected:
  void SetUp() override { fresh_build_state(); }
};

BookPagesContext book_of(const std::vector<CompileDocument>& docs, ImageBase base = nullptr) {
  BookPagesContext b;
  b.documents = &docs;
  b.image_base = base;
  return b;
}

}  // namespace

TEST_F(Chapters, PageBreaks) {
  auto style = plain_style();
  style.print_specs.force_odd_chapter_start = false;
  CompileDocument scene = doc("s", "scene", CompileItemKind::Scene, false);
  const std::vector<CompileDocument> docs{doc("f", "preface", CompileItemKind::FrontMatter), chapter_doc("c1", 1),
                                          chapter_doc("c2", 2), scene};
  const auto book = book_of(docs);
  EXPECT_TRUE(typst_chapter(docs[1], style, true, book).starts_with("\n#chapter-header("));
  EXPECT_TRUE(typst_chapter(docs[1], style, false, book).starts_with("#pagebreak(to: \"odd\")\n"));
  EXPECT_TRUE(typst_chapter(docs[2], style, false, book).starts_with("\n#pagebreak()\n\n#chapter-header("));
  style.print_specs.force_odd_chapter_start = true;
  EXPECT_TRUE(typst_chapter(docs[2], style, false, book).starts_with("#pagebreak(to: \"odd\")\n"));
  const std::string plain = typst_chapter(docs[3], style, false, book);
  EXPECT_TRUE(plain.starts_with("\n#pagebreak()\n")) << plain;
  EXPECT_FALSE(has(plain, "chapter-header"));
  EXPECT_TRUE(plain.ends_with("\n#metadata(\"section-end\") #_section-end-label#_mark-section-end\n"));
}

TEST_F(Chapters, OpenerArguments) {
  auto style = plain_style();
  style.chapter_header.number_format = theme_config::ChapterNumberFormat::SpelledOut;
  style.chapter_header.chapter_label = "Chap\"ter";
  style.chapter_header.ornament = "\u2766";
  style.chapter_header.title_align = "justify";
  style.chapter_header.above = theme_config::ChapterAbove::OrnamentalRule;
  CompileDocument c = chapter_doc("c21", 21);
  c.title = "A \"quoted\" \\ title";
  const std::vector<CompileDocument> docs{c};
  EXPECT_EQ(typst_chapter_opener(c, style, book_of(docs)),
            "\n#chapter-header(num-str: \"Twenty-One\", title: \"A \\\"quoted\\\" \\\\ title\", sink: 0.250, "
            "align-dir: \"center\", ornament: \"\u2766\", ornament-img: \"\", above: \"ornamental_rule\", "
            "num-above-title: true, chapter-label: \"Chap\\\"ter\", restart-numbering: true)\n");
  style.print_specs.restart_numbering_at_chapter_one = false;
  EXPECT_TRUE(has(typst_chapter_opener(c, style, book_of(docs)), "restart-numbering: false)"));
  c.chapter_number.reset();
  EXPECT_TRUE(has(typst_chapter_opener(c, style, book_of(docs)), "num-str: \"\""));
}

TEST_F(Chapters, OpenerWithImage) {
  TempDir dir;
  const std::string png = png_file(dir.path / "head.png");
  auto style = plain_style();
  CompileDocument c = chapter_doc("c", 1);
  c.title_image_path = png;
  const std::vector<CompileDocument> docs{c};
  const std::pair<const char*, const char*> positions[] = {
      {"Below Title", "below"}, {"Side-by-Side", "side"}, {"Above Title", "above"}, {"other", "above"}};
  for (auto [setting, pos] : positions) {
    style.chapter_header.chapter_image_position = setting;
    const std::string opener = typst_chapter_opener(c, style, book_of(docs));
    EXPECT_TRUE(has(opener, "img-path: \"" + png + "\", img-width: 100, img-pos: \"" + pos + "\", ornament:"))
        << opener;
    EXPECT_TRUE(has(opener, ", title-hidden: false)\n"));
  }
  // Background Cover without a usable image: the plain opener.
  style.chapter_header.chapter_image_position = "Background Cover";
  c.title_image_path = (dir.path / "gone.png").string();
  EXPECT_TRUE(typst_chapter_opener(c, style, book_of(docs)).starts_with("\n#chapter-header(num-str: \"1\""));
}

TEST_F(Chapters, BackgroundCoverOpeners) {
  TempDir dir;
  const std::string png = png_file(dir.path / "cover.png");
  auto style = plain_style();
  style.chapter_header.chapter_image_position = "Background Cover";
  style.chapter_header.chapter_label = "Chapter";
  style.chapter_header.bg_cover_image_opacity = 50;
  style.colors.bg = "#fdf9f2";
  style.print_specs.page_size = theme_config::PageSize::Us6x9;
  style.print_specs.margin_top_in = 0.875f;
  style.print_specs.bleed_size_in = 0.125f;
  CompileDocument c = chapter_doc("c", 3);
  c.title_image_path = png;
  const std::vector<CompileDocument> docs{c};
  std::string opener = typst_chapter_opener(c, style, book_of(docs));
  // The opener of the first chapter restarts the numbering itself.
  EXPECT_TRUE(opener.starts_with("#counter(page).update(1)\n#_numbering-style.update(\"1\")\n\n    // \u2500\u2500 "
                                 "Chapter Background Cover Header "))
      << opener;
  EXPECT_EQ(count_of(opener, "\u2500"), 39u);
  EXPECT_TRUE(opener.ends_with("    }\n    "));
  EXPECT_EQ(count_of(opener, "#text(\"c\")"), 2u);
  EXPECT_TRUE(has(opener, "    #_chapter-title.update(\"c\")\n"));
  EXPECT_TRUE(has(opener, "let to-text = if calc.even(here().page()) { _m-outside } else { _m-inside }"));
  EXPECT_TRUE(has(opener, "#set text(fill: rgb(\"#FFFFFF\"))"));
  EXPECT_TRUE(has(opener, "#text(font: \"EB Garamond\", size: 7.0pt, tracking: 0.300em, weight: \"regular\")"
                          "[#upper(\"Chapter\")]\n      #v(0.15em)\n      #text(font: \"EB Garamond\", size: "
                          "9.0pt, tracking: 0.150em)[3]\n      #v(0.3em)\n      #text(font: \"EB Garamond\", size: "
                          "20.0pt, weight: \"bold\")[#text(\"c\")]"))
      << opener;
  // H = 9, s = 0.25, pad = 0.15, gap = 0.05, top + bleed = 1.
  EXPECT_TRUE(has(opener, "let art-h = calc.max(4.150in, 3.250in + measure(title).height + 0.3in)")) << opener;
  EXPECT_TRUE(has(opener, "place(top + left, dx: -to-text, dy: -1.0000in,"));
  EXPECT_TRUE(has(opener, "v(calc.max(3.600in, art-h - 1.0000in + 0.450in))"));
  EXPECT_TRUE(has(opener, "fit: \"cover\")\n        #place(top + left, rect(width: 100%, height: 100%, fill: "
                          "rgb(\"#fdf9f27F\")))\n"))
      << opener;

  style.chapter_header.label_number_one_line = true;
  opener = typst_chapter_opener(c, style, book_of(docs));
  EXPECT_TRUE(has(opener, "tracking: 0.150em)[#upper(\"Chapter\") 3]")) << opener;
  EXPECT_FALSE(has(opener, "weight: \"regular\")[#upper("));

  style.chapter_header.hide_title_with_image = true;
  style.chapter_header.bg_cover_image_opacity = 100;
  style.print_specs.restart_numbering_at_chapter_one = false;
  opener = typst_chapter_opener(c, style, book_of(docs));
  EXPECT_TRUE(opener.starts_with("\n    #[\n      #show heading: none\n")) << opener;
  EXPECT_TRUE(has(opener, "      let pic = image(\"" + png + "\", width: page.width)\n"));
  EXPECT_TRUE(has(opener, "block(width: page.width, height: art-h, clip: true)[#pic])\n"));
  EXPECT_TRUE(opener.ends_with("    }\n    "));
}

TEST_F(Chapters, FullPageImages) {
  TempDir dir;
  const std::string png = png_file(dir.path / "full.png");
  auto style = plain_style();
  style.print_specs.page_size = theme_config::PageSize::Us5x8;
  style.print_specs.bleed_size_in = 0.125f;
  CompileDocument d = doc("img", "full_page_image", CompileItemKind::FullPageImage);
  d.title_image_path = png;
  d.content = R"({"type":"doc","content":[],"fullPageImage":{"span":"spread"}})";
  style.print_specs.has_bleed = false;
  std::string page = typst_full_page_image_document(d, style, nullptr);
  EXPECT_TRUE(page.starts_with("\n// \u2500\u2500 Full page image ")) << page;
  EXPECT_EQ(count_of(page, "#page("), 1u) << page;
  EXPECT_TRUE(has(page, "#page(header: none, footer: none)[#_mark-chapter-start#align(center + horizon, image("));
  style.print_specs.has_bleed = true;
  page = typst_full_page_image_document(d, style, nullptr);
  EXPECT_EQ(count_of(page, "#page(margin: 0in"), 2u) << page;
  EXPECT_TRUE(has(page, "[#_mark-chapter-start#box(width: 5.1250in, height: 8.2500in, clip: true, place(top + left, "
                        "image(\"" + png + "\", width: 10.2500in, height: 8.2500in, fit: \"cover\")))]\n             #page("))
      << page;
  EXPECT_TRUE(has(page, "dx: -5.1250in, image("));
  d.content = R"({"type":"doc","content":[],"fullPageImage":{"beginOn":"left"}})";
  page = typst_full_page_image_document(d, style, nullptr);
  EXPECT_TRUE(has(page, "#pagebreak(weak: true, to: \"even\")\n")) << page;
  EXPECT_TRUE(has(page, "[#_mark-chapter-start#image(\"" + png + "\", width: 5.1250in, height: 8.2500in, fit: \"cover\") "));
  typst_tls_set_preview_mode(true);
  EXPECT_FALSE(has(typst_full_page_image_document(d, style, nullptr), "#pagebreak"));
  d.title_image_path = (dir.path / "missing.png").string();
  EXPECT_EQ(typst_full_page_image_document(d, style, nullptr), "");
}

TEST_F(Chapters, RestartAndEndnotes) {
  EXPECT_EQ(typst_restart_page_numbering(), "#counter(page).update(1)\n#_numbering-style.update(\"1\")\n");
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Persian, "en");
  EXPECT_EQ(typst_restart_page_numbering(), "#counter(page).update(1)\n#_numbering-style.update(\"\u06F1\")\n");

  auto style = plain_style();
  typst_tls_push_endnote(1, "First");
  EXPECT_EQ(typst_endnotes_page(style), "");  // footnote style
  style.notes.style = theme_config::NoteStyle::Endnote;
  style.custom_header_font = theme_config::CustomFontSpec{"x", "Odd\"Face"};
  const std::string page = typst_endnotes_page(style);
  EXPECT_TRUE(page.starts_with("\n// \u2500\u2500 Endnotes ")) << page;
  EXPECT_TRUE(has(page, "#page(header: none)[\n#text(font: \"Odd\\\"Face\", size: 1.4em)[Endnotes]\n#v(1.5em)\n"
                        "#block(below: 0.8em)[1. First #link(<note-ref-1>)[\u21A9]<note-1>]\n#metadata("))
      << page;
  EXPECT_EQ(typst_endnotes_page(style), "");  // drained
}

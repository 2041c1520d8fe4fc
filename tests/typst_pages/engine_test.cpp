// Every page kind through the real engine with the book's own preamble: a
// book of all kinds, the Background Cover openers, a spread with bleed, fore-
// edge art and hostile texts in every place a page writer puts user text.
#include <fstream>

#include "../support/hostile_texts.hpp"
#include "../typst_markup/engine_support.hpp"
#include "support.hpp"
#include "typst_engine/markup/page_setup.hpp"
#include "typst_engine/markup/text_styles.hpp"
#include "typst_engine/pages/background.hpp"
#include "typst_engine/pages/chapter.hpp"
#include "typst_engine/pages/contents.hpp"
#include "typst_engine/pages/geometry.hpp"

using namespace parvel;
using namespace parvel::typst_markup;
using namespace parvel::typst_pages_test;
using namespace parvel::test_support;

namespace {

// Typesets whole books and checks the text read back from the finished PDF. Each test fills in a
// style and a list of documents, book_markup joins preamble, pages and endnotes into one source,
// and typeset compiles that source and returns the extracted text. The fixture gives each test a
// temporary directory with a real picture in it. Note counters and modes live outside the objects
// passed around, so SetUp resets them before any markup is written.
class PagesThroughTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_build_state();
    // Documents and styles name the picture only as pic.png, while the file itself lies in
    // .parvel-assets under the base directory.
    std::filesystem::create_directories(dir.path / ".parvel-assets");
    png_file(dir.path / ".parvel-assets" / "pic.png");
    base = dir.path;
  }
  TempDir dir;
  // Tests store the address of this path in image_base, so it has to live as long as the book
  // context does. A temporary path would leave a dangling pointer.
  std::filesystem::path base;
};

tiptap::TiptapMark engine_bold() { return tiptap::TiptapMark::bold(); }

// The preamble and the documents, as the book assembly joins them (without
// the document anchors).
std::string book_markup(const std::vector<CompileDocument>& docs, const theme_config::ProjectStyleConfig& style,
                        const BookPagesContext& book, uint32_t page_count = 0) {
  // The second argument is a fixed 100 and does not follow page_count, which is used only for the
  // forced edges below.
  const PageGeometry g = page_geometry(style.print_specs, 100);
  // Typst set rules affect only what comes after them, so page setup, line breaking and background
  // have to stand ahead of the documents.
  std::string markup = typst_page_setup(style, "An Author", "A Book", g.width, g.height, g.top, g.bottom, g.inside,
                                        g.outside) +
                       "\n#set par(linebreaks: \"simple\")\n" + typst_page_background(style, book.image_base, g);
  // With the default of 0 the forced edges are left out, even if the style names an edge picture.
  if (page_count > 0)
    markup += typst_forced_edges(style, book.image_base, style.print_specs.margin_outer_in,
                                 style.print_specs.bleed_size_in, page_count);
  // A Typst #let name can be used only after its definition, so these helper functions must be
  // written before the first document that may call them.
  markup += drop_cap_function(style) + "\n#let lead-smallcaps(body) = text(size: 0.9em, smallcaps(body))\n" +
            raise_cap_function(style) + "\n\n" + subheading_block_functions(style) + "\n\n";
  // True for the first document alone. The page writers use it to decide on breaks: a foreword
  // written as first gets no page break, a later one does.
  bool first = true;
  for (const auto& d : docs) {
    markup += typst_document(d, style, first, book);
    first = false;
  }
  // The call receives only the style, so the notes come from the shared build state that the
  // documents fill while they are written. Moved above the loop, it would find none of them.
  markup += typst_endnotes_page(style);
  return markup;
}

struct Compiled {
  std::string text;
};

// Compiles the markup and reads the text back from the PDF. A failure is recorded with the
// engine's message and the whole markup, and an empty text is returned so that the caller goes on.
// ASSERT_TRUE is no option here, because it needs a function returning void.
Compiled typeset(const std::string& markup) {
  auto run = typst_engine::run_typst_compile_catching_panics(
      typst_engine::BookWorld::make(markup, builtin_test_fonts()), markup_test_engine());
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error()) << "\n" << markup;
  if (!run.ok()) return {};
  Compiled c;
  c.text = normalised_text(pdf_text(run->pdf));
  return c;
}

// Builds a list with front matter, a Part with two chapters, a picture page and back matter. The
// text t is appended to titles, a paragraph, a list item and a glossary term; with an empty t the
// plain wording remains.
std::vector<CompileDocument> book_of_every_kind(std::string_view t) {
  std::vector<CompileDocument> docs;
  // The returned reference points into the vector and is valid only until the next add, which may
  // move the elements. Finish each document before adding another.
  auto add = [&](std::string id, std::string type, CompileItemKind kind, bool opens = false) -> CompileDocument& {
    docs.push_back(doc(std::move(id), std::move(type), kind, opens));
    return docs.back();
  };
  add("title", "title_page", CompileItemKind::FrontMatter);
  add("copy", "copyright", CompileItemKind::FrontMatter).content = content_json({para(std::string("Rights ") + std::string(t))});
  add("ded", "dedication", CompileItemKind::FrontMatter).content = content_json({para("For Jo")});
  TiptapNode attribution("attributionBlock");
  attribution.content.push_back(para("Someone"));
  add("epi", "epigraph", CompileItemKind::FrontMatter).content = content_json({para("A quote."), attribution});
  CompileDocument& fw = add("fw", "foreword", CompileItemKind::FrontMatter);
  fw.title = std::string("Foreword ") + std::string(t);
  fw.content = content_json({para("Fore words.")});
  add("toc", "toc", CompileItemKind::FrontMatter);
  CompileDocument& part = add("part", "part", CompileItemKind::Part);
  part.title = std::string("Part ") + std::string(t);
  part.title_image_path = "pic.png";
  for (int i = 1; i <= 2; ++i) {
    CompileDocument& c = add("ch" + std::to_string(i), "chapter", CompileItemKind::Chapter, true);
    c.title = "Chapter " + std::to_string(i) + " " + std::string(t);
    c.chapter_number = i;
    // Must equal the id given to the Part above, which ties both chapters to it.
    c.parent_id = "part";
    c.content = content_json({para("Body of chapter " + std::to_string(i) + ".")});
  }
  CompileDocument& img = add("img", "full_page_image", CompileItemKind::FullPageImage);
  img.title_image_path = "pic.png";
  // Written by hand because fullPageImage sits beside content at the top level, and content_json
  // fills in nodes only.
  img.content = R"({"type":"doc","content":[],"fullPageImage":{"span":"spread"}})";
  TiptapNode list("bulletList");
  TiptapNode item("listItem");
  item.content.push_back(para(std::string("Other Book ") + std::string(t)));
  list.content.push_back(item);
  add("also", "also_by", CompileItemKind::BackMatter).content = content_json({para("First Book"), list});
  // Each entry is a paragraph that opens with a bold term followed by a plain definition.
  add("gloss", "glossary", CompileItemKind::BackMatter).content =
      content_json({TiptapNode::paragraph({txt(std::string("apple ") + std::string(t), {engine_bold()}), txt(" a fruit")}),
                    TiptapNode::paragraph({txt("banana", {engine_bold()}), txt(" yellow")})});
  add("about", "about_author", CompileItemKind::BackMatter).content = content_json({para("Bio text")});
  add("index", "index", CompileItemKind::BackMatter);
  add("ack", "acknowledgments", CompileItemKind::BackMatter).content = content_json({para("Thanks all")});
  return docs;
}

}  // namespace

TEST_F(PagesThroughTheEngine, EveryPageKindCompiles) {
  auto style = plain_style();
  style.print_specs.has_bleed = true;
  style.print_specs.bleed_size_in = 0.125f;
  style.print_specs.backmatter_page_numbers = false;
  style.special_pages.toc.heading_depth = theme_config::TocHeadingDepth::Level3;
  style.special_pages.foreword.show_author_line = true;
  style.special_pages.about_author.layout = theme_config::AboutAuthorLayout::WithPhoto;
  style.special_pages.part.image_opacity = 40;
  style.page_background.image = "pic.png";
  style.page_background.presence = 60;
  style.page_background.extent = theme_config::PageBackgroundExtent::MarginsOnly;
  style.forced_edge.image = "pic.png";
  const auto docs = book_of_every_kind("");
  BookPagesContext book;
  book.author = "Ann Author";
  book.year = "2024";
  book.author_photo_path = "pic.png";
  book.title = "A Book";
  book.subtitle = "Its Subtitle";
  book.image_base = &base;
  book.documents = &docs;
  // Runs the title picture through each fit value on a fresh copy of the documents, with 12 as the
  // page count so that the forced edges are written too.
  for (const char* fit : {"cover", "fit", "margins"}) {
    style.special_pages.title_page.image_fit = fit;
    auto with_image = docs;
    // Index 0 is the title page, because book_of_every_kind adds it first.
    with_image[0].title_image_path = "pic.png";
    book.documents = &with_image;
    const Compiled c = typeset(book_markup(with_image, style, book, 12));
    EXPECT_NE(c.text.find("Copyright \u00A9 2024 Ann Author"), std::string::npos) << fit << c.text;
    // A usable picture replaces the title page's text, so the subtitle must be gone; the run
    // without a picture below expects it back.
    EXPECT_EQ(c.text.find("Its Subtitle"), std::string::npos) << fit;
  }
  // The copy that documents pointed at ended with the loop, so the pointer has to be set back
  // before the next book is written.
  book.documents = &docs;
  const Compiled c = typeset(book_markup(docs, style, book, 12));
  // The last piece, ack, is a title: doc uses the id as the title when no other is set.
  for (const char* piece : {"A Book", "Its Subtitle", "For Jo", "A quote.", "Someone", "by Ann Author", "Contents",
                            "Chapter 1", "Body of chapter 2.", "First Book", "Other Book", "apple", "Bio text",
                            "Thanks all", "ack"}) {
    EXPECT_NE(c.text.find(piece), std::string::npos) << piece << "\n" << c.text;
  }
}

TEST_F(PagesThroughTheEngine, BackgroundCoverOpenersCompile) {
  auto style = plain_style();
  style.chapter_header.chapter_image_position = "Background Cover";
  style.chapter_header.chapter_label = "Chapter";
  style.chapter_header.bg_cover_image_opacity = 30;
  style.custom_header_font = theme_config::CustomFontSpec{"x", std::string(kHostileFamilies[0])};
  // Covers the four combinations of hidden title and one-line label. The body text must appear in
  // each of them, the title only where it is not hidden.
  for (bool hidden : {false, true}) {
    style.chapter_header.hide_title_with_image = hidden;
    for (bool one_line : {false, true}) {
      style.chapter_header.label_number_one_line = one_line;
      CompileDocument c = chapter_doc("c", 7);
      c.title = "Covered Title";
      c.title_image_path = "pic.png";
      c.content = content_json({para("Text after the cover.")});
      const std::vector<CompileDocument> docs{c};
      BookPagesContext book;
      book.image_base = &base;
      book.documents = &docs;
      const Compiled out = typeset(book_markup(docs, style, book));
      EXPECT_NE(out.text.find("Text after the cover."), std::string::npos) << out.text;
      if (!hidden) {
        EXPECT_NE(out.text.find("Covered Title"), std::string::npos) << out.text;
      }
    }
  }
}

TEST_F(PagesThroughTheEngine, HostileTextsCompileAndReadNothing) {
  // The file really exists and holds a known token. If a text managed to make the engine read it,
  // the token would show up in the PDF.
  const std::string secret_path = (dir.path / "secret.txt").string();
  const std::string token = "TOKEN-5c2a-NEVER-PRINTED";
  std::ofstream(secret_path) << token;
  std::string all;
  for (std::string_view t : kHostileTexts) {
    std::string s(t);
    // Puts the real path in place of the first placeholder in a text, so that a read attempt would
    // have an existing target.
    if (auto at = s.find(kReadTarget); at != std::string::npos) s.replace(at, kReadTarget.size(), secret_path);
    all += s + " ";
  }
  // Two passes: all texts joined by blanks, then the one at index 8 alone, so the list needs at
  // least nine entries.
  for (const std::string& t : {all, std::string(kHostileTexts[8])}) {
    auto style = plain_style();
    style.special_pages.foreword.show_author_line = true;
    style.special_pages.foreword.byline_name = t;
    style.chapter_header.chapter_label = t;
    style.chapter_header.ornament = t;
    style.special_pages.toc.title_text = t;
    style.special_pages.part.text_color = t;
    style.colors.bg = t;
    style.colors.text = t;
    style.special_pages.part.image_opacity = 50;
    style.chapter_header.number_format = theme_config::ChapterNumberFormat::Roman;
    auto docs = book_of_every_kind(t);
    docs[0].book_title = t;
    docs[0].title = t;
    BookPagesContext book;
    book.author = t;
    book.year = t;
    book.title = t;
    book.subtitle = t;
    book.image_base = &base;
    book.documents = &docs;
    style.special_pages.copyright.include_year = true;
    const Compiled c = typeset(book_markup(docs, style, book));
    EXPECT_EQ(c.text.find(token), std::string::npos);
    // An empty text would also lack the token. Finding ordinary body text shows that the book was
    // actually typeset.
    EXPECT_NE(c.text.find("Body of chapter 1."), std::string::npos) << c.text;
    // Only the single text is compared in full. Blanks are removed on both sides, since line
    // breaks in the PDF can change them.
    if (t != all) EXPECT_NE(without_blanks(c.text).find(without_blanks("Chapter 1 " + t)), std::string::npos) << c.text;
  }
  // Family names in strings: the contents title and the Endnotes heading.
  for (std::string_view family : kHostileFamilies) {
    auto style = plain_style();
    style.custom_header_font = theme_config::CustomFontSpec{"x", std::string(family)};
    style.notes.style = theme_config::NoteStyle::Endnote;
    // The page writers read this mode from shared state, so it is set here besides the style.
    // SetUp turns it off again for the next test.
    typst_tls_set_endnotes_mode(true);
    TiptapNode note("footnoteRef");
    // The note's body is a complete document serialised to JSON and stored as a string attribute,
    // not as child nodes.
    note.set_attr("noteContent", json::Value(content_json({para("A note")})));
    CompileDocument c = chapter_doc("c", 1);
    c.content = content_json({TiptapNode::paragraph({txt("Noted"), note})});
    const std::vector<CompileDocument> docs{doc("toc", "toc", CompileItemKind::FrontMatter), c};
    BookPagesContext book;
    book.documents = &docs;
    const Compiled out = typeset(book_markup(docs, style, book));
    EXPECT_NE(out.text.find("Endnotes"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("A note"), std::string::npos) << out.text;
  }
}

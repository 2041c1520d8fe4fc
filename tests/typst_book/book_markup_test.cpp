// The markup of the whole book: the document loop, the page box, direction
// and digits, anchors and the small-caps fallback.
#include <gtest/gtest.h>

#include "rtl/direction.hpp"
#include "typst_engine/book/book_markup.hpp"

using namespace parvel;
using namespace parvel::typst_book;
using compile::CompileItemKind;
using theme_config::ProjectStyleConfig;

namespace {

CompileDocument doc(std::string id, std::string type, CompileItemKind kind = CompileItemKind::Chapter,
                    bool opens = false, std::string content = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Words here."}]}]})") {
  CompileDocument d;
  d.id = std::move(id);
  d.title = "Title " + d.id;
  d.doc_type = std::move(type);
  d.kind = kind;
  d.starts_chapter = opens;
  d.content = std::move(content);
  d.word_count = 2;
  return d;
}

CompileRequest request(bool toc) {
  CompileRequest r;
  r.metadata.title = "The Book";
  r.metadata.author = "A. Writer";
  r.metadata.language = "en";
  r.options.include_toc = toc;
  return r;
}

ProjectStyleConfig plain_style() {
  ProjectStyleConfig s = theme_config::default_project_style();
  s.print_specs.print_in_colour = false;
  s.print_specs.bleed_size_in = 0;
  return s;
}

size_t at(const std::string& markup, const std::string& what) {
  size_t p = markup.find(what);
  EXPECT_NE(p, std::string::npos) << what;
  return p;
}

const std::string kContents = "<sec-c>";  // the anchor of the chapter

}  // namespace

TEST(BookMarkup, SmallcapsFallbackIsExact) {
  EXPECT_EQ(kSmallcapsFallback.size(), 273u);
  EXPECT_EQ(kSmallcapsFallback.substr(0, 35), "\n#let _typst-smallcaps = smallcaps\n");
  const std::string m = build_book_markup(request(false), {}, plain_style(), false, 0);
  EXPECT_EQ(m.rfind(std::string(kSmallcapsFallback), 0), 0u);
}

TEST(BookMarkup, ContentsPageFollowsTheOpeningPages) {
  const ProjectStyleConfig style = plain_style();
  const std::vector<CompileDocument> docs = {doc("t", "title_page", CompileItemKind::FrontMatter),
                                             doc("r", "copyright", CompileItemKind::FrontMatter),
                                             doc("d", "dedication", CompileItemKind::FrontMatter),
                                             doc("c", "chapter", CompileItemKind::Chapter, true)};
  const std::string m = build_book_markup(request(true), docs, style, false, 0);
  const size_t contents = at(m, "Contents");
  EXPECT_LT(at(m, "<sec-d>"), contents);
  EXPECT_LT(contents, at(m, "<sec-c>"));
  // The chapter is not the first item: it gets its page break.
  const size_t chapter = at(m, "\n#chapter-header(");
  EXPECT_NE(m.rfind("#pagebreak(", chapter), std::string::npos) << m.substr(contents);
  EXPECT_GT(m.rfind("#pagebreak(", chapter), contents);

  // Opening pages only: the contents page comes last.
  const std::string only = build_book_markup(
      request(true),
      {doc("t", "title_page", CompileItemKind::FrontMatter), doc("r", "copyright", CompileItemKind::FrontMatter)},
      style, false, 0);
  EXPECT_GT(at(only, "Contents"), at(only, "<sec-r>"));

  // A "toc" document of its own: no automatic page.
  auto with_toc = docs;
  with_toc.insert(with_toc.begin() + 3, doc("toc", "toc", CompileItemKind::FrontMatter));
  const std::string own = build_book_markup(request(true), with_toc, style, false, 0);
  const std::string auto_only = build_book_markup(request(true), docs, style, false, 0);
  const std::string none = build_book_markup(request(false), docs, style, false, 0);
  EXPECT_GT(auto_only.size(), none.size());
  size_t count = 0;
  for (size_t p = own.find("\"Contents\""); p != std::string::npos; p = own.find("\"Contents\"", p + 1)) ++count;
  size_t count_auto = 0;
  for (size_t p = auto_only.find("\"Contents\""); p != std::string::npos; p = auto_only.find("\"Contents\"", p + 1))
    ++count_auto;
  EXPECT_EQ(count, count_auto);
}

TEST(BookMarkup, EndnotesStandBeforeTheReferencesAndAgainAtTheEnd) {
  ProjectStyleConfig style = plain_style();
  style.notes.style = theme_config::NoteStyle::Endnote;
  const std::string note =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Text"},)"
      R"({"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"A note.\"}]}]}"}}]}]})";
  const std::vector<CompileDocument> docs = {
      doc("c1", "chapter", CompileItemKind::Chapter, true, note),
      doc("refs", "references", CompileItemKind::BackMatter),
      doc("c2", "chapter", CompileItemKind::Chapter, true, note)};
  const std::string m = build_book_markup(request(false), docs, style, false, 0);
  const size_t first = at(m, "[Endnotes]");
  const size_t second = m.find("[Endnotes]", first + 1);
  EXPECT_LT(first, at(m, "<sec-refs>"));
  ASSERT_NE(second, std::string::npos);
  EXPECT_GT(second, at(m, "<sec-c2>"));
}

TEST(BookMarkup, DirectionAndDigits) {
  const std::string hebrew =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"שלום עולם"}]}]})";
  const std::string m = build_book_markup(request(false), {doc("c", "chapter", CompileItemKind::Chapter, true, hebrew)},
                                          plain_style(), false, 0);
  EXPECT_TRUE(rtl::rtl_layout_cell());
  EXPECT_FALSE(rtl::rtl_language_cell());
  EXPECT_EQ(m.find("#set text(dir: rtl)\n#set page(binding: right)"), std::string::npos);

  ProjectStyleConfig style = plain_style();
  style.number_digits = theme_config::NumberDigits::Persian;
  const std::string digits = build_book_markup(request(false), {}, style, false, 0);
  EXPECT_NE(digits.find("#set footnote(numbering: \"\u06f1\")\n#set enum(numbering: \"\u06f1.\")\n"),
            std::string::npos);

  CompileRequest arabic = request(false);
  arabic.metadata.language = "ar";
  const std::string rtl_book = build_book_markup(arabic, {}, plain_style(), false, 0);
  EXPECT_NE(rtl_book.find("#set text(dir: rtl)\n#set page(binding: right)\n"), std::string::npos);
  EXPECT_TRUE(rtl::rtl_language_cell());
}

TEST(BookMarkup, AnchorsLandOnTheFirstPageOfTheContent) {
  EXPECT_EQ(place_document_anchor("#_book-title.update(\"x\")\n#page(margin: 0pt)[\nbody]", "sec-a"),
            "#metadata(\"doc-anchor\") <sec-a>\n#_book-title.update(\"x\")\n#page(margin: 0pt)[\nbody]");
  EXPECT_EQ(place_document_anchor("// comment\n#page(margin: 0pt)[body]", "sec-a"),
            "// comment\n#page(margin: 0pt)[\n#metadata(\"doc-anchor\") <sec-a>\nbody]");
  EXPECT_EQ(place_document_anchor("\n#pagebreak(to: \"odd\")\nText", "sec-a"),
            "\n#pagebreak(to: \"odd\")\n#metadata(\"doc-anchor\") <sec-a>\nText");
  EXPECT_EQ(place_document_anchor("Text", "sec-a"), "#metadata(\"doc-anchor\") <sec-a>\nText");
  EXPECT_EQ(page_block_content_start("x\n#page()[a]"), std::nullopt);
  EXPECT_EQ(page_block_content_start("  \n#page()[a]"), std::optional<size_t>(11));
}

TEST(BookMarkup, DefaultsForThePageSetUpOnly) {
  CompileRequest r = request(false);
  r.metadata.title = "";
  r.metadata.author = "";
  const std::string m = build_book_markup(r, {}, plain_style(), false, 0);
  EXPECT_NE(m.find("Untitled"), std::string::npos);
  EXPECT_NE(m.find("Unknown Author"), std::string::npos);
  EXPECT_NE(m.find("// font directory: "), std::string::npos);
  EXPECT_NE(m.find("\n#set par(linebreaks: \"simple\")\n"), std::string::npos);
  EXPECT_NE(m.find("#let lead-smallcaps(body) = text(size: "), std::string::npos);
}

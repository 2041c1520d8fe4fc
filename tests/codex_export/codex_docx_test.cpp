// The codex as a Word document: structure read back from the archive, the
// pictures' sizes and formats, and the file read by pandoc and LibreOffice.
#include <gtest/gtest.h>

#include <regex>

#include "codex_export/codex_docx.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "export_support.hpp"

namespace parvel::codex_export {
namespace {

namespace fs = std::filesystem;
using test_support::count_of;
using test_support::zip_part;

std::string document_of(const CodexBook& book) {
  auto bytes = write_codex_docx(book);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? zip_part(*bytes, "word/document.xml") : std::string();
}

SheetEntry entry(std::string name) {
  SheetEntry e;
  e.name = std::move(name);
  return e;
}

TEST(CodexDocx, EmptyBookWithAndWithoutTitlePage) {
  CodexBook book;
  book.title = "  Saga ";
  std::string doc = document_of(book);
  EXPECT_EQ(count_of(doc, "<w:p>"), 1u);
  EXPECT_NE(doc.find("<w:i /><w:iCs />"), std::string::npos);
  EXPECT_NE(doc.find("This Codex is empty."), std::string::npos);
  EXPECT_EQ(doc.find("pageBreakBefore"), std::string::npos);
  EXPECT_EQ(doc.find("Saga"), std::string::npos);

  book.front_matter = true;
  book.subtitle = " Book One ";
  doc = document_of(book);
  EXPECT_NE(doc.find("<w:jc w:val=\"center\" />"), std::string::npos);
  EXPECT_NE(doc.find(">Saga \u2014 Codex<"), std::string::npos);
  EXPECT_NE(doc.find(">Book One<"), std::string::npos);
  EXPECT_LT(doc.find("Book One"), doc.find("This Codex is empty."));

  book.title = " ";
  EXPECT_NE(document_of(book).find("<w:t xml:space=\"preserve\"> \u2014 Codex</w:t>"), std::string::npos);
}

TEST(CodexDocx, EverySheetButAFirstWithoutTitlePageStartsOnANewPage) {
  CodexBook book;
  book.title = "Saga";
  book.entries = {entry("Ada"), entry("Bo"), entry("Cy")};
  EXPECT_EQ(count_of(document_of(book), "<w:pageBreakBefore />"), 2u);
  book.front_matter = true;
  EXPECT_EQ(count_of(document_of(book), "<w:pageBreakBefore />"), 3u);
}

TEST(CodexDocx, SheetTextsColoursAndTables) {
  SheetEntry e = entry("Ma\nra");
  e.section = "allies";
  e.role = "villain";
  e.role_color = "#A1b2C3";
  e.aliases = {"", "Grey"};
  e.summary = "  A short summary.  ";
  e.identity = {{"Age", "41", false}, {"Home", "  ", false}, {"Notes", "one\n\n  two  ", false}};
  e.groups = {{"Blank group", {{"x", " ", false}}}, {"  Looks  ", {{"", "tall", false}}}};
  e.description = "First.\n\n Second. ";
  e.appears_in = {{"Chapter 1", 2}, {"Chapter 2", 0}};
  CodexBook book;
  book.title = "Saga";
  book.entries = {e};
  const std::string doc = document_of(book);

  EXPECT_NE(doc.find(">Mara<"), std::string::npos) << "line feeds are removed";
  EXPECT_NE(doc.find("<w:color w:val=\"a1b2c3\" /><w:sz w:val=\"16\" /><w:szCs w:val=\"16\" /></w:rPr><w:t>VILLAIN</w:t>"),
            std::string::npos);
  EXPECT_NE(doc.find(">ALLIES<"), std::string::npos);
  EXPECT_NE(doc.find("<w:t>also known as  \u00B7 Grey</w:t>"), std::string::npos);
  EXPECT_NE(doc.find("<w:sz w:val=\"24\" /><w:szCs w:val=\"24\" /></w:rPr><w:t>A short summary.</w:t>"), std::string::npos);
  EXPECT_NE(doc.find("w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\""), std::string::npos);

  // Two tables (identity without the blank field, and the one filled group).
  EXPECT_EQ(count_of(doc, "<w:tbl>"), 2u);
  EXPECT_EQ(count_of(doc, "<w:tblW w:w=\"9000\" w:type=\"dxa\" />"), 2u);
  EXPECT_EQ(count_of(doc, "<w:tcW w:w=\"2600\" w:type=\"dxa\" />"), 3u);
  EXPECT_EQ(doc.find("HOME"), std::string::npos);
  EXPECT_NE(doc.find("<w:t>one</w:t></w:r></w:p><w:p><w:r><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
                     "w:cs=\"Calibri\" /><w:sz w:val=\"21\" /><w:szCs w:val=\"21\" /></w:rPr><w:t>two</w:t>"),
            std::string::npos);
  EXPECT_EQ(doc.find("Blank group"), std::string::npos);
  EXPECT_NE(doc.find("<w:pStyle w:val=\"CodexGroup\" /></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"Georgia\""),
            std::string::npos);
  EXPECT_NE(doc.find(">Looks<"), std::string::npos);
  EXPECT_LT(doc.find(">First.<"), doc.find(">Second.<"));
  EXPECT_NE(doc.find("Chapter 1  \u00B7  2"), std::string::npos);
  EXPECT_EQ(doc.find("Chapter 2"), std::string::npos);
  EXPECT_EQ(doc.find("Gallery"), std::string::npos);

  auto styles = zip_part(*write_codex_docx(book), "word/styles.xml");
  EXPECT_NE(styles.find("w:styleId=\"CodexName\"><w:name w:val=\"Codex Name\" /><w:basedOn w:val=\"Normal\" />"),
            std::string::npos);
  EXPECT_NE(styles.find("w:styleId=\"CodexGroup\""), std::string::npos);
}

TEST(CodexDocx, PicturesFitTheirBoxesAndKeepOrChangeTheirFormat) {
  test_support::PictureProject project;
  const std::string tall = test_support::grey_png(400, 800);
  project.add("tall.png", tall);
  project.add("wide.webp", test_support::encoded_as(test_support::grey_png(1000, 500), platform::PictureFormat::Webp));
  const std::string jpeg = test_support::encoded_as(test_support::grey_png(800, 400), platform::PictureFormat::Jpeg);
  project.add("photo.jpg", jpeg);
  project.add("broken.png", tall.substr(0, 60));
  project.add("notes.txt", "hello");

  SheetEntry e = entry("Ada");
  e.portrait = "tall.png";
  e.gallery = {"wide.webp", "missing.png", "broken.png", "notes.txt", "photo.jpg"};
  CodexBook book;
  book.title = "Saga";
  book.project_root = project.root();
  book.entries = {e};
  auto bytes = write_codex_docx(book);
  ASSERT_TRUE(bytes.ok());
  const std::string doc = zip_part(*bytes, "word/document.xml");
  EXPECT_NE(doc.find("<wp:extent cx=\"640080\" cy=\"1280160\" />"), std::string::npos);
  EXPECT_NE(doc.find("<wp:extent cx=\"2743200\" cy=\"1371600\" />"), std::string::npos);
  EXPECT_EQ(count_of(doc, "<w:drawing>"), 3u);
  EXPECT_NE(doc.find(">Gallery<"), std::string::npos);

  auto reader = zip::Reader::open_bytes(*bytes);
  ASSERT_TRUE(reader.ok());
  std::vector<std::string> media;
  for (const auto& en : reader->entries())
    if (en.name.starts_with("word/media/")) media.push_back(en.name);
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(platform::sniff_picture(*reader->read(media[0])), platform::PictureFormat::Png);
  EXPECT_EQ(*reader->read(media[0]), tall) << "PNG embedded byte for byte";
  EXPECT_EQ(platform::sniff_picture(*reader->read(media[1])), platform::PictureFormat::Png) << "WebP re-encoded";
  EXPECT_EQ(*reader->read(media[2]), jpeg) << "JPEG embedded byte for byte";

  // Without a project root nothing is looked up.
  book.project_root.clear();
  EXPECT_EQ(document_of(book).find("<w:drawing>"), std::string::npos);
}

TEST(CodexDocx, ImageSizesAndRefusals) {
  auto png = docx_image_with_size(test_support::grey_png(7, 3));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 7u);
  EXPECT_EQ(png->height, 3u);
  EXPECT_EQ(png->extension, "png");
  EXPECT_FALSE(docx_image_with_size("GIF89a").has_value());
  EXPECT_FALSE(docx_image_with_size("plain text").has_value());
  // A drawing goes with its drawn copy, at its own size.
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"10\"/>";
  auto drawing = docx_image_with_size(svg);
  ASSERT_TRUE(drawing.has_value());
  EXPECT_EQ(drawing->width, 30u);
  EXPECT_EQ(drawing->height, 10u);
  EXPECT_EQ(drawing->extension, "png");
  EXPECT_EQ(platform::picture_header_size(drawing->bytes), std::make_optional(std::make_pair(1600u, 533u)));
  EXPECT_EQ(drawing->svg, platform::rewrite_svg(svg)->svg);  // carried as the rewrite writes it
  EXPECT_FALSE(docx_image_with_size("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" height=\"60000\"/>"));
  // A BMP header declaring 30000 x 30000 pixels is refused before decoding.
  std::string bmp(54, '\0');
  bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[26] = 1, bmp[28] = 24;
  bmp[18] = char(0x30), bmp[19] = char(0x75), bmp[22] = char(0x30), bmp[23] = char(0x75);
  EXPECT_FALSE(docx_image_with_size(bmp).has_value());
}

TEST(CodexDocx, ReadByPandocAndLibreOffice) {
  SheetEntry e = entry("Mara & <Grey>");
  e.role = "villain";
  e.identity = {{"Age", "41", false}};
  e.appears_in = {{"Chapter \"1\"", 3}};
  CodexBook book;
  book.title = "Saga";
  book.front_matter = true;
  book.entries = {e, entry("Bo")};
  auto bytes = write_codex_docx(book);
  ASSERT_TRUE(bytes.ok());
  test_support::TempDir dir;
  const fs::path file = dir.path / "codex.docx";
  ASSERT_TRUE(platform::write_file(file, *bytes).ok());

  const std::string plain = test_support::pandoc_plain(file);
  for (const char* want : {"Saga \u2014 Codex", "Mara & <Grey>", "VILLAIN", "AGE", "41", "Chapter \"1\" \u00B7 3", "Bo"})
    EXPECT_NE(plain.find(want), std::string::npos) << want << "\n" << plain;

  const std::string office = test_support::libreoffice_text(file, dir.path);
  EXPECT_NE(office.find("Mara & <Grey>"), std::string::npos) << office;
  EXPECT_LT(office.find("Mara"), office.find("Bo"));
}

}  // namespace
}  // namespace parvel::codex_export

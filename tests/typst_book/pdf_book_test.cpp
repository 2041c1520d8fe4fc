// Print PDF and PDF/A of a whole book, checked by qpdf and poppler-utils.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "fonts/font_cache.hpp"
#include "json/value.hpp"
#include "typst_engine/book/pdf_book.hpp"

using namespace parvel;
using namespace parvel::typst_book;
using compile::CompileItemKind;
using theme_config::ProjectStyleConfig;
namespace fs = std::filesystem;

namespace {

FontCachePtr book_fonts() {
  static FontCachePtr cache = [] {
    testing::internal::CaptureStderr();
    auto c = fonts::build_shared_font_cache(fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
    testing::internal::GetCapturedStderr();
    return c;
  }();
  return cache;
}

std::string paragraphs(const std::string& text, bool with_note) {
  std::string note;
  if (with_note) {
    note = R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",)"
           R"(\"content\":[{\"type\":\"text\",\"text\":\"A footnote.\"}]}]}"}})";
  }
  return R"({"type":"doc","content":[{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"A Heading"}]},)"
         R"({"type":"paragraph","content":[{"type":"text","text":")" +
         text + "\"}" + note + "]}]}";
}

CompileDocument doc(std::string id, std::string title, std::string type, CompileItemKind kind, bool opens = false,
                    std::string content = R"({"type":"doc","content":[]})") {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.doc_type = std::move(type);
  d.kind = kind;
  d.starts_chapter = opens;
  d.content = std::move(content);
  d.is_front_matter = kind == CompileItemKind::FrontMatter;
  d.is_back_matter = kind == CompileItemKind::BackMatter;
  return d;
}

std::vector<CompileDocument> fixture_book() {
  std::vector<CompileDocument> docs = {
      doc("t", "The Harbour", "title_page", CompileItemKind::FrontMatter),
      doc("r", "Copyright", "copyright", CompileItemKind::FrontMatter),
      doc("d", "Dedication", "dedication", CompileItemKind::FrontMatter, false,
          paragraphs("For the gulls.", false)),
      doc("toc", "Contents", "toc", CompileItemKind::FrontMatter),
      doc("c1", "The Light", "chapter", CompileItemKind::Chapter, true, paragraphs("She came down to the water.", true)),
      doc("c2", "The Letter", "chapter", CompileItemKind::Chapter, true, paragraphs("Every boat had left.", true)),
      doc("g", "Glossary", "glossary", CompileItemKind::BackMatter, false, paragraphs("Gull: a bird.", false)),
      doc("i", "Index", "index", CompileItemKind::BackMatter)};
  docs[4].chapter_number = 1;
  docs[5].chapter_number = 2;
  for (auto& d : docs) d.word_count = 5;
  return docs;
}

ProjectStyleConfig plain_style() {
  ProjectStyleConfig s = theme_config::default_project_style();
  s.print_specs.print_in_colour = false;
  s.print_specs.page_size = theme_config::PageSize::Us6x9;
  return s;
}

struct Export {
  test_support::TempDir dir;
  CompileRequest request;
  Export() {
    request.metadata.title = "The Harbour";
    request.metadata.author = "Ada Quill";
    request.metadata.year = "2026";
    request.metadata.language = "en";
    request.options.include_toc = true;
    setenv("XDG_CACHE_HOME", (dir.path / "cache").c_str(), 1);
  }
  std::string path(const std::string& name) const { return (dir.path / name).string(); }
};

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sh(const std::string& cmd) { return test_support::shell_output(cmd + " 2>&1"); }

// [x0 y0 x1 y1] of each page's box as qpdf's JSON lists it.
std::vector<std::vector<double>> boxes(const std::string& file, const char* key) {
  auto doc = json::parse(sh("qpdf --json --json-key=pages --json-key=qpdf '" + file + "'"));
  std::vector<std::vector<double>> out;
  if (!doc.ok()) return out;
  const auto& objects = doc->find("qpdf")->as_array()[1];
  for (const auto& page : doc->find("pages")->as_array()) {
    std::vector<double> v;
    const auto* obj = objects.find("obj:" + page.find("object")->as_string());
    if (obj) {
      if (const auto* arr = obj->find("value")->find(key); arr && arr->is_array())
        for (const auto& n : arr->as_array()) v.push_back(n.number());
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace

TEST(PdfBook, FixtureBookPassesQpdfAndPoppler) {
  Export e;
  e.request.output_path = e.path("book.pdf");
  auto warnings = compile_pdf(e.request, fixture_book(), plain_style(), book_fonts(), 255);
  ASSERT_TRUE(warnings.ok()) << warnings.error();
  EXPECT_TRUE(warnings->empty());
  const std::string file = e.request.output_path;
  EXPECT_NE(sh("qpdf --check '" + file + "'").find("No syntax or stream encoding errors found"), std::string::npos);
  const std::string fonts = sh("pdffonts '" + file + "'");
  std::istringstream lines(fonts);
  std::string line;
  size_t font_rows = 0;
  while (std::getline(lines, line)) {
    if (line.size() < 80 || line.rfind("name", 0) == 0 || line.rfind("---", 0) == 0) continue;
    ++font_rows;
    EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
  }
  EXPECT_GT(font_rows, 0u) << fonts;
  EXPECT_NE(sh("pdfinfo '" + file + "'").find("Page size:       432 x 648 pts"), std::string::npos) << sh("pdfinfo '" + file + "'");
  const auto media = boxes(file, "/MediaBox");
  ASSERT_FALSE(media.empty());
  EXPECT_EQ(boxes(file, "/BleedBox"), media);
  EXPECT_EQ(boxes(file, "/TrimBox"), media);
  const std::string text = sh("pdftotext -enc UTF-8 '" + file + "' -");
  EXPECT_NE(text.find("The Light"), std::string::npos) << text;
  EXPECT_NE(text.find("The Letter"), std::string::npos);
  EXPECT_NE(text.find("Ada Quill"), std::string::npos);
  // The contents page found every chapter's page, and the copyright line stands.
  EXPECT_EQ(text.find("--"), std::string::npos) << text;
  EXPECT_NE(text.find("Copyright \u00a9 2026 Ada Quill"), std::string::npos) << text;

  // The same book again gives the same bytes.
  e.request.output_path = e.path("again.pdf");
  ASSERT_TRUE(compile_pdf(e.request, fixture_book(), plain_style(), book_fonts(), 255).ok());
  EXPECT_EQ(read(file), read(e.request.output_path));
}

TEST(PdfBook, BleedInsetsTheTrimBoxAtTheOuterEdge) {
  Export e;
  e.request.output_path = e.path("bleed.pdf");
  ProjectStyleConfig style = plain_style();
  style.print_specs.has_bleed = true;
  style.print_specs.bleed_size_in = 0.125f;
  ASSERT_TRUE(compile_pdf(e.request, fixture_book(), style, book_fonts(), 255).ok());
  const std::string info = sh("pdfinfo '" + e.request.output_path + "'");
  EXPECT_NE(info.find("Page size:       441 x 666 pts"), std::string::npos) << info;
  const auto trim = boxes(e.request.output_path, "/TrimBox");
  ASSERT_GE(trim.size(), 2u);
  EXPECT_EQ(trim[0], (std::vector<double>{0, 9, 432, 657}));
  EXPECT_EQ(trim[1], (std::vector<double>{9, 9, 441, 657}));
}

TEST(PdfBook, PdfAIsStructurallyPdfA2b) {
  Export e;
  e.request.output_path = e.path("book-a.pdf");
  ASSERT_TRUE(compile_pdf(e.request, fixture_book(), plain_style(), book_fonts(), 1).ok());
  const std::string bytes = read(e.request.output_path);
  EXPECT_NE(bytes.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  EXPECT_NE(bytes.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  EXPECT_NE(bytes.find("/OutputIntents"), std::string::npos);
  EXPECT_NE(sh("qpdf --check '" + e.request.output_path + "'").find("No syntax or stream encoding errors found"),
            std::string::npos);
  EXPECT_EQ(sh("pdffonts '" + e.request.output_path + "' | grep -c ' no  '"), "0")
      << sh("pdffonts '" + e.request.output_path + "'");
}

TEST(PdfBook, WarningsAndFailures) {
  Export e;
  ProjectStyleConfig style = plain_style();
  style.print_specs.restart_numbering_at_chapter_one = true;
  auto docs = fixture_book();
  std::swap(docs[1], docs[4]);  // a chapter above the copyright page
  e.request.output_path = e.path("order.pdf");
  auto warnings = compile_pdf(e.request, docs, style, book_fonts(), 255);
  ASSERT_TRUE(warnings.ok()) << warnings.error();
  ASSERT_EQ(warnings->size(), 1u);
  EXPECT_EQ((*warnings)[0].kind, "document_order");
  EXPECT_EQ((*warnings)[0].message.rfind("\u201cThe Light\u201d is a chapter document placed above your front matter "
                                         "(Dedication, Contents, Copyright)",
                                         0),
            0u)
      << (*warnings)[0].message;

  e.request.output_path = e.path("missing/book.pdf");
  auto failed = compile_pdf(e.request, fixture_book(), plain_style(), book_fonts(), 255);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to write PDF: No such file or directory");
}

// Fore-edge artwork: a first layout counts the pages, the second build slices
// the artwork against that count, and the user is asked for a printed proof.
TEST(PdfBook, ForcedEdgesLayTheBookOutTwice) {
  Export e;
  const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
      0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x70, 0x50, 0x00, 0x00, 0x02, 0x24, 0x00, 0xE1, 0xAB,
      0x59, 0x62, 0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const std::string image = e.path("edge.png");
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  ProjectStyleConfig style = plain_style();
  style.forced_edge.image = image;
  e.request.project_images_dir = e.dir.path.string();
  e.request.output_path = e.path("edges.pdf");
  auto warnings = compile_pdf(e.request, fixture_book(), style, book_fonts(), 255);
  ASSERT_TRUE(warnings.ok()) << warnings.error();
  ASSERT_EQ(warnings->size(), 1u);
  EXPECT_EQ((*warnings)[0].kind, "proof_required");
  const std::string info = sh("pdfinfo '" + e.request.output_path + "'");
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  const int pages = std::stoi(info.substr(at + 6));
  const std::string markup = read((e.dir.path / "cache/parvel/parvel_typst_debug.typ").string());
  EXPECT_NE(markup.find("calc.clamp(_p - 1, 0, " + std::to_string(pages - 1) + ")"), std::string::npos);
}

// Print page boxes written into produced PDFs.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "json/value.hpp"
#include "platform/process.hpp"
#include "typst_engine/book_world.hpp"
#include "typst_engine/pdf_compile.hpp"

using namespace parvel::typst_engine;

namespace {

using Box = std::array<double, 4>;

// Boxes are in points (72 to the inch), in the PDF order left, bottom, right, top.
struct PageBoxes {
  Box media, bleed, trim;
};

// Looks only in the page's own dictionary. A box that is missing or does not have four entries
// comes back as NaN, and since NaN is near no number, expect_box then fails instead of passing on
// a default.
Box read_box(QPDFObjectHandle page, const char* key) {
  Box b{NAN, NAN, NAN, NAN};
  auto arr = page.getKey(key);
  if (!arr.isArray() || arr.getArrayNItems() != 4) return b;
  for (int i = 0; i < 4; ++i) b[i] = arr.getArrayItem(i).getNumericValue();
  return b;
}

std::vector<PageBoxes> boxes_of(const std::string& pdf) {
  QPDF q;
  // qpdf reads from the caller's buffer without copying it, so the string must outlive the QPDF
  // object. The boxes returned are plain numbers and depend on neither.
  q.processMemoryFile("t.pdf", pdf.data(), pdf.size());
  std::vector<PageBoxes> out;
  for (auto page : q.getAllPages()) {
    out.push_back({read_box(page, "/MediaBox"), read_box(page, "/BleedBox"), read_box(page, "/TrimBox")});
  }
  return out;
}

// The tolerance of a thousandth of a point allows for rounding when the numbers are written as
// text. The index in the message tells which edge is off.
void expect_box(const Box& got, const Box& want, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " [" << i << "]";
}

// Two pages of 6.125 x 9.25 in (a 6 x 9 trim with 0.125 in bleed outside,
// top and bottom), typeset by the engine.
const std::string& two_page_pdf() {
  // Compiled once, on first use, and shared by the tests. A failed compile is kept as an empty
  // string, which is why the tests first assert that it is not empty.
  static const std::string pdf = [] {
    auto cache = std::make_shared<SimpleFontCache>(
        std::vector<std::string>{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
        std::vector<std::string>{"Liberation Serif"});
    // The page size in points: 6.125 x 72 = 441 and 9.25 x 72 = 666.
    auto r = run_typst_compile_catching_panics(
        BookWorld::make("#set page(width: 441pt, height: 666pt)\nOne\n#pagebreak()\nTwo", cache),
        interactive_engine());
    return r.ok() ? r->pdf : std::string();
  }();
  return pdf;
}

}  // namespace

TEST(PageBoxes, BleedInsetsTopBottomAndOuterEdge) {
  ASSERT_FALSE(two_page_pdf().empty());
  // The bleed is given in inches: 0.125 x 72 = 9 points, the inset seen in the trim boxes below.
  auto out = apply_page_boxes(two_page_pdf(), 0.125, false);
  ASSERT_FALSE(out.log_line.has_value()) << *out.log_line;
  auto pages = boxes_of(out.pdf);
  ASSERT_EQ(pages.size(), 2u);
  const Box media{0, 0, 441, 666};
  for (const auto& p : pages) {
    expect_box(p.media, media, "MediaBox");
    expect_box(p.bleed, media, "BleedBox");
  }
  // The right edge moves in to 441 - 9 = 432 and the top to 666 - 9 = 657, while the left edge, at
  // the spine, stays at 0. That leaves 432 x 648 points, which is 6 x 9 inches.
  expect_box(pages[0].trim, {0, 9, 432, 657}, "page 1 TrimBox (right-hand page, outer edge right)");
  expect_box(pages[1].trim, {9, 9, 441, 657}, "page 2 TrimBox (left-hand page, outer edge left)");
}

// With the last argument true, page 1 has its outer edge on the left, so the two trim boxes change
// places. Top and bottom are the same in both directions.
TEST(PageBoxes, RightToLeftBooksSwapTheSides) {
  ASSERT_FALSE(two_page_pdf().empty());
  auto pages = boxes_of(apply_page_boxes(two_page_pdf(), 0.125, true).pdf);
  ASSERT_EQ(pages.size(), 2u);
  expect_box(pages[0].trim, {9, 9, 441, 657}, "page 1 TrimBox");
  expect_box(pages[1].trim, {0, 9, 432, 657}, "page 2 TrimBox");
}

TEST(PageBoxes, NoBleedLeavesAllBoxesEqualAndIsDeterministic) {
  ASSERT_FALSE(two_page_pdf().empty());
  // Two runs over the same input have to agree byte for byte, so nothing that changes between
  // runs, such as a time or a random id, may get into the output.
  auto a = apply_page_boxes(two_page_pdf(), 0, false);
  auto b = apply_page_boxes(two_page_pdf(), 0, false);
  EXPECT_EQ(a.pdf, b.pdf);
  for (const auto& p : boxes_of(a.pdf)) {
    expect_box(p.bleed, p.media, "BleedBox");
    expect_box(p.trim, p.media, "TrimBox");
  }
}

// A failure here does not cost the user the book: the input comes back unchanged and the problem
// is reported only in log_line. The reason between the brackets is not compared, just the text
// around it.
TEST(PageBoxes, UnreadablePdfIsKeptWithALogLine) {
  auto out = apply_page_boxes("not a pdf at all", 0.125, false);
  EXPECT_EQ(out.pdf, "not a pdf at all");
  ASSERT_TRUE(out.log_line.has_value());
  EXPECT_EQ(out.log_line->rfind("trim box: could not re-open the PDF (", 0), 0u) << *out.log_line;
  EXPECT_NE(out.log_line->find("); written without one"), std::string::npos);
}

TEST(PageBoxes, PdfAKeepsItsMetadataThroughTheRewrite) {
  auto cache = std::make_shared<SimpleFontCache>(
      std::vector<std::string>{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"},
      std::vector<std::string>{"Liberation Serif"});
  auto r = compile_world_pdf(BookWorld::make("Hello", cache), 1, interactive_engine(), 0);
  ASSERT_TRUE(r.ok()) << r.error();
  // The bytes searched below are those after the boxes were added, so this checks the rewrite and
  // not just the engine's export.
  auto out = apply_page_boxes(r->pdf, 0.125, false);
  ASSERT_FALSE(out.log_line.has_value());
  // The XMP packet stays readable text (streams are not re-encoded).
  EXPECT_NE(out.pdf.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
}

// The same boxes as the qpdf tool reports them in its JSON description.
TEST(PageBoxes, QpdfJsonShowsTheBoxes) {
  ASSERT_FALSE(two_page_pdf().empty());
  auto out = apply_page_boxes(two_page_pdf(), 0.125, false);
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("parvel-boxes-" + std::to_string(getpid()) + ".pdf");
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before qpdf opens it.
  std::ofstream(file, std::ios::binary) << out.pdf;
  auto run = parvel::platform::run_process({"qpdf", "--json", "--json-key=pages", "--json-key=qpdf", file.string()});
  // Removed before the first assertion on the result, so a failing test leaves no file behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(run.ok()) << run.error();
  auto doc = parvel::json::parse(run->out);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const auto& pages = doc->find("pages")->as_array();
  ASSERT_EQ(pages.size(), 2u);
  // The "qpdf" entry is an array of two: a header, then the map of objects. The map's keys are
  // "obj:" plus the reference that the page list gives, for example "obj:5 0 R".
  const auto& objects = doc->find("qpdf")->as_array()[1];
  auto box = [&](size_t page, const char* key) {
    const auto* obj = objects.find("obj:" + pages[page].find("object")->as_string());
    // An object or box that is not found gives an empty vector, so the comparison fails with a
    // readable message instead of following a null pointer.
    std::vector<double> v;
    if (!obj) return v;
    if (const auto* arr = obj->find("value")->find(key); arr && arr->is_array()) {
      for (const auto& n : arr->as_array()) v.push_back(n.number());
    }
    return v;
  };
  // Exact comparison works here because all the expected edges are whole numbers of points.
  EXPECT_EQ(box(0, "/TrimBox"), (std::vector<double>{0, 9, 432, 657}));
  EXPECT_EQ(box(1, "/TrimBox"), (std::vector<double>{9, 9, 441, 657}));
  EXPECT_EQ(box(0, "/BleedBox"), (std::vector<double>{0, 0, 441, 666}));
  EXPECT_EQ(box(0, "/MediaBox"), (std::vector<double>{0, 0, 441, 666}));
}

// The boxes are appended as an update of the page dictionaries: the engine's
// bytes stay as they were, and qpdf finds the file sound.
TEST(PageBoxes, BoxesAreAnUpdateAfterTheEnginesBytes) {
  ASSERT_FALSE(two_page_pdf().empty());
  auto out = apply_page_boxes(two_page_pdf(), 0.125, false);
  ASSERT_FALSE(out.log_line.has_value());
  ASSERT_GT(out.pdf.size(), two_page_pdf().size());
  // The first part of the output, as long as the input, must equal the input. Together with the
  // size check above, this means bytes were added only at the end.
  EXPECT_EQ(out.pdf.compare(0, two_page_pdf().size(), two_page_pdf()), 0);
  // The limit leaves room for two small page dictionaries and their cross-reference data, but not
  // for a second copy of the document.
  EXPECT_LT(out.pdf.size() - two_page_pdf().size(), 2048u);
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("parvel-boxes-check-" + std::to_string(getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << out.pdf;
  auto run = parvel::platform::run_process({"qpdf", "--check", file.string()});
  std::filesystem::remove(file);
  // This says only that the tool could be run. Its verdict is in the printed text and the exit
  // status, which are checked separately.
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_NE(run->out.find("No syntax or stream encoding errors found"), std::string::npos) << run->out;
  EXPECT_EQ(run->status, 0) << run->out << run->err;
}

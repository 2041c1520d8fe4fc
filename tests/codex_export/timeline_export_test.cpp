// The timeline's one-page PDF (geometry, image, layer, title; read by qpdf and
// poppler) and its Word outline.
#include <gtest/gtest.h>

#include <cmath>

#include "export_support.hpp"
#include "timeline_export/timeline_export.hpp"

namespace parvel::timeline_export {
namespace {

namespace fs = std::filesystem;
using shared::TimelinePageSpec;
using shared::TimelinePaper;

// Lets the tables and calls below give a page as three values; the margin is in millimetres.
TimelinePageSpec spec(TimelinePaper paper, bool landscape, float margin) {
  TimelinePageSpec s;
  s.paper = paper;
  s.landscape = landscape;
  s.margin_mm = margin;
  return s;
}

// A pixel counts as 1/96 inch, so 960 x 480 px is 254 x 127 mm. Fit makes the page from the
// picture and its margins, 254 + 20 by 127 + 20, and landscape changes nothing there. On fixed
// paper the picture is centred, and shrunk if it is too wide: A4 with 10 mm margins leaves 190 mm,
// so it becomes 190 x 95 with its top at (297 - 95) / 2 = 101.
TEST(TimelinePlacement, PagesAndScales) {
  // Each row holds the pixel size and page spec, then the expected page size, the picture's top
  // left corner and its drawn size, all in millimetres.
  struct Case {
    uint32_t w, h;
    TimelinePageSpec spec;
    float page_w, page_h, x, y, dw, dh;
  } cases[] = {
      {960, 480, spec(TimelinePaper::Fit, false, 10), 274, 147, 10, 10, 254, 127},
      {960, 480, spec(TimelinePaper::Fit, true, 10), 274, 147, 10, 10, 254, 127},
      {960, 480, spec(TimelinePaper::A4, false, 10), 210, 297, 10, 101, 190, 95},
      {96, 96, spec(TimelinePaper::Letter, false, 10), 215.9f, 279.4f, 95.25f, 127, 25.4f, 25.4f},
      {960, 480, spec(TimelinePaper::A4, true, 0), 297, 210, 21.5f, 41.5f, 254, 127},
      {960, 480, spec(TimelinePaper::A4, false, 200), 210, 297, 104.5f, 148.25f, 1, 0.5f},
  };
  // Two rows mark the limits. The 96 px square stays at 25.4 mm on Letter, so small pictures
  // aren't enlarged. Margins of 200 mm leave no room on A4, yet the result is a picture 1 mm wide,
  // still centred at (210 - 1) / 2 = 104.5, and not a zero or negative size.
  for (const Case& c : cases) {
    const TimelinePlacement p = place_timeline_image(c.w, c.h, c.spec);
    EXPECT_NEAR(p.page_w, c.page_w, 1e-3);
    EXPECT_NEAR(p.page_h, c.page_h, 1e-3);
    EXPECT_NEAR(p.x, c.x, 1e-3);
    EXPECT_NEAR(p.y, c.y, 1e-3);
    EXPECT_NEAR(p.drawn_w, c.dw, 1e-3);
    EXPECT_NEAR(p.drawn_h, c.dh, 1e-3);
  }
}

// Each call writes the PDF to the same timeline.pdf and leaves it there, which the A4 test uses
// afterwards. The command goes in unquoted so that it can carry options, and error output is
// merged in because some checks print there.
std::string tool(const std::string& command, const std::string& pdf, const fs::path& dir) {
  const auto path = dir / "timeline.pdf";
  EXPECT_TRUE(platform::write_file(path, pdf).ok());
  return test_support::shell_output(command + " '" + path.string() + "' 2>&1");
}

TEST(TimelinePdf, OnePageWithTheImageInItsLayer) {
  test_support::TempDir dir;
  // Alpha 0 makes the whole picture transparent; the image in the PDF is still expected as plain
  // RGB.
  auto pdf = write_timeline_pdf(test_support::grey_png(960, 480, 0), spec(TimelinePaper::Fit, true, 10));
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  std::string info;
  // pdfinfo pads its labels with a varying number of spaces. A space is kept only if the last kept
  // character isn't one, so the checks below can use single spaces.
  for (char c : tool("pdfinfo", *pdf, dir.path))
    if (c != ' ' || info.empty() || info.back() != ' ') info += c;
  EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;
  // The page is 274 x 147 mm; times 72 / 25.4 that is 776.69 x 416.69 points.
  EXPECT_NE(info.find("Page size: 776.69"), std::string::npos) << info;
  EXPECT_NE(info.find(" x 416.69"), std::string::npos) << info;
  EXPECT_NE(info.find("Title: Timeline\n"), std::string::npos) << info;
  const std::string images = tool("pdfimages -list", *pdf, dir.path);
  // The columns are width, height, colour space, components and bits per component.
  EXPECT_NE(images.find("960   480  rgb     3   8"), std::string::npos) << images;
  EXPECT_NE(tool("qpdf --check", *pdf, dir.path).find("No syntax or stream encoding errors"), std::string::npos);
  const std::string objects = tool("qpdf --json --json-key=qpdf", *pdf, dir.path);
  // An OCG, or optional content group, is what PDF calls a layer. Viewers find it through
  // /OCProperties in the catalog, so both must be there. The "u:" is qpdf's own mark for a text
  // string.
  EXPECT_NE(objects.find("\"/Type\": \"/OCG\""), std::string::npos);
  EXPECT_NE(objects.find("\"/Name\": \"u:Timeline\""), std::string::npos) << objects.substr(0, 2000);
  EXPECT_NE(objects.find("\"/OCProperties\""), std::string::npos);
  EXPECT_NE(objects.find("\"/Filter\": \"/FlateDecode\""), std::string::npos);
  // Nothing that changes between runs, such as the time or a random id, may enter the file.
  EXPECT_EQ(*pdf, *write_timeline_pdf(test_support::grey_png(960, 480, 0), spec(TimelinePaper::Fit, true, 10)))
      << "the same picture gives the same bytes";
}

TEST(TimelinePdf, ImageDrawnCentredOnA4) {
  test_support::TempDir dir;
  auto pdf = write_timeline_pdf(test_support::grey_png(960, 480), spec(TimelinePaper::A4, false, 10));
  ASSERT_TRUE(pdf.ok());
  EXPECT_NE(tool("qpdf --check", *pdf, dir.path).find("No syntax or stream encoding errors"), std::string::npos);
  // Reads the file that the tool() call just above left behind. The uncompressed form makes the
  // drawing operators searchable as text.
  const std::string qdf = test_support::shell_output("qpdf --qdf --stream-data=uncompress '" +
                                                     (dir.path / "timeline.pdf").string() + "' - 2>&1");
  // 190 x 95 mm from (10, 101) mm, in points.
  EXPECT_NE(qdf.find("538.582"), std::string::npos) << qdf.substr(0, 3000);
  EXPECT_NE(qdf.find(" 0 0 269.291"), std::string::npos);
  EXPECT_NE(qdf.find(" 28.346"), std::string::npos);
  // PDF measures y from the bottom edge: 297 - 101 - 95 leaves 101 mm, which is 286.299 points.
  EXPECT_NE(qdf.find(" 286.299"), std::string::npos);
}

TEST(TimelinePdf, BadPicturesWriteNothing) {
  std::string empty_png = test_support::grey_png(2, 2);
  // In a PNG the width is at bytes 16 to 19, after the 8-byte signature and the length and name of
  // the first chunk, 4 bytes each. The chunk's checksum no longer fits, yet the message expected
  // is the one for an empty picture.
  for (int i = 16; i < 20; ++i) empty_png[i] = 0;  // width 0
  // The cut at 40 bytes leaves the 33 bytes of signature and header whole, so the fault lies in
  // the data. The JPEG is a sound picture, but only PNG is accepted.
  const std::pair<std::string, const char*> cases[] = {
      {"not a picture", "Could not read the exported image: "},
      {test_support::grey_png(2, 2).substr(0, 40), "Could not read the exported image: "},
      {test_support::encoded_as(test_support::grey_png(4, 4), platform::PictureFormat::Jpeg),
       "Could not read the exported image: "},
      {empty_png, "The exported image was empty."},
  };
  for (const auto& [bytes, want] : cases) {
    auto r = write_timeline_pdf(bytes, spec(TimelinePaper::Fit, false, 0));
    ASSERT_FALSE(r.ok());
    // rfind from position 0 tests for a prefix; what follows it may vary.
    EXPECT_EQ(r.error().rfind(want, 0), 0u) << r.error();
  }
}

TEST(TimelineOutline, StylesRunsAndEvents) {
  shared::TimelineOutline outline;
  outline.title = "Saga\nTimeline";
  // One plotline without events, one event with most fields filled and one with nothing but a
  // title. The line breaks in the title and the text are there to be dropped, as in "SagaTimeline"
  // and "xy".
  outline.plotlines = {{"A", {}}, {"B", {{"Fall", "Day 3", "", "", "Ada, Bo", "x\ny & <z>"}, {"Rise", "", "", "", "", ""}}}};
  auto bytes = write_timeline_outline_docx(outline);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  const std::string doc = test_support::zip_part(*bytes, "word/document.xml");
  EXPECT_NE(doc.find("<w:pStyle w:val=\"Heading1\" /><w:jc w:val=\"center\" /></w:pPr><w:r><w:rPr><w:rFonts "
                     "w:ascii=\"Calibri\" /></w:rPr><w:t>SagaTimeline</w:t>"),
            std::string::npos)
      << doc;
  EXPECT_EQ(test_support::count_of(doc, "(no events)"), 1u);
  EXPECT_NE(doc.find("<w:i /><w:iCs /><w:sz w:val=\"22\" /><w:szCs w:val=\"22\" /></w:rPr><w:t>(no events)</w:t>"),
            std::string::npos);
  // Two spaces stand on each side of the dot between title and day. Rise has no day, so its
  // paragraph ends after the title with no dot.
  EXPECT_NE(doc.find("<w:b /><w:bCs /><w:sz w:val=\"22\" /><w:szCs w:val=\"22\" /></w:rPr><w:t>Fall  \u00B7  Day 3</w:t>"),
            std::string::npos);
  EXPECT_NE(doc.find("<w:t>Characters: Ada, Bo</w:t>"), std::string::npos);
  EXPECT_NE(doc.find("<w:t>xy &amp; &lt;z&gt;</w:t>"), std::string::npos);
  EXPECT_NE(doc.find("<w:t>Rise</w:t></w:r></w:p><w:p></w:p>"), std::string::npos) << "an empty paragraph after each event";
  // The third and fourth fields are empty in both events, so this label must be absent.
  EXPECT_EQ(doc.find("Since previous"), std::string::npos);
  const std::string styles = test_support::zip_part(*bytes, "word/styles.xml");
  // Word gives sizes in half points: 26 is 13 pt, and the 22 above is 11 pt.
  EXPECT_NE(styles.find("w:styleId=\"Heading2\"><w:name w:val=\"Heading 2\" /><w:basedOn w:val=\"Normal\" /><w:rPr><w:rFonts "
                        "w:ascii=\"Calibri\" /><w:sz w:val=\"26\" />"),
            std::string::npos);

  test_support::TempDir dir;
  const fs::path file = dir.path / "outline.docx";
  ASSERT_TRUE(platform::write_file(file, *bytes).ok());
  const std::string plain = test_support::pandoc_plain(file);
  // These spellings have single spaces around the dot, as pandoc folds the double ones.
  for (const char* want : {"SagaTimeline", "(no events)", "Fall \u00B7 Day 3", "xy & <z>"})
    EXPECT_NE(plain.find(want), std::string::npos) << want << "\n" << plain;
  EXPECT_NE(test_support::libreoffice_text(file, dir.path).find("xy & <z>"), std::string::npos);
}

}  // namespace
}  // namespace parvel::timeline_export

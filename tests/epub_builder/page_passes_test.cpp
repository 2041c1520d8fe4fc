// Passes over finished pages: heading hyphenation, picture references for
// the archive and the preview, and the preview's references page.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "epub_builder/page_passes.hpp"
#include "epub_builder/pages.hpp"
#include "epub_builder/text_helpers.hpp"
#include "epub_builder/soft_hyphens.hpp"
#include "fonts/builtin.hpp"
#include "picture_fixtures.hpp"

namespace {

using namespace parvel;
using namespace parvel::epub_builder;
namespace fs = std::filesystem;

// Sixty-four letters a, each a valid hex digit, plus the extension. The reference tests use it as
// a name only; the preview test also creates a file under it.
const std::string kHex = std::string(64, 'a') + ".png";

// The word as the heading pass writes it when it is longer than the threshold.
std::string broken(const std::string& word) {
  // The expectation below keeps callers honest: if the patterns left the word whole, their
  // expected strings would equal the input and pass without hyphenation having happened. The last
  // argument, a threshold of 0, lets a word of one letter or more qualify, so the result doesn't
  // depend on heading size.
  auto en = hyphen_language_for("en");
  EXPECT_TRUE(en.has_value());
  std::string w = word, out;
  flush_hyphenated_word(w, out, *en, 0);
  EXPECT_NE(out, word) << "the patterns break " << word;
  return out;
}

// An empty result means the page is well-formed: --noout suppresses the document itself, and 2>&1
// brings the parser's complaints into the captured output.
std::string page_passes_xmllint_errors(const std::string& page) {
  test_support::TempDir dir;
  const auto path = dir.path / "page.xhtml";
  // The stream is a temporary, closed at the end of this statement, so the whole page is on disk
  // before xmllint opens it.
  std::ofstream(path) << page;
  return test_support::shell_output("xmllint --noout '" + path.string() + "' 2>&1");
}

TEST(HeadingHyphenation, ThresholdBySize) {
  // The first number is the heading's size relative to the body text, the second the length a word
  // must exceed to be broken. Zero, negative and tiny sizes get 30 like size 1, while infinity and
  // NaN get 8 like size 4.
  const std::pair<float, size_t> cases[] = {
      {1.0f, 30}, {2.0f, 16}, {3.0f, 10}, {4.0f, 8}, {20.0f, 8}, {0.1f, 30}, {-5.0f, 30}, {0.0f, 30},
      {std::numeric_limits<float>::infinity(), 8}, {std::numeric_limits<float>::quiet_NaN(), 8},
  };
  for (auto [size, threshold] : cases) EXPECT_EQ(heading_word_threshold(size), threshold) << size;
}

TEST(HeadingHyphenation, LongWordsOfHeadingsBreak) {
  theme_config::ProjectStyleConfig style;
  style.body_size_pt = 12;
  // 36pt on 12pt body text: relative size 3, threshold 10.
  const std::string h1 = "<h1 class=\"t\" style=\"font-size: 36 pt;\">";
  // Hyphenation has eleven letters and hyphenated has ten, so the pair straddles the threshold of
  // 10 and shows that a word exactly as long as the threshold is left alone.
  const std::string page = "<p>Hyphenation</p>\n" + h1 + "Hyphenation hyphenated</h1>\n<h4>Hyphenation</h4>";
  EXPECT_EQ(hyphenate_headings(page, "en-GB", style),
            "<p>Hyphenation</p>\n" + h1 + broken("Hyphenation") + " hyphenated</h1>\n<h4>Hyphenation</h4>")
      << "eleven letters break, ten stay; h4 and paragraphs are not headings here";

  // Without an inline size: the level factor times the heading size.
  style.header_font_size = 48;  // four times the body: threshold 8
  // 48 times 0.25 is 12, equal to the body size, so the relative size is 1 and the same ten-letter
  // word that breaks in the h1 stays whole in the h2.
  style.heading_scale.h2_scale = 0.25f;  // h2 at the body size: threshold 30
  EXPECT_EQ(hyphenate_headings("<h1>hyphenated</h1><h2>hyphenated</h2>", "en", style),
            "<h1>" + broken("hyphenated") + "</h1><h2>hyphenated</h2>");
  style.body_size_pt = 0;  // counts as 11
  // 44 divided by 11 is exactly 4, which gives threshold 8, so ten letters break.
  style.header_font_size = 44;
  EXPECT_EQ(hyphenate_headings("<h1>hyphenated</h1>", "en", style), "<h1>" + broken("hyphenated") + "</h1>");
}

// The page surrounds its headings with near misses: html, head, header and hr also begin with h,
// the h2 tag has a line break after its name, and a class value contains the long word. Only text
// inside h2 and h3 may change. The last h3 word has eight characters but ten UTF-8 bytes; at 40 on
// 10 the threshold is 8, so measured in characters it isn't too long.
TEST(HeadingHyphenation, MarkupInHeadingsStaysWhole) {
  theme_config::ProjectStyleConfig style;
  style.body_size_pt = 10;
  style.header_font_size = 40;
  style.heading_scale.h3_scale = 1;
  const std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
      "Hyphenation</title></head>\n<body><header>Hyphenation</header><hr/>\n"
      "<h2\nid=\"h-1\">Hyphenation &amp; <em class=\"hyphenation-class\">Hyphenation</em> &#8212;Hyphen<b>ation</b></h2>\n"
      "<h3>Hyphenation&nbsp;\u00E9tudi\u00E9es</h3></body></html>";
  const std::string out = hyphenate_headings(page, "x1", style);
  const std::string h = broken("Hyphenation");
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
            "Hyphenation</title></head>\n<body><header>Hyphenation</header><hr/>\n"
            "<h2\nid=\"h-1\">" + h + " &amp; <em class=\"hyphenation-class\">" + h +
            "</em> &#8212;Hyphen<b>ation</b></h2>\n<h3>" + h + "&nbsp;\u00E9tudi\u00E9es</h3></body></html>")
      << "a language tag without two letters counts as English; a word cut by a tag is two words";
  // XML predefines only five entities and nbsp isn't one of them, so xmllint would reject the page
  // for a reason unrelated to the pass. The 6 is the length of the entity text being replaced.
  std::string well_formed = out;
  well_formed.replace(well_formed.find("&nbsp;"), 6, " ");
  EXPECT_EQ(page_passes_xmllint_errors(well_formed), "");
}

TEST(HeadingHyphenation, PagesLeftAsTheyAre) {
  theme_config::ProjectStyleConfig style;
  style.header_font_size = 80;
  const std::string page = "<h1>Hyphenation incomprehensibilities</h1>";
  // Asserted rather than expected, because the next check means nothing if patterns for this
  // language exist.
  ASSERT_FALSE(hyphen_language_for("tr").has_value()) << "no Turkish patterns are installed";
  EXPECT_EQ(hyphenate_headings(page, "tr-TR", style), page) << "no patterns: byte for byte";
  const std::string open = "<h1>Hyphenation</h1><h2>Hyphenation incomprehensibilities";
  EXPECT_EQ(hyphenate_headings(open, "en", style), "<h1>" + broken("Hyphenation") +
                                                       "</h1><h2>Hyphenation incomprehensibilities")
      << "a heading without its closing tag leaves the rest unchanged";
  // Input that ends inside a tag, or right after its first letter, comes back unchanged.
  EXPECT_EQ(hyphenate_headings("<h1 class=\"x\"", "en", style), "<h1 class=\"x\"");
  EXPECT_EQ(hyphenate_headings("<h", "en", style), "<h");
}

TEST(ImageReferences, StoredNamesPointIntoTheArchive) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e.webp";
  // Each pair is input and expected output. Web addresses and references that already point into
  // the archive folder stay put, so a second run over the same page adds no second prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"<img src=\"" + kHex + "\" alt=\"\"/>", "<img src=\"../Images/" + kHex + "\" alt=\"\"/>"},
      {"<image xlink:href=\"" + uuid + "\"/><img src=\"" + kHex + "\"/>",
       "<image xlink:href=\"../Images/" + uuid + "\"/><img src=\"../Images/" + kHex + "\"/>"},
      // Any picture's name, with the folder it was kept in left off.
      {"<img src=\"cover.png\"/>", "<img src=\"../Images/cover.png\"/>"},
      {"<img src=\"Images/pic.png\" alt=\"\"/>", "<img src=\"../Images/pic.png\" alt=\"\"/>"},
      {"<img src=\"" + std::string(64, 'A') + ".png\"/>", "<img src=\"../Images/" + std::string(64, 'A') + ".png\"/>"},
      {"<img src=\"https://example.com/a.png\"/>", "<img src=\"https://example.com/a.png\"/>"},
      {"<img src=\"../Images/" + kHex + "\"/>", "<img src=\"../Images/" + kHex + "\"/>"},
      {"<p>src=\"" + kHex + "\"</p>", "<p>src=\"" + kHex + "\"</p>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rewrite_image_refs_to_epub(in), out) << in;
  // The img tag matters here: the paragraph case above holds the same src text without any picture
  // tag and is left alone. The value x has no picture extension, so it stays too.
  const std::string nested = "<img src=\"x\"/><div data-src=\"" + kHex + "\">";
  EXPECT_EQ(rewrite_image_refs_to_epub(nested), "<img src=\"x\"/><div data-src=\"../Images/" + kHex + "\">")
      << "any attribute ending in src counts, as the pattern is unanchored";
}

TEST(ImageReferences, PreviewInlinesPictures) {
  test_support::TempDir tmp;
  const fs::path project = tmp.path / "book";
  const fs::path assets = project / ".parvel-assets";
  const std::string png = epub_test::png_of(2, 2);
  epub_test::write_bytes(assets / kHex, png);
  const std::string jpg = std::string(64, 'b') + ".jpg";
  // These bytes are no real JPEG. The media type in the expected data address follows the file
  // extension, not the content.
  epub_test::write_bytes(assets / jpg, "jpeg bytes");
  EXPECT_EQ(inline_preview_images("<img src=\"" + kHex + "\"/><image xlink:href=\"" + jpg + "\"/>", assets),
            "<img src=\"data:image/png;base64," + fonts::base64_encode(png) +
                "\"/><image xlink:href=\"data:image/jpeg;base64," + fonts::base64_encode("jpeg bytes") + "\"/>");
  const std::string absent = "<img src=\"" + std::string(64, 'c') + ".png\"/>";
  EXPECT_EQ(inline_preview_images(absent, assets), absent) << "not found: unchanged";
  const std::string no_trigger = "<p data-src=\"" + kHex + "\"></p>";
  EXPECT_EQ(inline_preview_images(no_trigger, assets), no_trigger);

  // A name that resolves beside the base folder to something unreadable.
  const fs::path base = tmp.path / "plain";
  const std::string unreadable = std::string(64, 'd') + ".png";
  // A directory under the picture's name exists but can't be read as a file. Unlike the missing
  // picture above, which keeps its reference, this one ends with an empty src and a logged
  // message.
  fs::create_directories(base / unreadable);
  const fs::path& log = epub_test::test_app_log();
  // gtest allows one stderr capture at a time, so this call must be matched by GetCapturedStderr
  // before another begins.
  testing::internal::CaptureStderr();
  const std::string out = inline_preview_images("<img src=\"" + unreadable + "\" alt=\"\"/>", base);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "<img src=\"\" alt=\"\"/>");
  // The expected text stops after the dash, leaving the reason that follows open. It must begin
  // the stderr output and also appear in the log file.
  const std::string line = "image not found on disk: " + (base / unreadable).string() + " \u2014 ";
  EXPECT_EQ(err.rfind("[epub] " + line, 0), 0u) << err;
  EXPECT_NE(test_support::slurp(log).find("[epub] " + line), std::string::npos);
}

TEST(ReferencesPage, WholePageAroundTheSection) {
  typst_markup::RenderedCitations c;
  c.title = "Works & Days";
  typst_markup::CitationRun run;
  run.text = "Hesiod.";
  c.entries = {{run}};
  c.hanging_indent = true;
  // The rules and the section come from the same writer the page uses, so the comparison below
  // checks how the page is put together around them, not their wording.
  const auto [css, section] = write_references_section(c, false);
  const std::string page = write_references_html_page(c, "body { margin: 0; }");
  EXPECT_EQ(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">\n<style>body { margin: 0; }\n" +
                      css + "\n</style></head>\n<body>" + section + "</body></html>");
  EXPECT_NE(page.find("<h1>Works &amp; Days</h1>"), std::string::npos);
  EXPECT_NE(page.find("Hesiod."), std::string::npos);

  // The installed citations outlive a single call and are what epub_tls_citation_page reads. The
  // three installs cover nothing installed, citations without entries, and a real list.
  install_rendered_citations(std::nullopt);
  EXPECT_EQ(epub_tls_citation_page("x"), std::nullopt);
  install_rendered_citations(typst_markup::RenderedCitations{});
  EXPECT_EQ(epub_tls_citation_page("x"), std::nullopt) << "no entries: no page";
  install_rendered_citations(c);
  EXPECT_EQ(epub_tls_citation_page("body { margin: 0; }"), page);
  // Clears the shared citations so that tests running later in the same process don't find this
  // list.
  install_rendered_citations(std::nullopt);
}

}  // namespace

/*
 * Checks the rewrite that turns a DOCX right to left, from short XML snippets up to whole
 * archives. The rewrite functions take no language; they work from the thread's direction and
 * digit cells, so tests call book() before them. Snippets are compared as full strings, while long
 * generated parts and a whole archive are compared by SHA-256 digest. The archive tests also run
 * xmllint and soffice, which must be installed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/docx_contract.hpp"
#include "../support/temp_dir.hpp"
#include "backup/zip.hpp"
#include "platform/file_io.hpp"
#include "platform/sha256.hpp"
#include "platform/process.hpp"
#include "rtl/direction.hpp"
#include "rtl/docx_rtl.hpp"
#include "story_sample.hpp"

namespace fs = std::filesystem;
using namespace parvel;
using namespace parvel::rtl;
using parvel::theme_config::NumberDigits;
using parvel::test_support::TempDir;

namespace {

// The book's language and digit setting, as a writer sets them at its start.
void book(const char* language, bool content_rtl, NumberDigits digits = NumberDigits::Auto) {
  // With "en", content_rtl turns on the layout cell but leaves the language cell and the flag off,
  // so a book can hold right-to-left text without being a right-to-left book. Digits left at Auto
  // follow the language: 2 for "ar", 3 for "fa", 1 for "he".
  set_rtl_for_language(language, content_rtl);
  set_digit_style_for_language(digits, language);
}

// These build tags without attributes. Cases about attributed paragraphs or runs spell their tags
// out, because the rewrite treats those runs differently.
std::string P(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
std::string R(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }

const std::string kArabic = "\u0639\u0631\u0628\u064A";  // عربي
const std::string kHello = "\u0645\u0631\u062D\u0628\u0627";

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The map sorts by name, so the archive's own order is available only through order. An archive
// that does not open is recorded as a failure and gives an empty map; EXPECT is used because
// gtest's ASSERT macros need a function returning void.
std::map<std::string, std::string> entries_of(const std::string& archive, std::vector<std::string>* order = nullptr) {
  std::map<std::string, std::string> out;
  auto r = zip::Reader::open_bytes(archive);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  if (!r.ok()) return out;
  for (size_t i = 0; i < r->entries().size(); ++i) {
    if (order) order->push_back(r->entries()[i].name);
    out[r->entries()[i].name] = *r->read(i);
  }
  return out;
}

}  // namespace

TEST(DocxRtlParagraphTest, RunsAndParagraphs) {
  struct Case {
    const char* name;
    const char* language;
    bool content_rtl;
    std::string in;
    std::string want;
  };
  // Pieces cut from a run may begin or end with a space, which a word processor may drop unless
  // the element asks to preserve it. Runs that are kept whole keep their text element as it was.
  const std::string preserve = "<w:t xml:space=\"preserve\">";
  const std::string rtl_props = "<w:rPr><w:rtl /></w:rPr>";
  // Two decisions are made apart. The paragraph gets w:bidi when its first letter is right to
  // left, or, with no letters at all, when the flag is on: "42" turns under "ar" but not under
  // "en". A run gets w:rtl for its own right-to-left letters, so "English عربي English" becomes
  // three runs with the spaces kept in the Arabic one, in a paragraph that stays left to right.
  // The schema fixes the order of paragraph properties, hence w:bidi after the style and numbering
  // but before w:jc.
  const Case cases[] = {
      {"mixed run splits in three", "en", true, P(R("<w:t>English " + kArabic + " English</w:t>")),
       P(R(preserve + "English</w:t>") + R(rtl_props + preserve + " " + kArabic + " </w:t>") +
         R(preserve + "English</w:t>"))},
      {"two text elements keep their content", "en", true, P(R("<w:t>" + kArabic + "</w:t><w:t>x</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" + R(rtl_props + "<w:t>" + kArabic + "</w:t><w:t>x</w:t>") + "</w:p>"},
      {"a tab after the text keeps the run whole", "en", true, P(R("<w:t>a " + kArabic + "</w:t><w:tab />")),
       P(R(rtl_props + "<w:t>a " + kArabic + "</w:t><w:tab />"))},
      {"complex-script twins already there", "en", true,
       P(R("<w:rPr><w:rFonts w:ascii=\"A\" w:cs=\"B\" /><w:b /><w:bCs /><w:sz w:val=\"24\" /><w:szCs w:val=\"24\" "
           "/></w:rPr><w:t>" + kArabic + "</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" +
           R("<w:rPr><w:rFonts w:ascii=\"A\" w:cs=\"B\" /><w:b /><w:bCs /><w:sz w:val=\"24\" /><w:szCs "
             "w:val=\"24\" /><w:rtl /></w:rPr>" + preserve + kArabic + "</w:t>") +
           "</w:p>"},
      {"complex-script twins added", "en", true,
       P(R("<w:rPr><w:rFonts w:ascii=\"A\" /><w:b /><w:i /><w:sz w:val=\"24\" /></w:rPr><w:t>" + kArabic +
           "</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" +
           R("<w:rPr><w:rFonts w:cs=\"Times New Roman\" w:ascii=\"A\" /><w:b /><w:bCs /><w:i /><w:iCs /><w:sz "
             "w:val=\"24\" /><w:szCs w:val=\"24\" /><w:rtl /></w:rPr>" + preserve + kArabic + "</w:t>") +
           "</w:p>"},
      {"empty run properties filled", "en", true, P(R("<w:rPr /><w:t>" + kArabic + "</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" + R(rtl_props + preserve + kArabic + "</w:t>") + "</w:p>"},
      {"digits in a right-to-left language", "ar", false, P(R("<w:t>42</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" + R("<w:t>42</w:t>") + "</w:p>"},
      {"digits where only the content is right to left", "en", true, P(R("<w:t>42</w:t>")), P(R("<w:t>42</w:t>"))},
      {"entity then Arabic", "en", true, P(R("<w:t>&quot;" + kHello + "&quot;</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" + R(rtl_props + preserve + "&quot;" + kHello + "&quot;</w:t>") + "</w:p>"},
      {"entity inside an English segment", "en", true, P(R("<w:t>Tom &amp; Jerry " + kArabic + "</w:t>")),
       P(R(preserve + "Tom &amp; Jerry</w:t>") + R(rtl_props + preserve + " " + kArabic + "</w:t>"))},
      {"bidi never doubled", "ar", false, "<w:p><w:pPr><w:bidi /></w:pPr>" + R("<w:t>42</w:t>") + "</w:p>",
       "<w:p><w:pPr><w:bidi /></w:pPr>" + R("<w:t>42</w:t>") + "</w:p>"},
      {"bidi between style and alignment", "ar", false,
       "<w:p><w:pPr><w:pStyle w:val=\"Normal\" /><w:jc w:val=\"center\" /></w:pPr>" + R("<w:t>1</w:t>") + "</w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"Normal\" /><w:bidi /><w:jc w:val=\"center\" /></w:pPr>" + R("<w:t>1</w:t>") +
           "</w:p>"},
      {"numbering before the end of the properties", "ar", false,
       "<w:p><w:pPr><w:numPr><w:numId w:val=\"1\" /></w:numPr></w:pPr>" + R("<w:t>1</w:t>") + "</w:p>",
       "<w:p><w:pPr><w:numPr><w:numId w:val=\"1\" /></w:numPr><w:bidi /></w:pPr>" + R("<w:t>1</w:t>") + "</w:p>"},
      {"English paragraph in an Arabic book", "ar", false, P(R("<w:t>Hello 12</w:t>")), P(R("<w:t>Hello 12</w:t>"))},
      {"empty paragraph element passes", "ar", false, "<w:p /><w:r />", "<w:p /><w:r />"},
      {"runs with attributes when no plain run is left", "en", true,
       "<w:p w:rsidR=\"1\"><w:r w:rsidR=\"2\"><w:t>" + kArabic + "</w:t></w:r></w:p>",
       "<w:p w:rsidR=\"1\"><w:pPr><w:bidi /></w:pPr><w:r w:rsidR=\"2\">" + rtl_props + preserve + kArabic +
           "</w:t></w:r></w:p>"},
  };
  for (const Case& c : cases) {
    // Set again for each case, as the cells keep the last case's values. Western overrides the
    // digits that "ar" would choose, which leaves direction as the thing under test.
    book(c.language, c.content_rtl, NumberDigits::Western);
    EXPECT_EQ(rtl_fix_story_part(c.in), c.want) << c.name;
  }
}

TEST(DocxRtlParagraphTest, TextContentAndPieces) {
  // Entities come back as written, not decoded, and a tab adds nothing.
  EXPECT_EQ(docx_text_content("<w:r><w:t>a</w:t><w:tab /><w:t xml:space=\"preserve\"> b&amp;</w:t></w:r>"), "a b&amp;");
  // A text element without an end is dropped, while the text before it is kept.
  EXPECT_EQ(docx_text_content("<w:t>a</w:t><w:t>unclosed"), "a");
  // "<w:tbl>" starts with the same letters as a text element and must not be taken for one.
  EXPECT_EQ(docx_text_content("<w:tbl><w:t"), "");
  // An empty piece gives no run at all, so a split leaves no empty runs behind.
  EXPECT_EQ(split_run_piece("<w:r><w:t>", "", "</w:t></w:r>"), "");
  EXPECT_EQ(split_run_piece("<w:r><w:t>", "x", "</w:t></w:r>"), "<w:r><w:t xml:space=\"preserve\">x</w:t></w:r>");
  // The existing w:sz keeps its odd spacing. Its complex-script twin takes just the value, 28, and
  // is written in the usual form.
  EXPECT_EQ(add_rtl_run_properties("<w:r><w:rPr><w:sz   w:val=\"28\"   /></w:rPr><w:t>x</w:t></w:r>"),
            "<w:r><w:rPr><w:sz   w:val=\"28\"   /><w:szCs w:val=\"28\" /><w:rtl /></w:rPr><w:t>x</w:t></w:r>");
}

TEST(DocxRtlSectionTest, SectionDirectionAndHindiNumbers) {
  // Holds the elements that the new ones are placed around: header and footer references, w:cols
  // and w:docGrid. Section properties have a fixed order in the schema, so the position of each
  // insertion matters as much as its presence.
  const std::string with_header =
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"h\" /><w:footerReference w:type=\"default\" "
      "r:id=\"f\" /><w:pgSz w:w=\"1\" /><w:cols w:space=\"720\" /><w:docGrid w:linePitch=\"360\" /></w:sectPr>";
  book("ar", false);
  EXPECT_EQ(rtl_fix_story_part(with_header),
            "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"h\" /><w:footerReference w:type=\"default\" "
            "r:id=\"f\" /><w:footnotePr><w:numFmt w:val=\"hindiNumbers\" /></w:footnotePr><w:pgSz w:w=\"1\" "
            "/><w:pgNumType w:fmt=\"hindiNumbers\" /><w:cols w:space=\"720\" /><w:bidi /><w:rtlGutter /><w:docGrid "
            "w:linePitch=\"360\" /></w:sectPr>");

  book("fa", false);
  // Without header or footer references, the footnote properties come first. Persian digits, style
  // 3, use the same number format name as Arabic ones.
  EXPECT_EQ(rtl_fix_story_part("<w:sectPr><w:pgSz w:w=\"1\" /></w:sectPr>"),
            "<w:sectPr><w:footnotePr><w:numFmt w:val=\"hindiNumbers\" /></w:footnotePr><w:pgSz w:w=\"1\" "
            "/><w:bidi /><w:rtlGutter /><w:pgNumType w:fmt=\"hindiNumbers\" /></w:sectPr>");

  // Arabic-Indic digits in a left-to-right book: numbers change, the section does not turn.
  book("en", true, NumberDigits::Arabic);
  // The layout cell is on in this book, yet the section must not turn: its direction goes by the
  // language, not by the content.
  const std::string out = rtl_fix_story_part(P(R("<w:t>a " + kArabic + "</w:t>")) + with_header);
  EXPECT_EQ(count(out, "<w:rtlGutter"), 0u);
  // The one match is the run holding the Arabic text; the closing characters in the pattern keep
  // w:rtlGutter from matching.
  EXPECT_EQ(count(out, "<w:rtl />"), 1u);
  // One for the footnote numbers and one for the page numbers.
  EXPECT_EQ(count(out, "hindiNumbers"), 2u);

  // A right-to-left language with Latin digits: direction only.
  book("he", false);
  const std::string he = rtl_fix_story_part(with_header);
  // Matching the three elements as one string also checks that nothing stands between them.
  EXPECT_EQ(count(he, "<w:bidi /><w:rtlGutter /><w:docGrid"), 1u);
  EXPECT_EQ(count(he, "hindiNumbers"), 0u);

  // Notes carry no section properties.
  book("ar", false);
  EXPECT_EQ(rtl_fix_story_part("<w:footnotes></w:footnotes>"), "<w:footnotes></w:footnotes>");
}

TEST(DocxRtlSectionTest, NumberingFormats) {
  const std::string numbering = test_support::docx_contract_part("word/numbering.xml");
  book("ar", false);
  // Decimal levels take the new format while the bullet level keeps its own, since a bullet has no
  // digits to change.
  const std::string hindi = rtl_fix_numbering_part(numbering);
  EXPECT_EQ(count(hindi, "<w:numFmt w:val=\"hindiNumbers\""), 1u);
  EXPECT_EQ(count(hindi, "<w:numFmt w:val=\"decimal\""), 0u);
  EXPECT_EQ(count(hindi, "<w:numFmt w:val=\"bullet\""), 1u);
  book("he", false);
  // Hebrew uses Latin digits, so the part must come back byte for byte.
  EXPECT_EQ(rtl_fix_numbering_part(numbering), numbering);
}

// The whole rewritten part, pinned by its digest for each kind of book: a
// generated part mixing the writer's forms with runs that carry attributes,
// empty elements, tables, section breaks, tabs, fields and entity references.
TEST(DocxRtlParagraphTest, GeneratedPartIsRewrittenAsPinned) {
  // The digests hold only while the generator gives the same text for 400, so a change there moves
  // all four of them. A mismatch says that some byte differs, not which rule changed; the case
  // tables are the place to find that.
  const std::string part = test_support::sample_story_part(400);
  struct Book {
    const char* language;
    bool content_rtl;
    NumberDigits digits;
    const char* digest;
  };
  // The four books cover the mixes of the settings: direction with its own digits, right-to-left
  // content in an English book, direction with Latin digits, and Arabic digits with no direction
  // at all.
  const Book books[] = {
      {"ar", false, NumberDigits::Auto, "ff984076ddf45d6e4daa3fd7f48998da37a1a29633ae509fb30e5e2930cc550c"},
      {"en", true, NumberDigits::Western, "e3673aab00e1a5c056801099c95fabe920f0ab51d76062ad838fe8adaea903e5"},
      {"he", false, NumberDigits::Western, "335e8bad644d3026d20feae07270de772d578f1810febead38ea04f57b19a6eb"},
      {"en", false, NumberDigits::Arabic, "26e6874a66d3516c49e6a5f293ff847e044563df7a865045b56649b82bf9040e"},
  };
  for (const Book& b : books) {
    book(b.language, b.content_rtl, b.digits);
    EXPECT_EQ(platform::sha256_hex(rtl_fix_story_part(part)), b.digest) << b.language << " " << b.content_rtl;
  }
}

TEST(DocxRtlParagraphTest, UnusualRunForms) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const std::string preserve = "<w:t xml:space=\"preserve\">";
  const std::string rtl_props = "<w:rPr><w:rtl /></w:rPr>";
  // An attributed run is rewritten only if the paragraph has no plain run, as the last case of
  // RunsAndParagraphs shows, but its letters still count towards w:bidi. A field mark before the
  // text does not stop the text from being rewritten, unlike a tab after it, and the new
  // properties go ahead of the mark because w:rPr must be the first child of a run. A paragraph
  // with no end comes back unchanged.
  const Case cases[] = {
      // A run with attributes before a plain one is left as it stands; the
      // plain one is rewritten.
      {"attributed run before a plain one",
       P("<w:r w:rsidR=\"1\"><w:t>" + kArabic + "</w:t></w:r>" + R("<w:t>" + kArabic + "</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr><w:r w:rsidR=\"1\"><w:t>" + kArabic + "</w:t></w:r>" +
           R(rtl_props + preserve + kArabic + "</w:t>") + "</w:p>"},
      // The text's own "w:cs=" lies in a left-to-right piece: the Arabic piece still gets its font twin.
      {"text that reads like a font attribute", P(R("<w:rPr><w:rFonts w:ascii=\"A\" /></w:rPr><w:t>x " + kArabic + " w:cs=</w:t>")),
       P(R("<w:rPr><w:rFonts w:ascii=\"A\" /></w:rPr>" + preserve + "x</w:t>") +
         R("<w:rPr><w:rFonts w:cs=\"Times New Roman\" w:ascii=\"A\" /><w:rtl /></w:rPr>" + preserve + " " +
           kArabic + " </w:t>") +
         R("<w:rPr><w:rFonts w:ascii=\"A\" /></w:rPr>" + preserve + "w:cs</w:t>") +
         R("<w:rPr><w:rFonts w:ascii=\"A\" /></w:rPr>" + preserve + "=</w:t>"))},
      // Inside an entity reference the text does name one: the run keeps its font.
      {"a font attribute inside an entity reference",
       P(R("<w:rPr><w:rFonts w:ascii=\"A\" /></w:rPr><w:t>" + kArabic + " &w:cs=x; " + kArabic + "</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" +
           R("<w:rPr><w:rFonts w:ascii=\"A\" /><w:rtl /></w:rPr>" + preserve + kArabic + " &w:cs=x; " + kArabic +
             "</w:t>") +
           "</w:p>"},
      {"text after a field stays in its run", P(R("<w:fldChar w:fldCharType=\"end\" /><w:t>" + kArabic + "</w:t>")),
       "<w:p><w:pPr><w:bidi /></w:pPr>" +
           R(rtl_props + "<w:fldChar w:fldCharType=\"end\" />" + preserve + kArabic + "</w:t>") + "</w:p>"},
      {"a paragraph without an end is copied", "<w:p>" + R("<w:t>" + kArabic + "</w:t>"),
       "<w:p>" + R("<w:t>" + kArabic + "</w:t>")},
  };
  for (const Case& c : cases) {
    book("en", true, NumberDigits::Western);
    EXPECT_EQ(rtl_fix_story_part(c.in), c.want) << c.name;
  }
}

// gtest builds a new fixture for each test, so every test works with its own TempDir.
class DocxRtlArchiveTest : public ::testing::Test {
 protected:
  TempDir dir;

  // xmllint's verdict on one part, empty when it is well-formed.
  std::string xmllint(const std::string& name, const std::string& xml) {
    // The folder part of the name is dropped, so "word/document.xml" is written as document.xml,
    // and a later part with the same file name replaces the earlier one.
    fs::path p = dir.path / fs::path(name).filename();
    EXPECT_TRUE(platform::write_file(p, xml).ok());
    auto out = platform::run_process({"xmllint", "--noout", p.string()});
    // A process that could not be run and a rejected part both give text. The status is added so
    // that the verdict is not empty even if xmllint printed nothing.
    if (!out.ok()) return out.error();
    return out->status == 0 ? std::string() : out->err + " (status " + std::to_string(out->status) + ")";
  }
};

TEST_F(DocxRtlArchiveTest, RewritesStoryAndNumberingPartsOnly) {
  const std::string original = test_support::docx_contract_archive();
  ASSERT_FALSE(original.empty());
  book("fa-IR", false);
  auto fixed = rtl_fix_docx(original);
  ASSERT_TRUE(fixed.ok()) << fixed.error();

  std::vector<std::string> order;
  auto after = entries_of(*fixed, &order);
  auto before = entries_of(original);
  // Checked on the list because both maps are sorted by name and would hide a changed order. It
  // also catches a lost entry, which after[name] below would turn into an empty string.
  EXPECT_EQ(order, test_support::docx_contract_entry_names());
  for (const auto& [name, data] : before) {
    // These three parts must change under a right-to-left language with its own digits; every
    // other entry has to keep its exact bytes.
    const bool rewritten = name == "word/document.xml" || name == "word/footnotes.xml" || name == "word/numbering.xml";
    if (rewritten)
      EXPECT_NE(after[name], data) << name;
    else
      EXPECT_EQ(after[name], data) << name;
    EXPECT_EQ(xmllint(name, after[name]), "") << name;
  }
  // The section marks are expected once each, so this also catches properties inserted twice.
  const std::string& doc = after["word/document.xml"];
  EXPECT_EQ(count(doc, "<w:bidi /><w:rtlGutter />"), 1u);
  EXPECT_EQ(count(doc, "<w:pgNumType w:fmt=\"hindiNumbers\" />"), 1u);
  // The footnote properties must directly follow the last header reference, the place the schema
  // gives them.
  EXPECT_EQ(count(doc, "<w:headerReference w:type=\"default\" r:id=\"rIdHeader1\" /><w:footnotePr>"), 1u);
  EXPECT_NE(after["word/numbering.xml"].find("hindiNumbers"), std::string::npos);
  EXPECT_NE(after["word/footnotes.xml"].find("<w:rtl />"), std::string::npos);
}

TEST_F(DocxRtlArchiveTest, LatinDigitsLeaveNumberingUntouched) {
  const std::string original = test_support::docx_contract_archive();
  // Hebrew turns the direction but keeps Latin digits, so the numbering part has nothing to change
  // and no number format may appear in the document.
  book("he", false);
  auto fixed = rtl_fix_docx(original);
  ASSERT_TRUE(fixed.ok()) << fixed.error();
  auto after = entries_of(*fixed);
  EXPECT_EQ(after["word/numbering.xml"], test_support::docx_contract_part("word/numbering.xml"));
  EXPECT_EQ(after["word/document.xml"].find("hindiNumbers"), std::string::npos);
}

TEST_F(DocxRtlArchiveTest, FailuresGiveTheUnderlyingMessage) {
  book("ar", false);
  auto not_zip = rtl_fix_docx("this is not a zip archive");
  ASSERT_FALSE(not_zip.ok());
  EXPECT_FALSE(not_zip.error().empty());

  const std::string original = test_support::docx_contract_archive();
  // ZIP keeps its central directory at the end of the file, so the first half alone has no list of
  // entries to read.
  auto truncated = rtl_fix_docx(std::string_view(original).substr(0, original.size() / 2));
  EXPECT_FALSE(truncated.ok());

  // "<w:document>" is 12 bytes long, indexes 0 to 11, so the bad sequence starts at 12. 0xC3 opens
  // a two-byte character, and 0x28 cannot continue it.
  const std::string bad_text = "<w:document>\xC3\x28</w:document>";
  auto bad = rtl_fix_docx(test_support::docx_contract_archive({{"word/document.xml", bad_text}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid utf-8 sequence from index 12");

  // A long part is checked a stretch at a time: a bad byte far into it is
  // named by its index in the whole part, and characters next to the
  // stretches' ends are no fault.
  std::string long_text = "<w:document><w:body>";
  // Mixes characters of one, two, three and four bytes, so that a stretch may end inside one of
  // them. The text after the loop is at least 300000 bytes, and its size is the index of the first
  // byte of the tail added below.
  while (long_text.size() < 300000)
    long_text += P(R("<w:t>" + kArabic + " \u20AC \U0001F600 text</w:t>")) + "\u20AC";
  // The last tail is a three-byte character cut short by "<". The index must name the byte where
  // that character starts, not the one where it breaks off, so both bad tails expect the same
  // number.
  const struct {
    std::string tail;
    std::string want;  // empty: no failure
  } long_cases[] = {
      {"</w:body></w:document>", ""},
      {"\xC3\x28</w:body></w:document>", "invalid utf-8 sequence from index " + std::to_string(long_text.size())},
      {"\xE2\x82</w:body></w:document>", "invalid utf-8 sequence from index " + std::to_string(long_text.size())},
  };
  for (const auto& c : long_cases) {
    auto fixed = rtl_fix_docx(test_support::docx_contract_archive({{"word/document.xml", long_text + c.tail}}));
    EXPECT_EQ(fixed.ok() ? std::string() : fixed.error(), c.want) << c.tail;
  }

  // Entries outside the rewritten parts may hold anything.
  auto binary = rtl_fix_docx(test_support::docx_contract_archive({{"docProps/app.xml", "\xFF\xFE"}}));
  EXPECT_TRUE(binary.ok());
}

// The rewritten fixture opens in a word processor, which reads the
// paragraphs as right to left.
TEST_F(DocxRtlArchiveTest, WordProcessorOpensTheRewrittenFile) {
  book("ar", false);
  auto fixed = rtl_fix_docx(test_support::docx_contract_archive());
  ASSERT_TRUE(fixed.ok()) << fixed.error();
  const fs::path docx = dir.path / "book.docx";
  ASSERT_TRUE(platform::write_file(docx, *fixed).ok());
  // A profile inside the temporary directory keeps the user's own settings, and an office program
  // that is already open, out of the run.
  const std::string profile = "-env:UserInstallation=file://" + (dir.path / "profile").string();
  // ODT is a zip archive with its text in content.xml, so the reader used for DOCX can look at the
  // result. The output takes the input's base name, hence book.odt below.
  auto out = platform::run_process({"soffice", profile, "--headless", "--norestore", "--convert-to", "odt",
                                    "--outdir", dir.path.string(), docx.string()});
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_EQ(out->status, 0) << out->out << out->err;
  // A zero status alone does not prove that a file was written, so the result is opened as well.
  auto odt = zip::Reader::open(dir.path / "book.odt");
  ASSERT_TRUE(odt.ok()) << out->out << out->err;
  auto content = odt->read("content.xml");
  ASSERT_TRUE(content.ok()) << content.error();
  EXPECT_NE(content->find(kArabic), std::string::npos);
  EXPECT_NE(content->find("English"), std::string::npos);
  // "rl-tb" is the OpenDocument writing mode for right to left, top to bottom. Finding it shows
  // that the direction marks were understood, not merely skipped.
  EXPECT_NE(content->find("rl-tb"), std::string::npos) << "no right-to-left paragraph style";
}

// The rewritten archive itself, byte for byte, for a part long enough to be
// packed in many pieces.
TEST_F(DocxRtlArchiveTest, RewrittenArchiveIsPinned) {
  zip::Writer w = zip::Writer::in_memory();
  // Zip entries carry a time. A fixed one keeps the archive's bytes, and so its digest, the same
  // on every run.
  const auto when = zip::kFixedDosTime;
  ASSERT_TRUE(w.add_deflated("[Content_Types].xml", "<Types/>", when).ok());
  ASSERT_TRUE(w.add_deflated("word/document.xml", test_support::sample_story_part(3000), when).ok());
  ASSERT_TRUE(w.add_deflated("word/footnotes.xml", test_support::sample_story_part(40), when).ok());
  ASSERT_TRUE(w.add_deflated("word/numbering.xml",
                             "<w:numbering><w:abstractNum><w:lvl><w:numFmt w:val=\"decimal\" /></w:lvl>"
                             "</w:abstractNum></w:numbering>",
                             when)
                  .ok());
  // These bytes are not valid UTF-8, which is allowed here because the entry is not one of the
  // rewritten parts.
  ASSERT_TRUE(w.add_stored("word/media/image1.png", std::string(300, '\x89'), when).ok());
  const std::string original = *w.finish_to_bytes();
  struct Book {
    const char* language;
    NumberDigits digits;
    const char* digest;
  };
  // The digest covers the packed archive, so a change in compression, entry order or times moves
  // it even when the XML stays the same. The second book changes digits without any direction.
  const Book books[] = {
      {"ar", NumberDigits::Auto, "404825cedc50b8bd796fcf22d8f502baa721a195eba86978e4611f99ffe5ccd5"},
      {"en", NumberDigits::Arabic, "4655bd3f16ee5c932b2b4da354754804c7fa1b3fbbecf9d37f9458cd08d9581b"},
  };
  for (const Book& b : books) {
    book(b.language, false, b.digits);
    auto fixed = rtl_fix_docx(original);
    ASSERT_TRUE(fixed.ok()) << fixed.error();
    EXPECT_EQ(platform::sha256_hex(*fixed), b.digest) << b.language;
  }
}

// Notes in their three modes, the notes and endnotes pages, footnote asides,
// citations written from their runs, and whole pages read by xmllint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "build_fixture.hpp"
#include "epub_builder/body.hpp"
#include "epub_builder/citation_runs.hpp"
#include "epub_builder/notes.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using epub_test::doc_of;
using epub_test::para;

namespace {

// The note is a JSON document kept as a string inside the attribute of another JSON document, so
// the inner quotes carry a backslash that the outer parse takes off. The text goes in as it is: a
// quote or backslash in it would have to be escaped for both levels by the caller.
std::string notes_footnote(const std::string& text) {
  std::string note = "{\\\"type\\\":\\\"doc\\\",\\\"content\\\":[{\\\"type\\\":\\\"paragraph\\\",\\\"content\\\":"
                     "[{\\\"type\\\":\\\"text\\\",\\\"text\\\":\\\"" + text + "\\\"}]}]}";
  return R"({"type":"footnoteRef","attrs":{"noteContent":")" + note + R"("}})";
}

// The comma is put before each footnote, not after, so the list stays valid JSON for any n,
// including 0, where just the word "See" is left. With n = 2 the notes read "note 1" and "note 2".
std::string para_with_notes(int n) {
  std::string inner = R"({"type":"text","text":"See"})";
  for (int i = 0; i < n; ++i) inner += "," + notes_footnote("note " + std::to_string(i + 1));
  return R"({"type":"paragraph","content":[)" + inner + "]}";
}

// The search moves on by one character after a hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A whole chapter page as the section writer puts it together.
std::string chapter_page(const tiptap::TiptapDoc& doc, const theme_config::ProjectStyleConfig& style) {
  // The order matters. Page notes start before the body is written, since the body numbers and
  // collects footnotes as it meets them. The asides are drained after the body and before the
  // section is closed, so they land inside it.
  start_page_notes();
  std::string page = write_xhtml_page_head("Chapter");
  page += "<section epub:type=\"chapter\">";
  page += write_document_body(doc, style, true, false);
  page += drain_footnote_asides();
  page += "\n</section>\n</body>\n</html>\n";
  return page;
}

// xmllint's complaints about a page; empty when it is well-formed.
std::string notes_xmllint_errors(const std::string& page) {
  test_support::TempDir dir;
  const auto path = dir.path / "page.xhtml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(path) << page;
  // With --noout a well-formed page prints nothing, and 2>&1 brings the complaints from the error
  // stream into the returned text. An empty string therefore means the page parsed.
  return test_support::shell_output("xmllint --noout '" + path.string() + "' 2>&1");
}

class EpubNotes : public ::testing::Test {
 protected:
  // The note counters and the collected notes live outside the fixture, so a new fixture object
  // alone would not clear what the test before left behind.
  void SetUp() override { epub_test::reset_build(); }
  theme_config::ProjectStyleConfig style;
};

}  // namespace

TEST_F(EpubNotes, InlineFootnotesStartAgainOnEveryPage) {
  style.first_para = theme_config::FirstPara::Plain;
  const std::string one = chapter_page(doc_of(para_with_notes(3)), style);
  typst_markup::epub_tls_set_current_file("section-0002.xhtml");
  const std::string two = chapter_page(doc_of(para_with_notes(2)), style);
  for (const char* id : {"fn-1", "fn-2", "fn-3"}) EXPECT_NE(one.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
  EXPECT_EQ(count(one, "<aside"), 3u);
  EXPECT_EQ(count(two, "<aside"), 2u);
  // The second page has two notes, so an fn-3 here could only be left over from the first page's
  // asides.
  EXPECT_EQ(two.find("fn-3"), std::string::npos);
  EXPECT_NE(two.find("href=\"#fn-1\" id=\"fnref-1\"><sup>1</sup></a>"), std::string::npos) << two;
  EXPECT_NE(one.find("id=\"fn-2\">\n<p class=\"se-indent\"><sup class=\"se-footnote-num\">2</sup> note 2</p></aside>"),
            std::string::npos)
      << one;
  // Draining hands over the asides and forgets them, so a second drain straight after chapter_page
  // finds nothing.
  EXPECT_EQ(drain_footnote_asides(), "");
  EXPECT_EQ(notes_xmllint_errors(one), "");
}

TEST_F(EpubNotes, EndnotesRunThroughTheBook) {
  style.notes.style = theme_config::NoteStyle::Endnote;
  // The page itself is not needed. The call is made for its effect: it uses up note numbers 1 to
  // 3, so the next page has to go on at 4.
  chapter_page(doc_of(para_with_notes(3)), style);
  // The file name has to be set before the page is written, because the back link of an endnote is
  // made from the file that is current when its reference is met.
  typst_markup::epub_tls_set_current_file("section-0002.xhtml");
  const std::string two = chapter_page(doc_of(para_with_notes(2)), style);
  EXPECT_NE(two.find("<a id=\"note-ref-4\" href=\"endnotes.xhtml#note-4\"><sup>4</sup></a>"), std::string::npos) << two;
  EXPECT_EQ(two.find("<aside"), std::string::npos);
  const auto entries = take_endnote_entries();
  // Three notes and two notes make five. This is an ASSERT because index 3, the first note of the
  // second page, is read next.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[3].back_link, "section-0002.xhtml#note-ref-4");
  const std::string page = write_endnotes_page(entries, shared::ExportTarget::Generic);
  EXPECT_NE(page.find("<li id=\"note-5\">"), std::string::npos);
  EXPECT_EQ(notes_xmllint_errors(page), "");
  EXPECT_TRUE(take_endnote_entries().empty());
}

TEST_F(EpubNotes, KindleEndnotesGetSoftHyphens) {
  // An entry holds the link back to the reference, the number and the note's HTML. The long word
  // gives the hyphenation something to break: for Kindle a soft hyphen stands between "Incomp" and
  // "rehens".
  const std::vector<NoteEntry> entries = {{"section-0001.xhtml#note-ref-1", 1, "<p>Incomprehensibilities</p>"}};
  EXPECT_NE(write_endnotes_page(entries, shared::ExportTarget::Kindle).find("Incomp&#173;rehens"), std::string::npos);
  EXPECT_EQ(write_endnotes_page(entries, shared::ExportTarget::Generic).find("&#173;"), std::string::npos);
}

TEST_F(EpubNotes, LocalDigitsShowButIdsStayAscii) {
  epub_test::reset_build("ar");
  style.notes.style = theme_config::NoteStyle::Endnote;
  std::string ref;
  // Twelve calls bring the counter to a number of two digits, and just the last reference is kept.
  // The shown number then uses the Arabic digits for 1 and 2, while the id and the href keep "12"
  // so that they match the endnotes page.
  for (int i = 0; i < 12; ++i) ref = write_note_ref("<p>n</p>", style.notes.style);
  EXPECT_EQ(ref, "<a id=\"note-ref-12\" href=\"endnotes.xhtml#note-12\"><sup>\u0661\u0662</sup></a>");
}

TEST_F(EpubNotes, KindleBuildThenProofWritesInlineFootnotes) {
  // In a Kindle build the footnotes are filed for a page of their own, so the reference points
  // into notes.xhtml and not to an anchor on the same page.
  start_epub_notes(shared::ExportTarget::Kindle);
  EXPECT_EQ(write_note_ref("<p>a</p>", theme_config::NoteStyle::Footnote),
            "<a epub:type=\"noteref\" role=\"doc-noteref\" href=\"notes.xhtml#fn-1\" id=\"fnref-1\"><sup>1</sup></a>");
  const auto filed = take_notes_page_entries();
  ASSERT_EQ(filed.size(), 1u);
  const std::string notes_page = write_notes_page(filed);
  EXPECT_NE(notes_page.find("id=\"fn-1\"><p><sup class=\"se-footnote-num\">1</sup> a</p> <a href=\"section-0001.xhtml#fnref-1\""),
            std::string::npos)
      << notes_page;
  EXPECT_EQ(notes_xmllint_errors(notes_page), "");
  // The Kindle mode is shared state that outlasts the build. Starting the proof has to switch back
  // to inline notes and to number 1, or the proof would link to a notes page it does not have.
  start_proof_notes();
  EXPECT_EQ(write_note_ref("<p>b</p>", theme_config::NoteStyle::Footnote),
            "<a epub:type=\"noteref\" role=\"doc-noteref\" href=\"#fn-1\" id=\"fnref-1\"><sup>1</sup></a>");
  EXPECT_TRUE(take_notes_page_entries().empty());
}

TEST(EpubNoteBodies, NumberMarkerPlacement) {
  // The number goes inside a leading paragraph, after its whole opening tag, so that it stands on
  // the same line as the text. Whitespace before the paragraph is kept. A body that opens with
  // another element gets the number in front.
  EXPECT_EQ(number_note_body(3, "<p class=\"x\">Text</p>"), "<p class=\"x\"><sup class=\"se-footnote-num\">3</sup> Text</p>");
  EXPECT_EQ(number_note_body(3, "\n<p>T</p>"), "\n<p><sup class=\"se-footnote-num\">3</sup> T</p>");
  EXPECT_EQ(number_note_body(3, "<div>T</div>"), "<sup class=\"se-footnote-num\">3</sup> <div>T</div>");
  // This tag also begins with "<p", so matching those two characters alone would take it for a
  // paragraph.
  EXPECT_EQ(number_note_body(3, "<pre>T</pre>"), "<sup class=\"se-footnote-num\">3</sup> <pre>T</pre>");
}

TEST(EpubCitationRuns, FlagsNestInTheirOrder) {
  // With the six flags on, the link is outermost and small caps innermost. The ampersand is
  // escaped both in the address and in the text.
  CitationRun all{"A & <B>", std::string("https://x.example/?a&b"), true, true, true, true, true, true};
  EXPECT_EQ(write_text_run_html(all),
            "<a href=\"https://x.example/?a&amp;b\"><sub><sup><u><b><i><span style=\"font-variant: small-caps\">"
            "A &amp; &lt;B&gt;</span></i></b></u></sup></sub></a>");
  CitationRun empty_italic;
  empty_italic.italic = true;
  EXPECT_EQ(write_text_run_html(empty_italic), "<i></i>");
  // The runs are appended to what the string already holds, so the "x" stays, and an empty list
  // adds nothing.
  std::string out = "x";
  write_text_runs_html({}, out);
  EXPECT_EQ(out, "x");
  write_text_runs_html({CitationRun{"a"}, CitationRun{"b"}}, out);
  EXPECT_EQ(out, "xab");
}

TEST(EpubCitationRuns, OnlyWebAndMailAddressesBecomeLinks) {
  // A refused address costs the run its link but not its text. The mixed-case entry shows that
  // capitals in the scheme do not let it through.
  for (const char* bad : {"javascript:alert(1)", "JavaScript:x", "data:text/html,x", "file:///etc/hostname"})
    EXPECT_EQ(write_text_run_html(CitationRun{"t", std::string(bad)}), "t") << bad;
  EXPECT_EQ(write_text_run_html(CitationRun{"t", std::string("mailto:a@b.example")}),
            "<a href=\"mailto:a@b.example\">t</a>");
}

TEST_F(EpubNotes, CitationsTakeOrdinalsOnlyWithASource) {
  const std::string cite = R"({"type":"citationRef","attrs":{"sourceId":"s1"}})";
  const std::string no_source = R"({"type":"citationRef","attrs":{"sourceId":""}})";
  const std::string doc = R"({"type":"paragraph","content":[)" + cite + "," + no_source + "," + cite + "]}";
  EXPECT_EQ(write_document_body(doc_of(doc), style, false, false), "\n<p class=\"se-indent\"></p>")
      << "no citations installed";
  typst_markup::RenderedCitations rc;
  // Citations are matched by position, not by source. The two references to s1 take entries 0 and
  // 1, and the one with an empty source between them takes none. If it did, the last reference
  // would ask for entry 2, which does not exist.
  rc.citations = {{CitationRun{"(Ann 1999)"}}, {CitationRun{"(Bo & Co)"}}};
  install_rendered_citations(rc);
  EXPECT_EQ(write_document_body(doc_of(doc), style, false, false),
            "\n<p class=\"se-indent\">(Ann 1999)(Bo &amp; Co)</p>");
  // In note style the same two citations become footnotes: the paragraph keeps the references, and
  // the citation texts move to the asides.
  rc.note_style = true;
  install_rendered_citations(rc);
  const std::string noted = write_document_body(doc_of(doc), style, false, false);
  EXPECT_EQ(count(noted, "epub:type=\"noteref\""), 2u) << noted;
  EXPECT_NE(drain_footnote_asides().find("(Bo &amp; Co)"), std::string::npos);
}

TEST_F(EpubNotes, HostileTextsKeepThePageSafe) {
  struct Case {
    const char* what;
    std::string nodes;
    // Empty for the cases that run with the default style. Calling an empty function would throw,
    // hence the test before the call below.
    std::function<void(theme_config::ProjectStyleConfig&)> set = nullptr;
  };
  // The texts reach the page by different ways: as words, as attribute values and as style
  // settings. The vertical tab case holds characters that XML 1.0 forbids even when written as
  // references, so escaping them would not make the page well-formed. The link case uses J as its
  // raw string delimiter because the text itself contains a parenthesis followed by a quote.
  const std::vector<Case> cases = {
      {"text", para("</p><script>alert(1)</script>")},
      {"speaker",
       R"({"type":"conversation","content":[{"type":"conversationMessage","attrs":{"speakerName":"<b>Ann</b>"},"content":[{"type":"text","text":"x"}]}]})"},
      {"link", R"J({"type":"paragraph","content":[{"type":"text","text":"x","marks":[{"type":"link","attrs":{"href":"javascript:alert(1)"}}]}]})J"},
      {"glyph", R"({"type":"sceneBreak"})",
       [](auto& s) { s.scene_break.break_glyph = "<img src=x onerror=alert(1)>"; }},
      {"custom glyph", R"({"type":"sceneBreak"})",
       [](auto& s) {
         s.scene_break.style = theme_config::SceneBreakStyle::Custom;
         s.scene_break.custom_glyph = "A & B";
       }},
      {"size variant", R"({"type":"image","attrs":{"src":"a.png","sizeVariant":"m\" onload=\"x"}})"},
      {"vertical tab", para("a\\u000bb\\u0001c\\uFFFE")},
      {"attribution of paragraphs", R"({"type":"attributionBlock","content":[)" + para("By A") + "]}"},
      {"footnote with script",
       R"({"type":"paragraph","content":[)" + notes_footnote("<script>x</script>") + "]}"},
  };
  for (const auto& c : cases) {
    // A new style for each case keeps the glyph set by one from showing up in the next.
    theme_config::ProjectStyleConfig s;
    if (c.set) c.set(s);
    epub_test::reset_build();
    const std::string page = chapter_page(doc_of(c.nodes), s);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(notes_xmllint_errors(page), "") << page;
    // These searches look for live markup. The same words may stand on the page in escaped form,
    // such as &lt;script, and do not match.
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img src=x"), std::string::npos) << page;
    EXPECT_EQ(page.find("onload=\""), std::string::npos) << page;
    EXPECT_EQ(page.find("href=\"javascript:"), std::string::npos) << page;
  }
}

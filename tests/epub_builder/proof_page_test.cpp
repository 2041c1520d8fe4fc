// The section proof page: its frame by kind, its placeholders, its sheet
// (fonts inlined, right to left, digits), the chapter heading forms, the
// citation numbers of the whole book, hostile texts, and every page read by
// xmllint's HTML parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "build_fixture.hpp"
#include "epub_builder/proof_page.hpp"
#include "fonts/font_cache.hpp"

using namespace parvel;
using namespace parvel::epub_builder;
using compile::CompileDocument;
using compile::CompileItemKind;
using theme_config::ProjectStyleConfig;
namespace fs = std::filesystem;

namespace {

// The bytes include zeros, so SetUp writes them with sizeof and not as a C string.
constexpr unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                  0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9C, 0x63, 0x68, 0x70, 0x50, 0x00, 0x00, 0x02, 0x24, 0x00, 0xE1, 0xAB, 0x59, 0x62,
                                  0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Builds the font cache on the first call and hands the same one to every later caller. Messages
// written to stderr while building are swallowed. GoogleTest allows one stderr capture at a time,
// so the first call must not happen inside another capture.
std::shared_ptr<fonts::SharedFontCache> book_fonts() {
  static auto cache = [] {
    testing::internal::CaptureStderr();
    auto c = fonts::build_shared_font_cache(fs::path(PARVEL_SOURCE_DIR) / ".cache/fonts", std::nullopt);
    testing::internal::GetCapturedStderr();
    return c;
  }();
  return cache;
}

// `nodes` is the inside of a JSON array: one node, or several already joined by commas.
std::string proof_page_doc_json(const std::string& nodes) { return "{\"type\":\"doc\",\"content\":[" + nodes + "]}"; }

// Builds a section with the flags that follow from its kind and type. The front and back matter
// flags come from `kind`, but a chapter start comes from the type string, so a section of kind
// Chapter with another type gets no number. Each chapter made here is number 1, whatever its place
// in a book.
CompileDocument doc(std::string id, std::string title, std::string type, CompileItemKind kind,
                    std::string content = "{\"type\":\"doc\",\"content\":[]}") {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.doc_type = std::move(type);
  d.kind = kind;
  d.content = std::move(content);
  d.is_front_matter = kind == CompileItemKind::FrontMatter;
  d.is_back_matter = kind == CompileItemKind::BackMatter;
  // Reads `d.doc_type`, since `type` has been moved from by now.
  d.starts_chapter = d.doc_type == "chapter";
  if (d.starts_chapter) d.chapter_number = 1;
  return d;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// What xmllint's HTML parser objects to, HTML5 element names aside.
std::string html_errors(const std::string& page) {
  // Works on the text that xmllint prints: the page goes to a temporary file, the complaints are
  // read line by line, and those about known HTML5 elements are dropped. An empty result means
  // nothing else was reported.
  test_support::TempDir dir;
  const auto path = dir.path / "page.html";
  std::ofstream(path) << page;
  // xmllint reports on stderr, so that has to be joined to the output that is read back.
  std::string out = test_support::shell_output("xmllint --html --noout '" + path.string() + "' 2>&1");
  std::string kept;
  std::stringstream lines(out);
  std::string line;
  const std::regex html5(R"(HTML parser error : Tag (section|figure|aside|nav|header|footer|main) invalid)");
  // An error line is followed by context, the source line and a caret. After a dropped error the
  // context has to go too, up to the next line with "parser error". For example, an invalid
  // `section` tag drops its three lines, and an unexpected end tag after it is kept with its own
  // context.
  bool skip_context = false;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, html5)) {
      skip_context = true;
      continue;
    }
    // A second HTML5 complaint never gets here, because the regex above has already caught it.
    if (skip_context && line.find("parser error") == std::string::npos) continue;
    skip_context = false;
    kept += line + "\n";
  }
  return kept;
}

// GoogleTest makes a new fixture object for each test, so changes to `style`, `meta` and `sources`
// do not leak from one test to the next. Tests set these members first and then call page(), which
// reads them afresh on every call; several tests use this to render one section under different
// styles.
class ProofPage : public ::testing::Test {
 protected:
  void SetUp() override {
    epub_test::reset_build();
    style = theme_config::default_project_style();
    fs::create_directories(dir.path / "Images");
    // The same picture under two names: the plain one is used as a title image path, the long one
    // as the source of an image node in body text.
    for (const char* name : {"pic.png", "0123abcd-0000-4000-8000-000000000001.png"})
      std::ofstream(dir.path / "Images" / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  }
  // Renders one section with the fixture's present settings. Without `all` the section is built
  // with no knowledge of the book, and without `fonts` no font cache is passed. The input keeps
  // plain pointers to `d` and `style`, which is enough because it lives only for this call; a
  // temporary section as argument is therefore fine.
  std::string page(const CompileDocument& d, const std::vector<CompileDocument>* all = nullptr,
                   std::shared_ptr<fonts::SharedFontCache> fonts = nullptr) {
    ProofPageInput in;
    in.section = &d;
    in.style = &style;
    // Body pictures and title pictures are both looked up in the one folder that SetUp fills.
    in.body_images_dir = (dir.path / "Images").string();
    in.images_dir = (dir.path / "Images").string();
    in.meta = meta;
    in.fonts = std::move(fonts);
    in.all_documents = all;
    in.citation_sources = sources;
    return build_preview_html_document(in);
  }
  test_support::TempDir dir;
  ProjectStyleConfig style;
  shared::CompileMeta meta;
  std::vector<shared::CitationSource> sources;
};

}  // namespace

// The same section is rendered twice, and only the second call passes the book. The placeholder
// must then give way entirely, which the last check makes sure of.
TEST_F(ProofPage, ContentsWithoutTheBookIsAPlaceholderAndWithItTheContents) {
  const auto toc = doc("toc", "Contents", "toc", CompileItemKind::FrontMatter);
  EXPECT_TRUE(contains(page(toc), "\n<h1>Contents</h1>\n<p style=\"font-style:italic;opacity:0.6;\">Table of "
                                  "contents is generated automatically on export.</p>\n"));
  std::vector<CompileDocument> book = {toc, doc("c1", "The Light", "chapter", CompileItemKind::Chapter,
                                                proof_page_doc_json(epub_test::para("Words.")))};
  const std::string with = page(toc, &book);
  EXPECT_TRUE(contains(with, "role=\"doc-toc\"")) << with;
  EXPECT_TRUE(contains(with, "The Light"));
  EXPECT_FALSE(contains(with, "generated automatically"));
}

// Covers the sections that have nothing of their own to show yet. Each still gives a full page
// with a heading or a hint, and the section title is escaped wherever it is used.
TEST_F(ProofPage, PlaceholdersOfIndexReferencesAndPictures) {
  const std::string index = page(doc("x", "Index & More", "index", CompileItemKind::BackMatter));
  EXPECT_TRUE(contains(index, "<h1>Index &amp; More</h1>\n<p style=\"font-style:italic;opacity:0.6;\">The index lists "
                              "the entries you mark in the text: select a word and press Add to Index.</p>"))
      << index;

  const auto refs = doc("r", "References", "references", CompileItemKind::BackMatter);
  // The placeholder page is made even with citations switched off.
  style.citations.enabled = false;
  style.citations.bibliography_title = "";
  // The heading follows the citation style, not the section's title: the section is called
  // "References", yet MLA gives "Works Cited".
  style.citations.style = theme_config::CitationStyleId::Mla;
  const std::string mla = page(refs);
  EXPECT_TRUE(contains(mla, "\n<h1>Works Cited</h1>\n<p style=\"font-style:italic;opacity:0.6;\">The reference list "
                            "is generated from your cited sources on export.</p>\n"));
  style.citations.style = theme_config::CitationStyleId::Apa;
  EXPECT_TRUE(contains(page(refs), "<h1>References</h1>"));
  // Surrounding spaces are trimmed, and a title set in the style wins over the APA heading.
  style.citations.bibliography_title = "  Sources  ";
  EXPECT_TRUE(contains(page(refs), "<h1>Sources</h1>"));

  // Compared whole, byte for byte. A section with no picture and one whose file is missing must
  // both give exactly this page.
  const std::string fixed =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">\n<style>\nhtml, body { margin: 0; height: "
      "100%; }\nbody { display: flex; align-items: center; justify-content: center; font: 1em sans-serif; color: "
      "#888; }\n</style></head>\n<body><p>Choose an image for this page.</p></body></html>";
  auto picture = doc("p", "A <View>", "full_page_image", CompileItemKind::FullPageImage);
  EXPECT_EQ(page(picture), fixed);
  picture.title_image_path = "missing.png";
  EXPECT_EQ(page(picture), fixed);
  picture.title_image_path = "pic.png";
  const std::string shown = page(picture);
  EXPECT_TRUE(contains(shown, "<img src=\"data:image/png;base64,")) << shown.substr(0, 400);
  // The title serves as the alternative text, so its angle brackets have to be escaped inside the
  // attribute.
  EXPECT_TRUE(contains(shown, "alt=\"A &lt;View&gt;\""));
}

// The fallback texts apply to values that were not set. An author of spaces only counts as set,
// but leaves nothing to print, so no author block appears.
TEST_F(ProofPage, TitlePageFallsBackOnUntitledAndUnknownAuthor) {
  const auto title = doc("t", "Title", "title_page", CompileItemKind::FrontMatter);
  const std::string empty = page(title);
  EXPECT_TRUE(std::regex_search(empty, std::regex("<h1[^>]*>Untitled</h1><div[^>]*>\n<p>Unknown Author</p>\n</div>")))
      << empty.substr(empty.size() - 600);
  meta.author = "   ";
  const std::string blank = page(title);
  // The section closes directly after the heading, which shows that neither "Unknown Author" nor
  // an empty block was written.
  EXPECT_TRUE(std::regex_search(blank, std::regex("<h1[^>]*>Untitled</h1></section>"))) << blank.substr(blank.size() - 300);
}

TEST_F(ProofPage, DropCapBlockOfNoLines) {
  // Zero lines together with a line height below 1 are the low end for the drop cap's size; the
  // page must still carry the positive size 1.11em.
  style.drop_cap.lines = 0;
  style.body_text.line_height = 0.8f;
  const std::string p = page(doc("c1", "One", "chapter", CompileItemKind::Chapter, proof_page_doc_json(epub_test::para("Go."))));
  EXPECT_TRUE(contains(p, "1.11em")) << p.substr(0, 200);
}

// Goes through the forms a chapter opening can take, changing the style between calls: title
// hidden behind its picture, the least sink, and title and picture side by side.
TEST_F(ProofPage, ChapterHeadingForms) {
  auto chapter = doc("c1", "The Light", "chapter", CompileItemKind::Chapter, proof_page_doc_json(epub_test::para("Go.")));
  chapter.title_image_path = "pic.png";
  style.chapter_header.hide_title_with_image = true;
  style.chapter_header.chapter_image_position = "Below Title";
  // The sink is the larger of the share and the minimum. 40 percent comes to 8em, so a minimum of
  // 2 changes nothing here, while the minimum of 12 further down wins.
  style.chapter_header.sink_pct = 40;
  style.image.chapter_sink_min_em = 2;
  const std::string hidden = page(chapter);
  // The figure must follow the spacer directly, with no heading between them; the hidden title
  // survives as the picture's alternative text. `[^\n]*` keeps the match within the figure's own
  // line.
  EXPECT_TRUE(std::regex_search(hidden, std::regex("<body>\n<div style=\"height:8em\" aria-hidden=\"true\"></div>"
                                                   "<figure class=\"chapter-ornament\"[^\n]*alt=\"The Light\"[^\n]*"
                                                   "</figure>\n")))
      << hidden.substr(hidden.find("<body>"), 600);

  style.image.chapter_sink_min_em = 12;
  EXPECT_TRUE(contains(page(chapter), "<div style=\"height:12em\" aria-hidden=\"true\"></div>"));

  style.chapter_header.hide_title_with_image = false;
  style.chapter_header.chapter_image_position = "Side-by-Side";
  const std::string side = page(chapter);
  // Cuts the page from the body tag to the first paragraph, so that the checks below look at the
  // heading alone and not at the text or the style sheet.
  const std::string heading = side.substr(side.find("<body>"), side.find("<p") - side.find("<body>"));
  EXPECT_TRUE(contains(heading, "<div style=\"display:flex;align-items:center;gap:1em;\"><figure")) << heading;
  // The chapter does have number 1, but this layout shows neither the number's element nor the
  // bare figure.
  EXPECT_FALSE(contains(heading, "chapter-number")) << heading;
  EXPECT_FALSE(contains(heading, ">1<")) << heading;
}

// Direction, font and digits all follow the book's language. The last check renders again in
// English within the same test, so a right-to-left setting left over from the page before would
// show.
TEST_F(ProofPage, ArabicBookIsRightToLeft) {
  meta.language = "ar";
  const std::string p =
      page(doc("c1", "One", "chapter", CompileItemKind::Chapter, proof_page_doc_json(epub_test::para("Go."))));
  // rfind with position 0 can match only at the very start, so comparing with 0 means "begins
  // with".
  EXPECT_EQ(p.rfind("<!DOCTYPE html>\n<html dir=\"rtl\" class=\"se-rtl\" lang=\"en\">", 0), 0u) << p.substr(0, 100);
  // No font cache is passed here, so the face is linked by address rather than inlined, and it has
  // to be the first rule of the sheet.
  EXPECT_TRUE(contains(p, "<style>\n@font-face { font-family: 'Amiri'; font-weight: 400; font-style: normal; src: "
                          "url('/fonts/amiri-regular.ttf'); }\n"));
  EXPECT_TRUE(contains(p, "ol { list-style-type: arabic-indic; }"));
  meta.language = "en";
  EXPECT_EQ(page(doc("c1", "One", "chapter", CompileItemKind::Chapter)).rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0),
            0u);
}

// An English chapter quoting an Arabic phrase stays left to right: only the
// quoting paragraph takes the phrase's direction, and the Arabic font is there
// for it.
TEST_F(ProofPage, EnglishBookWithAnArabicPhraseStaysLeftToRight) {
  meta.language = "en";
  // The second paragraph begins with the Arabic word, so its first strongly directional letter is
  // a right-to-left one.
  const std::string p = page(doc("c1", "One", "chapter", CompileItemKind::Chapter,
                                 proof_page_doc_json(epub_test::para("He said it twice.") + "," +
                                          epub_test::para("\u0645\u0631\u062d\u0628\u0627 means welcome."))));
  EXPECT_EQ(p.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u) << p.substr(0, 100);
  EXPECT_FALSE(contains(p, "<html dir=\"rtl\"")) << p.substr(0, 100);
  EXPECT_TRUE(contains(p, "font-family: 'Amiri'"));
  // The html element was just shown to have no such attribute, so a match has to come from an
  // element inside the page.
  EXPECT_TRUE(contains(p, "dir=\"rtl\"")) << "the Arabic paragraph keeps its own direction";
  EXPECT_EQ(html_errors(p), "");
}

// Pages are shown on their own, so links relative to a packed book would lead nowhere. Each kind
// of section is checked for leftover font and picture links.
TEST_F(ProofPage, EverythingIsInlined) {
  std::vector<CompileDocument> book = {
      doc("t", "Title", "title_page", CompileItemKind::FrontMatter),
      doc("d", "Dedication", "dedication", CompileItemKind::FrontMatter, proof_page_doc_json(epub_test::para("For you."))),
      doc("c1", "One", "chapter", CompileItemKind::Chapter,
          proof_page_doc_json(epub_test::para("Go.") +
                   R"(,{"type":"image","attrs":{"src":"0123abcd-0000-4000-8000-000000000001.png"}})")),
      doc("p", "Part", "part", CompileItemKind::Part),
      doc("g", "Glossary", "glossary", CompileItemKind::BackMatter, proof_page_doc_json(epub_test::para("Term: it."))),
  };
  // A heading font that differs from the body font gives the pages a second family to inline.
  style.header_font = theme_config::HeaderFont::Lora;
  for (const auto& d : book) {
    const std::string p = page(d, &book, book_fonts());
    EXPECT_FALSE(contains(p, "url('../fonts/")) << d.doc_type;
    EXPECT_FALSE(contains(p, "../Images/")) << d.doc_type;
  }
  // The body's picture is there as data; one that cannot be read leaves an
  // empty source and says so.
  const std::string chapter = page(book[2], &book, book_fonts());
  EXPECT_TRUE(contains(chapter, "src=\"data:image/png;base64,")) << chapter.substr(chapter.find("<body"));
  // A folder with the picture's name makes the path exist while its bytes cannot be read as a
  // file.
  fs::create_directories(dir.path / "Images/0123abcd-0000-4000-8000-000000000002.png");
  // The capture starts only now, after book_fonts() has been called above, since that function
  // captures stderr itself on its first call.
  testing::internal::CaptureStderr();
  const std::string lost = page(doc("c2", "Two", "chapter", CompileItemKind::Chapter,
                                    proof_page_doc_json(R"({"type":"image","attrs":{"src":"0123abcd-0000-4000-8000-000000000002.png"}})")));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(lost, "src=\"\"")) << lost.substr(lost.find("<body"));
  EXPECT_TRUE(contains(err, "[epub] image not found on disk: ")) << err;
}

// A proof page shows one section, but its citation numbers must be those of the whole book. A, B
// and C take 1 to 3, D and E take 4 and 5, so F in the third chapter is 6. Numbering the chapter
// by itself would give 1, which the last check rules out.
TEST_F(ProofPage, CitationsContinueTheBooksNumbers) {
  style.citations.enabled = true;
  style.citations.style = theme_config::CitationStyleId::Ieee;
  const char* ids[] = {"A", "B", "C", "D", "E", "F"};
  for (const char* id : ids) {
    shared::CitationSource s;
    s.id = id;
    s.title = std::string("Title ") + id;
    s.authors = {std::string("Author, ") + id};
    s.year = "2001";
    sources.push_back(s);
  }
  // Makes a paragraph of "See " followed by one citation node per id; {"D", "E"} gives two nodes
  // with a comma between them. The list must not be empty, because the comma after "See " is
  // already written.
  auto cites = [](std::vector<std::string> list) {
    std::string runs;
    for (const auto& id : list)
      runs += (runs.empty() ? "" : ",") + std::string(R"({"type":"citationRef","attrs":{"sourceId":")") + id + "\"}}";
    return proof_page_doc_json(R"({"type":"paragraph","content":[{"type":"text","text":"See "},)" + runs + "]}");
  };
  std::vector<CompileDocument> book = {
      doc("c1", "One", "chapter", CompileItemKind::Chapter, cites({"A", "B", "C"})),
      doc("c2", "Two", "chapter", CompileItemKind::Chapter, cites({"D", "E"})),
      doc("c3", "Three", "chapter", CompileItemKind::Chapter, cites({"F"})),
  };
  const std::string p = page(book[2], &book);
  EXPECT_TRUE(contains(p, "[6]")) << p.substr(p.find("<body"));
  EXPECT_FALSE(contains(p, "[1]"));
}

// Puts each text into every place a user's words can reach: titles, body text, speaker names, and
// style values such as alignment, colour and font family. It may be shown as text but must not
// turn into a tag, an event attribute, a script link or the end of the style sheet.
TEST_F(ProofPage, HostileTextsStayText) {
  const std::string hostile[] = {
      "<script>alert(1)</script>",
      "\"><img src=x onerror=alert(1)>",
      "</style><script>x()</script>",
      "javascript:alert(1)",
  };
  for (const auto& h : hostile) {
    std::string escaped;
    // write_escaped supplies the surrounding quotes as well, which is why the JSON below has none
    // around `escaped`.
    json::write_escaped(escaped, h);
    // One piece uses the raw string delimiter J, because the link address ends in a parenthesis
    // and a quote, which would close a plain raw string early.
    const std::string content = proof_page_doc_json(
        R"({"type":"paragraph","content":[{"type":"text","text":)" + escaped + R"(},{"type":"text","text":"link",)"
        R"J("marks":[{"type":"link","attrs":{"href":"javascript:alert(1)"}}]}]},{"type":"sceneBreak"},)J"
        R"({"type":"conversation","content":[{"type":"conversationMessage","attrs":{"speakerName":)" +
        escaped + R"(},"content":[{"type":"text","text":"hi"}]}]})");
    style.scene_break.custom_glyph = h;
    style.chapter_header.title_align = h;
    style.special_pages.part.text_color = h;
    theme_config::CustomFontSpec font{"evil", h};
    style.custom_body_font = font;
    // The part is rendered too, since one of the values above is set for part pages.
    for (const auto& d : {doc("c1", h, "chapter", CompileItemKind::Chapter, content),
                          doc("p1", h, "part", CompileItemKind::Part)}) {
      const std::string p = page(d);
      EXPECT_FALSE(contains(p, "<script")) << h;
      EXPECT_FALSE(contains(p, "<img src=x")) << h;
      // Looks for an event attribute inside a real tag. Escaped text has no "<" of its own, so the
      // same words shown as text do not match.
      EXPECT_FALSE(std::regex_search(p, std::regex("<[^>]* on[a-z]+=", std::regex::icase))) << h;
      EXPECT_FALSE(contains(p, "href=\"javascript:")) << h;
      // One closing tag means that no style value ended the sheet early.
      size_t styles = 0;
      for (size_t at = p.find("</style>"); at != std::string::npos; at = p.find("</style>", at + 1)) ++styles;
      EXPECT_EQ(styles, 1u) << h;
    }
  }
}

// Renders one section of each type with the whole book at hand, so the generated sections are
// built from it. Every page must satisfy the parser and have exactly one body.
TEST_F(ProofPage, EveryKindParsesAsHtml) {
  const std::string text = proof_page_doc_json(epub_test::para("Harbour lights."));
  std::vector<CompileDocument> book = {
      doc("t", "Title", "title_page", CompileItemKind::FrontMatter),
      doc("r", "Copyright", "copyright", CompileItemKind::FrontMatter, text),
      doc("d", "Dedication", "dedication", CompileItemKind::FrontMatter, text),
      doc("e", "Epigraph", "epigraph", CompileItemKind::FrontMatter, text),
      doc("f", "Foreword", "foreword", CompileItemKind::FrontMatter, text),
      doc("toc", "Contents", "toc", CompileItemKind::FrontMatter),
      doc("p", "Part One", "part", CompileItemKind::Part),
      doc("c1", "The Light", "chapter", CompileItemKind::Chapter, text),
      doc("s", "A Scene", "scene", CompileItemKind::Scene, text),
      doc("a", "Also By", "also_by", CompileItemKind::BackMatter, text),
      doc("g", "Glossary", "glossary", CompileItemKind::BackMatter, text),
      doc("b", "About", "about_author", CompileItemKind::BackMatter, text),
      doc("k", "Thanks", "acknowledgments", CompileItemKind::BackMatter, text),
      doc("x", "Index", "index", CompileItemKind::BackMatter),
      doc("refs", "References", "references", CompileItemKind::BackMatter),
  };
  for (const auto& d : book) {
    const std::string p = page(d, &book);
    EXPECT_EQ(html_errors(p), "") << d.doc_type;
    size_t bodies = 0;
    // Stepping on by one character gets past the present match, so the loop ends after the last
    // one.
    for (size_t at = p.find("<body"); at != std::string::npos; at = p.find("<body", at + 1)) ++bodies;
    EXPECT_EQ(bodies, 1u) << d.doc_type;
  }
}

// The DOCX manuscript: parts read back from the archive, and every file read
// by pandoc, LibreOffice, xmllint and Python's docx package.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "backup/zip.hpp"
#include "compile_test_support.hpp"
#include "compile/docx_inline.hpp"
#include "compile/docx_manuscript.hpp"
#include "json/value.hpp"
#include "platform/file_io.hpp"
#include "platform/picture/picture.hpp"
#include "platform/picture/svg_rewrite.hpp"
#include "platform/sha256.hpp"
#include "platform/process.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "../support/tool_output.hpp"

namespace parvel::compile {
namespace {

namespace fs = std::filesystem;

// Gives a test its own directory and removes it with everything in it when the object goes out of
// scope, so a test must read its output files back while its Tmp still lives.
struct Tmp {
  fs::path dir;
  Tmp() {
    // The process id keeps test programs running side by side apart, and the counter keeps several
    // directories of one process apart: the first ends in "-0", the next in "-1".
    dir = fs::temp_directory_path() / ("parvel-docx-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(dir);
  }
  ~Tmp() {
    // The error_code overload reports a failed removal without throwing. A destructor is noexcept
    // by default, so an exception leaving it would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Returns a reference to one count shared by every Tmp in the process, which lets the
  // constructor take the present value and raise it in one step.
  static int& counter() {
    static int n = 0;
    return n;
  }
};

CompileDocument chapter(std::string id, std::string title, std::string content, uint32_t words = 0) {
  CompileDocument d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.content = std::move(content);
  d.doc_type = "chapter";
  d.starts_chapter = true;
  d.word_count = words;
  return d;
}

// Leaves docx_variant as the request has it by default, which the tests treat as the Word variant;
// a test of the other variant sets it afterwards. The author's name is what later shows up as "by
// Ann Writer" and, shortened to "Writer", in the manuscript header.
CompileRequest word_request(const fs::path& out) {
  CompileRequest r;
  r.format = shared::ExportFormat::Docx;
  r.output_path = out.string();
  r.metadata.title = "The Book";
  r.metadata.author = "Ann Writer";
  r.metadata.language = "en";
  return r;
}

std::string part(const fs::path& file, std::string_view name) {
  auto reader = zip::Reader::open(file);
  EXPECT_TRUE(reader.ok()) << reader.error();
  if (!reader.ok()) return {};
  auto text = reader.value().read(name);
  return text.ok() ? text.value() : std::string();
}

std::string run(const std::vector<std::string>& argv) { return test_support::tool_output(argv); }

// Runs xmllint over each XML part and each relationship part. The ASSERT macros return from this
// helper alone, so a fatal failure here does not stop the test that called it.
void expect_well_formed_parts(const fs::path& file, const fs::path& dir) {
  auto reader = zip::Reader::open(file);
  ASSERT_TRUE(reader.ok());
  for (const auto& e : reader.value().entries()) {
    // Pictures under word/media are passed over, as they are not XML parts; "[Content_Types].xml"
    // does match the first suffix and is checked with the rest.
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    // Every part is written over the same file, so after a failure it holds the last part looked
    // at, not the whole set.
    const fs::path p = dir / "part.xml";
    // The name comes from the archive's own list of entries, which is why the read is unwrapped
    // without a check of its own.
    ASSERT_TRUE(platform::write_file(p, reader.value().read(e.name).value()).ok());
    run({"xmllint", "--noout", p.string()});
  }
}

// Asking for all tracked changes makes pandoc keep comments, which it drops by default. No
// wrapping keeps each paragraph on one line, so a search for several words is not cut by a line
// end. Some tests call this for the reading alone and ignore the text.
std::string pandoc_plain(const fs::path& file) {
  return run({"pandoc", "-f", "docx", "--track-changes=all", "-t", "plain", "--wrap=none", file.string()});
}

// Counts matches that do not overlap, since the search goes on behind the whole match: "aa" is
// found twice in "aaaa". The needle must not be empty, as the position would then never move
// forward and the loop would not end.
size_t count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + needle.size())) ++n;
  return n;
}

// One chapter with the awkward cases together: a paragraph of nothing but a hard break, a footnote
// whose content is not JSON, an internal beside an external link, a language of "none", control
// characters in the text, and lists three deep. Several tests count what it gives and the pinned
// digests cover it, so a change here reaches all of them.
constexpr const char* kStory = R"({"type":"doc","content":[
 {"type":"paragraph","content":[{"type":"text","text":"First words."}]},
 {"type":"paragraph","content":[{"type":"text","text":"Line one"},{"type":"hardBreak"},{"type":"text","text":"line two"}]},
 {"type":"heading","attrs":{"level":3},"content":[{"type":"text","text":"Deep"}]},
 {"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"Middle"}]},
 {"type":"sceneBreak"},
 {"type":"paragraph","attrs":{"textAlign":"justify"},"content":[{"type":"hardBreak"}]},
 {"type":"paragraph","content":[{"type":"text","text":"After break","marks":[{"type":"italic"}]},
   {"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"A note.\"}]}]}"}},
   {"type":"footnoteRef","attrs":{"noteContent":"not json"}}]},
 {"type":"paragraph","content":[{"type":"text","text":"a link","marks":[{"type":"italic"},{"type":"underline"},{"type":"link","attrs":{"href":"https://example.org/","linkType":"external"}}]},
   {"type":"text","text":" inner","marks":[{"type":"link","attrs":{"href":"doc-1","linkType":"internal"}}]},
   {"type":"text","text":" nolang","marks":[{"type":"lang","attrs":{"lang":"none"}}]},
   {"type":"text","text":" br","marks":[{"type":"lang","attrs":{"lang":"pt_br"}}]},
   {"type":"text","text":" bad\u000b\u0001chars"}]},
 {"type":"bulletList","content":[{"type":"listItem","content":[
   {"type":"paragraph","content":[{"type":"text","text":"outer"}]},
   {"type":"orderedList","content":[{"type":"listItem","content":[
     {"type":"paragraph","content":[{"type":"text","text":"middle"}]},
     {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"inner"}]}]}]}]}]}]}]}
]})";

// Writes the story once and looks at it on three levels: the XML of the parts, the plain text
// pandoc reads, and what Python's docx package makes of the page and the styles.
TEST(DocxManuscript, WordVariantStylesGeometryAndBlocks) {
  // The writer takes a database connection along with the documents. Nothing is added to the
  // database here, so this book has no comments.
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  CompileRequest r = word_request(out);
  std::vector<CompileDocument> docs = {chapter("c1", "One", kStory)};
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());

  const std::string styles = part(out, "word/styles.xml");
  // The order of this list matters: the loop below expects the style definitions to appear in
  // styles.xml in the same sequence.
  const char* ids[] = {"BodyText",     "FirstParagraph", "SceneBreak",  "Heading1",    "Heading2",
                       "Heading3",     "Heading4",       "BlockQuote",  "Verse",       "Attribution",
                       "InsetText",    "WrittenNote",    "Conversation", "LetterText", "ListBullet",
                       "ListNumber",   "SourceCode"};
  size_t at = 0;
  for (const char* id : ids) {
    // The closing quotation mark in the needle makes the id match as a whole, so a longer id with
    // the same beginning does not count.
    const size_t p = styles.find(std::string("w:styleId=\"") + id + "\"");
    // This has to be fatal and come before the order check: a missing style gives npos, the
    // largest position there is, which would pass as "further on" than the previous one.
    ASSERT_NE(p, std::string::npos) << id;
    EXPECT_GT(p, at) << id;
    at = p;
  }
  // Styles the book has no use for stay out of the file: this request makes no title page in the
  // manuscript layout and the story has no picture.
  for (const char* absent : {"Title", "Subtitle", "Author", "Figure", "Caption", "Message Received"})
    EXPECT_EQ(styles.find(std::string("w:styleId=\"") + absent + "\""), std::string::npos) << absent;
  // With the "auto" rule the line value counts in 240ths of a line, so 480 is double spacing; 720
  // twips is a first line indent of half an inch.
  EXPECT_NE(styles.find("w:styleId=\"BodyText\"><w:name w:val=\"Body Text\" /><w:basedOn w:val=\"Normal\" /><w:pPr>"
                        "<w:spacing w:line=\"480\" w:lineRule=\"auto\" /><w:ind w:firstLine=\"720\" /></w:pPr>"),
            std::string::npos);

  const std::string numbering = part(out, "word/numbering.xml");
  EXPECT_NE(numbering.find("<w:lvlText w:val=\"\u25e6\" />"), std::string::npos);
  EXPECT_NE(numbering.find("<w:numFmt w:val=\"decimal\" /><w:lvlText w:val=\"%1.\" />"), std::string::npos);
  // Each level stands 720 twips further in than the one before, so the ninth and last is at 9 x
  // 720 = 6480.
  EXPECT_NE(numbering.find("<w:ind w:left=\"6480\" w:hanging=\"360\" />"), std::string::npos);
  // A numbering definition in Word holds at most nine levels, so 18 stands for two full ones,
  // bullets and numbers. The space in the needle keeps "<w:lvlText" out of the count.
  EXPECT_EQ(count(numbering, "<w:lvl "), 18u);

  const std::string body = part(out, "word/document.xml");
  // A4 in twips, 1440 to the inch. The margins checked next are one inch on every side.
  EXPECT_NE(body.find("<w:pgSz w:w=\"11906\" w:h=\"16838\" />"), std::string::npos);
  EXPECT_NE(body.find("w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"851\" "
                      "w:footer=\"992\""),
            std::string::npos);
  // The story has a level 3 heading before its level 2 heading; each must keep its own level
  // whatever comes first.
  EXPECT_NE(body.find("<w:pStyle w:val=\"Heading3\" />"), std::string::npos);
  EXPECT_NE(body.find("<w:pStyle w:val=\"Heading2\" />"), std::string::npos);
  // "both" is Word's value for justified text. The story's one justified paragraph holds only a
  // hard break and is not written, so the value must not turn up at all.
  EXPECT_EQ(body.find("w:val=\"both\""), std::string::npos);
  // Text, hard break, text: one paragraph with a line break; the break-only paragraph writes nothing.
  EXPECT_EQ(count(body, "<w:pStyle w:val=\"FirstParagraph\" />"), 2u);  // first words, after the scene break
  EXPECT_EQ(count(body, "<w:pStyle w:val=\"BodyText\" />"), 2u);        // the lines, the link paragraph
  // The hard break sits in a run of its own between the runs of the two lines, not in a new
  // paragraph.
  EXPECT_NE(body.find("<w:t>Line one</w:t></w:r><w:r><w:br w:type=\"textWrapping\" /></w:r><w:r>"), std::string::npos);
  // A scene break node carries no text; the writer puts this ornament in its place.
  EXPECT_NE(body.find("<w:t>* * *</w:t>"), std::string::npos);
  // Inline marks.
  EXPECT_NE(body.find("<w:hyperlink r:id=\"rIdLink1\"><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" />"
                      "<w:i /><w:iCs /><w:color w:val=\"0563C1\" /><w:sz w:val=\"24\" /><w:szCs w:val=\"24\" />"
                      "<w:u w:val=\"single\" /></w:rPr>"),
            std::string::npos);
  // Two texts carry a link mark, but only the external one becomes a hyperlink. The internal one,
  // which points at "doc-1", is written as ordinary text.
  EXPECT_EQ(count(body, "<w:hyperlink"), 1u);
  // A language of "none" turns spell checking off for the run and names no language.
  EXPECT_NE(body.find("<w:noProof />"), std::string::npos);
  // The stored "pt_br" is brought into the form Word expects, with a hyphen and a capital region.
  EXPECT_NE(body.find("<w:lang w:val=\"pt-BR\" />"), std::string::npos);
  // XML 1.0 cannot hold the vertical tab or the character U+0001, so both are dropped and the
  // words around them close up.
  EXPECT_NE(body.find("bad" "chars"), std::string::npos);
  // Footnotes: two references, the second with an empty body.
  EXPECT_NE(body.find("<w:footnoteReference w:id=\"1\" />"), std::string::npos);
  // The second reference keeps its number although its content cannot be parsed. Dropping it would
  // leave the body and the footnotes part out of step.
  EXPECT_NE(body.find("<w:footnoteReference w:id=\"2\" />"), std::string::npos);
  // The note that could not be parsed still has an entry of its own, with nothing in it, so the
  // reference in the body points at something.
  EXPECT_NE(part(out, "word/footnotes.xml").find("<w:footnote w:id=\"2\"></w:footnote>"), std::string::npos);
  // Nested lists, their items indented by their numbering levels.
  for (const char* s : {"<w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"2\" /></w:numPr></w:pPr>",
                        "<w:numPr><w:ilvl w:val=\"1\" /><w:numId w:val=\"3\" /></w:numPr></w:pPr>",
                        "<w:numPr><w:ilvl w:val=\"2\" /><w:numId w:val=\"4\" /></w:numPr></w:pPr>"})
    EXPECT_NE(body.find(s), std::string::npos) << s;
  // The third level, index 2, stands at 3 x 720 = 2160.
  EXPECT_NE(numbering.find("<w:ind w:left=\"2160\" w:hanging=\"360\" />"), std::string::npos);
  // Items of a plain list take their indentation from the numbering definition alone. An indent
  // repeated in the paragraph would override it.
  EXPECT_EQ(body.find("w:hanging=\"360\""), std::string::npos);

  expect_well_formed_parts(out, tmp.dir);
  const std::string text = pandoc_plain(out);
  for (const char* s : {"The Book", "by Ann Writer", "One", "First words.", "Line one", "line two", "Deep",
                        "After break", "A note.", "a link", "outer", "middle", "inner"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  // Both texts were found above, so this compares two real positions.
  EXPECT_LT(text.find("First words."), text.find("After break"));

  // The package measures in EMU, of which 635 make one twip: 11906 twips are 7560310 EMU and
  // divide back to 11906. Looking a style up by its name raises an error in Python if the file
  // does not define it.
  const std::string py = run({"/usr/bin/python3", "-c",
                              "import docx,sys\nd=docx.Document(sys.argv[1])\ns=d.sections[0]\n"
                              "print(s.page_width.twips if hasattr(s.page_width,'twips') else int(s.page_width/635),"
                              "int(s.page_height/635))\nprint(d.styles['Body Text'].name)\n",
                              out.string()});
  EXPECT_NE(py.find("11906 16838"), std::string::npos) << py;
  EXPECT_NE(py.find("Body Text"), std::string::npos) << py;
}

// Code and verse whose lines are held in one text keep their lines: each
// line break is a break of the run, for pandoc and LibreOffice alike, in
// both variants and on the plain and the general way through the body.
TEST(DocxManuscript, LinesInsideATextStayLines) {
  testing::Binder b;
  Tmp tmp;
  // The raw string leaves the backslashes in, so the JSON parser is what turns them into line
  // breaks; doc_json puts its text in without escaping. The result is a plain paragraph, not a
  // codeBlock node, and the "\r\n" in it must count as one break.
  const std::string code = testing::doc_json({R"(line\necho alpha\r\nexit)"});
  const std::string verse = R"({"type":"doc","content":[{"type":"verseBlock","content":[{"type":"paragraph",)"
                            R"("content":[{"type":"text","text":"Roses are red\nviolets","marks":[{"type":"italic"}]}]}]}]})";
  // Both variants get the same two chapters, so the XML checks below hold for each; what pandoc
  // makes of the code differs.
  for (const bool word : {true, false}) {
    SCOPED_TRACE(word ? "word" : "indesign");
    const fs::path out = tmp.dir / (word ? "word.docx" : "indesign.docx");
    CompileRequest r = word_request(out);
    if (!word) r.docx_variant = shared::DocxVariant::Indesign;
    ASSERT_TRUE(write_manuscript_docx(r, {chapter("c1", "One", code), chapter("c2", "Two", verse)},
                                      theme_config::ProjectStyleConfig{}, b.conn)
                    .ok());
    // The code lines keep their spaces by xml:space, with one w:br for each line end, including
    // the one written as "\r\n". The verse line needs no such attribute, as nothing at its ends
    // could be lost.
    const std::string xml = part(out, "word/document.xml");
    EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">line</w:t><w:br /><w:t xml:space=\"preserve\">echo "
                       "alpha</w:t><w:br /><w:t xml:space=\"preserve\">exit</w:t>"),
              std::string::npos)
        << xml;
    // The verse is one italic text, and its break lies inside that one run: the run is not split
    // at the line end.
    EXPECT_NE(xml.find("<w:t>Roses are red</w:t><w:br /><w:t>violets</w:t>"), std::string::npos) << xml;
    const std::string text = pandoc_plain(out);
    // Code, which pandoc sets off by its indentation where the file
    // defines the code style.
    EXPECT_NE(text.find(word ? "line\n    echo alpha\n    exit" : "line\necho alpha\nexit"), std::string::npos) << text;
    EXPECT_NE(text.find("Roses are red\nviolets"), std::string::npos) << text;
    // The LibreOffice check below is made for the Word variant alone.
    if (!word) continue;
    // A profile directory inside the test's own directory keeps soffice apart from any other
    // instance: with a shared profile, a second start may hand its work to the one already
    // running.
    const fs::path profile = tmp.dir / "lo-profile";
    // The converter names its output after the input, so word.docx becomes word.txt in the
    // directory given here.
    run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "txt:Text",
         "--outdir", tmp.dir.string(), out.string()});
    auto txt = platform::read_file(tmp.dir / "word.txt");
    ASSERT_TRUE(txt.ok()) << txt.error();
    EXPECT_EQ(count(txt.value(), "echo alpha"), 1u) << txt.value();
    // This is how the first two lines would read if their break were lost in the conversion.
    EXPECT_EQ(txt.value().find("lineecho"), std::string::npos) << txt.value();
  }
}

// An item of several blocks: its second paragraph, a quote and code in it,
// and a nested item of two paragraphs.
constexpr const char* kLongItems = R"({"type":"doc","content":[
 {"type":"orderedList","content":[
  {"type":"listItem","content":[
   {"type":"paragraph","content":[{"type":"text","text":"Free Redistribution"}]},
   {"type":"paragraph","content":[{"type":"text","text":"The license shall not restrict."}]},
   {"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"A quote inside."}]}]},
   {"type":"codeBlock","content":[{"type":"text","text":"make all"}]},
   {"type":"bulletList","content":[{"type":"listItem","content":[
    {"type":"paragraph","content":[{"type":"text","text":"Inner item"}]},
    {"type":"paragraph","content":[{"type":"text","text":"Inner more"}]}]}]}]},
  {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Source Code"}]}]}]},
 {"type":"paragraph","content":[{"type":"text","text":"After the list."}]}
]})";

// Only an item's first paragraph carries its number; its other blocks are
// continuation paragraphs (numbering off, at the item's indentation), so
// pandoc and LibreOffice show one item where the book has one.
TEST(DocxManuscript, AnItemOfSeveralBlocksIsOneItem) {
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "items.docx";
  ASSERT_TRUE(write_manuscript_docx(word_request(out), {chapter("c1", "One", kLongItems)},
                                    theme_config::ProjectStyleConfig{}, b.conn)
                  .ok());
  // In the XML, numbered paragraphs and continuation paragraphs are told apart by their numId: 2
  // and 3 are the two lists, while 0 is Word's way to switch numbering off.
  const std::string xml = part(out, "word/document.xml");
  EXPECT_EQ(count(xml, "<w:numId w:val=\"2\" />"), 2u) << xml;  // the two items
  EXPECT_EQ(count(xml, "<w:numId w:val=\"3\" />"), 1u) << xml;  // the inner item
  EXPECT_EQ(count(xml, "<w:numId w:val=\"0\" />"), 4u) << xml;  // its later blocks
  // The level is still stated when the numbering is off, so a later block of the item goes on
  // saying how deep it belongs.
  const std::string off = "<w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"0\" /></w:numPr>";
  // The indents follow the item: 720 for a block at the first level, 720 + 360 = 1080 for a quote
  // in it, and 2 x 720 = 1440 for the second paragraph of the inner item. The hanging part is 0
  // because no number stands in front.
  for (const std::string& s : {"<w:pStyle w:val=\"ListNumber\" />" + off + "<w:ind w:left=\"720\" w:hanging=\"0\" />",
                               "<w:pStyle w:val=\"BlockQuote\" />" + off + "<w:ind w:left=\"1080\" w:hanging=\"0\" />",
                               "<w:pStyle w:val=\"SourceCode\" />" + off + "<w:ind w:left=\"720\" w:hanging=\"0\" />",
                               std::string("<w:pStyle w:val=\"ListBullet\" /><w:numPr><w:ilvl w:val=\"1\" /><w:numId "
                                           "w:val=\"0\" /></w:numPr><w:ind w:left=\"1440\" w:hanging=\"0\" />")})
    EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
  // pandoc: one list of two items, the first holding all its blocks.
  const std::string native = run({"pandoc", "-f", "docx", "-t", "native", "--columns=10000", out.string()});
  // The wide column setting keeps pandoc from wrapping its output, so this long text can be looked
  // for in one piece. The needle runs on into the next paragraph, which proves that the list ends
  // after two items.
  EXPECT_NE(native.find(", OrderedList ( 1 , Decimal , Period ) [ [ Para [ Str \"Free\" , Space , Str "
                        "\"Redistribution\" ] , Para [ Str \"The\" , Space , Str \"license\" , Space , Str \"shall\" , "
                        "Space , Str \"not\" , Space , Str \"restrict.\" ] , BlockQuote [ Para [ Str \"A\" , Space , Str "
                        "\"quote\" , Space , Str \"inside.\" ] ] , CodeBlock ( \"\" , [] , [] ) \"make all\" , BulletList "
                        "[ [ Para [ Str \"Inner\" , Space , Str \"item\" ] , Para [ Str \"Inner\" , Space , Str \"more\" ] ] ] "
                        "] , [ Para [ Str \"Source\" , Space , Str \"Code\" ] ] ] , Para [ Str \"After\""),
            std::string::npos)
      << native;
  // LibreOffice numbers two items.
  const fs::path profile = tmp.dir / "lo-profile";
  // The output takes its name from items.docx, so the text is read from items.txt below.
  run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "txt:Text",
       "--outdir", tmp.dir.string(), out.string()});
  auto txt = platform::read_file(tmp.dir / "items.txt");
  ASSERT_TRUE(txt.ok()) << txt.error();
  // The three blocks after the first line carry no number. If one of them were numbered, it would
  // show a "2." and push the real second item to a later number.
  EXPECT_NE(txt.value().find("1. Free Redistribution\nThe license shall not restrict.\nA quote inside.\nmake all\n"),
            std::string::npos)
      << txt.value();
  EXPECT_NE(txt.value().find("\u25e6 Inner item\nInner more\n"), std::string::npos) << txt.value();
  // One "2. " in the whole text means that "Source Code" is the second item and nothing else
  // claimed that number.
  EXPECT_EQ(count(txt.value(), "2. "), 1u) << txt.value();
  // The second paragraph of the inner item must not get a bullet of its own.
  EXPECT_EQ(count(txt.value(), "\u25e6"), 1u) << txt.value();
}

// A note's document JSON as a footnote reference's attribute.
std::string note_ref(const std::string& note_doc) {
  // The note is JSON held as a string inside JSON, so it has to be escaped once more. The text
  // here stops at the colon and the end adds braces alone: the quotation marks around the value
  // come from write_escaped.
  std::string out = R"({"type":"footnoteRef","attrs":{"noteContent":)";
  json::write_escaped(out, note_doc);
  return out + "}}";
}

// Blocks inside other blocks, as books imported from e-books and Markdown
// hold them: each keeps its kind and its container for pandoc, and the
// parts hold the styles and numbering that say so.
TEST(DocxManuscript, BlocksInsideBlocksKeepTheirKind) {
  // A pattern for one list item; the word ITEM is the place that the helper below fills.
  const std::string item = R"({"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"ITEM"}]}]})";
  // Gives two items joined by a comma, ready to stand in a list's content. The 4 is the length of
  // "ITEM". The words go in unescaped, so they must not hold quotation marks or backslashes.
  auto items = [&](const char* a, const char* b) {
    std::string i1 = item, i2 = item;
    i1.replace(i1.find("ITEM"), 4, a);
    i2.replace(i2.find("ITEM"), 4, b);
    return i1 + "," + i2;
  };
  // A note with more than paragraphs in it: a list, code of two lines and a quote. In the raw
  // string the "\n" of the code is still a JSON escape.
  const std::string note_body = R"({"type":"doc","content":[
   {"type":"paragraph","content":[{"type":"text","text":"Why:"}]},
   {"type":"bulletList","content":[)" + items("This allows it.", "Having one.") + R"(]},
   {"type":"codeBlock","content":[{"type":"text","text":"apt install\n  -y"}]},
   {"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"Said so."}]}]}]})";
  // One row gives the blocks to write and the fragments expected of them. A list left empty checks
  // nothing for that part, as its loop then has no round.
  struct Case {
    const char* name;
    std::string blocks;
    std::vector<std::string> native;  // what pandoc reads, each in order
    std::vector<std::string> document, notes;  // what the parts hold
  };
  // Each row puts one kind of block inside another. For a list in a quote, the items keep the
  // BlockQuote style and gain numbering; two quotes deep the indent is stated as well, at 1080. An
  // item with no text of its own still gets an empty numbered paragraph, so that the nested list
  // has an item to hang on.
  const Case cases[] = {
      {"a list inside a quote keeps the quote around its items",
       R"({"type":"blockquote","content":[
         {"type":"paragraph","content":[{"type":"text","text":"She listed:"}]},
         {"type":"bulletList","content":[)" + items("one", "two") + R"(]},
         {"type":"paragraph","content":[{"type":"text","text":"After."}]}]})",
       {"BlockQuote [ Para [ Str \"She\" , Space , Str \"listed:\" ] ] , BulletList [ [ BlockQuote [ Para [ Str "
        "\"one\" ] ] ] , [ BlockQuote [ Para [ Str \"two\" ] ] ] ] , BlockQuote [ Para [ Str \"After.\" ] ]"},
       {"<w:pStyle w:val=\"BlockQuote\" /><w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"2\" /></w:numPr>"},
       {}},
      {"a list inside a quote inside a quote stands further in",
       R"({"type":"blockquote","content":[{"type":"blockquote","content":[
         {"type":"bulletList","content":[)" + items("deep", "deeper") + R"(]}]}]})",
       {"BulletList [ [ BlockQuote [ BlockQuote [ Para [ Str \"deep\" ] ] ] ]"},
       {"<w:pStyle w:val=\"BlockQuote\" /><w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"2\" /></w:numPr><w:ind "
        "w:left=\"1080\" w:hanging=\"360\" />"},
       {}},
      {"a note holds its list, code and quote in their own styles",
       R"({"type":"paragraph","content":[{"type":"text","text":"Noted."},)" + note_ref(note_body) + "]}",
       {"Note [ Para [ Str \"Why:\" ] , Para [ Str \"This\" , Space , Str \"allows\" , Space , Str \"it.\" ] , Para [ "
        "Str \"Having\" , Space , Str \"one.\" ] , CodeBlock ( \"\" , [] , [] ) \"apt install\\n  -y\" , BlockQuote [ "
        "Para [ Str \"Said\" , Space , Str \"so.\" ] ] ]"},
       {},
       {"<w:pStyle w:val=\"ListBullet\" /><w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"2\" /></w:numPr>",
        "<w:pStyle w:val=\"SourceCode\" />", "<w:pStyle w:val=\"BlockQuote\" /><w:ind w:left=\"360\" />"}},
      {"an attribution of marked words is one paragraph",
       R"({"type":"attributionBlock","content":[{"type":"text","text":"From "},
         {"type":"text","text":"Hamlet","marks":[{"type":"italic"}]},{"type":"text","text":", act one"}]})",
       {"Para [ Str \"From\" , Space , Emph [ Str \"Hamlet\" ] , Str \",\" , Space , Str \"act\" , Space , Str "
        "\"one\" ]"},
       {"<w:pStyle w:val=\"Attribution\" /><w:ind w:left=\"360\" />"},
       {}},
      {"an item holding only a list is an item with its list nested",
       R"({"type":"orderedList","content":[
         {"type":"listItem","content":[{"type":"bulletList","content":[)" + items("x", "y") + R"(]}]},
         {"type":"listItem","content":[{"type":"paragraph","content":[]},{"type":"bulletList","content":[)" +
           items("Kuchling", "Lundh") + R"(]}]},)" + items("z", "w") + "]}",
       {"OrderedList ( 1 , Decimal , Period ) [ [ BulletList [ [ Para [ Str \"x\" ] ] , [ Para [ Str \"y\" ] ] ] ] , "
        "[ BulletList [ [ Para [ Str \"Kuchling\" ] ] , [ Para [ Str \"Lundh\" ] ] ] ] , [ Para [ Str \"z\" ] ] , [ "
        "Para [ Str \"w\" ] ] ]"},
       {"<w:p><w:pPr><w:pStyle w:val=\"ListNumber\" /><w:numPr><w:ilvl w:val=\"0\" /><w:numId w:val=\"2\" "
        "/></w:numPr></w:pPr></w:p>"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database and directory for every row, so no row can read a file that an earlier one
    // left behind.
    testing::Binder b;
    Tmp tmp;
    const fs::path out = tmp.dir / "nested.docx";
    // A plain paragraph closes every book. It shows that text after the nested blocks still comes
    // through.
    const std::string doc = R"({"type":"doc","content":[)" + c.blocks +
                            R"(,{"type":"paragraph","content":[{"type":"text","text":"The end."}]}]})";
    ASSERT_TRUE(write_manuscript_docx(word_request(out), {chapter("c1", "One", doc)},
                                      theme_config::ProjectStyleConfig{}, b.conn)
                    .ok());
    expect_well_formed_parts(out, tmp.dir);
    // Without the wide columns pandoc would break its output over several lines, and the fragments
    // above would not be found.
    const std::string native = run({"pandoc", "-f", "docx", "-t", "native", "--columns=100000", out.string()});
    for (const std::string& want : c.native) EXPECT_NE(native.find(want), std::string::npos) << want << "\n" << native;
    EXPECT_NE(native.find("Para [ Str \"The\" , Space , Str \"end.\" ]"), std::string::npos) << native;
    const std::string xml = part(out, "word/document.xml");
    for (const std::string& want : c.document) EXPECT_NE(xml.find(want), std::string::npos) << want << "\n" << xml;
    // The notes live in a part of their own, so their styles and numbering are looked for there
    // and not in the body.
    const std::string notes = part(out, "word/footnotes.xml");
    for (const std::string& want : c.notes) EXPECT_NE(notes.find(want), std::string::npos) << want << "\n" << notes;
  }
}

// A letter's lines with a blank line among them, on the direct way
// through the body and (a link in it) on the general one.
std::string letter(bool linked) {
  // The mark is a further property of the last text object, which is why it begins with a comma
  // and is added straight after the closing quotation mark of the text. When it is empty the same
  // letter comes out without a link.
  const std::string mark = linked ? R"(,"marks":[{"type":"link","attrs":{"href":"https://example.org/","linkType":"external"}}])" : "";
  return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Dear Ann,"}, )"
         R"({"type":"hardBreak"},{"type":"hardBreak"},{"type":"text","text":"I write"},{"type":"hardBreak"},)"
         R"({"type":"text","text":"from home")" + mark + R"(}]},{"type":"paragraph","content":[{"type":"text","text":"Next."}]}]})";
}

// A paragraph with hard breaks stays one paragraph, its breaks line breaks
// in it and its empty lines kept, on both ways through the body.
TEST(DocxManuscript, HardBreaksStayInTheirParagraph) {
  testing::Binder b;
  Tmp tmp;
  // Both letters have the same lines and go through the same checks, so the two ways through the
  // body cannot drift apart.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "general" : "direct");
    const fs::path out = tmp.dir / (linked ? "general.docx" : "direct.docx");
    ASSERT_TRUE(write_manuscript_docx(word_request(out), {chapter("c1", "One", letter(linked))},
                                      theme_config::ProjectStyleConfig{}, b.conn)
                    .ok());
    const std::string xml = part(out, "word/document.xml");
    const std::string br = "<w:r><w:br w:type=\"textWrapping\" /></w:r>";
    // An empty line shows as two break runs in a row, with the run of the next line directly
    // behind them.
    EXPECT_NE(xml.find("Dear Ann,</w:t></w:r>" + br + br + "<w:r>"), std::string::npos) << xml;
    // The whole letter is the first paragraph and "Next." the one body paragraph. A split at the
    // breaks would raise one of these two counts.
    EXPECT_EQ(count(xml, "<w:pStyle w:val=\"FirstParagraph\" />"), 1u) << xml;
    EXPECT_EQ(count(xml, "<w:pStyle w:val=\"BodyText\" />"), 1u) << xml;  // "Next."
    // pandoc: one paragraph of three lines, the second empty.
    const std::string native = run({"pandoc", "-f", "docx", "-t", "native", "--columns=10000", out.string()});
    // The needle stops before the third line, because in the linked letter that line is a link and
    // reads differently.
    EXPECT_NE(native.find("Para [ Str \"Dear\" , Space , Str \"Ann,\" , LineBreak , LineBreak , Str \"I\" , Space , "
                          "Str \"write\" , LineBreak ,"),
              std::string::npos)
        << native;
  }
}

// Code stays one block: its lines, empty ones too, its indentation and its
// straight quotes, for pandoc (a code block) and LibreOffice.
TEST(DocxManuscript, CodeKeepsItsLinesSpacesAndQuotes) {
  testing::Binder b;
  Tmp tmp;
  // Lines that invite a wrong reading: a "#" and a "- " at the start, straight quotes of both
  // kinds, an empty line, four leading spaces, a tab, and double spaces inside a line.
  const std::string code = "# a comment\n>>> print(\"hi\", 'there')\n- not an item\n\n    return \"x\"\n\tx  =  1";
  std::string stored = R"({"type":"doc","content":[{"type":"codeBlock","content":[{"type":"text","text":)";
  // The code holds quotation marks, line ends and a tab, so it must be escaped here; doc_json
  // would put it into the JSON as it stands.
  json::write_escaped(stored, code);
  stored += "}]}]}";
  const fs::path out = tmp.dir / "code.docx";
  ASSERT_TRUE(write_manuscript_docx(word_request(out), {chapter("c1", "One", stored)},
                                    theme_config::ProjectStyleConfig{}, b.conn)
                  .ok());
  const std::string xml = part(out, "word/document.xml");
  // One paragraph for the whole block: the empty line must not cut it in two.
  EXPECT_EQ(count(xml, "<w:pStyle w:val=\"SourceCode\" />"), 1u) << xml;
  // The empty line is two breaks side by side, the tab becomes a w:tab element, and the spaces
  // stay as characters because of xml:space.
  EXPECT_NE(xml.find("<w:t xml:space=\"preserve\">- not an item</w:t><w:br /><w:br /><w:t xml:space=\"preserve\">"
                     "    return &quot;x&quot;</w:t><w:br /><w:tab /><w:t xml:space=\"preserve\">x  =  1</w:t>"),
            std::string::npos)
      << xml;
  // No opening curly quote may appear anywhere: typographic quotes would change the code.
  EXPECT_EQ(xml.find("\u201c"), std::string::npos) << xml;
  // The readable name matters as much as the id, since pandoc tells a code block by the style name
  // "Source Code".
  EXPECT_NE(part(out, "word/styles.xml").find("w:styleId=\"SourceCode\"><w:name w:val=\"Source Code\" />"),
            std::string::npos);
  // This call leaves pandoc at its normal width, so the expected text below has to contain the
  // line breaks and indents of pandoc's own layout.
  const std::string native = run({"pandoc", "-f", "docx", "-t", "native", out.string()});
  EXPECT_NE(native.find("CodeBlock\n    ( \"\" , [] , [] )\n    \"# a comment\\n>>> print(\\\"hi\\\", 'there')\\n- not an "
                        "item\\n\\n    return \\\"x\\\"\\n\\tx  =  1\""),
            std::string::npos)
      << native;
  const fs::path profile = tmp.dir / "lo-profile";
  run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "txt:Text",
       "--outdir", tmp.dir.string(), out.string()});
  auto txt = platform::read_file(tmp.dir / "code.txt");
  ASSERT_TRUE(txt.ok()) << txt.error();
  // The whole block is compared in one piece, so any line lost, added or trimmed shows up here.
  EXPECT_NE(txt.value().find("# a comment\n>>> print(\"hi\", 'there')\n- not an item\n\n    return \"x\"\n\tx  =  1"),
            std::string::npos)
      << txt.value();
}

// Uses the two-chapter book to see that paragraphs within a chapter and the chapters themselves
// keep their order in a word processor.
TEST(DocxManuscript, LibreOfficeReadsTheFileInOrder) {
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  CompileRequest r = word_request(out);
  std::vector<CompileDocument> docs = {chapter("c1", "One", kStory),
                                       chapter("c2", "Two", testing::doc_json({"Second chapter text."}))};
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
  const fs::path profile = tmp.dir / "lo-profile";
  run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "txt:Text",
       "--outdir", tmp.dir.string(), out.string()});
  auto txt = platform::read_file(tmp.dir / "book.txt");
  ASSERT_TRUE(txt.ok()) << txt.error();
  const std::string& t = txt.value();
  EXPECT_LT(t.find("First words."), t.find("After break"));
  // A missing "After break" would give the largest position on the left side and fail here.
  EXPECT_LT(t.find("After break"), t.find("Second chapter text."));
}

// Chapter titles and subheadings are the outline of the manuscript for every
// reader: pandoc reads them as headers of levels 1, 2 and 3, and LibreOffice
// sets them as headings of those outline levels (what its navigator lists);
// inside a part, a chapter's subheadings stand one level below the chapter.
// The file names the program as its writer, by which its import knows it.
TEST(DocxManuscript, HeadingsAreTheOutlineForEveryReader) {
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  CompileRequest r = word_request(out);
  // A subheading without a level counts as level 2, so "Night" must come out beside "Morning",
  // which is a heading with its level written out. "Dawn" states level 3.
  const std::string night = R"({"type":"doc","content":[
   {"type":"paragraph","content":[{"type":"text","text":"Dusk fell."}]},
   {"type":"subheading","content":[{"type":"text","text":"Night"}]},
   {"type":"paragraph","content":[{"type":"text","text":"Dark."}]},
   {"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"Morning"}]},
   {"type":"subheading","attrs":{"level":3},"content":[{"type":"text","text":"Dawn"}]},
   {"type":"paragraph","content":[{"type":"text","text":"Light."}]}]})";
  const std::string inner = R"({"type":"doc","content":[
   {"type":"subheading","content":[{"type":"text","text":"Harbour"}]},
   {"type":"subheading","attrs":{"level":3},"content":[{"type":"text","text":"Quay"}]},
   {"type":"paragraph","content":[{"type":"text","text":"Boats."}]}]})";
  // A part with no text of its own. It takes outline level 1, the same as a chapter that stands
  // outside any part.
  CompileDocument book_part = chapter("p1", "Voyage", "");
  book_part.doc_type = "part";
  CompileDocument nested = chapter("c3", "Crossing", inner);
  // The parent id ties the chapter to the part above and moves its whole outline down by one:
  // "Crossing" goes from 1 to 2, "Harbour" from 2 to 3, "Quay" from 3 to 4. The first two chapters
  // have no parent here and stay where they are.
  nested.parent_id = "p1";
  std::vector<CompileDocument> docs = {chapter("c1", "One", night),
                                       chapter("c2", "Two", testing::doc_json({"Second."})), book_part, nested};
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
  expect_well_formed_parts(out, tmp.dir);
  EXPECT_NE(part(out, "docProps/app.xml").find("<Application>Parvel</Application>"), std::string::npos);
  // A part must also be declared in the content types, or readers of the package do not know what
  // it is.
  EXPECT_NE(part(out, "[Content_Types].xml").find("/docProps/app.xml"), std::string::npos);
  for (const char* level : {"2", "3"}) {
    // Word counts outline levels from 0, so the style Heading 2 carries the value 1 and Heading 3
    // the value 2.
    const std::string n = std::to_string(std::stoi(level) - 1);
    EXPECT_NE(part(out, "word/styles.xml")
                  .find(std::string("w:styleId=\"Heading") + level + "\"><w:name w:val=\"Heading " + level +
                        "\" /><w:basedOn w:val=\"Normal\" /><w:pPr><w:outlineLvl w:val=\"" + n + "\" />"),
              std::string::npos)
        << level;
  }

  // pandoc: the level and first word of every header, in order.
  const std::string json = run({"pandoc", "-f", "docx", "-t", "json", out.string()});
  std::string headers;
  // The first pattern ends right before the level, so the character after it is the level itself.
  // The second finds the words inside the header.
  const std::string open = R"({"t":"Header","c":[)", word = R"({"t":"Str","c":")";
  // Goes from header to header in document order and adds one line for each. Moving on by one
  // character is enough, as the pattern cannot match again inside itself.
  for (size_t at = json.find(open); at != std::string::npos; at = json.find(open, at + 1)) {
    // The position just behind the opening quotation mark of the first word after this header; the
    // word runs to the next quotation mark.
    const size_t w = json.find(word, at) + word.size();
    // Takes a single digit, which is enough here, as the deepest level in this book is 4.
    headers += json.substr(at + open.size(), 1) + " " + json.substr(w, json.find('"', w) - w) + "\n";
  }
  // One comparison covers three things: which headers exist, their levels and their order. A body
  // paragraph read as a header would add a line and fail it.
  EXPECT_EQ(headers, "1 One\n2 Night\n2 Morning\n3 Dawn\n1 Two\n1 Voyage\n2 Crossing\n3 Harbour\n4 Quay\n") << json;

  // LibreOffice: the headings of its own document, with their outline levels.
  const fs::path profile = tmp.dir / "lo-profile";
  run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "odt",
       "--outdir", tmp.dir.string(), out.string()});
  // An .odt file is a zip archive as well, so the helper for DOCX parts can read its content.xml.
  const std::string content = part(tmp.dir / "book.odt", "content.xml");
  std::string outline;
  // Catches the outline level of a heading and its first word, and steps over any tags, such as
  // bookmarks or spans, between the heading's start and its text.
  const std::regex h(R"re(<text:h [^>]*text:outline-level="(\d)"[^>]*>(?:<[^>]+>)*(\w+))re");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), h); it != std::sregex_iterator(); ++it)
    outline += (*it)[1].str() + " " + (*it)[2].str() + "\n";
  // The same list as for pandoc: both readers have to see one and the same outline.
  EXPECT_EQ(outline, "1 One\n2 Night\n2 Morning\n3 Dawn\n1 Two\n1 Voyage\n2 Crossing\n3 Harbour\n4 Quay\n")
      << content;
}

// Every picture of the book reaches the file, wherever it stands (a quote,
// verse, a callout, a list item, a conversation, a note), each with its
// alternative text as the description readers give.
TEST(DocxManuscript, EveryPictureIsPlacedWithItsDescription) {
  testing::Binder b;
  Tmp tmp;
  const fs::path project = tmp.dir / "proj";
  // The request names the project directory, while the picture lies in "Images" below it and the
  // document refers to it by its bare file name. The writer has to put the three together.
  fs::create_directories(project / "Images");
  static constexpr unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
      0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x70, 0x50, 0x00, 0x00, 0x02, 0x24, 0x00, 0xE1, 0xAB,
      0x59, 0x62, 0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The size is given because the data holds zero bytes; built from the pointer alone, the string
  // would end at the first of them.
  ASSERT_TRUE(platform::write_file(project / "Images" / "pic.png",
                                   std::string(reinterpret_cast<const char*>(kPng), sizeof kPng))
                  .ok());
  // Every picture uses the same file and differs in its alternative text alone, so the description
  // is what tells the places apart.
  auto pic = [](const char* alt) {
    return std::string(R"({"type":"image","attrs":{"src":"pic.png","alt":")") + alt + R"("}})";
  };
  auto para = [](const char* t) { return std::string(R"({"type":"paragraph","content":[{"type":"text","text":")") + t + "\"}]}"; };
  // Already escaped by one level, because it is put between the quotation marks of the noteContent
  // attribute below.
  const std::string note = R"({\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"See.\"}]},{\"type\":\"image\",\"attrs\":{\"src\":\"pic.png\",\"alt\":\"In a note\"}}]})";
  // The words ahead of a picture, such as "Quoted." and "Item.", serve as markers for the order
  // checks further down.
  const std::string content =
      "{\"type\":\"doc\",\"content\":[" + para("Open.") + "," + pic("On its own") + "," +
      R"({"type":"blockquote","content":[)" + para("Quoted.") + "," + pic("In a quote") + "]}," +
      R"({"type":"verseBlock","content":[)" + para("Sung.") + "," + pic("In verse") + "]}," +
      R"({"type":"writtenNote","content":[)" + pic("In a callout") + "]}," +
      R"({"type":"bulletList","content":[{"type":"listItem","content":[)" + para("Item.") + "," + pic("In a list") +
      "]}]}," + R"({"type":"conversation","content":[{"type":"conversationMessage","content":[)" + pic("In a message") +
      "]}]}," + R"({"type":"paragraph","content":[{"type":"text","text":"Noted."},{"type":"footnoteRef","attrs":{"noteContent":")" +
      note + "\"}}]}]}";
  // The JSON is put together by hand, so a slip in the brackets or the escaping is reported here,
  // not as pictures that seem to be lost.
  ASSERT_TRUE(json::parse(content).ok()) << content;
  const char* alts[] = {"On its own", "In a quote", "In verse", "In a callout", "In a list", "In a message", "In a note"};
  for (const bool word : {true, false}) {
    const fs::path out = tmp.dir / (word ? "word.docx" : "indesign.docx");
    CompileRequest r = word_request(out);
    if (!word) r.docx_variant = shared::DocxVariant::Indesign;
    r.project_images_dir = project.string();
    ASSERT_TRUE(write_manuscript_docx(r, {chapter("c1", "One", content)}, theme_config::ProjectStyleConfig{}, b.conn).ok());
    // The picture in the note is drawn in the footnotes part, so both parts are searched as one
    // text.
    const std::string all = part(out, "word/document.xml") + part(out, "word/footnotes.xml");
    // Seven places, seven drawings, although all of them show the same file.
    EXPECT_EQ(count(all, "<w:drawing>"), 7u) << out;
    for (const char* alt : alts)
      EXPECT_NE(all.find(std::string("descr=\"") + alt + "\""), std::string::npos) << alt;
    expect_well_formed_parts(out, tmp.dir);
    // pandoc finds every picture with its description.
    const std::string md = run({"pandoc", "-f", "docx", "-t", "markdown", "--wrap=none", out.string()});
    // Exactly once each: a picture written twice is as wrong as one left out.
    for (const char* alt : alts) EXPECT_EQ(count(md, std::string("![") + alt + "]"), 1u) << alt << "\n" << md;
    // The picture must stay behind the words it followed, and not be moved in front of its
    // container.
    EXPECT_LT(md.find("Quoted."), md.find("![In a quote]")) << md;
    EXPECT_LT(md.find("Item."), md.find("![In a list]")) << md;
  }
  // LibreOffice keeps them all as well.
  const fs::path profile = tmp.dir / "lo-profile";
  // The file path is built anew because the one from the loop is gone; the Word variant is the one
  // converted.
  run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "odt",
       "--outdir", tmp.dir.string(), (tmp.dir / "word.docx").string()});
  const std::string odt = part(tmp.dir / "word.odt", "content.xml");
  // The space at the end of the needle keeps longer element names with the same beginning out of
  // the count.
  EXPECT_EQ(count(odt, "<draw:image "), 7u) << odt;
  EXPECT_NE(odt.find("<svg:desc>In a list</svg:desc>"), std::string::npos) << odt;
}

// An SVG drawing goes into the package as the drawing rewrite writes it
// beside a drawn copy (the copy is what word processors that cannot draw it
// show), at its own shape; LibreOffice shows it on the page.
TEST(DocxManuscript, DrawingsGoInWithADrawnCopy) {
  testing::Binder b;
  Tmp tmp;
  const fs::path project = tmp.dir / "proj";
  fs::create_directories(project / "Images");
  // Twice as wide as it is high, with the left half red. The shape is what the size checks below
  // measure, and the colour is what the page check looks for.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
      "<rect width=\"20\" height=\"20\" fill=\"#ff0000\"/></svg>";
  ASSERT_TRUE(platform::write_file(project / "Images" / "map.svg", svg).ok());
  const std::string content =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"A map."}]},)"
      R"({"type":"image","attrs":{"src":"map.svg","alt":"The map"}}]})";
  const fs::path out = tmp.dir / "drawing.docx";
  CompileRequest r = word_request(out);
  r.project_images_dir = project.string();
  ASSERT_TRUE(write_manuscript_docx(r, {chapter("c1", "One", content)}, theme_config::ProjectStyleConfig{}, b.conn).ok());

  // The package must declare the type of .svg files, or the drawing in it has no known content.
  EXPECT_NE(part(out, "[Content_Types].xml").find("<Default Extension=\"svg\" ContentType=\"image/svg+xml\"/>"),
            std::string::npos);
  const std::string copy = part(out, "word/media/image1.png");
  // The drawn copy is 1600 by 800 pixels, 40 times the drawing's 40 by 20, so the two share one
  // shape.
  EXPECT_EQ(platform::picture_header_size(copy), std::make_optional(std::make_pair(1600u, 800u)));
  // Compared with what the rewrite gives now, not with a stored text, so a change to the rewrite
  // does not break this test.
  EXPECT_EQ(part(out, "word/media/image2.svg"), platform::rewrite_svg(svg)->svg);
  const std::string doc = part(out, "word/document.xml");
  // The picture proper refers to the PNG, and the SVG hangs on it as an extension. A reader that
  // does not know the extension passes over it and still shows the copy.
  EXPECT_NE(doc.find("<a:blip r:embed=\"rIdImg1\"><a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\">"
                     "<asvg:svgBlip xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" "
                     "r:embed=\"rIdImg2\" /></a:ext></a:extLst></a:blip>"),
            std::string::npos)
      << doc;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(doc, m, std::regex("<wp:extent cx=\"(\\d+)\" cy=\"(\\d+)\"")));
  // Width to height must be 2 to 1. The small tolerance is for sizes being whole numbers.
  EXPECT_NEAR(static_cast<double>(std::stoll(m[1].str())) / std::stoll(m[2].str()), 2.0, 0.001);
  EXPECT_NE(part(out, "word/_rels/document.xml.rels").find("Id=\"rIdImg2\" Type=\"http://schemas.openxmlformats.org/"
                                                           "officeDocument/2006/relationships/image\" "
                                                           "Target=\"media/image2.svg\""),
            std::string::npos);
  expect_well_formed_parts(out, tmp.dir);
  EXPECT_EQ(count(run({"pandoc", "-f", "docx", "-t", "markdown", "--wrap=none", out.string()}), "![The map]"), 1u);

  // LibreOffice draws it: red on one of its pages.
  const fs::path profile = tmp.dir / "lo-profile";
  run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "pdf", "--outdir",
       tmp.dir.string(), out.string()});
  // A directory of its own, so the loop below meets page pictures and nothing else.
  const fs::path pages = tmp.dir / "pages";
  fs::create_directories(pages);
  // A low resolution of 20 dots per inch keeps the pages small and is enough to find an area of
  // colour.
  run({"pdftoppm", "-r", "20", "-png", (tmp.dir / "drawing.pdf").string(), (pages / "page").string()});
  size_t red = 0;
  for (const auto& e : fs::directory_iterator(pages)) {
    // A page that cannot be read becomes empty data, which then fails as a picture in the next
    // line.
    auto decoded = platform::decode_picture(platform::read_file(e.path()).value_or(""));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // Three bytes for each pixel, red, green and blue, whatever form the page picture had.
    const std::string px = platform::picture_pixels(platform::to_rgb8(*decoded).value()).value();
    // Counts pixels that are clearly red, with some room for colour changes and smoothed edges.
    // The casts are needed because a plain char may be signed: a full 255 would read as -1 and
    // never exceed 200.
    for (size_t i = 0; i + 2 < px.size(); i += 3)
      red += static_cast<unsigned char>(px[i]) > 200 && static_cast<unsigned char>(px[i + 1]) < 60 &&
             static_cast<unsigned char>(px[i + 2]) < 60;
  }
  // The count runs over all pages, since the test does not care which page holds the drawing. More
  // than 50 pixels rules out a few stray dots.
  EXPECT_GT(red, 50u);
}

TEST(DocxManuscript, IndesignVariantWithMapNamesStylesOnly) {
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  CompileRequest r = word_request(out);
  r.docx_variant = shared::DocxVariant::Indesign;
  // Three names are set and the rest of the map is left as it is; the book below needs no others
  // for its two paragraphs and its title.
  InDesignStyleMap map;
  map.body = "My Body";
  map.body_first = "My First";
  map.chapter_title = "My Chapter";
  r.indesign_style_map = map;
  // The comment below names document c1, so that row goes in first. The chapter handed to the
  // writer has the same id, which would connect the two.
  b.add("c1", "", "chapter", "One", "");
  b.set("INSERT INTO comments (id, document_id, anchor_id, content, author, created_at) VALUES "
        "('k1','c1','a1','hello','', '2026-01-01T00:00:00Z')");
  std::vector<CompileDocument> docs = {chapter("c1", "One", testing::doc_json({"a", "b"}))};
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
  const std::string body = part(out, "word/document.xml");
  // The first paragraph, "a", takes the name for first paragraphs and "b" the one for body text.
  // The names go in exactly as mapped, with their spaces.
  EXPECT_NE(body.find("<w:pStyle w:val=\"My Body\" />"), std::string::npos);
  EXPECT_NE(body.find("<w:pStyle w:val=\"My First\" />"), std::string::npos);
  // Page breaks before chapters are left out of the InDesign variant.
  EXPECT_EQ(body.find("pageBreakBefore"), std::string::npos);
  // The paragraphs name styles that the file does not define.
  EXPECT_EQ(part(out, "word/styles.xml").find("w:styleId"), std::string::npos);
  // The comment stored above must not reach this variant. The space in the needle matters, as the
  // root element begins with "<w:comments".
  EXPECT_EQ(part(out, "word/comments.xml").find("<w:comment "), std::string::npos);
  pandoc_plain(out);
}

TEST(DocxManuscript, CommentTablesAndRanges) {
  std::vector<db::DocumentComment> rows(3);
  // The rows differ in three ways that matter: a blank author, the anchor "global" in place of a
  // marked text, and the last field, which marks the second one as resolved.
  rows[0] = {"k1", "d1", "X", "one", "  ", "2026-01-01T00:00:00Z", false};
  rows[1] = {"k2", "d1", "global", "whole", "Bo", "2026-01-02T00:00:00Z", true};
  rows[2] = {"k3", "d1", "X", "three", "Cy", "2026-01-03T00:00:00Z", false};
  // The second argument is empty, so it offers no name for a comment that lacks an author; such a
  // comment ends up as "Author". An author of nothing but spaces counts as lacking.
  const DocxCommentTables t = docx_comment_tables(rows, "");
  // Two of the three rows share the anchor X and stay in their order. The global one is filed
  // under its document.
  ASSERT_EQ(t.by_anchor.at("X").size(), 2u);
  EXPECT_EQ(t.by_anchor.at("X")[0].author, "Author");
  // Both prefixes can meet in one comment, and then the resolved one comes first.
  EXPECT_EQ(t.by_document.at("d1")[0].text, "[Resolved] [Chapter level comment] whole");
  // The number runs through all rows, global ones included: the second comment of X is the third
  // row and gets 3.
  EXPECT_EQ(t.by_anchor.at("X")[1].para_id, "00010003");

  // Runs X, X, plain with comments 4 and 5.
  DocxCommentMap map;
  // Both comments hang on the same anchor, so their ranges have to cover the same words.
  map["X"] = {DocxComment{4, "00010004", "a", "A", "d"}, DocxComment{5, "00010005", "b", "B", "d"}};
  tiptap::TiptapNode para("paragraph");
  for (const char* text : {"one", "two", "three"}) {
    auto n = tiptap::TiptapNode::text_from_str(text);
    // The first two texts carry the mark and the third does not, so the ranges must run over the
    // border between two runs and close before the last one.
    if (std::string_view(text) != "three") {
      tiptap::TiptapMark m("comment");
      // The mark's commentId is the key under which the map holds the comments.
      m.set_attr("commentId", json::Value(std::string("X")));
      n.marks.push_back(m);
    }
    para.content.push_back(n);
  }
  docx::Document doc;
  DocxInlineContext ctx{doc};
  docx::Paragraph p;
  // Done in two steps: the node becomes a list of inline items, with comments looked up in the
  // map, and the items are then written into the paragraph.
  docx_fill_paragraph(doc, p, docx_inline_items_for_node(ctx, para, map));
  const std::string& x = p.content;
  const size_t s4 = x.find("<w:commentRangeStart w:id=\"4\" />"), s5 = x.find("<w:commentRangeStart w:id=\"5\" />");
  const size_t one = x.find(">one<"), two = x.find(">two<"), three = x.find(">three<");
  const size_t e5 = x.find("<w:commentRangeEnd w:id=\"5\" />"), e4 = x.find("<w:commentRangeEnd w:id=\"4\" />");
  // The ranges are nested: 4 opens before 5 and closes after it. Each opens once ahead of "one"
  // and closes once behind "two", and is not closed and opened again between the runs.
  EXPECT_TRUE(s4 < s5 && s5 < one && one < two && two < e5 && e5 < e4 && e4 < three) << x;
  // The reference that ties the comment to its place comes after the end of its range.
  EXPECT_LT(e5, x.find("<w:commentReference w:id=\"5\" />"));
  // Filling the paragraph also puts the comments into the document. There are two of them, not
  // four, although both marked runs carry the anchor.
  EXPECT_EQ(doc.comments().size(), 2u);
}

// The whole way from database rows to the file: one comment anchored to a word, one for the whole
// chapter.
TEST(DocxManuscript, CommentsReachTheFileAndPandoc) {
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  b.add("c1", "", "chapter", "One", "");
  b.set("INSERT INTO comments (id, document_id, anchor_id, content, author, created_at) VALUES "
        "('k1','c1','X','Check this','', '2026-01-01T00:00:00Z'),"
        "('k2','c1','global','Whole chapter','Bo', '2026-01-02T00:00:00Z')");
  // The commentId of the mark equals the anchor_id of the first row, which is the link between the
  // text and the comment.
  const std::string content =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Marked","marks":[{"type":"comment","attrs":{"commentId":"X"}}]}]}]})";
  CompileRequest r = word_request(out);
  // Neither the first comment nor the book has an author now, so the name has to come from the
  // last fallback.
  r.metadata.author = "";
  std::vector<CompileDocument> docs = {chapter("c1", "One", content)};
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
  const std::string comments = part(out, "word/comments.xml");
  EXPECT_NE(comments.find("w:author=\"Author\""), std::string::npos) << comments;
  EXPECT_NE(comments.find("[Chapter level comment] Whole chapter"), std::string::npos);
  // The first comment of the book gets the number 1 in its paragraph id.
  EXPECT_NE(comments.find("w14:paraId=\"00010001\""), std::string::npos);
  expect_well_formed_parts(out, tmp.dir);
  // The option is needed here: without it pandoc leaves comments out and there would be no
  // comment-start to find.
  const std::string json =
      run({"pandoc", "-f", "docx", "--track-changes=all", "-t", "json", out.string()});
  EXPECT_NE(json.find("Check"), std::string::npos);
  EXPECT_NE(json.find("comment-start"), std::string::npos);
}

TEST(DocxManuscript, ManuscriptModeLayout) {
  // The count is rounded to the nearest 500, and the middle goes up: 249 falls to 0, while 250
  // rises to 500.
  EXPECT_EQ(manuscript_word_count_text(249), "About 0 words");
  EXPECT_EQ(manuscript_word_count_text(250), "About 500 words");
  EXPECT_EQ(manuscript_word_count_text(85000), "About 85000 words");

  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  CompileRequest r = word_request(out);
  r.options.manuscript_format = true;
  r.options.paper_size = paper::PaperSize::Letter;
  // Empty lines are skipped and spaces around a line are cut, so this gives the two lines "Ann
  // Writer" and "1 Road".
  r.metadata.contact_info = "Ann Writer\n\n  1 Road  \n";
  // The manuscript layout makes a title page of its own, so a title page document in the book must
  // not be written as well; its text is looked for below.
  CompileDocument tp = chapter("t", "Title page", testing::doc_json({"TITLE PAGE TEXT"}));
  tp.doc_type = "title_page";
  // 300 words are closer to 500 than to 0, so the title page has to say "About 500 words".
  std::vector<CompileDocument> docs = {tp, chapter("c1", "One", testing::doc_json({"Body"}), 300)};
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
  const std::string body = part(out, "word/document.xml");
  // Letter paper is 12240 twips wide; less two margins of 1440 that leaves 9360, so the tab stands
  // at the right edge of the text.
  EXPECT_NE(body.find("<w:tab w:val=\"right\" w:pos=\"9360\" />"), std::string::npos);
  // The word count shares the line of the last contact line, pushed to the right by the tab. The
  // contact lines are one paragraph with a break in it.
  EXPECT_NE(body.find("<w:t>Ann Writer</w:t><w:br w:type=\"textWrapping\" /><w:t>1 Road</w:t><w:tab />"
                      "<w:t>About 500 words</w:t>"),
            std::string::npos)
      << body;
  // The title is moved down the page by eight empty paragraphs, counted exactly: the needle joins
  // them to the end of the contact block on one side and the title on the other.
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "<w:p></w:p>";
  EXPECT_NE(body.find("</w:r></w:p>" + eight + "<w:p><w:pPr><w:pStyle w:val=\"Title\" />"), std::string::npos);
  EXPECT_EQ(body.find("TITLE PAGE TEXT"), std::string::npos);
  EXPECT_NE(body.find("<w:t>The Book</w:t>"), std::string::npos);
  // This setting gives the first page a header of its own, so the title page can do without the
  // running one.
  EXPECT_NE(body.find("<w:titlePg />"), std::string::npos);
  const std::string header = part(out, "word/header1.xml");
  // The running header takes the last word of the author's name and the title in capitals,
  // followed by the page number field.
  EXPECT_NE(header.find("Writer / THE BOOK / "), std::string::npos);
  EXPECT_NE(header.find(" PAGE "), std::string::npos);
  // The other header is one empty paragraph, which leaves its page without header text.
  EXPECT_NE(part(out, "word/header2.xml").find("<w:p></w:p>"), std::string::npos);
  expect_well_formed_parts(out, tmp.dir);
  const std::string text = pandoc_plain(out);
  EXPECT_NE(text.find("About 500 words"), std::string::npos);
}

TEST(DocxManuscript, IndexFieldsAndBookmarks) {
  // A colon in an index field parts the entry from its subentry and a quotation mark ends the
  // text, so the colon gets a backslash, a backslash is doubled, and the straight quote becomes a
  // curly one. The ampersand is escaped for XML.
  EXPECT_EQ(escape_index_field_text("A&B: c\\\"d"), "A&amp;B\\: c\\\\\u201dd");
  // The name drops the hyphen and gains a leading underscore, which makes it a bookmark Word
  // treats as hidden.
  auto [id, name] = index_range_bookmark("ix-apple");
  EXPECT_EQ(name, "_Ixapple");
  auto [id2, name2] = index_range_bookmark("ix-apple");
  // The same anchor must give the same number each time, because the start and the end of a range
  // are written apart and have to agree.
  EXPECT_EQ(id, id2);
  // The index bookmarks start high up, at 100000.
  EXPECT_GE(id, 100000u);

  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  CompileRequest r = word_request(out);
  // Two kinds of mark: one without an id, which points at a single place, and one whose id is
  // taken up again by an indexEnd, which covers a range of text.
  const std::string content = R"({"type":"doc","content":[{"type":"paragraph","content":[
    {"type":"indexMark","attrs":{"term":"A&B: c","sub":"d"}},
    {"type":"text","text":"Fruit "},
    {"type":"indexMark","attrs":{"term":"Apple","id":"apple"}},
    {"type":"text","text":"apples"},
    {"type":"indexEnd","attrs":{"id":"apple"}}]}]})";
  // An index document has no text of its own; the writer puts the field that builds the index
  // there.
  CompileDocument idx = chapter("i", "Index", "");
  idx.doc_type = "index";
  std::vector<CompileDocument> docs = {chapter("c1", "One", content), idx};
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
  const std::string body = part(out, "word/document.xml");
  // The colon that belongs to the term is escaped, and the one that parts the term from "d" is
  // bare.
  EXPECT_NE(body.find(" XE \"A&amp;B\\: c:d\" "), std::string::npos) << body;
  // The mark's id is "apple", while the bookmark is made from "ix-apple": the writer adds the
  // prefix.
  const auto [bid, bname] = index_range_bookmark("ix-apple");
  EXPECT_NE(body.find("<w:bookmarkStart w:id=\"" + std::to_string(bid) + "\" w:name=\"_Ixapple\" />"),
            std::string::npos);
  // The \r switch names the bookmark, from which Word takes the range of pages for the entry.
  EXPECT_NE(body.find("\\r \"_Ixapple\" "), std::string::npos);
  EXPECT_NE(body.find("<w:bookmarkEnd w:id=\"" + std::to_string(bid) + "\" />"), std::string::npos);
  // Two columns, a heading for each letter, and a comma with a space before the page numbers.
  EXPECT_NE(body.find(" INDEX \\c \"2\" \\h \"A\" \\e \", \" "), std::string::npos);
  expect_well_formed_parts(out, tmp.dir);
  pandoc_plain(out);
}

TEST(DocxManuscript, OutputErrorsAndRightToLeft) {
  testing::Binder b;
  Tmp tmp;
  // The directory "missing" is never made, so the writer cannot create the file. It has to report
  // that as an error and not make the directory itself.
  CompileRequest r = word_request(tmp.dir / "missing" / "book.docx");
  std::vector<CompileDocument> docs = {chapter("c1", "One", testing::doc_json({"text"}))};
  auto st = write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn);
  ASSERT_FALSE(st.ok());
  // The words after the prefix depend on the system, so the beginning alone is compared.
  EXPECT_TRUE(st.error().starts_with("Failed to create DOCX: ")) << st.error();

  // Persian with automatic digits goes through the rewrite.
  r.output_path = (tmp.dir / "fa.docx").string();
  r.metadata.language = "fa";
  ASSERT_TRUE(write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
  // The cell still holds what the write just before set, so it has to be read before the next book
  // is written.
  EXPECT_GT(rtl::digit_style_cell(), 1);
  EXPECT_NE(part(tmp.dir / "fa.docx", "word/numbering.xml").find("hindiNumbers"), std::string::npos);
  pandoc_plain(tmp.dir / "fa.docx");

  r.output_path = (tmp.dir / "en.docx").string();
  r.metadata.language = "en";
  // Western digits are asked for outright here. This write follows the Persian one, so it also
  // shows that the digit style of the earlier book does not carry over.
  theme_config::ProjectStyleConfig western;
  western.number_digits = theme_config::NumberDigits::Western;
  ASSERT_TRUE(write_manuscript_docx(r, docs, western, b.conn).ok());
  EXPECT_EQ(part(tmp.dir / "en.docx", "word/numbering.xml").find("hindiNumbers"), std::string::npos);
}

// Right-to-left content anywhere in the book lays the whole book out right
// to left, however the stored JSON writes it.
TEST(DocxManuscript, RightToLeftContentForcesTheLayout) {
  testing::Binder b;
  const std::string plain = testing::doc_json({"plain words"});
  // The flag says which layout the whole book must get because of this one document.
  struct Case {
    const char* name;
    std::string content;
    bool rtl;
  };
  // Hebrew is given once as UTF-8 bytes and once as a JSON escape, since a search of the stored
  // text for letters alone would miss the second. The "dir" row has no such letters at all. The
  // last row shows that text beyond ASCII is not enough.
  const Case cases[] = {
      {"plain", plain, false},
      {"hebrew letters", testing::doc_json({"a \xD7\x90\xD7\x91 b"}), true},
      {"escaped hebrew", R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"x \u05d0"}]}]})", true},
      {"dir attribute",
       R"({"type":"doc","content":[{"type":"paragraph","attrs":{"dir":"rtl"},"content":[{"type":"text","text":"x"}]}]})",
       true},
      {"accents only", testing::doc_json({"caf\xC3\xA9 na\xC3\xAFve"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompileRequest r = word_request("unused.docx");
    // The right-to-left document comes after a plain one.
    std::vector<CompileDocument> docs = {chapter("c1", "One", plain), chapter("c2", "Two", c.content)};
    (void)build_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, b.conn);
    // The cell is read right after the build that set it. Rows with left-to-right text come both
    // before and after the others, so a value that stuck from an earlier book would fail the last
    // row.
    EXPECT_EQ(rtl::rtl_layout_cell(), c.rtl);
  }
}

// A book that touches every kind of block and inline content, with comments,
// notes, links, languages, list levels and text XML cannot hold.
std::vector<CompileDocument> pinned_book() {
  std::string scenes = R"({"type":"doc","content":[)";
  // Each text tests one thing: spaces at the ends, characters that XML escapes, a tab, line ends,
  // control characters, Arabic beside English, accents, Chinese and an emoji, and plain words.
  const char* texts[] = {"  leading and trailing  ", "A & B < C > D \"quoted\" 'single'", "tab\there",
                         "line\nfeed\rreturn", "ctrl\u000b\u0001gone", "\u0639\u0631\u0628\u064A and English",
                         "caf\u00e9 \u4e2d\u6587 \U0001F600", "plain words of a scene"};
  // The remainders mix the features without a table: scene breaks fall on 8 and 17, every third
  // paragraph is centred, notes come with multiples of 4 and links with multiples of 5. A new
  // remainder or text changes the pinned digests.
  for (int i = 0; i < 24; ++i) {
    if (i) scenes += ",";
    if (i % 9 == 8) {
      scenes += R"({"type":"sceneBreak"})";
      continue;
    }
    // Turning the text into a JSON value and back to text adds the quotation marks and the
    // escapes, so none stand around it in the pattern below.
    const std::string t = json::to_string(json::Value(std::string(texts[i % 8])));
    // Three places further on in the list, so the bold italic run never repeats the text of the
    // run before it.
    const std::string u = json::to_string(json::Value(std::string(texts[(i + 3) % 8])));
    scenes += R"({"type":"paragraph","attrs":{"textAlign":")" + std::string(i % 3 ? "left" : "center") +
              R"("},"content":[{"type":"text","text":)" + t + R"(},{"type":"text","marks":[{"type":"bold"},{"type":"italic"}],"text":)" + u +
              R"(},{"type":"text","marks":[{"type":"comment","attrs":{"commentId":"X"}}],"text":"marked"})" +
              (i % 4 == 0 ? R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Note & more\"}]}]}"}})" : "") +
              (i % 5 == 0 ? R"(,{"type":"text","marks":[{"type":"strike"},{"type":"link","attrs":{"href":"https://example.org/?a=1&b=2","linkType":"external"}}],"text":"link"})" : "") +
              "]}";
  }
  scenes += R"(,{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"Quoted"}]}]})";
  scenes += R"(,{"type":"verseBlock","content":[{"type":"paragraph","content":[{"type":"text","text":"Verse"}]}]})";
  scenes += "]}";
  CompileDocument tp = chapter("t", "Title page", testing::doc_json({"TITLE PAGE TEXT"}));
  tp.doc_type = "title_page";
  // The ampersand in the second title checks the escaping of titles as well as of text.
  return {tp, chapter("c1", "One", kStory, 1200), chapter("c2", "Two & Three", scenes, 90000)};
}

// Every part of the package, pinned by its digest, for the word variant, the
// manuscript layout and the InDesign variant.
TEST(DocxManuscript, PartsArePinned) {
  testing::Binder b;
  // The comments belong to c2, whose paragraphs carry the commentId X; the title page and the
  // story hold no marked text.
  b.add("c2", "", "chapter", "Two", "");
  b.set("INSERT INTO comments (id, document_id, anchor_id, content, author, created_at) VALUES "
        "('k1','c2','X','Check this','', '2026-01-01T00:00:00Z'),"
        "('k2','c2','global','Whole chapter','Bo', '2026-01-02T00:00:00Z')");
  const std::vector<CompileDocument> docs = pinned_book();
  CompileRequest word = word_request("unused.docx");
  // A copy of the request, so the three variants differ in exactly the fields set below.
  CompileRequest manuscript = word;
  manuscript.options.manuscript_format = true;
  manuscript.metadata.contact_info = "Ann Writer\n1 Road";
  CompileRequest indesign = word;
  indesign.docx_variant = shared::DocxVariant::Indesign;
  // The digests are one text with a line for each part, its name and its SHA-256, in the order of
  // the package.
  struct Variant {
    const char* name;
    const CompileRequest* request;
    const char* digests;
  };
  // The rows can be read against each other: the manuscript layout shares its styles and numbering
  // with the Word variant and adds two headers, while the InDesign variant has no
  // docProps/app.xml. A digest that changes in one row only points to what that variant does
  // differently.
  const Variant variants[] = {
      {"word", &word,
       "[Content_Types].xml 05f9551c64d75d1ec51da4aa9d6968a141cae72dbee884a93451805b30c13dfb\n"
       "_rels/.rels d6f21829c0081670bdb417d3e3f644b81134a121e074fb153c7686faaa8b167b\n"
       "word/_rels/document.xml.rels 3f5e7f43c305cfa897fa712c4993256573f4af4efd4de0de13b38fb1c4174fa0\n"
       "word/document.xml 08f51c606a8ceb933190ec1c0bf41697c630c014ed78bbac224e400f606c5a7a\n"
       "word/styles.xml 82aa4614432ccb142fa54d3d3c2d4e3defeea973eac82d91c11502b391c522cb\n"
       "word/settings.xml 3614f5a88509fc1fa1e199a07de092284d3816729a26090ede4436d7852b7687\n"
       "word/numbering.xml 1b292f4bb93fa2817e21a418f1a9d25d761a1512731564245c77afff8573898c\n"
       "word/comments.xml 6365796f81266aea86f2ba2763b9de0f4cfdbdbdeac1cb843cd1b20d0b0f6cbf\n"
       "word/footnotes.xml a6d7fb29ff3e54155c534cf07a538589b00770c402d6dfabb4f59595412f9d2d\n"
       "docProps/core.xml e0f4b2c98b04cc5619b7d7088637e41fe30dd6e54ea2402a120947f70789a31c\n"
       "docProps/app.xml 3f00d3ec61256b1cfbb583ad99ccb51b0c3ef455f4856c9282e68fd6a208b41a\n"},
      {"manuscript", &manuscript,
       "[Content_Types].xml 60b63a1f16370dfc964828ff62ff90f901d15612bed7ea495545c2e2b9c410e9\n"
       "_rels/.rels d6f21829c0081670bdb417d3e3f644b81134a121e074fb153c7686faaa8b167b\n"
       "word/_rels/document.xml.rels b4082cbce7ae80d2f3fcc49d4b62c5d90f126aaa01d95d07bc6835cc2d0d468a\n"
       "word/document.xml 059070272b8f436be48ac87542d4e4a36c32a6f40b10a3602b8c4d4d3e82d59a\n"
       "word/styles.xml 82aa4614432ccb142fa54d3d3c2d4e3defeea973eac82d91c11502b391c522cb\n"
       "word/settings.xml 3614f5a88509fc1fa1e199a07de092284d3816729a26090ede4436d7852b7687\n"
       "word/numbering.xml 1b292f4bb93fa2817e21a418f1a9d25d761a1512731564245c77afff8573898c\n"
       "word/comments.xml 6365796f81266aea86f2ba2763b9de0f4cfdbdbdeac1cb843cd1b20d0b0f6cbf\n"
       "word/footnotes.xml a6d7fb29ff3e54155c534cf07a538589b00770c402d6dfabb4f59595412f9d2d\n"
       "word/header1.xml 24eb966b50e42d89e47278d0db62eccb77e00c338e0f329d3c68acc1c8c09918\n"
       "word/header2.xml a1393c6a0c83bb765a822f2f2d6f704c5cd881439842c2e6697e08018b8a58ea\n"
       "docProps/core.xml e0f4b2c98b04cc5619b7d7088637e41fe30dd6e54ea2402a120947f70789a31c\n"
       "docProps/app.xml 3f00d3ec61256b1cfbb583ad99ccb51b0c3ef455f4856c9282e68fd6a208b41a\n"},
      {"indesign", &indesign,
       "[Content_Types].xml a0481d8651aa6f9794580859258dcfcd69a0fcbc718e9c45eae684014428716c\n"
       "_rels/.rels 9beb76fbdf4defb1ef084bd8b1d2aa8b7454ff7f209de4b9cab01c347d19eec1\n"
       "word/_rels/document.xml.rels 3f5e7f43c305cfa897fa712c4993256573f4af4efd4de0de13b38fb1c4174fa0\n"
       "word/document.xml c13c4e7c3a515cbe7c84612bdec267784471c4760d18f277834ccc2a4afadd67\n"
       "word/styles.xml f4d0f87630477875e1050d8725c61825d3abce07b6089f9ec4b234d382de8be4\n"
       "word/settings.xml 3614f5a88509fc1fa1e199a07de092284d3816729a26090ede4436d7852b7687\n"
       "word/numbering.xml efbf2ba04a9ce970ff5b6e26da4f6864626faf7eb0806bcc2e845d5dcf64c17a\n"
       "word/comments.xml 9f6cbef24480f1ddea846484422024455e2731a75bc08c446548658d826eb6c1\n"
       "word/footnotes.xml a6d7fb29ff3e54155c534cf07a538589b00770c402d6dfabb4f59595412f9d2d\n"
       "docProps/core.xml e0f4b2c98b04cc5619b7d7088637e41fe30dd6e54ea2402a120947f70789a31c\n"},
  };
  for (const Variant& v : variants) {
    const docx::Document doc = build_manuscript_docx(*v.request, docs, theme_config::ProjectStyleConfig{}, b.conn);
    std::string got;
    // The text is built in the same form as the expected one, so a part that is added, missing or
    // moved fails the comparison just as changed content does.
    for (const auto& p : doc.parts()) got += p.name + " " + platform::sha256_hex(p.xml) + "\n";
    EXPECT_EQ(got, v.digests) << v.name;
  }
}

// A chapter long enough that its part is packed in many pieces: paragraphs
// of every form the body writes, numbered so no two are alike.
std::string long_chapter(int paragraphs, bool arabic) {
  // With 3000 paragraphs this gives 60 scene breaks, one in every fifty, and 2940 paragraphs of
  // text.
  std::string s = R"({"type":"doc","content":[)";
  for (int i = 0; i < paragraphs; ++i) {
    if (i) s += ",";
    // The factor has no divisor in common with 100003, so the numbers do not repeat below that
    // many paragraphs: 0 gives 0, 1 gives 7919, and 13 gives 102947 - 100003 = 2944. Numbers that
    // jump about also make the text harder to pack than a plain count.
    const std::string n = std::to_string(i * 7919 % 100003);
    if (i % 50 == 49) {
      s += R"({"type":"sceneBreak"})";
      continue;
    }
    // The Arabic word is the only right-to-left text here. With the flag off, the chapter leaves
    // the book's direction alone.
    s += R"({"type":"paragraph","content":[{"type":"text","text":"Paragraph )" + n +
         R"( walks on \u00e9 & <on>)" + (arabic ? " \\u0639\\u0631\\u0628\\u064A" : "") + R"("},{"type":"text","marks":[{"type":"italic"}],"text":" slanted )" + n +
         R"("},{"type":"text","marks":[{"type":"comment","attrs":{"commentId":"X"}}],"text":" marked"})" +
         (i % 13 == 0 ? R"(,{"type":"footnoteRef","attrs":{"noteContent":"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Note )" + n + R"(\"}]}]}"}})" : "") +
         "]}";
  }
  return s + "]}";
}

// The archives themselves, byte for byte: the word, manuscript and InDesign
// variants of the pinned book with a long chapter, and a right-to-left book
// through the rewrite.
TEST(DocxManuscript, ArchivesArePinned) {
  testing::Binder b;
  // The same rows as for the pinned parts; the comment on X is also carried by every text
  // paragraph of the long chapter, but that one is c3 and has no rows.
  b.add("c2", "", "chapter", "Two", "");
  b.set("INSERT INTO comments (id, document_id, anchor_id, content, author, created_at) VALUES "
        "('k1','c2','X','Check this','', '2026-01-01T00:00:00Z'),"
        "('k2','c2','global','Whole chapter','Bo', '2026-01-02T00:00:00Z')");
  std::vector<CompileDocument> docs = pinned_book();
  docs.push_back(chapter("c3", "Long", long_chapter(3000, true), 60000));
  // Without right-to-left text the file is written straight from the package.
  const std::vector<CompileDocument> latin = {chapter("c1", "One", kStory, 1200),
                                              chapter("c3", "Long", long_chapter(3000, false), 60000)};
  Tmp tmp;
  CompileRequest word = word_request(tmp.dir / "word.docx");
  CompileRequest manuscript = word;
  manuscript.output_path = (tmp.dir / "manuscript.docx").string();
  manuscript.options.manuscript_format = true;
  manuscript.metadata.contact_info = "Ann Writer\n1 Road";
  CompileRequest indesign = word;
  indesign.output_path = (tmp.dir / "indesign.docx").string();
  indesign.docx_variant = shared::DocxVariant::Indesign;
  CompileRequest plain = word;
  plain.output_path = (tmp.dir / "plain.docx").string();
  // A copy of the Word request with another path and another language, and with the same
  // documents.
  CompileRequest persian = word;
  persian.output_path = (tmp.dir / "persian.docx").string();
  persian.metadata.language = "fa";
  // The file (through the right-to-left rewrite, as the book holds Arabic
  // words) and the package held in memory before it.
  struct Variant {
    // Requests and books are held by pointer, so several rows can share one book without copying
    // it.
    const CompileRequest* request;
    const std::vector<CompileDocument>* docs;
    const char* file;
    const char* in_memory;
  };
  // Two equalities are part of the test. The Persian row has the same package in memory as the
  // Word row, so the language shows up in the written file alone. In the last row both digests are
  // the same, as a book without right-to-left text is written unchanged.
  const Variant variants[] = {
      {&word, &docs, "d6db12d91678cf6b5b2feb889d1884357a062edf1ea5e10fa1684ae1cec3a940",
       "5679d6ce21a9a6c7899a907f5563303a5671d983e84a34135aeedf9576a76bfd"},
      {&manuscript, &docs, "53b858313fb0e39f255bd7974a4005c1f031cbbf81e18d38fa2cbaa0c73374c6",
       "64096e64857fad2a6b043bf0612099d39ad0553513a4edd900147550904cc425"},
      {&indesign, &docs, "51fe9d36812d8103c99973cddeec4bf43013a8bb70fb69355445bef9a1c0ff74",
       "f2f6775f4e344ba082d689001a8a6d065ef74231d9d6a269a9860ea3995c8d01"},
      {&persian, &docs, "084c5687e1a0103ea1c2e02bce09873a7dc8f759dd4e9f8781f970ec6ff57f29",
       "5679d6ce21a9a6c7899a907f5563303a5671d983e84a34135aeedf9576a76bfd"},
      {&plain, &latin, "2459a34279a9d20bc0a3ddcfec2ce958dc4521ffcc71068b87a33dbe4e979d50",
       "2459a34279a9d20bc0a3ddcfec2ce958dc4521ffcc71068b87a33dbe4e979d50"},
  };
  for (const Variant& v : variants) {
    ASSERT_TRUE(write_manuscript_docx(*v.request, *v.docs, theme_config::ProjectStyleConfig{}, b.conn).ok());
    const auto bytes = platform::read_file(v.request->output_path);
    ASSERT_TRUE(bytes.ok());
    // The path in the message tells the rows apart, as they have no names of their own.
    EXPECT_EQ(platform::sha256_hex(bytes.value()), v.file) << v.request->output_path;
    // The book is built a second time from the same input, so the test also depends on a build
    // giving the same bytes whatever was built before it.
    const auto in_memory = build_manuscript_docx(*v.request, *v.docs, theme_config::ProjectStyleConfig{}, b.conn).to_bytes();
    ASSERT_TRUE(in_memory.ok());
    EXPECT_EQ(platform::sha256_hex(in_memory.value()), v.in_memory) << v.request->output_path;
  }
}

TEST(DocxManuscript, TextXmlCannotHoldIsLeftOut) {
  // The literals are split because a \x escape takes in every hexadecimal digit after it: "\x0bb"
  // would be one escape. The control characters and U+FFFE vanish, while a stray 0xFF byte, which
  // is not UTF-8, becomes the replacement character U+FFFD.
  EXPECT_EQ(docx::docx_xml_text("a\x0b" "b\x01" "c\xef\xbf\xbe" "d&<\"\xff"), "abcd&amp;&lt;&quot;\xef\xbf\xbd");
  // The form for a single line differs in one respect: it drops line ends too, but keeps the tab.
  EXPECT_EQ(docx::docx_xml_line("a\nb\tc"), "ab\tc");
  // Long text is looked at a word at a time: every kind of byte is found at
  // every place in a word, and the text around it comes through whole.
  struct Case {
    std::string in;
    std::string text;  // docx_xml_text
    std::string line;  // docx_xml_line
  };
  // The three-byte characters come in pairs of a kind: U+FFFF must go, but U+FF01, which starts
  // with the same byte, must stay. A check of the first byte alone would confuse them.
  const Case cases[] = {
      {"&", "&amp;", "&amp;"},         {"<", "&lt;", "&lt;"},   {">", "&gt;", "&gt;"},
      {"\"", "&quot;", "&quot;"},      {"\t", "\t", "\t"},     {"\x01", "", ""},
      {"\n", "\n", ""},                {"\r", "\r", ""},        {"\xef\xbf\xbf", "", ""},
      {"\xef\xbc\x81", "\xef\xbc\x81", "\xef\xbc\x81"},  {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xef\xbf\xbd", "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    // The lengths 0 to 17 move the byte through every place of an eight-byte word, and more than
    // twice round.
    for (size_t before = 0; before < 18; ++before) {
      const std::string head(before, 'a'), tail = "bcdefghijklmnopq";
      SCOPED_TRACE(c.in + " after " + std::to_string(before));
      // The byte stands a second time at the very end, where there may be no full word left to
      // look at.
      EXPECT_EQ(docx::docx_xml_text(head + c.in + tail + c.in), head + c.text + tail + c.text);
      EXPECT_EQ(docx::docx_xml_line(head + c.in + tail), head + c.line + tail);
    }
  }
}

}  // namespace
}  // namespace parvel::compile

namespace parvel::compile {
namespace {

TEST(DocxManuscript, CopyrightPageFillsItsPlaceholders) {
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "book.docx";
  CompileRequest r = word_request(out);
  // The same placeholder stands in the text and in a link's address, and the two must be treated
  // differently.
  CompileDocument copyright = chapter("cr", "Copyright",
                                      R"({"type":"doc","content":[{"type":"paragraph","content":[)"
                                      R"({"type":"text","text":"ISBN [ISBN], [Publisher Name]"},)"
                                      R"({"type":"text","text":" site","marks":[{"type":"link","attrs":{"href":"https://x.test/[ISBN]","linkType":"external"}}]}]}]})");
  copyright.doc_type = "copyright";
  copyright.starts_chapter = false;
  // The placeholder in an ordinary chapter is the author's own text and must come through as it
  // is.
  CompileDocument story = chapter("c1", "One", testing::doc_json({"Plain [ISBN] stays in a chapter."}));
  theme_config::ProjectStyleConfig style;
  // The spaces around the number are there to be cut; the text expected below has none before the
  // comma.
  style.book_metadata.isbn = " 978-0-00-000000-2 ";
  style.book_metadata.publisher = "Acme Press";
  style.special_pages.copyright.preset = theme_config::CopyrightPreset::Simple;
  style.special_pages.copyright.include_year = true;
  r.metadata.year = "2026";
  ASSERT_TRUE(write_manuscript_docx(r, {copyright, story}, style, b.conn).ok());
  const std::string text = pandoc_plain(out);
  // The two placeholders are replaced and the punctuation between them stays. The link's words
  // follow on in the same paragraph.
  EXPECT_NE(text.find("ISBN 978-0-00-000000-2, Acme Press site"), std::string::npos) << text;
  // The notice the typeset and e-book copyright pages open with.
  EXPECT_NE(text.find("Copyright \u00a9 2026 Ann Writer"), std::string::npos) << text;
  EXPECT_LT(text.find("Copyright \u00a9"), text.find("ISBN 978")) << text;
  EXPECT_NE(text.find("Plain [ISBN] stays in a chapter."), std::string::npos) << text;
  // The link address keeps its placeholder (however the file spells it).
  const std::string rels = part(out, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("https://x.test/"), std::string::npos) << rels;
  // The number must not have been put into the address.
  EXPECT_EQ(rels.find("978-0"), std::string::npos) << rels;
}

// Addresses as writers type or paste them: every written one is a valid URI
// that LibreOffice opens, the others leave their text and a warning.
TEST(DocxManuscript, LinkAddressesAreValidOrLeftAsText) {
  testing::Binder b;
  Tmp tmp;
  const fs::path out = tmp.dir / "links.docx";
  CompileRequest r = word_request(out);
  // Each row has the address as typed and the form expected in the file, or nullptr where no link
  // can be made. Characters that a URI cannot hold are encoded, and so is a second "#". "%zz" is
  // not an escape and gets its percent sign encoded, while "%41" is one and stays. Square brackets
  // stay around the host and are encoded in the path. The last three have no host, a space in the
  // host and a port that is no number.
  const std::pair<const char*, const char*> links[] = {
      {"https://example.org/#/#a:b", "https://example.org/#/%23a:b"},
      {"https://example.org/a b/[x]?q=1 2", "https://example.org/a%20b/%5Bx%5D?q=1%202"},
      {"https://example.org/%zz/%41", "https://example.org/%25zz/%41"},
      {"https://example.org/a<b>{c}|d", "https://example.org/a%3Cb%3E%7Bc%7D%7Cd"},
      {"mailto:Ann Lee <ann@example.org>", "mailto:Ann%20Lee%20%3Cann@example.org%3E"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"https://", nullptr},
      {"http://exa mple.org/", nullptr},
      {"https://example.org:port/", nullptr},
  };
  std::string runs;
  for (size_t i = 0; i < std::size(links); ++i) {
    std::string href;
    // The address goes into a JSON string, so quotation marks and backslashes get a backslash in
    // front.
    for (const char* c = links[i].first; *c; ++c) {
      if (*c == '"' || *c == '\\') href += '\\';
      href += *c;
    }
    // Each link has a numbered text of its own, by which it can be found again in the converted
    // file, and a space that keeps it apart from the next.
    runs += std::string(i ? "," : "") + R"({"type":"text","text":"link)" + std::to_string(i) +
            R"( ","marks":[{"type":"link","attrs":{"linkType":"external","href":")" + href + R"("}}]})";
  }
  CompileDocument c = chapter("c1", "Links", R"({"type":"doc","content":[{"type":"paragraph","content":[)" + runs + "]}]}");
  // The warnings are collected outside the request. Any left from an earlier write would add to
  // the number checked below.
  typst_markup::typst_tls_clear_warnings();
  ASSERT_TRUE(write_manuscript_docx(r, {c}, theme_config::ProjectStyleConfig{}, b.conn).ok());
  // Taken directly after the write, before anything else can add to them.
  const auto warnings = typst_markup::typst_tls_take_warnings();

  const std::string rels = part(out, "word/_rels/document.xml.rels");
  // Counted from the table, so a new row with nullptr raises the expected number of warnings by
  // itself.
  size_t unusable = 0;
  for (const auto& [address, written] : links) {
    if (written) {
      EXPECT_NE(rels.find("Target=\"" + std::string(written) + "\""), std::string::npos) << address << "\n" << rels;
    } else {
      ++unusable;
    }
  }
  // Fatal on a mismatch, because the first warning is read by its index further down.
  ASSERT_EQ(warnings.size(), unusable);
  for (const auto& w : warnings) {
    EXPECT_EQ(w.kind, "link");
    EXPECT_EQ(w.doc_id, std::optional<std::string>("c1"));
  }
  // The warnings come in the order of the text, so the first is for the address without a host. It
  // names both the address and the title of the document.
  EXPECT_NE(warnings[0].message.find("\u201chttps://\u201d in \"Links\""), std::string::npos) << warnings[0].message;

  const fs::path profile = tmp.dir / "lo-profile";
  run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "txt:Text",
       "--outdir", tmp.dir.string(), out.string()});
  auto txt = platform::read_file(tmp.dir / "links.txt");
  ASSERT_TRUE(txt.ok()) << txt.error();
  // All the texts must be there, those of the refused addresses included: the link is lost, not
  // the words.
  for (size_t i = 0; i < std::size(links); ++i)
    EXPECT_NE(txt.value().find("link" + std::to_string(i)), std::string::npos) << txt.value();
}

}  // namespace
}  // namespace parvel::compile

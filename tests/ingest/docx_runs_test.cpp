// The conversion services of the Word import: runs into text and picture
// nodes, style names into block kinds, comment texts and table flattening.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ingest/docx_reader.hpp"
#include "ingest/docx_runs.hpp"
#include "ingest/docx_styles.hpp"
#include "ingest/import_job.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel::ingest;
using parvel::tiptap::TiptapNode;
namespace docx = parvel::ingest::docx;
namespace fs = std::filesystem;

// The bytes hold zeros, so the array goes into a std::string below with its sizeof as the length.
// Built from the pointer alone, the string would end at the first zero byte.
const unsigned char kPng1x1DocxRuns[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

docx::RunChild text(const std::string& t) {
  docx::RunChild c;
  c.kind = docx::RunChild::Kind::Text;
  c.text = t;
  return c;
}
// rel_id is the key under which DocxMedia holds a picture's bytes, so it matters for Drawing and
// Picture children. type is given here just for a break, as in "page". Both stay empty for a tab
// or a plain line break.
docx::RunChild child(docx::RunChild::Kind k, const std::string& rel_id = "", const std::string& type = "") {
  docx::RunChild c;
  c.kind = k;
  c.rel_id = rel_id;
  c.type = type;
  return c;
}

// Joins the nodes' JSON with nothing between them, so two nodes meet as "}{" in the wanted strings
// and an empty list gives "". A text split into two nodes therefore never compares equal to the
// same text in one.
std::string json_of(const std::vector<TiptapNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) out += parvel::json::to_string(n.to_json_value());
  return out;
}

TEST(DocxRuns, TextAndMarks) {
  // open lists the ids of the comments that are open around the run. want is the joined JSON of
  // the inline nodes, where marks must stand in the exact order given.
  struct Case {
    const char* name;
    docx::Run run;
    std::vector<std::string> open;
    std::string want;
  };
  // underline is optional because the file may not name one at all. A missing value, "none" and ""
  // must each leave the underline mark out, while "single" sets it.
  auto run = [](std::vector<docx::RunChild> children, bool bold = false, bool italic = false, bool strike = false,
                std::optional<std::string> underline = std::nullopt) {
    docx::Run r;
    r.bold = bold;
    r.italic = italic;
    r.strike = strike;
    r.underline = std::move(underline);
    r.children = std::move(children);
    return r;
  };
  // Neighbouring texts and tabs gather into one node, so "a", a tab and "b" give "a\tb". A break
  // ends the node gathered so far and starts another with the same marks. The break itself carries
  // no marks, even where the run is bold and comment c1 is open.
  const std::vector<Case> cases = {
      {"bold, underline none", run({text("a")}, true, false, false, "none"),
       {},
       R"({"type":"text","text":"a","marks":[{"type":"bold"}]})"},
      {"underline single", run({text("a")}, false, false, false, "single"),
       {},
       R"({"type":"text","text":"a","marks":[{"type":"underline"}]})"},
      {"empty underline value", run({text("a")}, false, false, false, ""), {}, R"({"type":"text","text":"a"})"},
      {"double strike alone", run({text("a")}, false, false, true), {}, R"({"type":"text","text":"a","marks":[{"type":"strike"}]})"},
      {"all marks in order, then comments", run({text(" x ")}, true, true, true, "single"),
       {"c1", "c2"},
       R"({"type":"text","text":" x ","marks":[{"type":"bold"},{"type":"italic"},{"type":"underline"},{"type":"strike"},)"
       R"({"type":"comment","attrs":{"commentId":"c1"}},{"type":"comment","attrs":{"commentId":"c2"}}]})"},
      {"a tab b", run({text("a"), child(docx::RunChild::Kind::Tab), text("b")}), {}, R"({"type":"text","text":"a\tb"})"},
      {"a break alone", run({child(docx::RunChild::Kind::Break, "", "page")}, true), {"c1"}, R"({"type":"hardBreak"})"},
      {"a line break parts the words", run({text("A line"), child(docx::RunChild::Kind::Break), text("break.")}, false, true),
       {},
       R"({"type":"text","text":"A line","marks":[{"type":"italic"}]}{"type":"hardBreak"})"
       R"({"type":"text","text":"break.","marks":[{"type":"italic"}]})"},
      {"other children", run({child(docx::RunChild::Kind::Other), text("z")}), {}, R"({"type":"text","text":"z"})"},
  };
  // The output vectors and the media are new for each row, so a node left by one row cannot show
  // up in the next. The null target is enough here because no row holds a picture.
  for (const auto& c : cases) {
    std::vector<TiptapNode> inline_out, image_out;
    DocxMedia media;
    docx_run_to_nodes(c.run, nullptr, inline_out, image_out, c.open, media);
    EXPECT_EQ(json_of(inline_out), c.want) << c.name;
    EXPECT_TRUE(image_out.empty()) << c.name;
  }
}

// Text and pictures of one run leave by separate lists. The text goes to inline_out, and the
// pictures go to image_out in the order of the run's children.
TEST(DocxRuns, PicturesAreStoredInTheOrderMet) {
  parvel::test_support::TempDir dir;
  std::vector<fs::path> written;
  // The target keeps a pointer to written, which receives the path of each stored file, so the
  // vector has to outlive the calls that use the target.
  ImageImportTarget target{dir.path, &written};
  DocxMedia media;
  media.add_bytes("rP", std::string(reinterpret_cast<const char*>(kPng1x1DocxRuns), sizeof kPng1x1DocxRuns));
  media.add_bytes("rBad", "not a picture");
  docx::Run run;
  // Five children give two pictures. rP is met once as a Drawing and once as a Picture, and each
  // time a file is stored. rMissing was never added to the media and rBad holds bytes that are no
  // picture, so both are passed over without ending the run.
  run.children = {child(docx::RunChild::Kind::Drawing, "rP"), text("Figure"), child(docx::RunChild::Kind::Drawing, "rMissing"),
                  child(docx::RunChild::Kind::Drawing, "rBad"), child(docx::RunChild::Kind::Picture, "rP")};
  std::vector<TiptapNode> inline_out, image_out;
  docx_run_to_nodes(run, &target, inline_out, image_out, {}, media);
  EXPECT_EQ(json_of(inline_out), R"({"type":"text","text":"Figure"})");
  ASSERT_EQ(image_out.size(), 2u);
  ASSERT_EQ(written.size(), 2u);
  // Node i belongs to file i. src holds the bare file name without its folder, so a node stays
  // valid when the folder moves. The two size checks above guard the indexing.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(image_out[i].type, "image");
    EXPECT_EQ(image_out[i].attr("src")->as_string(), written[i].filename().string());
    EXPECT_EQ(image_out[i].attr("nativeWidth")->number(), 1.0);
    EXPECT_TRUE(fs::exists(written[i]));
  }
  // Without a picture folder pictures are passed over; the text stays.
  inline_out.clear();
  image_out.clear();
  docx_run_to_nodes(run, nullptr, inline_out, image_out, {}, media);
  EXPECT_EQ(inline_out.size(), 1u);
  EXPECT_TRUE(image_out.empty());
}

// Case, spaces and hyphens do not count in a style name, so "Heading 1", "heading1" and
// "Heading-1" all give h1. Level 3 becomes a subheading, while level 4 and unknown or empty names
// fall back to paragraph.
TEST(DocxRuns, StyleNamesToBlockKinds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Heading 1", "h1"},          {"heading1", "h1"},           {"Heading-1", "h1"},
      {"Title", "h1"},              {"Part Title", "h1"},         {"Chapter Title", "h2"},
      {"heading 2", "h2"},          {"Heading 3", "subheading"},  {"Subtitle", "subheading"},
      {"Scene Heading", "subheading"}, {"Poem", "verseBlock"},    {"Stanza", "verseBlock"},
      {"Intense Quote", "blockquote"}, {"Block Text", "blockquote"}, {"Epigraph", "blockquote"},
      {"Indented", "insetBlock"},   {"Alignment Block", "insetBlock"}, {"Centered", "attributionBlock"},
      {"Centre", "attributionBlock"}, {"Caption", "attributionBlock"}, {"Text Message", "conversation"},
      {"Dialogue", "conversation"}, {"Handwritten", "writtenNote"}, {"Written Note Style", "writtenNote"},
      {"Normal", "paragraph"},      {"Heading 4", "paragraph"},   {"", "paragraph"},
      {"Ti\xC3\xA9tle", "h1"},  // non-ASCII letters are dropped before the lookup
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(docx::docx_style_to_block_kind(name), want) << name;
}

// Builds the smallest paragraph the reader could deliver: one child of kind Run, holding one run
// with one text child. The id lets the table test below tell paragraphs apart by order.
docx::BodyItem docx_runs_para(const std::string& id, const std::string& t) {
  docx::BodyItem item;
  item.kind = docx::BodyItem::Kind::Paragraph;
  item.paragraph.para_id = id;
  docx::ParagraphChild c;
  c.kind = docx::ParagraphChild::Kind::Run;
  c.runs.emplace_back();
  c.runs.back().children.push_back(text(t));
  item.paragraph.children.push_back(std::move(c));
  return item;
}

TEST(DocxRuns, CommentTextAndTableFlattening) {
  std::vector<docx::BodyItem> items = {docx_runs_para("1", " Hello"), docx_runs_para("2", "world ")};
  // The outer spaces of " Hello" and "world " are gone, and nothing is put between the two
  // paragraphs.
  EXPECT_EQ(docx::docx_paragraph_text(items), "Helloworld");
  // Runs inside insertions and hyperlinks add nothing to a comment's text.
  docx::ParagraphChild ins;
  ins.kind = docx::ParagraphChild::Kind::Insertion;
  ins.runs.emplace_back();
  ins.runs.back().children.push_back(text("inserted"));
  items[0].paragraph.children.push_back(ins);
  EXPECT_EQ(docx::docx_paragraph_text(items), "Helloworld");

  auto nested = std::make_shared<docx::Table>();
  // The braces stand for rows, then cells, then the items of a cell, so this is one row with one
  // cell holding P2.
  nested->rows = {{{docx_runs_para("P2", "two")}}};
  docx::BodyItem nested_item;
  nested_item.kind = docx::BodyItem::Kind::Table;
  nested_item.table = nested;
  docx::Table table;
  // The first row has two cells, P1 with the nested table after it, and P3. The second row has P4
  // alone. A walk that goes into the nested table where it stands meets P2 before P3.
  table.rows = {{{docx_runs_para("P1", "one"), nested_item}, {docx_runs_para("P3", "three")}}, {{docx_runs_para("P4", "four")}}};
  // The list borrows pointers into the tables and copies no paragraph, so the tables must live as
  // long as the pointers are read.
  std::vector<const docx::Paragraph*> out;
  docx::collect_table_paragraphs(table, out);
  std::string ids;
  for (const auto* p : out) ids += p->para_id + " ";
  EXPECT_EQ(ids, "P1 P2 P3 P4 ");
  docx::BodyItem table_item;
  table_item.kind = docx::BodyItem::Kind::Table;
  // A comment whose body is just a table has no text, although the walk above finds four
  // paragraphs in the same table.
  table_item.table = std::make_shared<docx::Table>(table);
  EXPECT_EQ(docx::docx_paragraph_text({table_item}), "");
  out.clear();
  docx::collect_table_paragraphs(docx::Table{}, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace

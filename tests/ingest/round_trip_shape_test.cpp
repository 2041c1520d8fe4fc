// A book holding every block kind the editor has, exported and imported
// back, one row per format: the documents come back in their nesting and
// order, and each document's tree with its node types, nesting, order, marks
// and note texts. A row names only what its format cannot say at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "compile/compile_document.hpp"
#include "compile/docx_manuscript.hpp"
#include "compile/markdown_export.hpp"
#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "epub_builder/package.hpp"
#include "ingest/import_job.hpp"
#include "ingest/markdown_folders.hpp"
#include "json/value.hpp"
#include "platform/file_io.hpp"
#include "tiptap/model.hpp"
#include "tiptap/text.hpp"
#include "../support/temp_dir.hpp"
#include "../support/tool_output.hpp"
#include "fixture_book.hpp"

namespace {

using namespace parvel;
namespace fs = std::filesystem;
using tiptap::TiptapNode;

// ---- The fixture book ----

struct ShapeBook : test_support::FixtureBook {
  explicit ShapeBook(const std::string& name) : FixtureBook(name) { fs::create_directories(assets()); }
  std::string title = "The Book";  // the exports' book title
  fs::path project_file() const { return dir.path / "book.parvel"; }
  fs::path assets() const { return dir.path / ".parvel-assets"; }
};

std::string shape_text(const std::string& t, const std::string& marks = "") {
  std::string out = R"({"type":"text","text":)";
  json::write_escaped(out, t);
  if (!marks.empty()) out += R"(,"marks":[)" + marks + "]";
  return out + "}";
}
std::string shape_para(const std::string& inlines) { return R"({"type":"paragraph","content":[)" + inlines + "]}"; }
std::string shape_block(const std::string& type, const std::string& children) {
  return R"({"type":")" + type + R"(","content":[)" + children + "]}";
}
std::string shape_item(const std::string& children) { return shape_block("listItem", children); }
std::string shape_doc(const std::string& blocks) { return R"({"type":"doc","content":[)" + blocks + "]}"; }
const std::string kShapeBold = R"({"type":"bold"})", kShapeItalic = R"({"type":"italic"})";

std::string shape_note(const std::string& note_doc) {
  std::string out = R"({"type":"footnoteRef","attrs":{"noteContent":)";
  json::write_escaped(out, note_doc);
  return out + "}}";
}

const std::string kShapePicture = R"({"type":"image","attrs":{"src":"pic.png","alt":"The map"}})";

// A chapter with every kind of block: marks, subheadings of both levels,
// nested lists of both kinds with marks on their items, a quote, verse,
// code, a picture, and a note holding a picture.
std::string every_block_chapter() {
  return shape_doc(
      shape_para(shape_text("Plain and ") + "," + shape_text("bold", kShapeBold) + "," + shape_text(" and ") + "," +
                 shape_text("italic", kShapeItalic) + "," + shape_text(" words.")) +
      "," + R"({"type":"subheading","content":[)" + shape_text("Arrival") + "]}," +
      shape_para(shape_text("Under the arrival.")) + "," + R"({"type":"subheading","attrs":{"level":3},"content":[)" +
      shape_text("Details") + "]}," +
      shape_block(
          "bulletList",
          shape_item(shape_para(shape_text("First ") + "," + shape_text("step", kShapeBold)) + "," +
                     shape_block("orderedList", shape_item(shape_para(shape_text("Inner one"))) + "," +
                                                    shape_item(shape_para(shape_text("Inner two", kShapeItalic))))) +
              "," + shape_item(shape_para(shape_text("Second step")))) +
      "," +
      shape_block("orderedList",
                  shape_item(shape_para(shape_text("Count one")) + "," +
                             shape_block("bulletList", shape_item(shape_para(shape_text("Sub ") + "," +
                                                                             shape_text("bullet", kShapeBold))))) +
                      "," + shape_item(shape_para(shape_text("Count two")))) +
      "," +
      shape_block("blockquote", shape_para(shape_text("Quoted one.")) + "," + shape_para(shape_text("Quoted two."))) +
      "," +
      shape_block("verseBlock",
                  shape_para(shape_text("Roses are red")) + "," + shape_para(shape_text("violets are blue"))) +
      "," + shape_para(shape_text("line\necho alpha")) + "," + kShapePicture + "," +
      shape_para(shape_text("A noted line.") + "," +
                 shape_note(shape_doc(shape_para(shape_text("The note text.")) + "," + kShapePicture))) +
      "," + shape_para(shape_text("The end.")));
}

// List items of several blocks (a second paragraph, a quote, code, a
// nested item of two paragraphs, a third level), a letter's lines with an
// empty line among them, code that opens its lines with a heading's, a
// prompt's and a list's markers, keeps its indentation and quotes, and code
// inside a quote.
std::string items_lines_and_code_chapter() {
  const std::string br = R"({"type":"hardBreak"})";
  auto code = [](const std::string& c) { return R"({"type":"codeBlock","content":[)" + shape_text(c) + "]}"; };
  return shape_doc(
      shape_para(shape_text("Dear Ann,") + "," + br + "," + br + "," + shape_text("I write from ") + "," +
                 shape_text("home", kShapeItalic) + "," + br + "," + shape_text("Yours, Bo")) +
      "," +
      shape_block(
          "orderedList",
          shape_item(shape_para(shape_text("Free Redistribution")) + "," +
                     shape_para(shape_text("The license shall not restrict.")) + "," +
                     shape_block("blockquote", shape_para(shape_text("Quoted in the item."))) + "," +
                     code("make all\n  make install") + "," +
                     shape_block("bulletList",
                                 shape_item(shape_para(shape_text("Inner")) + "," +
                                            shape_para(shape_text("Inner, more")) + "," +
                                            shape_block("bulletList", shape_item(shape_para(shape_text("Third")))))) +
                     "," + shape_para(shape_text("Back in the first item."))) +
              "," + shape_item(shape_para(shape_text("Second")))) +
      "," + code("# a comment\n>>> print(\"hi\", 'there')\n- not an item\n\n    return \"x\"") + "," +
      shape_block("blockquote", shape_para(shape_text("Run this:")) + "," + code("make -j4\n  # done") + "," +
                                    shape_para(shape_text("Then wait."))) +
      "," + shape_para(shape_text("The end.")));
}

void add_items_lines_and_code_book(ShapeBook& b) {
  b.add("", "chapter", "Items, Lines and Code", items_lines_and_code_chapter());
}

// The picture the chapters show, in the project's pictures.
void add_picture_file(ShapeBook& b) {
  static constexpr unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
      0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x70, 0x50, 0x00, 0x00, 0x02, 0x24, 0x00, 0xE1, 0xAB,
      0x59, 0x62, 0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  fs::create_directories(b.dir.path / "Images");
  ASSERT_TRUE(platform::write_file(b.dir.path / "Images" / "pic.png",
                                   std::string(reinterpret_cast<const char*>(kPng), sizeof kPng))
                  .ok());
}

// A part of two chapters, then a chapter of its own.
void add_every_block_book(ShapeBook& b) {
  add_picture_file(b);
  const std::string part = b.add("", "part", "Part One", "");
  b.add(part, "chapter", "The Crossing", every_block_chapter());
  b.add(part, "chapter", "The Return",
        shape_doc(R"({"type":"subheading","content":[)" + shape_text("Later") + "]}," +
                  shape_para(shape_text("Back home."))));
  b.add("", "chapter", "Afterwards", shape_doc(shape_para(shape_text("It ended."))));
}

// The book's own title page, of a title that the e-book's headings break
// with soft hyphens, before two chapters. The page shows the book's title
// and author, as the exports write it.
void add_title_page_book(ShapeBook& b) {
  b.title = "The Incomprehensibilities";
  b.add("", "title_page", b.title, shape_doc(shape_para(shape_text("Ann Writer"))));
  b.add("", "chapter", "The Harbour", shape_doc(shape_para(shape_text("It was a long night."))));
  b.add("", "chapter", "The Tower", shape_doc(shape_para(shape_text("The tower stood."))));
}

// A quote holding nothing but two lines of code, in the body and in a list
// item.
std::string quoted_code_chapter() {
  const std::string code = R"({"type":"codeBlock","content":[)" + shape_text("make all\n  make install") + "]}";
  return shape_doc(shape_para(shape_text("Before.")) + "," + shape_block("blockquote", code) + "," +
                   shape_block("bulletList", shape_item(shape_para(shape_text("Item opens.")) + "," +
                                                        shape_block("blockquote", code)) +
                                                 "," + shape_item(shape_para(shape_text("Next item.")))) +
                   "," + shape_para(shape_text("The end.")));
}

void add_quoted_code_book(ShapeBook& b) { b.add("", "chapter", "Quoted Code", quoted_code_chapter()); }

// ---- Shapes ----

// The marks that say what the text is; a comment's or a paste's do not.
std::string mark_names(const TiptapNode& n) {
  std::vector<std::string> names;
  for (const auto& m : n.marks)
    if (m.type == "bold" || m.type == "italic" || m.type == "underline" || m.type == "strike" || m.type == "link" ||
        m.type == "code")
      names.push_back(m.type);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& s : names) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string blocks_shape(const std::vector<TiptapNode>& nodes, const std::string& indent);

// Inline content: texts of the same marks as one, a line feed inside a text
// as the line break it shows as, and a note's own content.
std::string inline_shape(const std::vector<TiptapNode>& nodes) {
  std::string out, run, marks;
  auto flush = [&] {
    if (!run.empty()) out += "\"" + run + "\"" + (marks.empty() ? "" : "{" + marks + "}");
    run.clear();
  };
  for (const auto& n : nodes) {
    if (n.type == "text" && n.text) {
      const std::string m = mark_names(n);
      if (m != marks) flush();
      marks = m;
      for (char c : *n.text) {
        if (c == '\n') {
          flush();
          out += " / ";
        } else {
          run += c;
        }
      }
    } else if (n.type == "hardBreak") {
      flush();
      out += " / ";
    } else if (n.type == "footnoteRef") {
      flush();
      const json::Value* body = n.attr("noteContent");
      out += "[note: " +
             (body && body->is_string() ? blocks_shape(tiptap::parse_doc_json(body->as_string()).content, "") : "") +
             "]";
    } else {
      flush();
      out += "[" + n.type + "]";
    }
  }
  flush();
  return out;
}

bool is_textblock(const TiptapNode& n) {
  return n.type == "paragraph" || n.type == "subheading" || n.type == "heading";
}

// Code as its lines, whether a code block or a paragraph of code as books
// stored it before code was a block of its own.
std::string code_shape(const TiptapNode& n) {
  std::string out = "code: \"";
  for (char c : n.code_text()) out += c == '\n' ? std::string("\" / \"") : std::string(1, c);
  return out + "\"";
}

std::string blocks_shape(const std::vector<TiptapNode>& nodes, const std::string& indent) {
  std::string out;
  for (const auto& n : nodes) {
    if (n.is_code()) {
      out += indent + code_shape(n) + "\n";
      continue;
    }
    out += indent + n.type;
    if (n.type == "subheading" || n.type == "heading") out += std::to_string(*n.heading_level());
    if (is_textblock(n)) out += ": " + inline_shape(n.content);
    out += "\n";
    if (!is_textblock(n)) out += blocks_shape(n.content, indent + "  ");
  }
  return out;
}

// What a format without verse gives for it: its lines as one paragraph.
void verse_as_lines(std::vector<TiptapNode>& nodes) {
  for (auto& n : nodes) {
    if (n.type != "verseBlock") {
      verse_as_lines(n.content);
      continue;
    }
    std::vector<TiptapNode> lines;
    for (auto& line : n.content) {
      if (!lines.empty()) lines.push_back(TiptapNode::hard_break());
      for (auto& c : line.content) lines.push_back(std::move(c));
    }
    n = TiptapNode::paragraph(std::move(lines));
  }
}

struct Row {
  const char* format;
  bool keeps_document_kinds;
  std::function<void(std::vector<TiptapNode>&)> unsaid;  // the source as the format can say it
  std::function<Result<std::string>(ShapeBook& from, ShapeBook& to)> round_trip;  // the import folder
  bool keeps_parts = true;  // else the import gives the chapters in one folder, without their parts
  void (*add_book)(ShapeBook&) = add_every_block_book;  // the book the row exports
};

// The documents below a folder: their kinds (when the format keeps them),
// titles and trees, nested ones indented.
std::string book_shape(ShapeBook& b, const std::string& folder, const Row& row, const std::string& indent = "") {
  std::string out;
  auto kids = db::load_child_documents(b.conn, folder);
  EXPECT_TRUE(kids.ok()) << kids.error();
  if (!kids.ok()) return out;
  for (const auto& d : *kids) {
    if (d.system_role) continue;
    if (!row.keeps_parts && d.doc_type == "part") {
      out += book_shape(b, d.id, row, indent);
      continue;
    }
    out += indent + (row.keeps_document_kinds ? d.doc_type + ":" : "") + d.name + "\n";
    tiptap::TiptapDoc content = tiptap::parse_doc_json(d.content);
    if (row.unsaid) row.unsaid(content.content);
    out += blocks_shape(content.content, indent + "    ");
    out += book_shape(b, d.id, row, indent + "  ");
  }
  return out;
}

std::string run(const std::vector<std::string>& argv) { return test_support::tool_output(argv); }

// The request exporting the book to `file` in its folder.
compile::CompileRequest export_request(const ShapeBook& from, compile::ExportFormat format, const std::string& file) {
  compile::CompileRequest r;
  r.format = format;
  r.output_path = (from.dir.path / file).string();
  r.metadata.title = from.title;
  r.metadata.author = "Ann Writer";
  r.metadata.year = "2026";
  r.metadata.language = "en";
  r.project_images_dir = from.dir.path.string();
  return r;
}

// The exported file imported into the other book, as the interface imports it.
Result<std::string> import_file(ShapeBook& to, const std::string& path) {
  ingest::ImportSource s;
  s.source_path = path;
  s.conn = &to.conn;
  s.draft_folder_id = to.ids.draft;
  s.research_folder_id = to.ids.research;
  s.assets_dir = to.assets();
  s.project_dir = to.dir.path;
  return ingest::import_manuscript_file(s);
}

Result<std::string> docx_round_trip(ShapeBook& from, ShapeBook& to) {
  const compile::CompileRequest r = export_request(from, compile::ExportFormat::Docx, "book.docx");
  PARVEL_TRY(auto docs, compile::collect_compile_documents(from.conn));
  PARVEL_CHECK(compile::write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, from.conn));
  // pandoc reads the whole file.
  EXPECT_NE(run({"pandoc", "-f", "docx", "-t", "plain", "--wrap=none", r.output_path}).find("The end."),
            std::string::npos);
  return import_file(to, r.output_path);
}

// The e-book, passed by epubcheck, read back.
Result<std::string> epub_round_trip(ShapeBook& from, ShapeBook& to) {
  const compile::CompileRequest r = export_request(from, compile::ExportFormat::Epub, "book.epub");
  PARVEL_TRY(auto docs, compile::collect_compile_documents(from.conn));
  PARVEL_CHECK(epub_builder::write_epub_file(r, docs, theme_config::ProjectStyleConfig{}, nullptr));
  run({"java", "-jar", "/usr/share/java/epubcheck.jar", "--quiet", r.output_path});
  return import_file(to, r.output_path);
}

Result<std::string> markdown_round_trip(ShapeBook& from, ShapeBook& to) {
  // Written outside the project's folder, as the export asks.
  test_support::TempDir out;
  PARVEL_TRY(auto summary, compile::export_markdown_folder(from.conn, from.dir.path, out.path, "The Book"));
  ingest::MarkdownImportRequest request;
  request.project_path = to.project_file();
  request.source_path = summary.folder;
  request.parent_id = to.ids.draft;
  request.images_folder = to.assets();
  return ingest::import_markdown_manuscript(to.conn, request);
}

TEST(RoundTripShape, EveryBlockKindComesBackInItsPlace) {
  const Row rows[] = {
      {"docx", true, nullptr, docx_round_trip},
      {"docx: items, lines and code", true, nullptr, docx_round_trip, true, add_items_lines_and_code_book},
      // Markdown has no verse, and a folder of files no kinds of document.
      {"markdown", false, verse_as_lines, markdown_round_trip},
      // An e-book's import is one folder of chapters: a part's own page,
      // its title alone, opens the chapter after it as its heading.
      {"epub", true, nullptr, epub_round_trip, false},
      // The title page stays the book's, named by its title; no chapter
      // opens with it.
      {"epub: the book's own title page", true, nullptr, epub_round_trip, true, add_title_page_book},
      {"docx: a quote holding only code", true, nullptr, docx_round_trip, true, add_quoted_code_book},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    ShapeBook from("From");
    row.add_book(from);
    ShapeBook to("To");
    auto folder = row.round_trip(from, to);
    ASSERT_TRUE(folder.ok()) << folder.error();
    // The import folder holds what the Draft held.
    std::string want = book_shape(from, from.ids.draft, row);
    if (row.add_book != add_title_page_book && row.add_book != add_quoted_code_book) EXPECT_NE(want.find("orderedList"), std::string::npos) << want;
    if (!row.keeps_parts) {
      const std::string first = "chapter:The Crossing\n";
      ASSERT_NE(want.find(first), std::string::npos) << want;
      want.insert(want.find(first) + first.size(), "    subheading2: \"Part One\"\n");
    }
    EXPECT_EQ(book_shape(to, *folder, row), want);
  }
}


// ---- Lines, code and text that looks like markup ----

std::string shape_break() { return R"({"type":"hardBreak"})"; }
std::string shape_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "," + shape_break();
    if (!lines[i].empty()) out += "," + shape_text(lines[i]);
  }
  return shape_para(out[0] == ',' ? out.substr(1) : out);
}
std::string shape_code(const std::string& code) { return R"({"type":"codeBlock","content":[)" + shape_text(code) + "]}"; }

// A letter's lines with a blank line among them, dialogue after line breaks
// that opens like a list, a paragraph of markup-looking text with marks of
// its own, code that opens its lines with a heading's, a quote's and a list's
// markers, quoted strings and indentation, code inside a quote and inside a
// list item, and verse held as line feeds.
std::string lines_and_code_chapter() {
  return shape_doc(
      shape_lines({"Dear Ann,", "", "- Yes, he said, and left.", "1. is the loneliest number.", "+ plus one",
                   "# of votes: 12", "> she typed", "---", "    indented by the writer"}) +
      "," +
      shape_para(shape_text("*stars*, _lines_, `ticks`, <b>tag</b>, &amp;, [link](x), a | b ") + "," +
                 shape_text("and bold", kShapeBold) + "," + shape_text(" ~~done~~ \\ end.")) +
      "," + shape_para(shape_text("---")) + "," + shape_para(shape_text("1986. A year.")) + "," +
      shape_code("# a comment\n>>> print(\"hi\", 'there')\n- not an item\n\n    return \"x\"") + "," +
      shape_block("blockquote", shape_para(shape_text("Run this:")) + "," + shape_code("make -j4\n  # done")) + "," +
      shape_block("bulletList", shape_item(shape_para(shape_text("Type:")) + "," + shape_code("$ ls -l\n* star"))) +
      "," + shape_block("verseBlock", shape_para(shape_text("Roses are red\n- violets blue")) + "," +
                                          shape_para(shape_text("# sugar is sweet"))) +
      "," + shape_para(shape_text("The end.")));
}

// The plain text of each document as the plain-text export writes it.
std::string plain_text_of(ShapeBook& b) {
  std::string out;
  auto kids = db::load_child_documents(b.conn, b.ids.draft);
  EXPECT_TRUE(kids.ok()) << kids.error();
  if (!kids.ok()) return out;
  for (const auto& d : *kids) out += tiptap::nodes_to_plain_text(tiptap::parse_doc_json(d.content).content) + "\n";
  return out;
}

// What an e-book says of white space outside code: a run of it is one space,
// and none opens a line.
void spaces_joined(std::vector<TiptapNode>& nodes) {
  bool line_start = true;
  for (auto& n : nodes) {
    if (n.type == "hardBreak") line_start = true;
    if (!n.text) {
      if (!n.is_code()) spaces_joined(n.content);
      continue;
    }
    std::string out;
    for (char c : *n.text) {
      const bool space = c == ' ' || c == '\t';
      if (space && (line_start || (!out.empty() && out.back() == ' '))) continue;
      out += space ? ' ' : c;
      line_start = false;
    }
    n.text = out;
  }
}

TEST(RoundTripShape, LinesCodeAndMarkupLookingTextComeBackAsWritten) {
  const Row rows[] = {
      {"docx", true, nullptr, docx_round_trip},
      {"markdown", false, verse_as_lines, markdown_round_trip},
      {"epub", true, spaces_joined, epub_round_trip, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    ShapeBook from("From");
    from.add("", "chapter", "Letters and Code", lines_and_code_chapter());
    ShapeBook to("To");
    auto folder = row.round_trip(from, to);
    ASSERT_TRUE(folder.ok()) << folder.error();
    const std::string want = book_shape(from, from.ids.draft, row);
    EXPECT_NE(want.find("code: \"# a comment\""), std::string::npos) << want;
    EXPECT_EQ(book_shape(to, *folder, row), want);
  }
  // Plain text: every line its own, the code's as typed, its quotes straight.
  ShapeBook from("From");
  from.add("", "chapter", "Letters and Code", lines_and_code_chapter());
  const std::string plain = plain_text_of(from);
  for (const char* want : {"Dear Ann,\n\n- Yes, he said, and left.\n1. is the loneliest number.\n+ plus one\n",
                           "\n# a comment\n>>> print(\"hi\", 'there')\n- not an item\n\n    return \"x\"\n",
                           "\nRun this:\nmake -j4\n  # done\n", "- Type: $ ls -l\n  * star",
                           "\nRoses are red\n- violets blue\n# sugar is sweet\n"})
    EXPECT_NE(plain.find(want), std::string::npos) << want << "\n---\n" << plain;
}

// ---- Every block inside every container, through every export ----

// A chapter for each pair of a container (the body, a quote, a list item,
// an item holding nothing of its own but the block, a note, an inset,
// verse) and a block kind (a paragraph, a list, a nested list, a
// quote, code, and a heading where one may stand), each between a paragraph
// before and one after.
struct Pair {
  std::string container, block;
  std::string title() const { return container + " holding " + block; }
};

std::string pair_block(const std::string& block) {
  auto item = [](const std::string& words) { return shape_item(shape_para(shape_text(words))); };
  if (block == "paragraph") return shape_para(shape_text("Inner words."));
  if (block == "list") return shape_block("bulletList", item("one") + "," + item("two"));
  if (block == "nested list")
    return shape_block("orderedList",
                       shape_item(shape_para(shape_text("outer")) + "," + shape_block("bulletList", item("inner"))) +
                           "," + item("second"));
  if (block == "quote") return shape_block("blockquote", shape_para(shape_text("Quoted words.")));
  if (block == "two quotes")
    return shape_block("blockquote", shape_para(shape_text("First quote."))) + "," +
           shape_block("blockquote", shape_para(shape_text("Second quote.")));
  if (block == "code") return shape_code("make all\n  make install");
  if (block == "quote of code") return shape_block("blockquote", shape_code("make all\n  make install"));
  if (block == "picture") return kShapePicture;
  if (block == "linked heading")
    return R"({"type":"subheading","content":[)" +
           shape_text("Linked heading", R"({"type":"link","attrs":{"href":"https://example.org/","linkType":"external"}})") +
           "]}";
  return R"({"type":"subheading","content":[)" + shape_text("Inner heading") + "]}";
}

std::string pair_chapter(const Pair& p) {
  const std::string inner = pair_block(p.block);
  std::string held;
  if (p.container == "body") held = inner;
  else if (p.container == "quote") held = shape_block("blockquote", shape_para(shape_text("Quote opens.")) + "," + inner);
  else if (p.container == "bare quote") held = shape_block("blockquote", inner);  // the block alone in it
  else if (p.container == "quote led by it")
    held = shape_block("blockquote", inner + "," + shape_para(shape_text("Quote goes on.")));
  else if (p.container == "inset") held = shape_block("insetBlock", shape_para(shape_text("Inset opens.")) + "," + inner);
  else if (p.container == "item")
    held = shape_block("bulletList", shape_item(shape_para(shape_text("Item opens.")) + "," + inner) + "," +
                                         shape_item(shape_para(shape_text("Next item."))));
  else if (p.container == "bare item")  // the editor's item opens with a paragraph, here an empty one
    held = shape_block("orderedList", shape_item(shape_para("") + "," + inner) + "," +
                                          shape_item(shape_para(shape_text("Next item."))));
  else if (p.container == "verse")
    held = shape_block("verseBlock", shape_para(shape_text("Verse opens.")) + "," + inner);
  else
    held = shape_para(shape_text("Noted.") + "," + shape_note(shape_doc(shape_para(shape_text("Note opens.")) + "," + inner)));
  return shape_doc(shape_para(shape_text("Before.")) + "," + held + "," + shape_para(shape_text("After.")));
}

std::vector<Pair> every_pair() {
  std::vector<Pair> out;
  for (const char* container : {"body", "quote", "item", "bare item", "note", "inset", "verse"})
    for (const char* block : {"paragraph", "list", "nested list", "quote", "code", "heading"}) {
      const std::string_view c = container, b = block;
      // A heading stands in the body; verse holds lines; an item's first
      // paragraph is its own words.
      if ((b == "heading" && c != "body") || (c == "verse" && b != "paragraph") || (c == "bare item" && b == "paragraph"))
        continue;
      out.push_back({container, block});
    }
  // A quote holding nothing but code (in the body, and in an item) or
  // opening with it, two quotes side by
  // side, an item that opens with a picture, a quote holding one, and a
  // heading whose text is a link.
  out.push_back({"bare quote", "code"});
  out.push_back({"item", "quote of code"});
  out.push_back({"bare item", "quote of code"});
  out.push_back({"quote led by it", "code"});
  out.push_back({"body", "two quotes"});
  out.push_back({"quote", "two quotes"});
  out.push_back({"item", "two quotes"});
  out.push_back({"bare item", "picture"});
  out.push_back({"quote", "picture"});
  out.push_back({"body", "linked heading"});
  return out;
}

// The shapes of the documents below a folder, by title, nested folders' too.
void document_shapes(ShapeBook& b, const std::string& folder, std::map<std::string, std::string>& out) {
  auto kids = db::load_child_documents(b.conn, folder);
  ASSERT_TRUE(kids.ok()) << kids.error();
  for (const auto& d : *kids) {
    if (d.system_role) continue;
    out[d.name] = blocks_shape(tiptap::parse_doc_json(d.content).content, "");
    document_shapes(b, d.id, out);
  }
}

// pandoc's reading of a file as the same shapes: each chapter the blocks
// after its first-level heading.
std::string pandoc_blocks_shape(const json::Array& blocks, const std::string& indent);

// Words run on through emphasis, spans and links (marks are not compared
// here); a line break and a note stand between runs.
void pandoc_inlines(const json::Array& inlines, std::string& run, std::string& out) {
  auto flush = [&] {
    if (!run.empty()) out += "\"" + run + "\"";
    run.clear();
  };
  for (const json::Value& i : inlines) {
    const json::Value* t = i.find("t");
    const json::Value* c = i.find("c");
    const std::string type = t && t->is_string() ? t->as_string() : "";
    if (type == "Str" && c && c->is_string()) {
      run += c->as_string();
    } else if (type == "Space" || type == "SoftBreak") {
      run += ' ';
    } else if (type == "LineBreak") {
      flush();
      out += " / ";
    } else if (type == "Note" && c && c->is_array()) {
      flush();
      out += "[note: " + pandoc_blocks_shape(c->as_array(), "") + "]";
    } else if (c && c->is_array() && !c->as_array().empty()) {
      // Emphasis holds its words; a span or a link its second member.
      const json::Array& a = c->as_array();
      if (a[0].is_object()) pandoc_inlines(a, run, out);
      else if (a.size() >= 2 && a[1].is_array()) pandoc_inlines(a[1].as_array(), run, out);
    }
  }
}

std::string pandoc_inline_shape(const json::Array& inlines) {
  std::string run, out;
  pandoc_inlines(inlines, run, out);
  if (!run.empty()) out += "\"" + run + "\"";
  return out;
}

std::string pandoc_blocks_shape(const json::Array& blocks, const std::string& indent) {
  std::string out;
  for (const json::Value& b : blocks) {
    const json::Value* t = b.find("t");
    const json::Value* c = b.find("c");
    const std::string type = t && t->is_string() ? t->as_string() : "";
    if ((type == "Para" || type == "Plain") && c && c->is_array() && c->as_array().size() == 1 &&
        c->as_array()[0].find("t") && c->as_array()[0].find("t")->is_string() &&
        c->as_array()[0].find("t")->as_string() == "Image") {
      out += indent + "image\n";  // a paragraph of a picture alone is the picture
    } else if ((type == "Para" || type == "Plain") && c && c->is_array() && c->as_array().empty()) {
      // An empty paragraph (a bookmark's, which keeps two quotes apart) holds no block.
    } else if ((type == "Para" || type == "Plain") && c && c->is_array()) {
      out += indent + "paragraph: " + pandoc_inline_shape(c->as_array()) + "\n";
    } else if (type == "Header" && c && c->is_array() && c->as_array().size() == 3) {
      out += indent + "subheading" + std::to_string(c->as_array()[0].as_u64()) + ": " +
             pandoc_inline_shape(c->as_array()[2].as_array()) + "\n";
    } else if (type == "CodeBlock" && c && c->is_array() && c->as_array().size() == 2) {
      TiptapNode code = TiptapNode::code_block(c->as_array()[1].as_string());
      out += indent + code_shape(code) + "\n";
    } else if (type == "BlockQuote" && c && c->is_array()) {
      out += indent + "blockquote\n" + pandoc_blocks_shape(c->as_array(), indent + "  ");
    } else if ((type == "BulletList" || type == "OrderedList") && c && c->is_array()) {
      const json::Array& items = type == "BulletList" ? c->as_array() : c->as_array().back().as_array();
      out += indent + (type == "BulletList" ? "bulletList\n" : "orderedList\n");
      for (const json::Value& item : items)
        out += indent + "  listItem\n" + pandoc_blocks_shape(item.as_array(), indent + "    ");
    } else if (type == "Div" && c && c->is_array() && c->as_array().size() == 2) {
      out += pandoc_blocks_shape(c->as_array()[1].as_array(), indent);
    } else if (!type.empty() && type != "HorizontalRule") {
      out += indent + type + "\n";
    }
  }
  return out;
}

std::map<std::string, std::string> pandoc_shapes(const std::string& from, const fs::path& file) {
  std::map<std::string, std::string> out;
  auto tree = json::parse(run({"pandoc", "-f", from, "-t", "json", file.string()}));
  EXPECT_TRUE(tree.ok()) << "pandoc could not read " << file;
  if (!tree.ok() || !tree->find("blocks") || !tree->find("blocks")->is_array()) return out;
  const json::Array& blocks = tree->find("blocks")->as_array();
  std::string title;
  json::Array chapter;
  auto flush = [&] {
    if (!title.empty()) out[title] = pandoc_blocks_shape(chapter, "");
    chapter.clear();
  };
  // The chapters are the first-level headings (an e-book's pages each a
  // division of their own).
  std::function<void(const json::Array&)> walk = [&](const json::Array& bs) {
    for (const json::Value& b : bs) {
      const json::Value* t = b.find("t");
      const json::Value* c = b.find("c");
      if (t && t->is_string() && t->as_string() == "Header" && c && c->as_array()[0].as_u64() == 1) {
        flush();
        title = pandoc_inline_shape(c->as_array()[2].as_array());
        if (title.size() >= 2) title = title.substr(1, title.size() - 2);
      } else if (t && t->is_string() && t->as_string() == "Div" && c) {
        walk(c->as_array()[1].as_array());
      } else {
        chapter.push_back(b);
      }
    }
  };
  walk(blocks);
  flush();
  return out;
}

// Applies the change to every run of sibling nodes of the tree, innermost
// first, a note's too.
void each_level(std::vector<TiptapNode>& nodes, const std::function<void(std::vector<TiptapNode>&)>& change) {
  for (auto& n : nodes) {
    each_level(n.content, change);
    if (n.type != "footnoteRef") continue;
    if (const json::Value* body = n.attr("noteContent"); body && body->is_string()) {
      tiptap::TiptapDoc note = tiptap::parse_doc_json(body->as_string());
      each_level(note.content, change);
      n.set_attr("noteContent", json::Value(tiptap::doc_json_from_nodes(note)));
    }
  }
  change(nodes);
}

// An inset is a quote to pandoc's DOCX reader and to Markdown.
void insets_as_quotes(std::vector<TiptapNode>& nodes) {
  each_level(nodes, [](std::vector<TiptapNode>& level) {
    for (auto& n : level)
      if (n.type == "insetBlock") n.type = "blockquote";
  });
}

// Blocks of the type as a reader without them gives them: their own blocks
// standing in their place (pandoc's e-book inset, a division; its verse).
void unwrapped(std::vector<TiptapNode>& nodes, std::string_view type) {
  each_level(nodes, [type](std::vector<TiptapNode>& level) {
    std::vector<TiptapNode> out;
    for (auto& n : level) {
      if (n.type != type) out.push_back(std::move(n));
      else for (auto& inner : n.content) out.push_back(std::move(inner));
    }
    level = std::move(out);
  });
}

// The editor's item opens with a paragraph, an empty one before a list, a
// quote or code; pandoc's item and Markdown's open with the block itself.
void items_open_with_their_block(std::vector<TiptapNode>& nodes) {
  each_level(nodes, [](std::vector<TiptapNode>& level) {
    for (auto& n : level)
      if (n.type == "listItem" && n.content.size() > 1 && n.content[0].type == "paragraph" &&
          n.content[0].content.empty())
        n.content.erase(n.content.begin());
  });
}

// pandoc's shapes name no marks (a link's text runs on as any other).
void marks_unsaid(std::vector<TiptapNode>& nodes) {
  each_level(nodes, [](std::vector<TiptapNode>& level) {
    for (auto& n : level)
      if (n.type == "text") n.marks.clear();
  });
}

// Markdown has neither insets nor verse.
void markdown_unsaid(std::vector<TiptapNode>& nodes) {
  insets_as_quotes(nodes);
  verse_as_lines(nodes);
  items_open_with_their_block(nodes);
}

// What pandoc reads of a DOCX: insets as quotes, verse as paragraphs.
void pandoc_docx_unsaid(std::vector<TiptapNode>& nodes) {
  marks_unsaid(nodes);
  insets_as_quotes(nodes);
  unwrapped(nodes, "verseBlock");
  items_open_with_their_block(nodes);
}

// What pandoc reads of an e-book: insets and verse as their blocks.
void pandoc_epub_unsaid(std::vector<TiptapNode>& nodes) {
  marks_unsaid(nodes);
  unwrapped(nodes, "insetBlock");
  unwrapped(nodes, "verseBlock");
  items_open_with_their_block(nodes);
}

// The words of a shape, in order: what no reader may lose.
std::string shape_words(const std::string& shape) {
  std::string out;
  bool in = false;
  for (char c : shape) {
    if (c == '"') {
      in = !in;
      out += ' ';
    } else if (in) {
      out += c;
    }
  }
  std::string joined, word;
  for (char c : out + " ") {
    if (c != ' ' && c != '/' && c != '\n') {
      word += c;
    } else if (!word.empty()) {
      joined += word + " ";
      word.clear();
    }
  }
  return joined;
}

// What pandoc reads of the e-book's decorations, which are no text of the
// book: the lines a drop cap's paragraph is filled out with, and each
// page's number at its end.
void without_decorations(std::map<std::string, std::string>& shapes) {
  for (auto& [title, shape] : shapes) {
    for (size_t at; (at = shape.find(" / \"\xC2\xA0\"")) != std::string::npos;) shape.erase(at, 7);
    // A note's number opens its text.
    for (size_t at = 0; (at = shape.find("[note: paragraph: \"", at)) != std::string::npos;) {
      at += 19;
      size_t digits = at;
      while (digits < shape.size() && shape[digits] >= '0' && shape[digits] <= '9') ++digits;
      if (digits > at && digits < shape.size() && shape[digits] == ' ') shape.erase(at, digits + 1 - at);
    }
    while (true) {
      const size_t last = shape.rfind("paragraph: ", shape.size() - 1);
      if (last == std::string::npos || (last > 0 && shape[last - 1] != '\n')) break;
      const std::string line = shape.substr(last + 11, shape.size() - last - 12);
      if (!line.empty() && line.find_first_not_of("\"0123456789") != std::string::npos) break;
      shape.resize(last);
    }
  }
}

struct Reading {
  const char* reader;
  std::function<std::map<std::string, std::string>(ShapeBook& from)> read;  // shapes by chapter title
  std::function<void(std::vector<TiptapNode>&)> unsaid;                   // the source as the reader can say it
  // Pairs the reader cannot hold, with the reason: their words come back,
  // their shape not.
  std::map<std::string, std::string> limits;
};

std::map<std::string, std::string> imported_shapes(ShapeBook& from,
                                                   const std::function<Result<std::string>(ShapeBook&, ShapeBook&)>& trip) {
  std::map<std::string, std::string> out;
  ShapeBook to("To");
  auto folder = trip(from, to);
  EXPECT_TRUE(folder.ok()) << folder.error();
  if (folder.ok()) document_shapes(to, *folder, out);
  return out;
}

// LibreOffice opens the DOCX export and saves it again; the program reads
// what it saved.
Result<std::string> libreoffice_round_trip(ShapeBook& from, ShapeBook& to) {
  const compile::CompileRequest r = export_request(from, compile::ExportFormat::Docx, "book.docx");
  PARVEL_TRY(auto docs, compile::collect_compile_documents(from.conn));
  PARVEL_CHECK(compile::write_manuscript_docx(r, docs, theme_config::ProjectStyleConfig{}, from.conn));
  const fs::path out = from.dir.path / "lo";
  run({"soffice", "-env:UserInstallation=file://" + (from.dir.path / "profile").string(), "--headless",
       "--convert-to", "docx:MS Word 2007 XML", "--outdir", out.string(), r.output_path});
  return import_file(to, (out / "book.docx").string());
}

TEST(RoundTripShape, EveryBlockKeepsItsKindInEveryContainer) {
  ShapeBook from("From");
  add_picture_file(from);
  const std::vector<Pair> pairs = every_pair();
  for (const Pair& p : pairs) from.add("", "chapter", p.title(), pair_chapter(p));
  from.add("", "chapter", "Afterwards", shape_doc(shape_para(shape_text("The end."))));

  auto exported = [&](compile::ExportFormat format, const char* file) {
    const compile::CompileRequest r = export_request(from, format, file);
    auto docs = compile::collect_compile_documents(from.conn);
    EXPECT_TRUE(docs.ok());
    if (format == compile::ExportFormat::Docx)
      EXPECT_TRUE(compile::write_manuscript_docx(r, *docs, theme_config::ProjectStyleConfig{}, from.conn).ok());
    else
      EXPECT_TRUE(epub_builder::write_epub_file(r, *docs, theme_config::ProjectStyleConfig{}, nullptr).ok());
    return fs::path(r.output_path);
  };
  const Reading readings[] = {
      {"docx, the program's import", [](ShapeBook& b) { return imported_shapes(b, docx_round_trip); }, nullptr, {}},
      // A file saved by a word processor is no longer known as the
      // program's own, and a second-level heading in a word processor's
      // file starts a section: the heading and what follows it become a
      // document of their own after the chapter.
      {"docx, saved by LibreOffice", [](ShapeBook& b) { return imported_shapes(b, libreoffice_round_trip); },
       nullptr,
       {{"body holding heading", "a heading starts a section"},
        {"body holding linked heading", "a heading starts a section"},
        // It saves a picture that opens an item before the list, the item
        // left out.
        {"bare item holding picture", "a picture opening an item is moved out of the list"},
        {"quote holding picture", "a quote's picture is saved after the quote"}}},
      {"docx, pandoc",
       [&](ShapeBook&) { return pandoc_shapes("docx", exported(compile::ExportFormat::Docx, "pandoc.docx")); },
       pandoc_docx_unsaid,
       // pandoc's DOCX reader makes lists of numbered paragraphs at the top
       // level only: a list in a quote stands beside it, each item quoted,
       // and the items of a list in a note are paragraphs of the note. It
       // knows quotes by their style names and by indentation beyond their
       // neighbours': an inset's own paragraphs are paragraphs to it.
       {{"quote holding list", "lists at the top level only"},
        {"quote holding nested list", "lists at the top level only"},
        {"note holding list", "lists at the top level only"},
        {"note holding nested list", "lists at the top level only"},
        {"inset holding paragraph", "an inset is no quote by its style"},
        {"inset holding list", "an inset is no quote by its style"},
        {"inset holding nested list", "an inset is no quote by its style"},
        {"inset holding quote", "an inset is no quote by its style"},
        {"inset holding code", "an inset is no quote by its style"}}},
      // A picture alone in an item's paragraph stays in that paragraph.
      {"markdown, the program's import", [](ShapeBook& b) { return imported_shapes(b, markdown_round_trip); },
       markdown_unsaid, {{"bare item holding picture", "a picture in an item is inline"}}},
      {"markdown, pandoc",
       [](ShapeBook& b) {
         const fs::path md = b.dir.path / "pandoc.md";
         EXPECT_TRUE(compile::draft_to_markdown(b.conn, b.dir.path, md, nullptr).ok());
         return pandoc_shapes("markdown", md);
       },
       [](std::vector<TiptapNode>& nodes) {
         markdown_unsaid(nodes);
         marks_unsaid(nodes);
       },
       {}},
      // A quote's picture comes in after the quote.
      {"epub, the program's import", [](ShapeBook& b) { return imported_shapes(b, epub_round_trip); }, nullptr,
       {{"quote holding picture", "a quote's picture is set after it"}}},
      {"epub, pandoc",
       [&](ShapeBook&) {
         const fs::path epub = exported(compile::ExportFormat::Epub, "pandoc.epub");
         const std::string check = run({"java", "-jar", "/usr/share/java/epubcheck.jar", "--quiet", epub.string()});
         EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
         auto shapes = pandoc_shapes("epub", epub);
         without_decorations(shapes);
         return shapes;
       },
       pandoc_epub_unsaid, {}},
  };
  for (const Reading& reading : readings) {
    SCOPED_TRACE(reading.reader);
    const std::map<std::string, std::string> got = reading.read(from);
    for (const Pair& p : pairs) {
      SCOPED_TRACE(p.title());
      tiptap::TiptapDoc source = tiptap::parse_doc_json(pair_chapter(p));
      if (reading.unsaid) reading.unsaid(source.content);
      const std::string want = blocks_shape(source.content, "");
      auto it = got.find(p.title());
      if (it == got.end()) {
        ADD_FAILURE() << "no chapter read back";
        continue;
      }
      if (reading.limits.count(p.title())) {
        // Its words come back, in it or in what the reader made of it.
        std::string all = " ";
        for (const auto& [title, shape] : got) all += title + " " + shape_words(shape);
        const std::string words = shape_words(want);
        for (size_t at = 0, end; (end = words.find(' ', at)) != std::string::npos; at = end + 1)
          EXPECT_NE(all.find(" " + words.substr(at, end - at) + " "), std::string::npos)
              << words.substr(at, end - at) << " lost: " << it->second;
        continue;
      }
      EXPECT_EQ(it->second, want);
    }
  }
}

// A quote holding only code is a quote by its style, which a word processor
// keeps: LibreOffice saves the file again and pandoc still reads a quote
// holding the code, in the body and in the item.
TEST(RoundTripShape, AQuoteOfCodeStaysAQuoteThroughAWordProcessor) {
  ShapeBook from("From");
  add_quoted_code_book(from);
  const compile::CompileRequest r = export_request(from, compile::ExportFormat::Docx, "book.docx");
  auto docs = compile::collect_compile_documents(from.conn);
  ASSERT_TRUE(docs.ok()) << docs.error();
  ASSERT_TRUE(compile::write_manuscript_docx(r, *docs, theme_config::ProjectStyleConfig{}, from.conn).ok());
  const fs::path out = from.dir.path / "lo";
  run({"soffice", "-env:UserInstallation=file://" + (from.dir.path / "profile").string(), "--headless",
       "--convert-to", "docx:MS Word 2007 XML", "--outdir", out.string(), r.output_path});
  const std::string want = blocks_shape(tiptap::parse_doc_json(quoted_code_chapter()).content, "");
  for (const fs::path& file : {fs::path(r.output_path), out / "book.docx"}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    const auto shapes = pandoc_shapes("docx", file);
    ASSERT_TRUE(shapes.count("Quoted Code")) << file;
    EXPECT_EQ(shapes.at("Quoted Code"), want);
  }
}

// The e-book breaks long words of its headings, and for the Kindle those of
// its text, with soft hyphens of its own; read back, the book's names and
// headings hold none, and its text only the writer's own.
TEST(RoundTripShape, AReimportedEbookTakesNoSoftHyphenItSet) {
  const std::string text = "An extraordinarily weatherbeaten lighthousekeeper kept a Wunder\u00adkammer.";
  for (const auto target : {shared::ExportTarget::Generic, shared::ExportTarget::Kindle}) {
    SCOPED_TRACE(static_cast<int>(target));
    ShapeBook from("From");
    from.add("", "chapter", "The Incomprehensibilities",
             shape_doc(shape_para(shape_text(text)) + R"(,{"type":"subheading","content":[)" +
                       shape_text("Uncharacteristically Incomprehensibilities") + "]}," + shape_para(shape_text("The end."))));
    compile::CompileRequest r = export_request(from, compile::ExportFormat::Epub, "book.epub");
    r.target = target;
    auto docs = compile::collect_compile_documents(from.conn);
    ASSERT_TRUE(docs.ok()) << docs.error();
    ASSERT_TRUE(epub_builder::write_epub_file(r, *docs, theme_config::ProjectStyleConfig{}, nullptr).ok());
    // The export set its soft hyphens.
    EXPECT_NE(run({"unzip", "-p", r.output_path, "OEBPS/Text/section-0001.xhtml"}).find("&#173;"), std::string::npos);
    ShapeBook to("To");
    auto folder = import_file(to, r.output_path);
    ASSERT_TRUE(folder.ok()) << folder.error();
    auto kids = db::load_child_documents(to.conn, *folder);
    ASSERT_TRUE(kids.ok()) << kids.error();
    ASSERT_EQ(kids->size(), 1u);
    const db::Document& d = kids->front();
    EXPECT_EQ(d.name, "The Incomprehensibilities");
    const auto nodes = tiptap::parse_doc_json(d.content).content;
    ASSERT_EQ(nodes.size(), 3u) << d.content;
    EXPECT_EQ(tiptap::nodes_to_plain_text({nodes[0]}), text);
    EXPECT_EQ(nodes[1].type, "subheading");
    EXPECT_EQ(tiptap::nodes_to_plain_text({nodes[1]}), "Uncharacteristically Incomprehensibilities");
  }
}

}  // namespace

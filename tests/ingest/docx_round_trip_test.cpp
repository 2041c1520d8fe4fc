// Our own DOCX export read back by the Word import: the chapters come back
// with every word, and the pages the export makes from the book's details
// (the title block, the copyright notice, a copyright page as new projects
// have it) add no documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compile/compile_document.hpp"
#include "compile/docx_manuscript.hpp"
#include "db/clock.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "ingest/import_job.hpp"
#include "fixture_book.hpp"
#include "tiptap/walkers.hpp"

namespace {

using namespace parvel;
namespace fs = std::filesystem;

struct Book : test_support::FixtureBook {
  using FixtureBook::FixtureBook;
  // The special pages a new project starts with.
  void add_starter_pages() {
    for (const char* kind : {"title_page", "copyright"}) {
      const auto starter = tiptap::special_page_defaults(kind);
      add("", kind, std::string(starter.title), std::string(starter.content_json));
    }
  }
  fs::path export_docx() {
    compile::CompileRequest r;
    r.format = compile::ExportFormat::Docx;
    r.output_path = (dir.path / "book.docx").string();
    r.metadata.title = "The Book";
    r.metadata.author = "Ann Writer";
    r.metadata.year = "2026";
    r.metadata.language = "en";
    auto docs = compile::collect_compile_documents(conn);
    EXPECT_TRUE(docs.ok()) << docs.error();
    auto st = compile::write_manuscript_docx(r, *docs, theme_config::ProjectStyleConfig{}, conn);
    EXPECT_TRUE(st.ok()) << st.error();
    return r.output_path;
  }
  // "type:name" of each document under the folder, depth first, nested
  // ones indented.
  std::string tree(const std::string& folder, const std::string& indent = "") {
    std::string out;
    auto kids = db::load_child_documents(conn, folder);
    EXPECT_TRUE(kids.ok()) << kids.error();
    if (!kids.ok()) return out;
    for (const auto& d : *kids) {
      out += indent + d.doc_type + ":" + d.name + "\n";
      out += tree(d.id, indent + "  ");
    }
    return out;
  }
  std::string content_of(const std::string& folder, const std::string& name) {
    auto kids = db::load_child_documents(conn, folder);
    if (kids.ok())
      for (const auto& d : *kids)
        if (d.name == name) return d.content;
    return "";
  }
};

std::string docx_round_trip_doc(const std::string& text) {
  return R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]}]})";
}

Result<std::string> import_into(Book& to, const fs::path& file) {
  ingest::ImportSource s;
  s.source_path = file.string();
  s.conn = &to.conn;
  s.draft_folder_id = to.ids.draft;
  s.research_folder_id = to.ids.research;
  s.assets_dir = to.dir.path / ".parvel-assets";
  s.project_dir = to.dir.path;
  fs::create_directories(*s.assets_dir);
  return ingest::import_manuscript_file(s);
}

TEST(DocxRoundTrip, OwnExportAddsNoFrontMatterDocuments) {
  Book from("From");
  from.add_starter_pages();
  from.add("", "chapter", "Chapter One", docx_round_trip_doc("Chapter one opens."));
  from.add("", "chapter", "Chapter Two", docx_round_trip_doc("Chapter two text."));
  const fs::path file = from.export_docx();

  Book to("To");
  auto folder = import_into(to, file);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(to.tree(*folder), "chapter:Chapter One\nchapter:Chapter Two\n");
  EXPECT_NE(to.content_of(*folder, "Chapter One").find("Chapter one opens."), std::string::npos);
  EXPECT_NE(to.content_of(*folder, "Chapter Two").find("Chapter two text."), std::string::npos);
}

// A copyright page with the writer's own words comes back, without the
// notice the export sets before them (the next export sets it again).
TEST(DocxRoundTrip, AChangedCopyrightPageStaysWithoutTheNotice) {
  Book from("From");
  from.add("", "copyright", "Copyright", docx_round_trip_doc("ISBN: 978-3-16-148410-0"));
  from.add("", "chapter", "Chapter One", docx_round_trip_doc("Chapter one opens."));
  const fs::path file = from.export_docx();

  Book to("To");
  auto folder = import_into(to, file);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(to.tree(*folder), "copyright:Copyright\nchapter:Chapter One\n");
  EXPECT_EQ(to.content_of(*folder, "Copyright"), docx_round_trip_doc("ISBN: 978-3-16-148410-0"));
}

// Documents inside a document come back inside it, and a subheading stays
// in its chapter's text.
TEST(DocxRoundTrip, NestedDocumentsStayNested) {
  Book from("From");
  const std::string one = from.add("", "chapter", "Chapter One", docx_round_trip_doc("Chapter one opens."));
  from.add(one, "chapter", "The Harbour",
           R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Boats."}]},)"
           R"({"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"At Night"}]},)"
           R"({"type":"paragraph","content":[{"type":"text","text":"Lights."}]}]})");
  from.add("", "chapter", "Chapter Two", docx_round_trip_doc("Chapter two text."));
  const fs::path file = from.export_docx();

  Book to("To");
  auto folder = import_into(to, file);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(to.tree(*folder), "chapter:Chapter One\n  chapter:The Harbour\nchapter:Chapter Two\n");
  auto top = db::load_child_documents(to.conn, *folder);
  ASSERT_TRUE(top.ok() && !top->empty());
  const std::string harbour = to.content_of(top->front().id, "The Harbour");
  EXPECT_NE(harbour.find(R"("type":"subheading")"), std::string::npos) << harbour;
  EXPECT_NE(harbour.find("At Night"), std::string::npos) << harbour;
  EXPECT_NE(harbour.find("Lights."), std::string::npos) << harbour;
}

}  // namespace

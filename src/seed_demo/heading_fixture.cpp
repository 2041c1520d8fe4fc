/*
 * Builds a small test book in a fresh project and sets its contents depth so that both subheading
 * levels are listed. Control runs from seed_heading_fixture, which clears the folder, creates the
 * project and hands the connection to build_fixture; the first failure stops the run with exit
 * status 1. The chapter table is turned into document JSON one item at a time and stored through
 * fixture_insert_document. A single position counter is passed by reference through those inserts,
 * so their order in the code is the order of the numbers.
 */
#include "seed_demo/heading_fixture.hpp"

#include <system_error>

#include "db/documents.hpp"
#include "db/style_store.hpp"
#include "json/value.hpp"
#include "tiptap/model.hpp"
#include "platform/paths.hpp"

namespace parvel::seed_demo {

namespace fs = std::filesystem;
using K = TemplateItemKind;

namespace {

// Maps one template item to one editor node. Only the rule ignores the item's text.
tiptap::TiptapNode item_node(const TemplateItem& item) {
  using tiptap::TiptapNode;
  switch (item.kind) {
    case K::HorizontalRule:
      return TiptapNode::horizontal_rule();
    case K::Subheading:
      return TiptapNode("subheading", {TiptapNode::text_from_str(item.text)});
    case K::Subheading3: {
      TiptapNode n("subheading", {TiptapNode::text_from_str(item.text)});
      // Only the third-level heading carries a level attribute; a plain Subheading is written
      // without one. Both share the node type "subheading", so this attribute is all that tells
      // them apart.
      n.set_attr("level", json::Value(static_cast<uint64_t>(3)));
      return n;
    }
    case K::Paragraph:
      // Leaves the switch for the return below, which also gives the function a result after the
      // switch.
      break;
  }
  return TiptapNode("paragraph", {TiptapNode::text_from_str(item.text)});
}

// Removes an earlier fixture; anything but a real folder is left alone and
// reported.
Status clear_fixture_folder(const fs::path& folder) {
  std::error_code ec;
  // symlink_status looks at the path itself and does not follow a link, so a link to a folder
  // counts as "not a directory" and is reported, and the folder it points to keeps its contents.
  const auto st = fs::symlink_status(folder, ec);
  // A path that does not exist is success, as on a first run. A status that cannot be read also
  // ends here without an error.
  if (ec || !fs::exists(st)) return {};
  if (!fs::is_directory(st)) {
    return Err("Failed to clear " + platform::path_to_text_lossy(folder) + ": " +
               std::make_error_code(std::errc::not_a_directory).message());
  }
  // Deletes the whole tree; links inside it are removed as links and not followed.
  fs::remove_all(folder, ec);
  if (ec) return Err("Failed to clear " + platform::path_to_text_lossy(folder) + ": " + ec.message());
  return {};
}

// Positions run on across levels: the contents page gets 0, the part 1 and the three chapters 2, 3
// and 4, although the chapters sit inside the part.
Status build_fixture(db::Connection& conn) {
  // Comes first because the draft folder's id is the parent of the contents page and the part.
  PARVEL_TRY(auto folders, db::ensure_system_folders(conn));
  int32_t position = 0;
  PARVEL_CHECK(fixture_insert_document(conn, position, folders.draft, "Contents", "toc", ""));
  PARVEL_TRY(std::string part,
             fixture_insert_document(conn, position, folders.draft, "Part One: Field Work", "part", ""));
  for (const auto& chapter : heading_fixture_chapters()) {
    PARVEL_CHECK(fixture_insert_document(conn, position, part, std::string(chapter.title), "chapter",
                                         template_items_to_doc_json(chapter.items)));
  }
  // The style is loaded, changed and stored again, so settings not named here keep their values.
  PARVEL_TRY(auto style, db::load_project_style(conn));
  style.book_metadata.title = "Heading Levels Fixture";
  style.book_metadata.author = "Parvel Test Suite";
  style.book_metadata.is_fiction = false;
  // Needed for the Subheading3 items, such as "Sampling Frame", to show up in the contents.
  style.special_pages.toc.heading_depth = theme_config::TocHeadingDepth::Level3;
  return db::store_project_style(conn, style);
}

}  // namespace

// An empty list gives a document with no nodes; the order of the items is the order of the nodes.
std::string template_items_to_doc_json(const std::vector<TemplateItem>& items) {
  tiptap::TiptapDoc doc;
  for (const auto& item : items) doc.content.push_back(item_node(item));
  return tiptap::doc_json_from_nodes(doc);
}

// The three chapters cover different cases: both subheading levels, second-level headings with a
// rule between them, and a single paragraph with no heading. The third is the control, so giving
// it a subheading would defeat its purpose.
const std::vector<FixtureChapter>& heading_fixture_chapters() {
  static const std::vector<FixtureChapter> kChapters = {
      {"A Record of Method",
       {{K::Paragraph, "A method section turns a story into a record, and what follows is the shape of that record."},
        {K::Subheading, "Materials and Methods"},
        {K::Paragraph, "Every measurement was taken twice, on separate days, by different people."},
        {K::Subheading3, "Sampling Frame"},
        {K::Paragraph, "The frame came from a register kept by the district office and updated every quarter."},
        {K::Subheading3, "Instrumentation"},
        {K::Paragraph, "Two instruments ran in parallel so that drift in either one could be detected."},
        {K::Subheading, "Results"},
        {K::Paragraph,
         "The headline number moved less than the instrument's tolerance, and that is itself the finding."},
        {K::Subheading3, "Primary Outcome"},
        {K::Paragraph, "There was no significant change over a twelve-month window."}}},
      {"What the Null Result Means",
       {{K::Paragraph, "Discussing a null result is harder than discussing a positive one, and more useful."},
        {K::Subheading, "Interpretation"},
        {K::Paragraph,
         "A null result under a tolerant instrument says something about the instrument, not about absence."},
        {K::HorizontalRule, ""},
        {K::Subheading, "Limitations"},
        {K::Paragraph, "The register lags reality by up to a quarter, which bounds every claim made here."}}},
      {"An Undivided Chapter",
       {{K::Paragraph,
         "Nothing in this chapter is subdivided. It exists to prove that adding heading levels to the table of "
         "contents leaves an ordinary chapter exactly as it was."}}},
  };
  return kChapters;
}

Result<std::string> fixture_insert_document(db::Connection& conn, int32_t& position,
                                            const std::optional<std::string>& parent_id, std::string name,
                                            std::string doc_type, std::string content) {
  db::Document d = new_seed_document(parent_id, std::move(name), std::move(doc_type), std::move(content), position);
  // Moves on before the insert is tried, so a failed insert still uses up its number.
  position += 1;
  PARVEL_CHECK(db::insert_document(conn, d));
  return d.id;
}

// Clearing must come before the project is created, or the new project file would be deleted with
// the old folder. Errors go to the log's `err` and the final path to its `out`, both flushed at
// once.
int seed_heading_fixture(const fs::path& project_folder, const fs::path& project_file, const SeedLog& log) {
  if (auto st = clear_fixture_folder(project_folder); !st.ok()) {
    log.err << st.error() << '\n' << std::flush;
    return 1;
  }
  auto conn = create_seed_project(project_folder, project_file);
  if (!conn.ok()) {
    log.err << conn.error() << '\n' << std::flush;
    return 1;
  }
  if (auto st = build_fixture(*conn); !st.ok()) {
    log.err << st.error() << '\n' << std::flush;
    return 1;
  }
  log.out << "Heading fixture ready:\n  " << platform::path_to_text_lossy(project_file) << '\n' << std::flush;
  return 0;
}

}  // namespace parvel::seed_demo

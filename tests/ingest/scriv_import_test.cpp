// Zipped project bundles made here, imported through the import job as a
// user's file would be: errors that write nothing, the two import folders,
// labels and statuses, item kinds, research files and web archives, targets,
// comments, paragraph styles, and an import that fails half-way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "backup/zip.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/stores.hpp"
#include "ingest/import_job.hpp"
#include "ingest/scriv_import.hpp"
#include "tiptap/model.hpp"
#include "zip_fixtures.hpp"
#include "../support/temp_dir.hpp"

namespace {

using namespace parvel;
using namespace parvel::ingest;
namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// ---- Manifest text ----

std::string binder_item(const std::string& type, const std::string& id, const std::string& title,
                        const std::string& children = "", const std::string& extra = "") {
  // Nothing is escaped: title, children and extra go in as raw XML. Tests use this to nest items,
  // to add settings, and to put a broken byte into a title. Without children the Children element
  // is left out altogether.
  return "<BinderItem UUID=\"" + id + "\" Type=\"" + type + "\"><Title>" + title + "</Title>" + extra +
         (children.empty() ? "" : "<Children>" + children + "</Children>") + "</BinderItem>";
}

// `head` lands before the Binder element, which is where the tests put label and status settings.
std::string manifest(const std::string& binder, const std::string& head = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project Version=\"2.0\">" + head + "<Binder>" + binder +
         "</Binder></Project>";
}

// A draft holding the given items, and an empty research folder.
std::string draft_manifest(const std::string& items, const std::string& head = "",
                           const std::string& research = "") {
  // The draft comes first and the research folder second, and both are written even when they hold
  // nothing.
  return manifest(binder_item("DraftFolder", "D", "Draft", items) + binder_item("ResearchFolder", "R", "Research", research),
                  head);
}

// The body goes inside the outer RTF group, so its own braces have to balance.
std::string rtf(const std::string& body) { return "{\\rtf1\\ansi " + body + "}"; }

// Short enough to compare whole: the research test reads the stored file back and expects exactly
// these bytes.
const std::string kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

// One project on disk per test. `dir` is declared first because the paths below are built from it,
// and because members are destroyed in reverse order: the connection closes before the directory
// is removed.
struct ScrivImportProject {
  test_support::TempDir dir;
  fs::path file = dir.path / "Book.parvel";
  fs::path assets = dir.path / ".parvel-assets";
  db::Connection conn;
  db::SystemFolderIds ids;
  // Handed to the import on its own, next to assets_dir: research files and saved pages are
  // expected below this directory, while the pictures' folder is `assets`.
  std::optional<fs::path> project_dir = dir.path;

  ScrivImportProject() {
    conn = std::move(*db::open_project_db_truncate(file));
    // The ids of the Draft and Research folders are needed by import(), so the folders have to
    // exist before a test runs.
    ids = *db::ensure_system_folders(conn);
    fs::create_directories(assets);
  }
  // Packs the entries in the given order. With the default name a second call overwrites the
  // archive of the first, which suits tests that import one bundle after another.
  fs::path write(const Entries& entries, const std::string& name = "Novel.zip") {
    auto w = zip::Writer::in_memory();
    for (const auto& [n, data] : entries) EXPECT_TRUE(w.add_deflated(n, data, zip::dos_time_now_utc()).ok());
    const fs::path path = dir.path / name;
    // Binary mode keeps the bytes as they are on platforms that translate line ends, and the
    // temporary stream closes here, before the path is handed to the import.
    std::ofstream(path, std::ios::binary) << *w.finish_to_bytes();
    return path;
  }
  // Goes through import_manuscript_file, the entry point of the job, rather than the bundle reader
  // itself. On success the string is the id of the new import folder under Draft, which the tests
  // pass to kids().
  Result<std::string> import(const fs::path& path) {
    ImportSource s;
    s.source_path = path.string();
    s.conn = &conn;
    s.draft_folder_id = ids.draft;
    s.research_folder_id = ids.research;
    s.assets_dir = assets;
    s.project_dir = project_dir;
    return import_manuscript_file(s);
  }
  Result<std::string> import(const Entries& entries) { return import(write(entries)); }
  // Tests index into this list, so they rely on the order in which load_child_documents returns
  // the children.
  std::vector<db::Document> kids(const std::string& parent) { return *db::load_child_documents(conn, parent); }
  db::Document child(const std::string& parent, size_t i) {
    auto k = kids(parent);
    // A missing child is reported here, and an empty document is returned so that the test goes on
    // without reading past the end.
    EXPECT_LT(i, k.size());
    return i < k.size() ? k[i] : db::Document{};
  }
  // The table name is pasted into the SQL, so this is meant for the fixed names the tests write
  // out.
  int64_t count(const std::string& table) { return *conn.count("SELECT COUNT(*) FROM " + table); }
  size_t files_under(const fs::path& p) {
    size_t n = 0;
    // A directory that was never made counts as zero files, so a test can check it without
    // creating it.
    if (fs::exists(p))
      for (const auto& e : fs::recursive_directory_iterator(p)) n += e.is_regular_file();
    // is_regular_file() adds 0 or 1, which leaves directories out of the count.
    return n;
  }
  // The research import folder: the last child of Research.
  std::string research_folder() { return kids(ids.research).back().id; }
};

// Gives "One:scene Two:note", so a single comparison checks names, kinds, order and count
// together.
std::string names(const std::vector<db::Document>& docs) {
  std::string out;
  for (const auto& d : docs) out += (out.empty() ? "" : " ") + d.name + ":" + d.doc_type;
  return out;
}

// A zip whose second entry claims to unpack to `declared` zero bytes.
std::string zip_with_big_entry(const std::string& first_name, const std::string& first, const std::string& big_name,
                               uint64_t declared) {
  using namespace test_support;
  // The checksum belongs to the unpacked zeros, as the zip format asks, and not to the packed data
  // that is stored.
  auto [data, crc] = deflated_zeros(declared);
  // `z` collects the entries and `cd` the central directory, which can be appended only after the
  // last entry, when the offsets are known.
  std::string z, cd;
  // Writes an entry twice over: its header and data into `z`, and the matching directory record
  // into `cd`. The checksum, sizes and method must agree in both.
  auto local = [&](const std::string& name, const std::string& body, uint32_t c, uint32_t size, uint16_t method) {
    // Taken before the header is written, because the directory record has to point at the start
    // of the entry.
    const uint32_t at = static_cast<uint32_t>(z.size());
    put32(z, 0x04034b50);
    put16(z, 20); put16(z, 0); put16(z, method); put16(z, 0); put16(z, 0x21);
    // The packed size comes before the unpacked one. For the stored entry they are equal; for the
    // big one the second is `declared`.
    put32(z, c); put32(z, static_cast<uint32_t>(body.size())); put32(z, size);
    put16(z, static_cast<uint32_t>(name.size())); put16(z, 0);
    z += name;
    z += body;
    put32(cd, 0x02014b50);
    put16(cd, 20); put16(cd, 20); put16(cd, 0); put16(cd, method); put16(cd, 0); put16(cd, 0x21);
    put32(cd, c); put32(cd, static_cast<uint32_t>(body.size())); put32(cd, size);
    put16(cd, static_cast<uint32_t>(name.size())); put16(cd, 0); put16(cd, 0); put16(cd, 0); put16(cd, 0);
    // The last field of the record is the offset saved above; the name follows directly after it.
    put32(cd, 0); put32(cd, at);
    cd += name;
  };
  // Method 0 stores the bytes as they are, so the checksum and both sizes come straight from
  // `first`.
  local(first_name, first, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(first.data()), first.size())),
        static_cast<uint32_t>(first.size()), 0);
  // Method 8 is deflate. The size field has 32 bits, so `declared` must stay below 4 GiB.
  local(big_name, data, crc, static_cast<uint32_t>(declared), 8);
  // Read before the directory is appended, since the closing record must say where the directory
  // begins.
  const uint32_t cd_at = static_cast<uint32_t>(z.size());
  z += cd;
  put32(z, 0x06054b50);
  // The two 2s are the entry counts and have to match the two calls of `local` above.
  put16(z, 0); put16(z, 0); put16(z, 2); put16(z, 2);
  put32(z, static_cast<uint32_t>(cd.size())); put32(z, cd_at); put16(z, 0);
  return z;
}

TEST(ScrivImport, ErrorsWriteNothing) {
  ScrivImportProject p;
  // A manifest that would import, so that in the cases using it the failure comes from the other
  // part of the archive.
  const std::string good = draft_manifest(binder_item("Text", "A", "One"));
  const std::string empty_message =
      "This .scriv project's binder appears to be empty. No chapters, scenes, or folders were found to import. If "
      "the project syncs via iCloud, Dropbox, or a similar service (common on iPad), make sure it's fully "
      "downloaded on this device before backing it up as a ZIP, then try again.";
  // The message is pieced together from several literals; a fixed length catches a space lost or
  // doubled where they join.
  ASSERT_EQ(empty_message.size(), 278u);
  // Entities that multiply by ten at every level: lol1 stands for 10 copies of "lol" and lol9 for
  // 10^9, about 3 GB of text from a few hundred bytes. The import is expected to refuse the
  // document instead of expanding it.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
      "<Project><Binder><BinderItem UUID=\"A\" Type=\"Text\"><Title>&lol9;</Title></BinderItem></Binder></Project>";
  // With `prefix` set, the error has to start with `error`, which suits messages that end in
  // details from the parser. An empty `error` then accepts any message, and the check in the loop
  // asks that it is not empty.
  struct Case {
    Entries entries;
    std::string error;
    bool prefix = false;
  };
  // The first case has two manifests, one under __MACOSX and one with its extension in capitals,
  // and neither counts. The second has items but no titles, texts or children, so it is treated as
  // empty. The others have a wrong closing tag, the entity bomb, a byte that is not UTF-8 in a
  // title, the same in a style file, and plain text in place of XML.
  const std::vector<Case> cases = {
      {{{"__MACOSX/Novel.scriv/._Novel.scrivx", good}, {"Novel.scriv/Novel.SCRIVX", good}},
       "No .scrivx manifest found in archive"},
      {{{"Novel.scrivx", manifest("<BinderItem UUID=\"A\" Type=\"Text\"/><BinderItem ID=\"B\" Type=\"Folder\"/>")}},
       empty_message},
      {{{"Novel.scrivx", "<Project><Binder><BinderItem UUID=\"A\" Type=\"Text\"></Binder></Project>"}},
       "XML parse error: ", true},
      {{{"Novel.scrivx", laughs}}, "XML parse error: ", true},
      {{{"Novel.scrivx", draft_manifest(binder_item("Text", "A", "Caf\xe9"))}}, "", true},
      {{{"Novel.scrivx", good}, {"Files/Data/A/content.styles", "\xff\xfe"}}, "", true},
      {{{"Novel.scrivx", "not xml at all"}}, "XML parse error: ", true},
  };
  // Counted before the first import because a new project already has rows of its own, such as the
  // system folders.
  const int64_t docs = p.count("documents"), labels = p.count("labels");
  // The cases share one project, so a row left behind by one of them would show in the counts at
  // the end.
  for (const auto& c : cases) {
    auto r = p.import(c.entries);
    ASSERT_FALSE(r.ok()) << c.error;
    if (c.prefix) EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    else EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(r.error().empty());
  }
  // A text unpacking past the entry limit.
  const fs::path big = p.dir.path / "big.zip";
  // 300 << 20 is 314,572,800 bytes once unpacked, yet the archive stays small because zeros pack
  // well. The manifest in front of it is good, so the error has to come from the size of the text.
  std::ofstream(big, std::ios::binary) << zip_with_big_entry("Novel.scrivx", good, "Files/Data/A/content.rtf",
                                                             uint64_t{300} << 20);
  auto r = p.import(big);
  ASSERT_FALSE(r.ok());
  // The message names the entry, so a user can tell which text in the bundle is at fault.
  EXPECT_EQ(r.error(), "zip entry Files/Data/A/content.rtf is too large");
  // These counts cover both the table of cases and the big archive.
  EXPECT_EQ(p.count("documents"), docs);
  EXPECT_EQ(p.count("labels"), labels);
  EXPECT_EQ(p.files_under(p.assets), 0u);
}

TEST(ScrivImport, BothLayoutsAndTheImportFolders) {
  // The bundle may sit in its own folder inside the zip or directly at the root. Each layout gets
  // a new project, since a second import would add another pair of folders and upset the counts.
  for (const std::string prefix : {"Novel.scriv/", ""}) {
    ScrivImportProject p;
    // Documents already in both folders show that an import adds after them and leaves them in
    // place.
    auto existing = insert_imported_document(p.conn, p.ids.draft, "Old", {}, "chapter");
    auto old_research = insert_imported_document(p.conn, p.ids.research, "Old note", {}, "note");
    ASSERT_TRUE(existing.ok() && old_research.ok());
    auto r = p.import({{prefix + "Novel.scrivx", draft_manifest(binder_item("Text", "A", "One"),
                                                                 "", binder_item("Text", "N", "Idea"))},
                       {prefix + "Files/Data/A/content.rtf", rtf("Hello\\par World")}});
    ASSERT_TRUE(r.ok()) << r.error();
    auto draft = p.kids(p.ids.draft);
    ASSERT_EQ(draft.size(), 2u);
    EXPECT_EQ(draft[0].id, *existing);
    // The id returned by the import is that of the new folder under Draft, not of a document in
    // it.
    EXPECT_EQ(draft[1].id, *r);
    // The name holds the time of the import, so a pattern is compared and not a fixed string.
    EXPECT_TRUE(std::regex_match(draft[1].name, std::regex("Imported \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d")));
    auto research = p.kids(p.ids.research);
    ASSERT_EQ(research.size(), 2u);
    EXPECT_EQ(research[0].id, *old_research);
    // Both folders carry the same name, which a time read separately for each could break at the
    // turn of a minute.
    EXPECT_EQ(research[1].name, draft[1].name);
    auto scene = p.child(*r, 0);
    EXPECT_EQ(scene.name, "One");
    EXPECT_EQ(scene.doc_type, "scene");
    // Compared as the full JSON, so a stray attribute or an empty paragraph would fail the test
    // too.
    EXPECT_EQ(scene.content,
              R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello"}]},)"
              R"({"type":"paragraph","content":[{"type":"text","text":"World"}]}]})");
    // The research folder's own children come under the research import folder.
    EXPECT_EQ(names(p.kids(research[1].id)), "Research:folder");
    // The same kind of item, "Text", becomes a scene under the draft and a note under research.
    EXPECT_EQ(names(p.kids(p.child(research[1].id, 0).id)), "Idea:note");
  }
}

TEST(ScrivImport, LabelsAndStatuses) {
  ScrivImportProject p;
  // The labels and statuses a new project starts with are cleared, so that the counts and
  // positions below depend on this test alone.
  ASSERT_TRUE(p.conn.execute("DELETE FROM labels").ok());
  ASSERT_TRUE(p.conn.execute("DELETE FROM statuses").ok());
  // An existing label with the name of an imported one; the import should use this row again and
  // not add a second "Red".
  ASSERT_TRUE(p.conn.execute("INSERT INTO labels (id,name,color,position) VALUES ('L0','Red','#FF0000',0)").ok());
  // Labels match by name without regard to case: "Red" and "red" both lead to the existing row.
  // "No Label" in either spelling and "No Status" stand for nothing and make no row. "Grey" has a
  // colour with two parts instead of three.
  const std::string head =
      "<LabelSettings><Labels>"
      "<Label ID=\"-1\">No Label</Label><Label ID=\"1\" Color=\"1 0 0\">Red</Label>"
      "<Label ID=\"2\" Color=\"0.5 0.5 0.5\">red</Label><Label ID=\"3\" Color=\"1 0.5 0\">Orange</Label>"
      "<Label ID=\"4\">NO LABEL</Label><Label ID=\"5\" Color=\"0.2 0.2\">Grey</Label>"
      "</Labels></LabelSettings><StatusSettings><Statuses>"
      "<Status ID=\"-1\">No Status</Status><Status ID=\"1\">To Do</Status><Status ID=\"2\">Done</Status>"
      "</Statuses></StatusSettings>";
  // The numbers are ids inside the manifest. A has label 2, "red", which leads to L0; B has label
  // 3, "Orange", and status -1, which means none; C has label 4, another "no label".
  auto r = p.import({{"Novel.scrivx",
                      draft_manifest(binder_item("Text", "A", "A", "", "<LabelID>2</LabelID><StatusID>2</StatusID>") +
                                         binder_item("Text", "B", "B", "", "<LabelID>3</LabelID><StatusID>-1</StatusID>") +
                                         binder_item("Text", "C", "C", "", "<LabelID>4</LabelID>"),
                                     head)}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto labels = *db::load_labels(p.conn);
  // Five labels come in and three rows remain: the old Red, Orange and Grey.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].name, "Red");
  EXPECT_EQ(labels[1].name, "Orange");
  // 0.5 of 255 is 127.5, rounded to 128, which is 80 in hex.
  EXPECT_EQ(labels[1].color, "#FF8000");
  // The existing label holds position 0, so new ones continue from 1.
  EXPECT_EQ(labels[1].position, 1);
  EXPECT_EQ(labels[2].name, "Grey");
  EXPECT_EQ(labels[2].color, "#888888");
  auto statuses = *db::load_statuses(p.conn);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].name, "To Do");
  // The manifest gives no colour for a status, so the import supplies this one.
  EXPECT_EQ(statuses[0].color, "#8a8578");
  auto docs = p.kids(*r);
  ASSERT_EQ(docs.size(), 3u);
  // The document points to the row that was there before, which shows that the match by name also
  // reaches the items.
  EXPECT_EQ(docs[0].label_id, std::optional<std::string>("L0"));
  EXPECT_EQ(docs[0].status_id, std::optional<std::string>(statuses[1].id));
  EXPECT_EQ(docs[1].label_id, std::optional<std::string>(labels[1].id));
  // No status means an empty column rather than a link to a row called "No Status".
  EXPECT_EQ(docs[1].status_id, std::nullopt);
  EXPECT_EQ(docs[2].label_id, std::nullopt);
}

TEST(ScrivImport, ColoursAndManifestFields) {
  EXPECT_EQ(scriv_color_to_hex("1 0.5 0"), "#FF8000");
  EXPECT_EQ(scriv_color_to_hex("0.2 0.2"), "#888888");
  EXPECT_EQ(scriv_color_to_hex(""), "#888888");
  // Values are clamped to 0..1 and parts that are not numbers are skipped: 2 becomes FF, -1
  // becomes 00, "x" is passed over, and 0.5 becomes 80 as the third. The 0.9 is one too many and
  // is ignored. With fewer than three numbers the grey above is the fallback.
  EXPECT_EQ(scriv_color_to_hex("2 -1 x 0.5 0.9"), "#FF0080");
  // Item A has its children between its first title and a second one, with titles and targets of
  // their own. This checks that the reader keeps parent and child apart, and that an item may name
  // itself by ID or by UUID.
  auto m = read_scriv_manifest(
      "<P><Binder><BinderItem ID=\"A\" Type=\"Text\"><Title> T &amp; U </Title>"
      "<TextSettings><Target Type=\"Words\">2499.5</Target></TextSettings>"
      "<Children><BinderItem UUID=\"B\" Type=\"Text\"><Title>Kid</Title>"
      "<TextSettings><Target>0.4</Target></TextSettings></BinderItem>"
      "<BinderItem UUID=\"C\" Type=\"Text\"><TextSettings><Target Type=\"Characters\">900</Target></TextSettings>"
      "</BinderItem></Children><Title>Late</Title><Synopsis><![CDATA[ a <b> ]]></Synopsis></BinderItem></Binder></P>");
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_EQ(m->items.size(), 1u);
  const auto& a = m->items[0];
  // The first title wins over "Late", the entity is decoded and the outer spaces are trimmed.
  EXPECT_EQ(a.title, "T & U");
  // Targets are rounded to whole words: 2499.5 gives 2500.
  EXPECT_EQ(a.target, std::optional<int64_t>(2500));
  // Unlike the title, the synopsis keeps its outer spaces, and "<b>" inside the CDATA section is
  // text.
  EXPECT_EQ(a.synopsis, " a <b> ");
  ASSERT_EQ(a.children.size(), 2u);
  EXPECT_EQ(a.children[0].title, "Kid");
  // 0.4 rounds to 0, and a target of 0 words counts as no target.
  EXPECT_EQ(a.children[0].target, std::nullopt);
  // A target in characters is dropped, because the stored target counts words.
  EXPECT_EQ(a.children[1].target, std::nullopt);
}

TEST(ScrivImport, ItemKinds) {
  ScrivImportProject p;
  // In the draft a text with children becomes a chapter, one without becomes a scene, and a folder
  // becomes a chapter even when empty. "Dedication" and "Contents" are known by their titles.
  const std::string draft =
      binder_item("Text", "CH", "Chapter", binder_item("Text", "S1", "Scene")) + binder_item("Text", "LONE", "Lone") +
      binder_item("Folder", "F", "Part") + binder_item("Text", "DED", "Dedication") +
      binder_item("Text", "TOC", "Contents") + binder_item("Text", "TOCP", "Table of Contents");
  const std::string research = binder_item("Text", "N", "Note") + binder_item("Folder", "RF", "Stuff");
  // The trash holds an item, so the check at the end has something that could have come in by
  // mistake.
  const std::string trash = binder_item("TrashFolder", "T", "Trash", binder_item("Text", "GONE", "Gone"));
  auto r = p.import({{"Novel.scrivx", manifest(binder_item("DraftFolder", "D", "Draft", draft) +
                                               binder_item("ResearchFolder", "R", "Research", research) + trash)},
                     {"Files/Data/DED/content.rtf", rtf("Dedication\\par For Ann.")},
                     {"Files/Data/RF/content.rtf", rtf("What the folder says.")},
                     {"Files/Data/F/content.rtf", rtf("A part's own text.")},
                     // The export writes a contents page from the book: one
                     // that holds prose is a text of the manuscript.
                     {"Files/Data/TOCP/content.rtf", rtf("Table of Contents\\par The map comes first.")}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto docs = p.kids(*r);
  // "Contents" has no text and becomes the contents page, while "Table of Contents" holds prose
  // and is kept as a scene.
  EXPECT_EQ(names(docs),
            "Chapter:chapter Lone:scene Part:chapter Dedication:dedication Contents:toc Table of Contents:scene");
  EXPECT_NE(docs[5].content.find("The map comes first."), std::string::npos) << docs[5].content;
  EXPECT_EQ(names(p.kids(docs[0].id)), "Scene:scene");
  // The text begins with its own title as a line, and that line is dropped, so the heading does
  // not appear twice.
  EXPECT_EQ(docs[3].content,
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"For Ann."}]}]})");
  // An item without a text file still gets a valid document with no nodes, not an empty string.
  EXPECT_EQ(docs[1].content, R"({"type":"doc","content":[]})");
  EXPECT_NE(docs[2].content.find("A part's own text."), std::string::npos) << docs[2].content;
  const std::string rf = p.research_folder();
  EXPECT_EQ(names(p.kids(rf)), "Research:folder");
  // The import folder holds a "Research" folder, and the items lie one level below that.
  auto inner = p.kids(p.child(rf, 0).id);
  EXPECT_EQ(names(inner), "Note:note Stuff:folder");
  // The binder's folders hold no text: a folder's own text is its first note.
  EXPECT_EQ(inner[1].content, "");
  // The note takes the name of its folder, so "Stuff" appears once as the folder and again as the
  // note inside it.
  auto in_folder = p.kids(inner[1].id);
  EXPECT_EQ(names(in_folder), "Stuff:note");
  EXPECT_EQ(in_folder[0].content,
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"What the folder says."}]}]})");
  // Searches the whole table by name, so the trashed item would be found wherever it had been put.
  EXPECT_EQ(*p.conn.count("SELECT COUNT(*) FROM documents WHERE name='Gone'"), 0);
}

// A binary web archive as Python's plistlib writes it; `extra` adds a key to
// the main resource.
std::string webarchive(const fs::path& dir, bool extra) {
  // The two variants use the same file name; that works because the bytes are read back before the
  // function returns.
  const fs::path out = dir / "page.webarchive";
  // The script takes the output path and a flag; with "1" it adds a key named 'Unexpected' to the
  // main resource, for the case where an archive is not turned into a page.
  const std::string script =
      "import plistlib,sys\n"
      "res={'WebResourceData':b'<html><head><title>Saved</title></head><body>Hi</body></html>',"
      "'WebResourceURL':'https://example.org/a','WebResourceMIMEType':'text/html'}\n"
      "if sys.argv[2]=='1': res['Unexpected']='x'\n"
      "open(sys.argv[1],'wb').write(plistlib.dumps({'WebMainResource':res},fmt=plistlib.FMT_BINARY))\n";
  std::ofstream(dir / "make.py") << script;
  const std::string cmd = "python3 '" + (dir / "make.py").string() + "' '" + out.string() + "' " + (extra ? "1" : "0");
  // Needs python3 on the PATH. A failed command is reported here, ahead of the less clear errors
  // an empty archive would cause later.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return test_support::slurp(out);
}

TEST(ScrivImport, ResearchFilesAndWebArchives) {
  ScrivImportProject p;
  // The first web archive has an empty title, so that the page's own title must be used. U1 and U2
  // have no research file, and X has an entry name that tries to climb out of its folder.
  const std::string research =
      binder_item("PDF", "P", "Paper", binder_item("Text", "PK", "Paper notes")) + binder_item("Image", "U1", "First") +
      binder_item("WebArchive", "W", "") + binder_item("WebArchive", "W2", "Odd page") +
      binder_item("Other", "U2", "Second") + binder_item("Other", "X", "Escape");
  // For U1 there is a content.rtf, which is a text and does not count as a research file; the item
  // is handled as if it had none.
  auto r = p.import({{"Novel.scrivx", draft_manifest(binder_item("Text", "A", "One"), "", research)},
                     {"Files/Data/P/content.pdf", kPdf},
                     {"Files/Data/P/notes.rtf", rtf("From the notes")},
                     {"Files/Data/U1/content.rtf", rtf("text is no research file")},
                     {"Files/Data/W/content.webarchive", webarchive(p.dir.path, false)},
                     {"Files/Data/W2/content.webarchive", webarchive(p.dir.path, true)},
                     {"Files/Data/X/content.a/../../x", "escape"}});
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string top = p.research_folder();
  // Items with files stay in the "Research" folder, and those without are gathered in a second
  // folder, "Unknown".
  EXPECT_EQ(names(p.kids(top)), "Research:folder Unknown:folder");
  auto docs = p.kids(p.child(top, 0).id);
  ASSERT_EQ(names(docs), "Paper:imported Saved:imported Odd page:imported Escape:imported");
  EXPECT_EQ(docs[0].file_type, "pdf");
  EXPECT_TRUE(docs[0].file_path.starts_with("research/files/")) << docs[0].file_path;
  // The stored path is relative to the project directory, so it has to be joined with it before
  // reading.
  EXPECT_EQ(test_support::slurp(p.dir.path / docs[0].file_path), kPdf);
  // notes.rtf next to the file becomes the plain notes of the document and not a document of its
  // own, unlike the child item below it.
  EXPECT_EQ(docs[0].notes, "From the notes");
  EXPECT_EQ(names(p.kids(docs[0].id)), "Paper notes:note");
  // The web archive as a page, titled from the page for a blank item title.
  EXPECT_EQ(docs[1].file_type, "webpage");
  EXPECT_TRUE(docs[1].file_path.starts_with("research/pages/")) << docs[1].file_path;
  // The address is taken from the archive's main resource.
  EXPECT_EQ(docs[1].source_url, std::optional<std::string>("https://example.org/a"));
  EXPECT_EQ(p.kids(docs[1].id).size(), 0u);
  // An archive with an unknown key stays a file.
  EXPECT_EQ(docs[2].file_type, "other");
  EXPECT_TRUE(docs[2].file_path.ends_with(".webarchive")) << docs[2].file_path;
  // "content.a/../../x" keeps only "a" and stays in research/files.
  EXPECT_TRUE(std::regex_match(docs[3].file_path, std::regex("research/files/[0-9a-f-]{36}\\.a"))) << docs[3].file_path;
  // These are the places where the name could have landed had its "../../x" been followed.
  EXPECT_FALSE(fs::exists(p.dir.path / "research" / "x"));
  EXPECT_FALSE(fs::exists(p.dir.path / "x"));
  // One file for each of the four imported documents, and nothing more.
  EXPECT_EQ(p.files_under(p.dir.path / "research"), 4u);
  // Items without files: notes in "Unknown", the later one first.
  EXPECT_EQ(names(p.kids(p.child(top, 1).id)), "Second:note First:note");
}

TEST(ScrivImport, TargetsCommentsAndStyles) {
  ScrivImportProject p;
  // The chain has three steps: a tag number in the text picks an entry in the item's style list,
  // the entry is a style id, and this file gives the id its name, from which the block kind
  // follows.
  const std::string styles =
      "<?xml version=\"1.0\"?><Styles><Style ID=\"s-head\" Name=\"Heading 1\"/><Style ID=\"s-poem\" Name=\"Poem\">"
      "</Style></Styles>";
  // c1 is anchored by a bookmark in the text and c2 is not; the third has no ID. Entities and
  // CDATA are both used, since either can hold the text.
  const std::string comments =
      "<Comments><Comment ID=\"c1\"><Text>  Check &amp; this  </Text></Comment>"
      "<Comment ID=\"c2\"><Text><![CDATA[Global one]]></Text></Comment><Comment><Text>No id</Text></Comment>"
      "</Comments>";
  // The other form of a style list, where a dict is one entry. The second dict has no id but still
  // takes its place in the numbering, and the third has a nested dict whose ID must not be taken
  // for its own.
  const std::string plist_styles =
      "<?xml version=\"1.0\"?><plist><array><dict><key>ID</key><string>s-poem</string></dict>"
      "<dict><key>Name</key><string>x</string></dict><dict><key>StyleID</key><string>s-head</string>"
      "<key>Inner</key><dict><key>ID</key><string>s-poem</string></dict></dict></array></plist>";
  // In A's list the empty part between the commas is skipped, while the unknown "x" keeps its
  // place as number 0. So <$Scr_Ps::1> is s-poem and <$Scr_Ps::2> is s-head; counting the gap
  // would shift the heading to 3.
  auto r = p.import(
      {{"Novel.scrivx",
        draft_manifest(binder_item("Text", "A", "One", "", "<TextSettings><Target>2499.5</Target></TextSettings>") +
                       binder_item("Text", "B", "Two", "", "<TextSettings><Target>0.4</Target></TextSettings>"))},
       {"Files/styles.xml", styles},
       {"Files/Data/A/content.styles", "x, s-poem,,s-head"},
       {"Files/Data/A/content.rtf",
        rtf("<$Scr_Ps::2>The Storm\\par \\bkmkstart c1 commented\\bkmkend c1 text\\par <$Scr_Ps::1>l1\\par "
            "<$Scr_Ps::1>l2")},
       {"Files/Data/A/content.comments", comments},
       {"Files/Data/B/content.styles", plist_styles},
       {"Files/Data/B/content.rtf", rtf("<$Scr_Ps::0>p\\par <$Scr_Ps::1>q\\par <$Scr_Ps::2>r")}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto docs = p.kids(*r);
  ASSERT_EQ(docs.size(), 2u);
  auto targets = *db::load_document_targets(p.conn);
  // The lookup is guarded because operator[] would insert a missing id and hide that no target was
  // stored.
  EXPECT_EQ(targets.count(docs[0].id) ? targets[docs[0].id] : 0, 2500);
  // 0.4 rounds to 0, so no row is written at all.
  EXPECT_EQ(targets.count(docs[1].id), 0u);

  auto doc = *tiptap::read_doc_json(docs[0].content);
  ASSERT_EQ(doc.content.size(), 3u);
  // "Heading 1" would give a level 1 heading, but inside a scene it is made a subheading.
  EXPECT_EQ(doc.content[0].type, "subheading");
  EXPECT_EQ(doc.content[0].content[0].text, std::optional<std::string>("The Storm"));
  EXPECT_EQ(doc.content[2].type, "verseBlock");
  // Two lines of the same kind share one verse block, one paragraph each.
  EXPECT_EQ(doc.content[2].content.size(), 2u);
  const auto& marked = doc.content[1].content[0];
  // The space that ends the bookmark name belongs to the text, hence the one in front.
  ASSERT_EQ(marked.text, std::optional<std::string>(" commented"));
  ASSERT_EQ(marked.marks.size(), 1u);
  const std::string anchor = marked.marks[0].attr("commentId")->as_string();

  auto rows = *p.conn.all<std::string>("SELECT anchor_id || '|' || content FROM comments WHERE document_id=?1 "
                                       "ORDER BY content",
                                       docs[0].id);
  // The comment without a bookmark is stored with the anchor "global", the one with a bookmark
  // uses the id from its mark, and the one without an ID is gone. The text of c1 is trimmed and
  // its entity decoded.
  EXPECT_EQ(rows, (std::vector<std::string>{anchor + "|Check & this", "global|Global one"}));

  auto second = *tiptap::read_doc_json(docs[1].content);
  ASSERT_EQ(second.content.size(), 3u);
  // In this list s-poem is number 0, the entry without an id is number 1 and falls back to a
  // paragraph, and s-head is number 2.
  EXPECT_EQ(second.content[0].type, "verseBlock");
  EXPECT_EQ(second.content[1].type, "paragraph");
  EXPECT_EQ(second.content[2].type, "subheading");  // a heading from the style, then made a subheading
}

// A text and its comments as newer projects keep them: the commented words
// are a link field to the comment's id, and each comment's text is RTF.
TEST(ScrivImport, CommentLinksAnchorTheirComments) {
  ScrivImportProject p;
  // Only the first id is linked from the text; the second belongs to a comment that nothing points
  // to.
  const std::string linked = "3E3B5B9C-1D2A-4C77-9E47-6B8A2F1C0D11";
  const std::string loose = "9A0F4E21-77C3-4B5E-8D10-2C6E5A4B3F22";
  // The header, font and colour tables and layout words are there to be skipped; none of it may
  // reach the text. The colour and italic words fall inside the link's result, so the mark has to
  // survive changes of format.
  const std::string text =
      "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fnil\\fcharset0 "
      "Palatino-Roman;}\n{\\colortbl;\\red255\\green255\\blue255;\\red0\\green0\\blue233;}\n"
      "{\\*\\expandedcolortbl;;\\csgenericrgb\\c0\\c0\\c91373;}\n"
      "\\pard\\tx360\\tx720\\pardirnatural\\partightenfactor0\n\n"
      "\\f0\\fs26 \\cf0 The harbour was quiet. {\\field{\\*\\fldinst{HYPERLINK \"scrivcmt://" + linked + "\"}}"
      "{\\fldrslt \\cf2 The boats had \\i gone}} before dawn.\\\nSecond line.}";
  // The body is wrapped in a full RTF document inside CDATA, where braces, backslashes and line
  // ends need no escaping. The import must read it as RTF and store just its plain words.
  auto comment = [](const std::string& id, const std::string& body) {
    return "    <Comment ID=\"" + id + "\" Footnote=\"No\" Color=\"0.99 0.95 0.66\">\n        <Text><![CDATA["
           "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n{\\fonttbl\\f0\\fnil\\fcharset0 HelveticaNeue;}\n"
           "{\\colortbl;\\red255\\green255\\blue255;}\n\\pard\\tx560\\pardirnatural\\partightenfactor0\n\n"
           "\\f0\\fs20 \\cf0 " + body + "}]]></Text>\n    </Comment>\n";
  };
  const std::string comments = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Comments Version=\"1.0\">\n" +
                               comment(linked, "Which boats? Name them.") + comment(loose, "Check the tide tables.") +
                               "</Comments>\n";
  auto r = p.import({{"Novel.scrivx", draft_manifest(binder_item("Text", "A", "Harbour"))},
                     {"Files/Data/A/content.rtf", text},
                     {"Files/Data/A/content.comments", comments}});
  ASSERT_TRUE(r.ok()) << r.error();
  const auto docs = p.kids(*r);
  ASSERT_EQ(docs.size(), 1u);
  const auto doc = *tiptap::read_doc_json(docs[0].content);
  // The backslash at the end of the first line breaks the paragraph; the plain line ends in the
  // header make none.
  ASSERT_EQ(doc.content.size(), 2u);
  std::string anchor, plain;
  std::vector<std::string> marked;
  for (const auto& run : doc.content[0].content) {
    plain += run.text.value_or("");
    for (const auto& m : run.marks)
      if (m.type == "comment") {
        // The marked words are collected run by run, and `anchor` keeps the id of the last one for
        // the comparison with the stored row.
        marked.push_back(*run.text);
        anchor = m.attr("commentId")->as_string();
      }
  }
  // Joining the runs shows that neither the link instruction nor the tables leaked in, and that no
  // space was lost at the edges of the field.
  EXPECT_EQ(plain, "The harbour was quiet. The boats had gone before dawn.");
  // The italic word starts a new run, so one comment covers two runs and both must carry its mark.
  EXPECT_EQ(marked, (std::vector<std::string>{"The boats had ", "gone"}));
  auto rows = *p.conn.all<std::string>(
      "SELECT anchor_id || '|' || content FROM comments WHERE document_id=?1 ORDER BY content", docs[0].id);
  // Rows are sorted by content, so "Check" comes before "Which". The comment without a link is
  // kept as a global one instead of being lost.
  EXPECT_EQ(rows, (std::vector<std::string>{"global|Check the tide tables.", anchor + "|Which boats? Name them."}));
}

TEST(ScrivImport, StyleListsAndExtensions) {
  const std::unordered_map<std::string, std::string> names = {{"2", "Heading 1"}, {"7", "Verse"}};
  // The unknown 5 yields "paragraph" and keeps its place, while the blank part yields nothing. Tag
  // numbers count positions in this list, so dropping the 5 would move "verseBlock" from 2 to 1.
  EXPECT_EQ(read_scriv_style_kinds("2, 5,,7", names), (std::vector<std::string>{"h1", "paragraph", "verseBlock"}));
  // Four dict elements go in and two kinds come out, so not every dict makes an entry; the exact
  // count matters for the same reason as above.
  EXPECT_EQ(read_scriv_style_kinds("<array><dict><key>ID</key><string>7</string></dict><dict/><dict></dict>"
                                   "</array><array><dict></dict></array>",
                                   names),
            (std::vector<std::string>{"verseBlock", "paragraph"}));
  // The result becomes part of a file name: it is put in lower case, cut at the first dot or slash
  // and limited to 16 characters. "tar.gz" gives "tar", and "../x" gives nothing, since the cut
  // comes at once.
  const std::vector<std::pair<std::string, std::string>> ext = {
      {"PDF", "pdf"}, {"a/../../x", "a"}, {"tar.gz", "tar"}, {"", ""}, {"../x", ""}, {std::string(20, 'b'), std::string(16, 'b')}};
  for (const auto& [in, want] : ext) EXPECT_EQ(scriv_research_extension(in), want) << in;
}

// A failure after pictures, research files and saved pages were written takes
// everything back: no rows, no labels, no files.
TEST(ScrivImport, FailureRollsEverythingBack) {
  ScrivImportProject p;
  // The trigger makes SQLite refuse the row named 'Boom', which gives a failure at a chosen point
  // without touching the import code.
  ASSERT_TRUE(p.conn
                  .execute("CREATE TRIGGER boom BEFORE INSERT ON documents WHEN NEW.name = 'Boom' "
                           "BEGIN SELECT RAISE(ABORT, 'no room for Boom'); END")
                  .ok());
  // Real picture bytes are needed here, so that a picture is written and there is something to
  // take back.
  std::string png;
  const std::string hex =
      "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005"
      "0001ff89993d1d0000000049454e44ae426082";
  for (size_t i = 0; i < hex.size(); i += 2) png += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  // Taken after the trigger is in place and before the import, as the state that has to return.
  const int64_t docs = p.count("documents"), labels = p.count("labels");
  // "Boom" is last in the binder, behind the picture, the research file and the web page, so that
  // their rows and files come before the failure. The label adds a row in a second table.
  auto r = p.import({{"Novel.scrivx",
                      draft_manifest(binder_item("Text", "I", "Picture") + binder_item("PDF", "P", "Paper") +
                                         binder_item("WebArchive", "W", "Page") + binder_item("Text", "B", "Boom"),
                                     "<Labels><Label ID=\"1\">Blue</Label></Labels>")},
                     {"Files/Data/I/content.png", png},
                     {"Files/Data/P/content.pdf", kPdf},
                     {"Files/Data/W/content.webarchive", webarchive(p.dir.path, false)}});
  ASSERT_FALSE(r.ok());
  // The message raised in the trigger reaches the caller unchanged, which also proves that the
  // import stopped here and not earlier for another reason.
  EXPECT_EQ(r.error(), "no room for Boom");
  EXPECT_EQ(p.count("documents"), docs);
  EXPECT_EQ(p.count("labels"), labels);
  // A database rollback does not remove files, so the import has to delete them itself; both
  // places it writes to are checked.
  EXPECT_EQ(p.files_under(p.assets), 0u);
  EXPECT_EQ(p.files_under(p.dir.path / "research"), 0u);
}

}  // namespace

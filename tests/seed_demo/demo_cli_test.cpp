// The --seed-demo-project mode of the built program, run as a user runs it,
// with the project it makes read back and its PDFs checked by qpdf and poppler.
#include <gtest/gtest.h>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"
#include "db/project_db.hpp"

using namespace parvel;
using test_support::shell_output;
using test_support::slurp;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// The apostrophe is deliberate work for quoted(): the name becomes a folder, a file stem and, at
// the end of the first test, the stored project title.
const std::string kName = "Parvel Demo - The Cartographer's Daughter";

// Counts characters, not bytes: each one is three bytes in UTF-8. Callers pass the length by hand
// because the headings do not share one width: "Seeding Notes" and "Seeding Trash" are equally
// long, yet take 43 and 44.
std::string rule(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\u2500";
  return s;
}

// A path for the shell, in single quotes.
std::string quoted(const fs::path& p) {
  // Nothing can be escaped inside single quotes, so an apostrophe closes the string, adds an
  // escaped one and opens it again: a'b becomes 'a'\''b'.
  std::string out = "'";
  for (char ch : p.string()) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// A failed query gives an empty list instead of an error. The lists expected in this test are
// non-empty, so a failure shows up as a mismatch; keep that in mind before expecting an empty
// result. The queries select one column, with counts cast to TEXT to fit the string rows.
std::vector<std::string> rows(db::Connection& c, const std::string& sql) {
  return c.all<std::string>(sql).value_or(std::vector<std::string>{});
}

}  // namespace

// One run of the program serves all the checks below: first its output, then its error text, then
// the database and files it left behind. The document tree is compared by name and position, since
// ids are not known beforehand.
TEST(SeedDemoMode, BuildsTheSampleProjectAsTheUserRunsIt) {
  const fs::path parvel = fs::path(PARVEL_BINARY_DIR) / "parvel";
  ASSERT_TRUE(fs::exists(parvel));
  TempDir t;
  // The space checks that the path reaches the program as one argument and is used whole.
  const fs::path base = t.path / "base dir";
  const fs::path folder = base / kName;
  const fs::path file = folder / (kName + ".parvel");
  const fs::path data = t.path / "data";
  // Both variables point into the temporary folder, so the run leaves the user's own home and
  // presets alone.
  const std::string env = "env HOME=" + quoted(t.path) + " XDG_DATA_HOME=" + quoted(data) + " ";
  // The extra last argument must change nothing in the result.
  const std::string run = env + quoted(parvel) + " --seed-demo-project " + quoted(base) + " ignored";
  // Error text goes to its own file, so the captured text is standard output plus the exit status
  // as its last line. The expected text ends without the newline that echo writes, so shell_output
  // has to drop it.
  const std::string out = shell_output(run + " 2>" + quoted(t.path / "err.txt") + "; echo \"exit $?\"");
  // The presets belong to the application data folder and not to the project, so the path starts
  // from data.
  const std::string presets = (data / "com.parvel.app" / "style_presets.json").string();
  // The text is compared whole, so a changed count or heading anywhere in the sample needs a
  // change here. The writing activity totals are fixed too: 231 days, 449 sessions and 201764
  // words must come out the same on whatever day the test runs.
  EXPECT_EQ(out, "\u2500\u2500 Seeding Draft (parts/chapters/scenes) " + rule(18) +
                     "\n"
                     "  3 parts, 12 chapters, 12 scenes, ~2870 words of draft prose\n"
                     "\u2500\u2500 Seeding Notes " +
                     rule(43) +
                     "\n"
                     "  4 notes\n"
                     "\u2500\u2500 Seeding Research (PDFs + web pages) " +
                     rule(21) +
                     "\n"
                     "  2 research folders, 3 web page snapshots, 2 compiled research PDFs\n"
                     "\u2500\u2500 Seeding Trash " +
                     rule(44) +
                     "\n"
                     "  3 items in Trash\n"
                     "\u2500\u2500 Seeding Codex (12 entries) " +
                     rule(31) +
                     "\n"
                     "  12 Codex entries (5 characters, 3 locations, 2 items, 2 lore)\n"
                     "\u2500\u2500 Seeding Timeline (plotlines + events) " +
                     rule(20) +
                     "\n"
                     "  4 plotlines, 16 timeline events, 4 periods\n"
                     "\u2500\u2500 Backfilling a year of writing activity " +
                     rule(19) +
                     "\n"
                     "  231 writing days over the last year, ~201764 total words logged\n"
                     "  449 writing sessions behind those days\n"
                     "\u2500\u2500 Writing app-wide Styler presets " +
                     rule(26) +
                     "\n"
                     "  style presets in " +
                     presets +
                     "\n"
                     "\n"
                     "Demo project ready:\n"
                     "  " +
                     file.string() +
                     "\n"
                     "Open it from Parvel's home screen (Open Project) or double-click the .parvel file.\n"
                     "exit 0");
  // Standard error holds the engine's notes only, no failure.
  const std::string err = slurp(t.path / "err.txt");
  // The search is case-sensitive, hence the two spellings. Other messages on standard error are
  // allowed.
  EXPECT_EQ(err.find("failed"), std::string::npos) << err;
  EXPECT_EQ(err.find("Failed"), std::string::npos) << err;
  EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;

  auto conn = db::open_project_db_truncate(file);
  ASSERT_TRUE(conn.ok()) << conn.error();
  // This refers into conn, and the lambda below captures it, so conn must live until the end of
  // the test.
  auto& c = *conn;
  // Joins position, type and name into one string per child, such as "0 scene Her Father". The
  // parent is found by name, so a name passed in must belong to one document only, or the children
  // of both would be mixed.
  const std::string children =
      "SELECT d.position || ' ' || d.doc_type || ' ' || d.name FROM documents d JOIN documents p "
      "ON p.id = d.parent_id WHERE p.name = ?1 ORDER BY d.position";
  auto under = [&](const std::string& parent) {
    return c.all<std::string>(children, parent).value_or(std::vector<std::string>{});
  };
  // The parts stand at 3 to 5, while the chapters inside a part count from 0.
  EXPECT_EQ(under("Draft"), (std::vector<std::string>{"3 part Part One: The Old Maps", "4 part Part Two: The Salt Road",
                                                      "5 part Part Three: The Unmade Coast"}));
  EXPECT_EQ(under("Part Two: The Salt Road"),
            (std::vector<std::string>{"0 chapter Out Past the Lightships", "1 chapter Sister Maret's Charts",
                                      "2 chapter The Drowned Atlas", "3 chapter A Storm With No Name"}));
  EXPECT_EQ(under("The Line She Draws"), (std::vector<std::string>{"0 scene Her Father", "1 scene The Last Map"}));
  EXPECT_EQ(under("Notes").size(), 4u);
  EXPECT_EQ(under("Trash"),
            (std::vector<std::string>{"0 chapter Chapter 7 (cut) \u2014 The Storm That Wasn't",
                                      "1 note Timeline of the Salt Wars (OLD)", "2 scene Vane's Confession (unused)"}));
  // Exactly three documents name the draft folder as their original parent, as many as the trash
  // holds. The folder is found by its role, so its display name does not matter here.
  EXPECT_EQ(rows(c,
                 "SELECT CAST(original_position AS TEXT) FROM documents WHERE original_parent_id = "
                 "(SELECT id FROM documents WHERE system_role = 'draft') ORDER BY original_position"),
            (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(under("Historical Reference"),
            (std::vector<std::string>{"0 imported Cartography in the Age of Sail",
                                      "1 imported The Salt Roads: Trade and Empire",
                                      "2 imported Naval Rigging and Terminology \u2014 Reference Notes"}));
  // Positions give the order only and may have gaps: these two stand at 1 and 3.
  EXPECT_EQ(under("World Notes"), (std::vector<std::string>{"1 imported Coastal Trade Routes \u2014 Research Summary",
                                                            "3 imported Tidal Charts of the Southern Reach"}));
  // Scene-holding chapters are empty; every sample item has the same record shape.
  EXPECT_EQ(rows(c,
                 "SELECT CAST(count(*) AS TEXT) FROM documents WHERE doc_type = 'chapter' AND content = '' AND id IN "
                 "(SELECT parent_id FROM documents WHERE doc_type = 'scene')"),
            std::vector<std::string>{"6"});
  // The 41 are 3 parts, 12 chapters, 12 scenes, 4 notes, 2 research folders, 5 imported items and
  // 3 items in the trash. Built-in folders carry a system_role and are left out.
  EXPECT_EQ(rows(c,
                 "SELECT CAST(count(*) AS TEXT) FROM documents WHERE system_role IS NULL AND show_heading = 1 AND "
                 "label_id IS NULL AND status_id IS NULL AND created_at = updated_at"),
            std::vector<std::string>{"41"});

  // Web pages: the id is the file's stem; the file holds the page.
  auto pages = rows(c, "SELECT id || '|' || file_path FROM documents WHERE file_type = 'webpage'");
  // Without a fixed count, an empty result would skip the loop and pass unnoticed.
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& p : pages) {
    const std::string id = p.substr(0, p.find('|'));
    EXPECT_EQ(p.substr(p.find('|') + 1), "research/pages/" + id + ".html");
    EXPECT_EQ(slurp(folder / "research" / "pages" / (id + ".html")).rfind("<html><head><title>", 0), 0u);
  }
  auto pdfs = rows(c, "SELECT file_path FROM documents WHERE file_type = 'pdf' AND mime_type = 'application/pdf'");
  // Must stop the test on a wrong count, because pdfs[0] is read after the loop.
  ASSERT_EQ(pdfs.size(), 2u);
  for (const auto& rel : pdfs) {
    ASSERT_EQ(rel.rfind("research/files/", 0), 0u) << rel;
    const fs::path pdf = folder / rel;
    // qpdf exits with 0 only when it has neither errors nor warnings, so a warning fails this as
    // well.
    EXPECT_EQ(shell_output("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1; echo $?"), "0") << rel;
    // sed prints just the line where the label was removed, which leaves the bare author name.
    EXPECT_EQ(shell_output("pdfinfo " + quoted(pdf) + " 2>/dev/null | sed -n 's/^Author: *//p'"), "Research Notes");
  }
  // The final dash sends the extracted text to standard output. Finding the word proves that the
  // text can be extracted and is not merely drawn.
  EXPECT_NE(shell_output("pdftotext " + quoted(folder / pdfs[0]) + " - 2>/dev/null").find("Contents"),
            std::string::npos);
  // The folder must exist as well as be empty: is_empty throws when the path is missing.
  EXPECT_TRUE(fs::is_empty(folder / "research" / "images"));

  // Codex and timeline.
  EXPECT_EQ(rows(c, "SELECT entry_type || position FROM codex_entries ORDER BY entry_type, position"),
            (std::vector<std::string>{"character0", "character1", "character2", "character3", "character4", "custom0",
                                      "custom1", "item0", "item1", "location0", "location1", "location2"}));
  // Aliases are stored as JSON array text, and an entry without any holds [] and not NULL. Isla
  // sorts before Toby.
  EXPECT_EQ(rows(c, "SELECT aliases FROM codex_entries WHERE name IN ('Isla Voss', 'Toby Ashgrove') ORDER BY name"),
            (std::vector<std::string>{"[\"The Mapmaker's Girl\"]", "[]"}));
  // Each entry's values are keyed by its own field ids.
  EXPECT_EQ(rows(c,
                 "SELECT CAST(count(*) AS TEXT) FROM codex_entries e WHERE (SELECT CAST(count(*) AS TEXT) FROM "
                 "codex_entry_fields f "
                 "JOIN codex_entry_sections s ON s.id = f.section_id WHERE s.entry_id = e.id "
                 "AND json_extract(e.fields, '$.\"' || f.id || '\"') IS NOT NULL) = "
                 "(SELECT CAST(count(*) AS TEXT) FROM json_each(e.fields))"),
            std::vector<std::string>{"12"});
  // Follows one value all the way: the entry owns a section, the section owns a field, and the
  // field's id is the key in the entry's JSON. The key is quoted in the JSON path so that any
  // hyphens in the id are read as part of it.
  EXPECT_EQ(rows(c,
                 "SELECT json_extract(fields, '$.\"' || f.id || '\"') FROM codex_entries e "
                 "JOIN codex_entry_sections s ON s.entry_id = e.id JOIN codex_entry_fields f ON f.section_id = s.id "
                 "WHERE e.name = 'Port Callow' AND f.label = 'Type'"),
            std::vector<std::string>{"City"});
  // The other three of the four plotlines are tied to a codex entry.
  EXPECT_EQ(rows(c, "SELECT name FROM timeline_plotlines WHERE codex_entry_id IS NULL"),
            std::vector<std::string>{"The Salt Road"});
  // Just one event spans a range. The keys are real numbers, so SQLite writes them with ".0".
  EXPECT_EQ(rows(c, "SELECT story_sort_key || '-' || end_sort_key FROM timeline_events WHERE end_sort_key IS NOT NULL"),
            std::vector<std::string>{"27.0-29.0"});
  EXPECT_EQ(rows(c, "SELECT title FROM timeline_events WHERE title_follows_doc = 1 ORDER BY story_sort_key"),
            (std::vector<std::string>{"The Salt Wars end in stalemate", "Edrin Voss founds the cartography guild",
                                      "Edrin sails for the Unmade Coast"}));
  // Two events may point at the same document.
  EXPECT_EQ(rows(c,
                 "SELECT CAST(count(*) AS TEXT) FROM timeline_events e JOIN documents d ON d.id = e.document_id "
                 "WHERE d.name = 'A Name on the Manifest'"),
            std::vector<std::string>{"2"});
  // These are the four periods that the program reports in its output.
  EXPECT_EQ(rows(c, "SELECT CAST(count(*) AS TEXT) FROM timeline_markers WHERE draw_band = 1"),
            std::vector<std::string>{"4"});
  EXPECT_EQ(rows(c,
                 "SELECT value FROM project_metadata WHERE key IN ('project_title', 'timeline_unit_label') "
                 "ORDER BY key"),
            (std::vector<std::string>{kName, "Day"}));
}

// A plain file already has the project folder's name, so no folder can be made beneath it.
TEST(SeedDemoMode, AFileWhereTheProjectFolderShouldBeEndsTheRun) {
  const fs::path parvel = fs::path(PARVEL_BINARY_DIR) / "parvel";
  TempDir t;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program starts.
  std::ofstream(t.path / kName) << "x";
  const std::string out = shell_output("env HOME=" + quoted(t.path) + " XDG_DATA_HOME=" + quoted(t.path / "d") + " " +
                                       quoted(parvel) + " --seed-demo-project " + quoted(t.path) + " 2>" +
                                       quoted(t.path / "err.txt") + "; echo \"exit $?\"");
  // Nothing but the status is captured, so the failure must come before the first heading is
  // printed.
  EXPECT_EQ(out, "exit 1");
  EXPECT_EQ(slurp(t.path / "err.txt"),
            "Failed to create " + (t.path / kName / "research" / "images").string() + ": Not a directory\n");
  // The application data folder was not even created: a failed project must not leave presets
  // behind.
  EXPECT_FALSE(fs::exists(t.path / "d"));
}

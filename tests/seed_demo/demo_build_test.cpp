// The sample builder's steps and the heading-levels fixture, in process: the
// repeat behaviour, the writing history at a fixed date, the presets file and
// the folder and database failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "../support/temp_dir.hpp"
#include "chronicle/writing_log.hpp"
#include "db/clock.hpp"
#include "db/project_db.hpp"
#include "json/value.hpp"
#include "seed_demo/demo_builder.hpp"
#include "seed_demo/heading_fixture.hpp"

using namespace parvel;
using namespace parvel::seed_demo;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for a scope, or removes it when given nullopt, and puts the old
// state back at the end. tzset() follows each change because the C library keeps its own copy of
// the time zone rules. The environment belongs to the whole process, so no other thread should
// read it meanwhile. The name is kept as a pointer and must outlive the object; the callers pass
// literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before setenv, which may invalidate the pointer from getenv. A variable
    // that was not set leaves old_ empty, so the destructor removes it again instead of setting it
    // to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
    ::tzset();
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    ::tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The streams are declared before the log because members are built in that order and the log
// writes into them. The text a step logs can then be read from out and err.
struct Captured {
  std::ostringstream out, err;
  SeedLog log{out, err};
};

// Runs SQL with one integer result, sums included. A query that yields no value gives -1, which no
// expectation here equals, so a failed query shows up as a failed comparison.
int64_t count(db::Connection& c, const std::string& sql) { return c.one<int64_t>(sql).value_or(-1); }

// A failed query looks the same as one without rows: both give an empty list.
std::vector<std::string> texts(db::Connection& c, const std::string& sql) {
  return c.all<std::string>(sql).value_or(std::vector<std::string>{});
}

// 2026-03-10 15:00 UTC.
db::SysTime march_tenth() {
  using namespace std::chrono;
  // This is 16:00 in Berlin, so the local and the UTC date are both 10 March.
  return db::SysTime(sys_days(year{2026} / 3 / 10) + hours(15));
}

// Every step but the research PDFs, as the builder runs them.
void seed_without_research(db::Connection& conn, const SeedLog& log) {
  // The order matters. The draft, notes and trash steps take the system folders, timeline
  // plotlines point to codex entries, and writing sessions need the draft's chapters, so the
  // history comes last.
  auto folders = db::ensure_system_folders(conn);
  // A failed ASSERT returns from this helper alone. The calling test goes on with an unseeded
  // database and then fails on its counts.
  ASSERT_TRUE(folders.ok());
  seed_draft(conn, *folders, log);
  seed_notes(conn, *folders, log);
  seed_trash(conn, *folders, log);
  seed_codex(conn, log);
  seed_timeline(conn, log);
  seed_writing_history(conn, log);
}

}  // namespace

// Pins the generated history down to its totals. That works because both the clock and the time
// zone are fixed before seeding: the clock decides which dates are filled, the zone decides the
// local hours and the offset in the session times.
TEST(WritingHistory, AYearOfDaysAndSessionsAtAFixedDate) {
  ScopedEnv tz("TZ", "Europe/Berlin");  // +01:00 in March
  db::ScopedFakeTime at(march_tenth());
  auto conn = db::open_project_db();
  ASSERT_TRUE(conn.ok());
  Captured c;
  seed_without_research(*conn, c.log);
  // The steps' results are not looked at by the helper, so an empty error stream is the sign that
  // none of them reported a failure.
  EXPECT_EQ(c.err.str(), "");
  EXPECT_NE(c.out.str().find("\u2500\u2500 Backfilling a year of writing activity "
                             "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                             "\u2500\u2500\u2500\u2500\u2500\u2500\n"
                             "  231 writing days over the last year, ~201764 total words logged\n"
                             "  449 writing sessions behind those days\n"),
            std::string::npos)
      << c.out.str();

  EXPECT_EQ(count(*conn, "SELECT count(*) FROM writing_activity"), 231);
  EXPECT_EQ(count(*conn, "SELECT sum(words_written) FROM writing_activity"), 201764);
  EXPECT_EQ(count(*conn, "SELECT sum(pasted_words_written) FROM writing_activity"), 5474);
  // Counts the rows that break the rule, hence the zero. Pasted words are either none or a quarter
  // of the day's words by integer division: a day of 1451 words may have 0 or 362.
  EXPECT_EQ(count(*conn,
                  "SELECT count(*) FROM writing_activity WHERE words_written NOT BETWEEN 150 AND 1599 "
                  "OR pasted_words_written NOT IN (0, words_written / 4)"),
            0);
  // The newest fourteen dates are all there.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM writing_activity WHERE date BETWEEN '2026-02-25' AND '2026-03-10'"), 14);
  // Minutes are the words divided by 18, plus 0 to 14. For 1451 words that is 80 to 94 minutes.
  // The join drops a day without a time row, so reaching 231 also shows that no day lacks one.
  EXPECT_EQ(count(*conn,
                  "SELECT count(*) FROM writing_time_activity t JOIN writing_activity a USING (date) "
                  "WHERE t.minutes_written - a.words_written / 18 BETWEEN 0 AND 14"),
            231);
  EXPECT_EQ(count(*conn, "SELECT sum(minutes_written) FROM writing_time_activity"), 12805);
  // The first writing day: today minus 361 days.
  EXPECT_EQ(texts(*conn, "SELECT date || ' ' || words_written FROM writing_activity ORDER BY date LIMIT 1"),
            std::vector<std::string>{"2025-03-14 1451"});
  // The three values belong to 8, 9 and 10 March, so the current day is filled too.
  EXPECT_EQ(
      texts(*conn, "SELECT CAST(words_written AS TEXT) FROM writing_activity WHERE date >= '2026-03-08' ORDER BY date"),
      (std::vector<std::string>{"783", "894", "515"}));

  EXPECT_EQ(count(*conn, "SELECT count(*) FROM writing_events"), 449);
  // Each session counts six characters per word, for added, removed and pasted text alike.
  // Characters 12 and 13 of the timestamp are the local hour, "13" in 2025-03-14T13:32:00+01:00,
  // and two-digit hours compare correctly as text.
  EXPECT_EQ(count(*conn,
                  "SELECT count(*) FROM writing_events WHERE kind = 'edit' AND place = 'draft' AND "
                  "chars_added = 6 * words_added AND chars_removed = 6 * words_removed AND "
                  "pasted_chars = 6 * pasted_words AND substr(at, 12, 2) BETWEEN '08' AND '22'"),
            449);
  // These are all of the first day's sessions: 486 + 490 + 475 = 1451, the day's total checked
  // above. Removed words are not subtracted from it.
  EXPECT_EQ(texts(*conn,
                  "SELECT at || ' ' || words_added || ' ' || words_removed FROM writing_events "
                  "ORDER BY id LIMIT 3"),
            (std::vector<std::string>{"2025-03-14T13:32:00+01:00 486 14", "2025-03-14T17:50:00+01:00 490 1",
                                      "2025-03-14T19:29:00+01:00 475 177"}));
  // Each day's sessions add up to its words.
  EXPECT_EQ(count(*conn,
                  "SELECT count(*) FROM writing_activity a WHERE words_written = (SELECT sum(words_added) "
                  "FROM writing_events WHERE substr(at, 1, 10) = a.date)"),
            231);
  // Two levels of result: ok() says that the check itself ran, and the empty optional inside says
  // that it found no broken event.
  auto broken = chronicle::verify_writing_events(*conn);
  ASSERT_TRUE(broken.ok());
  EXPECT_FALSE(broken->has_value());
}

// Sessions are tied to chapters, and no draft is seeded here. The days are still written, the
// summary leaves out its sessions line and nothing counts as an error. The clock is not faked, so
// the 231 days must come out whatever the current date is.
TEST(WritingHistory, ADraftWithoutChaptersGetsDaysButNoSessions) {
  auto conn = db::open_project_db();
  ASSERT_TRUE(conn.ok());
  Captured c;
  seed_writing_history(*conn, c.log);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM writing_activity"), 231);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM writing_events"), 0);
  EXPECT_EQ(c.out.str().find("writing sessions"), std::string::npos);
  EXPECT_EQ(c.err.str(), "");
}

// Separates what a second run doubles from what it leaves alone. Sessions go from 449 to 898, and
// codex entries and timeline rows are added again, while system folders, codex sections, codex
// templates and the one row per writing day keep their number.
TEST(DemoBuilder, ASecondRunAddsTheSampleAgainAndKeepsTheSeeds) {
  auto conn = db::open_project_db();
  ASSERT_TRUE(conn.ok());
  Captured first, second;
  seed_without_research(*conn, first.log);
  // Taken from the first run instead of written as literals, so a changed set of built-in sections
  // or templates does not break this test.
  const int64_t sections = count(*conn, "SELECT count(*) FROM codex_sections");
  const int64_t templates = count(*conn, "SELECT count(*) FROM codex_templates");
  seed_without_research(*conn, second.log);
  EXPECT_EQ(second.err.str(), "");
  EXPECT_EQ(first.out.str(), second.out.str());

  EXPECT_EQ(count(*conn, "SELECT count(*) FROM documents WHERE system_role IS NOT NULL"), 4);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM codex_sections"), sections);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM codex_templates"), templates);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM codex_entries"), 24);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM timeline_events"), 32);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM timeline_plotlines"), 8);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM timeline_markers"), 8);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM writing_activity"), 231);
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM writing_events"), 898);
  // The second run's sessions were added behind the first run's, and the whole log must still
  // verify.
  auto broken = chronicle::verify_writing_events(*conn);
  ASSERT_TRUE(broken.ok());
  EXPECT_FALSE(broken->has_value());
  // Six parts in the Draft; the Trash holds both runs' items.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM documents WHERE doc_type = 'part'"), 6);
  EXPECT_EQ(count(*conn,
                  "SELECT count(*) FROM documents d JOIN documents t ON t.id = d.parent_id "
                  "WHERE t.system_role = 'trash'"),
            6);
  // The later events point to the later codex entries of the same name.
  EXPECT_EQ(count(*conn,
                  "SELECT count(DISTINCT codex_entry_id) FROM timeline_plotlines "
                  "WHERE codex_entry_id IS NOT NULL"),
            6);
}

// Covers a new project, an existing one and two failures. Each error names the path that failed,
// and the folder failure comes before the database is tried.
TEST(CreateSeedProject, FoldersAndDatabaseOrTheirFailures) {
  TempDir t;
  const fs::path folder = t.path / "Book";
  auto made = create_seed_project(folder, folder / "Book.parvel");
  ASSERT_TRUE(made.ok()) << made.error();
  for (const char* name : {"images", "files", "pages"}) EXPECT_TRUE(fs::is_directory(folder / "research" / name));
  EXPECT_TRUE(fs::exists(folder / "Book.parvel"));
  // An existing project is opened as it is.
  EXPECT_TRUE(create_seed_project(folder, folder / "Book.parvel").ok());

  const fs::path file = t.path / "Plain";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call looks at the path.
  std::ofstream(file) << "x";
  auto blocked = create_seed_project(file, file / "Plain.parvel");
  ASSERT_FALSE(blocked.ok());
  // Creation stops at the first research folder, since a plain file stands where its parent should
  // be. The ending is the system's own error text.
  EXPECT_EQ(blocked.error(), "Failed to create " + (file / "research" / "images").string() + ": Not a directory");
  EXPECT_EQ(test_support::slurp(file), "x");

  const fs::path other = t.path / "Other";
  fs::create_directories(other);
  std::ofstream(other / "Other.parvel") << std::string(4096, 'z');
  auto garbage = create_seed_project(other, other / "Other.parvel");
  ASSERT_FALSE(garbage.ok());
  // rfind with position 0 tests for a prefix. The reason after the colon is not pinned, just
  // printed if the check fails.
  EXPECT_EQ(
      garbage.error().rfind("Failed to create project database at " + (other / "Other.parvel").string() + ": ", 0), 0u)
      << garbage.error();
}

// Checks three starting points for the presets file: missing, already holding one of the names,
// and unreadable. All end with four presets.
TEST(StylePresets, FourMergedByNameIntoTheApplicationList) {
  TempDir t;
  ScopedEnv home("HOME", t.path.string());
  // Points the data folder into the temporary directory, so the presets of the user who runs the
  // tests are not touched. The variables are restored before the directory object goes, as
  // destruction runs in reverse order.
  ScopedEnv data("XDG_DATA_HOME", (t.path / "data").string());
  const fs::path file = t.path / "data" / "com.parvel.app" / "style_presets.json";
  // Gives the names in file order and the number of distinct ids. Since the ids go through a set,
  // 4 names with 4 ids means that no id is used twice.
  auto names_and_ids = [&] {
    auto v = json::parse(test_support::slurp(file));
    std::vector<std::string> names;
    std::set<std::string> ids;
    for (const auto& p : v->as_array()) {
      names.push_back(p.find("name")->as_string());
      ids.insert(p.find("id")->as_string());
    }
    return std::make_pair(names, ids.size());
  };
  {
    Captured c;
    seed_style_presets(c.log);
    EXPECT_EQ(c.err.str(), "");
    EXPECT_NE(c.out.str().find("  style presets in " + file.string() + "\n"), std::string::npos);
    auto [names, ids] = names_and_ids();
    EXPECT_EQ(names, (std::vector<std::string>{"Cozy Fantasy Print", "Minimalist Modern", "Classic Literary",
                                               "High Contrast Ebook"}));
    EXPECT_EQ(ids, 4u);
    auto v = json::parse(test_support::slurp(file));
    const json::Value& cozy = v->as_array()[0];
    EXPECT_EQ(cozy.find("config")->find("colors")->find("accent")->as_string(), "#8a5a2b");
    EXPECT_EQ(cozy.find("config")->find("chapter_header")->find("sink_pct")->as_u64(), 30u);
    EXPECT_EQ(cozy.find("config")->find("book_metadata")->find("is_fiction")->as_bool(), false);
    // A second run adds nothing.
    Captured again;
    seed_style_presets(again.log);
    EXPECT_EQ(names_and_ids().first.size(), 4u);
  }
  {
    // A list that already holds one of the names keeps that entry.
    fs::remove(file);
    Captured make;
    seed_style_presets(make.log);
    auto v = json::parse(test_support::slurp(file));
    // Builds a list of one from the third preset, Classic Literary, with its own id and text
    // colour. If seeding replaced entries of the same name, both changes would be lost.
    json::Array mine{v->as_array()[2]};
    mine[0].as_object().set("id", json::Value(std::string("mine")));
    mine[0].as_object().find("config")->as_object().find("colors")->as_object().set(
        "text", json::Value(std::string("#123456")));
    const std::string before = json::to_string(json::Value(mine));
    std::ofstream(file, std::ios::trunc) << before;
    Captured c;
    seed_style_presets(c.log);
    auto after = json::parse(test_support::slurp(file));
    // The one entry kept plus the three missing names. The user's entry stays first and the others
    // follow it in their usual order, so Cozy Fantasy Print is now second.
    ASSERT_EQ(after->as_array().size(), 4u);
    EXPECT_EQ(json::to_string(after->as_array()[0]), json::to_string(mine[0]));
    EXPECT_EQ(after->as_array()[1].find("name")->as_string(), "Cozy Fantasy Print");
  }
  {
    // An unreadable list is copied aside before it is replaced.
    std::ofstream(file, std::ios::trunc) << "not json";
    Captured c;
    seed_style_presets(c.log);
    EXPECT_EQ(names_and_ids().first.size(), 4u);
    bool kept = false;
    // Looks at each other file in the folder, because the test does not fix the name of the copy,
    // just its content.
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      kept = kept || (e.path() != file && test_support::slurp(e.path()) == "not json");
    EXPECT_TRUE(kept);
  }
}

// Runs the fixture twice on the same folder and compares the results, then checks the chapter
// content and the stored style that the heading levels rest on.
TEST(HeadingFixture, EveryRunStartsFromAnEmptyFolder) {
  TempDir t;
  const fs::path folder = t.path / "Heading Levels Fixture";
  const fs::path file = folder / "Heading Levels Fixture.parvel";
  // Describes each document that has a parent in one line: position, type, name, parent and
  // content length, as in "0 toc Contents < Draft 0". Ids are returned apart because they must
  // differ between runs while the lines must match. Despite the function's name, opening keeps the
  // documents. The connection closes on return, before the next run clears the folder.
  auto tree = [&](std::vector<std::string>& ids) {
    auto conn = db::open_project_db_truncate(file);
    EXPECT_TRUE(conn.ok());
    ids = texts(*conn, "SELECT id FROM documents WHERE system_role IS NULL ORDER BY position");
    return texts(*conn,
                 "SELECT d.position || ' ' || d.doc_type || ' ' || d.name || ' < ' || p.name || ' ' || "
                 "length(d.content) FROM documents d JOIN documents p ON p.id = d.parent_id "
                 "ORDER BY d.position");
  };
  Captured first;
  ASSERT_EQ(seed_heading_fixture(folder, file, first.log), 0) << first.err.str();
  EXPECT_EQ(first.out.str(), "Heading fixture ready:\n  " + file.string() + "\n");
  EXPECT_EQ(first.err.str(), "");
  // A file the fixture does not write itself. It disappears only if the folder is really cleared,
  // not if the project file alone is replaced.
  std::ofstream(folder / "leftover.txt") << "old";
  std::vector<std::string> ids1, ids2;
  auto one = tree(ids1);
  Captured second;
  ASSERT_EQ(seed_heading_fixture(folder, file, second.log), 0);
  auto two = tree(ids2);
  EXPECT_EQ(one, two);
  ASSERT_EQ(one.size(), 5u);
  EXPECT_EQ(one[0], "0 toc Contents < Draft 0");
  EXPECT_EQ(one[1], "1 part Part One: Field Work < Draft 0");
  // Compared as a prefix because the line goes on with the content length.
  EXPECT_EQ(one[4].rfind("4 chapter An Undivided Chapter < Part One: Field Work", 0), 0u);
  // No id may appear in both runs, which shows that the documents were made anew and not carried
  // over.
  for (const auto& id : ids2) EXPECT_EQ(std::find(ids1.begin(), ids1.end(), id), ids1.end());
  EXPECT_FALSE(fs::exists(folder / "leftover.txt"));

  auto conn = db::open_project_db_truncate(file);
  ASSERT_TRUE(conn.ok());
  // A missing document gives an empty string, which would also satisfy a count of zero. The tree
  // check above has already shown that An Undivided Chapter exists.
  auto content = [&](const char* name) {
    return conn->one<std::string>("SELECT content FROM documents WHERE name = ?1", std::string(name)).value_or("");
  };
  auto occurrences = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
    return n;
  };
  // Counted in the stored JSON text, so key order and the lack of spaces are part of the match.
  EXPECT_EQ(occurrences(content("A Record of Method"), R"("attrs":{"level":3})"), 3u);
  EXPECT_EQ(occurrences(content("What the Null Result Means"), R"({"type":"horizontalRule"})"), 1u);
  EXPECT_EQ(occurrences(content("What the Null Result Means"), R"("level":3)"), 0u);
  EXPECT_EQ(occurrences(content("What the Null Result Means"), "subheading"), 2u);
  EXPECT_EQ(occurrences(content("An Undivided Chapter"), "subheading"), 0u);
  auto style = json::parse(
      conn->one<std::string>("SELECT value FROM project_metadata WHERE key = 'project_style'").value_or("{}"));
  ASSERT_TRUE(style.ok());
  EXPECT_EQ(style->find("book_metadata")->find("title")->as_string(), "Heading Levels Fixture");
  EXPECT_EQ(style->find("book_metadata")->find("author")->as_string(), "Parvel Test Suite");
  EXPECT_FALSE(style->find("book_metadata")->find("is_fiction")->as_bool());
  EXPECT_EQ(style->find("special_pages")->find("toc")->find("heading_depth")->as_string(), "level3");
}

// Clearing deletes files, so anything but a real folder at the path must be refused with status 1
// and left as it was.
TEST(HeadingFixture, OnlyAFolderIsEverCleared) {
  TempDir t;
  const fs::path folder = t.path / "Heading Levels Fixture";
  std::ofstream(folder) << "keep me";
  Captured c;
  EXPECT_EQ(seed_heading_fixture(folder, folder / "Heading Levels Fixture.parvel", c.log), 1);
  EXPECT_EQ(c.err.str(), "Failed to clear " + folder.string() + ": Not a directory\n");
  EXPECT_EQ(c.out.str(), "");
  EXPECT_EQ(test_support::slurp(folder), "keep me");

  // A link to a folder is not followed into it.
  const fs::path elsewhere = t.path / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "precious.txt") << "x";
  // The plain file has to go first, since a link cannot be created over an existing path.
  fs::remove(folder);
  fs::create_directory_symlink(elsewhere, folder);
  Captured linked;
  // The link's target is a folder, yet the call must still fail. Clearing through the link would
  // delete precious.txt outside the fixture's own path.
  EXPECT_EQ(seed_heading_fixture(folder, folder / "Heading Levels Fixture.parvel", linked.log), 1);
  EXPECT_TRUE(fs::exists(elsewhere / "precious.txt"));
}

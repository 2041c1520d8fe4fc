// Which journal beside a book the program replays, known by the journal's
// content alone: the one its own session wrote for this very book. And the
// note of a clean close, which stands for the file's content. Each journal
// is a real one, left by a writer run as a program of its own and killed in
// the middle of a save.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/book_writer.hpp"
#include "db/book_logs.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/session_journal.hpp"
#include "platform/file_io.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

constexpr const char* kUnfinishedRewrite =
    "PRAGMA cache_size=5; BEGIN IMMEDIATE; UPDATE documents SET name = 'x', content = content || content "
    "WHERE doc_type = 'scene';";

class BookNotes : public db::testing::TempDirTest {
 public:
  using TempDirTest::path;

  fs::path make_book(const std::string& name) {
    const fs::path file = dir_ / (name + ".parvel");
    auto conn = db::open_project_db_truncate(file);
    EXPECT_TRUE(conn.ok()) << conn.error();
    auto ids = db::ensure_system_folders(*conn);
    for (int i = 0; i < 30; ++i)
      EXPECT_TRUE(db::create_binder_document(*conn, ids->draft, "Scene " + std::to_string(i), "scene", i,
                                             std::string(3000, static_cast<char>('a' + i % 20)))
                      .ok());
    return file;
  }

  // A writer killed in a save larger than its page cache: a hot journal.
  // `program`: the writer opens the book as the program does.
  void kill_writer_mid_save(const fs::path& book, bool program) {
    const auto run = program ? parvel::test_support::run_book_writer({"program", book.string(), kUnfinishedRewrite, notes()})
                             : parvel::test_support::run_book_writer({"plain", book.string(), kUnfinishedRewrite});
    ASSERT_TRUE(run.killed) << run.exit_code << (run.timed_out ? " (timed out)" : "");
    std::error_code ec;
    ASSERT_GT(fs::file_size(book.string() + "-journal", ec), 0u);
  }

  std::string notes() const { return (dir_ / "data").string(); }
};

}  // namespace

TEST_F(BookNotes, OnlyTheProgramsOwnJournalForThisVeryBookIsReplayed) {
  struct Case {
    const char* name;
    // Makes the book and its journal; gives the book to look at.
    std::function<fs::path(BookNotes&)> make;
    bool own;
  } cases[] = {
      {"the program's writer killed in a save",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Own");
         t.kill_writer_mid_save(b, true);
         return b;
       },
       true},
      {"another program's writer of this book killed in a save",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Plain");
         t.kill_writer_mid_save(b, false);
         return b;
       },
       false},
      {"the whole folder copied (another disk, a backup put back)",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Moved");
         t.kill_writer_mid_save(b, true);
         const fs::path copy = t.path("elsewhere/Moved.parvel");
         fs::create_directories(copy.parent_path());
         fs::copy_file(b, copy);
         fs::copy_file(b.string() + "-journal", copy.string() + "-journal");
         return copy;
       },
       true},
      {"the journal of an earlier session put back after the book was opened again",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Earlier");
         t.kill_writer_mid_save(b, true);
         const std::string journal = platform::read_file(b.string() + "-journal").value();
         {
           db::OutsideOpenOptions options;
           options.notes_dir = t.notes();
           auto again = db::open_outside_book(b, options);  // replays it, a new session
           EXPECT_TRUE(again.ok()) << again.error();
         }
         EXPECT_TRUE(platform::write_file(b.string() + "-journal", journal).ok());
         return b;
       },
       false},
      {"the program's journal beside another book",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Source");
         t.kill_writer_mid_save(b, true);
         const fs::path other = t.make_book("Other");
         fs::copy_file(b.string() + "-journal", other.string() + "-journal", fs::copy_options::overwrite_existing);
         return other;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path book = c.make(*this);
    const fs::path journal = book.string() + "-journal";
    const std::string bytes = platform::read_file(journal).value();
    EXPECT_EQ(db::journal_is_the_programs(book, journal, notes()), c.own);
    auto logs = db::set_aside_logs_not_of_the_book(book, notes());
    ASSERT_TRUE(logs.ok()) << logs.error();
    EXPECT_EQ(logs->own_journal, c.own);
    if (c.own) {
      EXPECT_TRUE(logs->set_aside.empty());
      EXPECT_EQ(platform::read_file(journal).value(), bytes);
    } else {
      ASSERT_EQ(logs->set_aside.size(), 1u);
      EXPECT_EQ(logs->set_aside[0].from, journal);
      EXPECT_EQ(platform::read_file(logs->set_aside[0].to).value(), bytes);
      EXPECT_FALSE(fs::exists(journal));
    }
  }
}

// The check of the pages is left out only for a file whose content is
// exactly what the program noted at a clean close: a copy of those bytes
// anywhere is that book; a change in place that keeps the size and the
// header's change counter is not.
TEST_F(BookNotes, OnlyTheContentClosedCleanlyGoesUnchecked) {
  const fs::path book = make_book("Checked");
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(notes(), book)) << "no note";
  ASSERT_TRUE(db::note_book_closed(notes(), book).ok());
  EXPECT_TRUE(db::closed_cleanly_as_it_stands(notes(), book));

  const fs::path copy = dir_ / "moved" / "Checked.parvel";
  fs::create_directories(copy.parent_path());
  fs::copy_file(book, copy);
  EXPECT_TRUE(db::closed_cleanly_as_it_stands(notes(), copy)) << "the same bytes elsewhere";

  const std::string before = platform::read_file(book).value();
  {
    std::fstream f(book, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(before.size() - 100));
    f.put('!');
  }
  ASSERT_EQ(fs::file_size(book), before.size());
  ASSERT_EQ(platform::read_file(book).value().substr(0, 100), before.substr(0, 100)) << "the header is as it was";
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(notes(), book)) << "changed in place";
}

// The program's key: made once in its folder, readable by this user only,
// and taken again as it is; a file in its place that anyone else may read,
// or of another length, is no key of the program's and is replaced.
TEST_F(BookNotes, TheJournalKeyIsKeptReadableByThisUserOnly) {
  struct Case {
    const char* name;
    std::string bytes;  // what lies in the key's place first; empty: nothing
    mode_t mode;
    bool kept;
  } cases[] = {
      {"none", "", 0600, false},
      {"a key of its own", std::string(32, '\x2a'), 0600, true},
      {"readable by others", std::string(32, '\x2b'), 0644, false},
      {"too short", std::string(16, '\x2c'), 0600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = dir_ / "keys" / c.name;
    fs::create_directories(data);
    const fs::path file = data / "journal.key";
    if (!c.bytes.empty()) {
      ASSERT_TRUE(platform::write_file(file, c.bytes).ok());
      fs::permissions(file, static_cast<fs::perms>(c.mode), fs::perm_options::replace);
    }
    auto key = db::journal_key(data);
    ASSERT_TRUE(key.ok()) << key.error();
    const std::string got(reinterpret_cast<const char*>(key->data()), key->size());
    EXPECT_EQ(got == c.bytes, c.kept);
    EXPECT_EQ(platform::read_file(file).value(), got);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

// The notes the program keeps of the books it opens, and which log beside a
// book they let it replay: only a hot journal beside the very file the
// program noted open and never closed, no older than that open. Each case
// is a real journal, left by a writer killed in the middle of a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "db/book_logs.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "platform/file_io.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace parvel;

namespace {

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

  static void commit(const fs::path& book, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(book.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // A writer killed in a save larger than its page cache: a hot journal.
  static void kill_writer_mid_save(const fs::path& book) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      sqlite3* db = nullptr;
      if (sqlite3_open(book.c_str(), &db) != SQLITE_OK) ::_exit(2);
      sqlite3_exec(db,
                   "PRAGMA cache_size=5; BEGIN IMMEDIATE; UPDATE documents SET name = 'x', content = content || "
                   "content WHERE doc_type = 'scene';",
                   nullptr, nullptr, nullptr);
      ::kill(::getpid(), SIGKILL);
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::error_code ec;
    ASSERT_GT(fs::file_size(book.string() + "-journal", ec), 0u);
  }

  fs::path notes() const { return dir_ / "data"; }
};

}  // namespace

TEST_F(BookNotes, OnlyTheJournalOfTheVeryFileNotedOpenIsReplayed) {
  struct Case {
    const char* name;
    // Makes the book, its note and its journal; gives the book to look at.
    std::function<fs::path(BookNotes&)> make;
    bool replayed;
  } cases[] = {
      {"noted open, killed in a save",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Own");
         EXPECT_TRUE(db::note_book_open(t.notes(), b).ok());
         commit(b, "UPDATE documents SET name = name || '.' WHERE doc_type = 'scene'");
         kill_writer_mid_save(b);
         return b;
       },
       true},
      {"never noted here",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Unnoted");
         kill_writer_mid_save(b);
         return b;
       },
       false},
      {"noted closed cleanly",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Closed");
         EXPECT_TRUE(db::note_book_open(t.notes(), b).ok());
         EXPECT_TRUE(db::note_book_closed(t.notes(), b).ok());
         kill_writer_mid_save(b);
         return b;
       },
       false},
      {"a copy of a book noted open",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Original");
         EXPECT_TRUE(db::note_book_open(t.notes(), b).ok());
         kill_writer_mid_save(b);
         const fs::path copy = t.path("Copy.parvel");
         fs::copy_file(b, copy);
         fs::copy_file(b.string() + "-journal", copy.string() + "-journal");
         return copy;
       },
       false},
      {"an older copy put back over the file noted open",
       [](BookNotes& t) {
         const fs::path b = t.make_book("Restored");
         const std::string older = platform::read_file(b).value();
         commit(b, "UPDATE documents SET name = name || '.' WHERE doc_type = 'scene'");
         commit(b, "UPDATE documents SET name = name || '.' WHERE doc_type = 'scene'");
         EXPECT_TRUE(db::note_book_open(t.notes(), b).ok());
         {
           std::ofstream same(b, std::ios::binary | std::ios::trunc);  // the same inode, older bytes
           same << older;
         }
         kill_writer_mid_save(b);
         return b;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path book = c.make(*this);
    const fs::path journal = book.string() + "-journal";
    const std::string bytes = platform::read_file(journal).value();
    auto logs = db::set_aside_logs_not_of_the_book(book, db::read_book_note(notes(), book));
    ASSERT_TRUE(logs.ok()) << logs.error();
    EXPECT_EQ(logs->own_journal, c.replayed);
    if (c.replayed) {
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

// The check of the pages is left out only while the note says the program
// closed this very file cleanly and nothing has changed it since.
TEST_F(BookNotes, OnlyAFileClosedCleanlyAndUnchangedSinceGoesUnchecked) {
  const fs::path book = make_book("Checked");
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(db::read_book_note(notes(), book), book)) << "no note";
  ASSERT_TRUE(db::note_book_open(notes(), book).ok());
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(db::read_book_note(notes(), book), book)) << "open";
  ASSERT_TRUE(db::note_book_closed(notes(), book).ok());
  EXPECT_TRUE(db::closed_cleanly_as_it_stands(db::read_book_note(notes(), book), book));

  const fs::path copy = dir_ / "Copy.parvel";
  fs::copy_file(book, copy);
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(db::read_book_note(notes(), copy), copy)) << "a copy";

  commit(book, "UPDATE documents SET name = 'changed' WHERE doc_type = 'scene'");
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(db::read_book_note(notes(), book), book)) << "changed since";
  ASSERT_TRUE(db::note_book_closed(notes(), book).ok());
  {
    std::ofstream grown(book, std::ios::binary | std::ios::app);  // the same counter, another size
    grown << std::string(4096, '\0');
  }
  EXPECT_FALSE(db::closed_cleanly_as_it_stands(db::read_book_note(notes(), book), book)) << "grown since";
}

// A writer of a book, run as a program of its own by the tests that kill a
// writer in the middle of a save:
//   book_writer plain <book> <sql>            the engine's own open, then <sql>
//   book_writer program <book> <sql> <data>   the program's open (its notes in
//                                             <data>), then <sql>
// Either way the writer kills itself with SIGKILL right after <sql>, as a
// crash leaves it. With "hold" in place of "program" it prints "held" once
// the book is open and <sql> ran, then waits until its input ends, and ends
// as a clean close does; with "save" it ends so at once.
//   book_writer keep <book> <stem> <folder> <count> <at>
// keeps <count> pre-open copies of <book> in <folder>, beginning at <at>
// (milliseconds since the epoch), so that several writers begin together.
//   book_writer killed-backup <book> <archive>
// makes the book, its copy for a backup and the begun archive <archive>,
// holds both as a running backup does, and is killed so.
//   book_writer unpack <template> <folder> <name> <notes>
// makes the book <name> in <folder> from the template (noting it in
// <notes> while it runs), for a test that kills it half-way.
//   book_writer copied-save <book> <sql> <data> <copy> <close|kill>
// opens the book as the program does, begins a save of <sql> larger than its
// page cache, copies the journal to <copy> in the middle of it (as a
// synchronising tool may), finishes the save and ends cleanly or is killed.
//   book_writer joined <book> <sql> <data> <import sql>
// opens the book as the program does, writes <import sql> through a second
// connection of its own (as an importer does), then runs <sql> and is
// killed.
//   book_writer version-kill <book> <data>
// opens the book as the program does and is killed as the open tells of the
// version it made with a set-aside log.
//   book_writer open-as-nobody <book>
// opens the book as the program opens a private copy, as the user "nobody"
// when run as root, and prints "ok" or the error.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/backup_engine.hpp"
#include "db/outside_files.hpp"
#include "platform/unfinished.hpp"
#include "settings/templates.hpp"
#include "db/project_db.hpp"

using namespace parvel;

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string mode = argv[1];
  const std::string book = argv[2];
  const char* sql = argc > 3 ? argv[3] : "";
  if (mode == "keep") {
    if (argc < 7) return 64;
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(std::stoll(argv[6])));
    std::this_thread::sleep_until(at);
    for (int n = 0; n < std::stoi(argv[5]); ++n)
      if (!backup::backup_before_open(book, {}, argv[3], argv[4]).ok()) return 2;
    return 0;
  }
  if (mode == "open-as-nobody") {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    auto c = db::open_outside_project_db(book);
    const std::string answer = c.ok() ? "ok" : c.error();
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return 0;
  }
  if (mode == "killed-backup") {
    auto conn = db::open_project_db_truncate(book);
    if (!conn.ok()) return 1;
    auto copy = backup::copy_database_for_backup(*conn);
    if (!copy.ok() || !backup::hold_temp_file(*copy).ok()) return 2;
    std::ofstream(argv[3]) << "PK half";
    if (!backup::hold_temp_file(argv[3]).ok()) return 3;
    ::kill(::getpid(), SIGKILL);
    return 4;
  }
  if (mode == "unpack") {
    if (argc < 6) return 64;
    platform::set_unfinished_folder(argv[5]);
    (void)settings::unpack_template_archive(std::nullopt, book, argv[3], argv[4]);
    return 0;
  }
  if (argc < 4) return 64;
  if (mode == "plain") {
    sqlite3* db = nullptr;
    if (sqlite3_open(book.c_str(), &db) != SQLITE_OK) return 2;
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    ::kill(::getpid(), SIGKILL);
    return 3;
  }
  if (mode == "copied-save" || mode == "joined") {
    if (argc < 7 && mode == "copied-save") return 64;
    if (argc < 6) return 64;
    db::OutsideOpenOptions options;
    options.notes_dir = std::filesystem::path(argv[4]);
    auto opened = db::open_outside_book(book, options);
    if (!opened.ok()) return 2;
    if (mode == "joined") {
      {
        auto importer = db::open_project_db_truncate(book);
        if (!importer.ok() || !importer->execute_batch(argv[5]).ok()) return 5;
      }
      (void)opened->conn.execute_batch(sql);
      ::kill(::getpid(), SIGKILL);
      return 3;
    }
    if (!opened->conn.execute_batch(std::string("PRAGMA cache_size=10; BEGIN IMMEDIATE; ") + sql).ok()) return 4;
    std::error_code ec;
    std::filesystem::copy_file(book + "-journal", argv[5], std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || !opened->conn.execute_batch("COMMIT").ok()) return 5;
    if (std::string(argv[6]) == "kill") ::kill(::getpid(), SIGKILL);
    return 0;
  }
  if (mode == "version-kill") {
    db::OutsideOpenOptions options;
    options.notes_dir = std::filesystem::path(argv[3]);
    options.tell = [](const std::string& sentence) {
      if (sentence.find("(with its set-aside log)") != std::string::npos) ::kill(::getpid(), SIGKILL);
    };
    (void)db::open_outside_book(book, options);
    return 3;
  }
  if ((mode != "program" && mode != "hold" && mode != "save") || argc < 5) return 64;
  db::OutsideOpenOptions options;
  options.notes_dir = std::filesystem::path(argv[4]);
  auto opened = db::open_outside_book(book, options);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 2;
  }
  Status done = opened->conn.execute_batch(sql);
  if (mode == "save") return done.ok() ? 0 : 4;
  if (mode == "hold") {
    if (!done.ok()) return 4;
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
  }
  ::kill(::getpid(), SIGKILL);
  return 3;
}

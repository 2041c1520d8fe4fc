// libFuzzer target for the logs found beside a book: the input is a
// "-journal" (a "-wal" when it begins as one does) that another copy or
// another book left beside a small book of the program's own, which the
// program did not note open on this machine. The book is opened through the
// open of every door.
//
// Checks, for any input: the open ends without a crash; no log that is not
// the book's was replayed (the book opened holds its scenes as they were,
// and the log is either left where it was, when the engine would not replay
// it, or set aside whole under its "not-this-book" name); nothing but the
// version made with the log is left beside the book; and no file outside
// the book's folder changed, also one that a super-journal record of the
// log names (the seeds name "/tmp/parvel-book-log-fuzz-named/Other.parvel").
// A journal is also tried with a proof of the program's shape in its first
// header (the book's identity and change counter, a session with a record of
// that counter) made under a key that is not the program's: none is ever put
// back.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "db/book_logs.hpp"
#include "db/outside_files.hpp"
#include "db/documents.hpp"
#include "db/project_db.hpp"
#include "db/session_journal.hpp"
#include "fuzz_check.hpp"
#include "platform/file_io.hpp"
#include "platform/sha256.hpp"

using namespace parvel;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
  static const fs::path p = [] {
    const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    return fs::path(base) / ("parvel-book-log-fuzz-" + std::to_string(::getpid()));
  }();
  return p;
}

// The book's bytes: the program's own schema, its system folders and a few
// scenes, made once.
const std::string& book_bytes() {
  static const std::string bytes = [] {
    std::error_code ec;
    fs::create_directories(folder(), ec);
    const fs::path made = folder() / "made.parvel";
    {
      auto conn = db::open_project_db_truncate(made);
      check(conn.ok());
      auto ids = db::ensure_system_folders(*conn);
      check(ids.ok());
      for (int i = 0; i < 8; ++i)
        check(db::create_binder_document(*conn, ids->draft, "Scene " + std::to_string(i), "scene", i,
                                         std::string(600, static_cast<char>('a' + i)))
                  .ok());
    }
    auto read = platform::read_file(made);
    check(read.ok());
    fs::remove(made, ec);
    fs::remove(made.string() + "-journal", ec);
    return *read;
  }();
  return bytes;
}

// The entries beside the book but the notes folder and the versions made
// with a set-aside log.
size_t entries_beside() {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != "data" && !name.starts_with("Book (with its set-aside log)")) ++n;
  }
  return n;
}

// A file outside the book's folder that a crafted log may name.
const fs::path& named_file() {
  static const fs::path p("/tmp/parvel-book-log-fuzz-named/Other.parvel");
  return p;
}
const std::string kNamedBytes = "SQLite format 3 - a book of the writer's elsewhere";

void put_named_file() {
  std::error_code ec;
  fs::create_directories(named_file().parent_path(), ec);
  auto there = platform::read_file(named_file());
  if (!there.ok() || *there != kNamedBytes) check(platform::write_file(named_file(), kNamedBytes).ok());
}

// The scenes of the book, name and text, in order.
std::string scenes_of(db::Connection& conn) {
  auto docs = db::load_all_documents(conn);
  check(docs.ok());
  std::string out;
  for (const db::Document& d : *docs)
    if (d.doc_type == "scene") out += d.name + "\n" + d.content + "\n";
  return out;
}

const std::string& book_scenes() {
  static const std::string scenes = [] {
    const fs::path file = folder() / "scenes.parvel";
    check(platform::write_file(file, book_bytes()).ok());
    std::string out;
    {
      auto conn = db::open_outside_project_db(file);
      check(conn.ok());
      out = scenes_of(*conn);
    }
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(file.string() + "-journal", ec);
    return out;
  }();
  return scenes;
}

std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The journal with a proof in its first header for the book's identity and
// change counter, and a session whose record names that counter, made under
// a key of the input's own; the journal as it is when it has no first
// header.
std::string with_forged_proof(const std::string& log, const std::string& book, const fs::path& notes) {
  if (log.size() < 512 || !log.starts_with("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7")) return log;
  const std::string session = log.size() >= 528 ? log.substr(512, 16) : std::string(16, '\x42');
  std::string proof = "ParvPrf1" + session + book.substr(68, 4) + book.substr(24, 4) + be32(1);
  std::string key = log.substr(log.size() - 32 > 100 ? log.size() - 32 : 100, 32);
  key.resize(32, '\x01');
  const platform::Sha256Digest hash =
      platform::hmac_sha256(key, "parvel journal proof 1" + proof.substr(8) + log.substr(12, 16));
  proof.append(reinterpret_cast<const char*>(hash.data()), hash.size());
  std::string forged = log;
  forged.replace(32, proof.size(), proof);
  // The record the program would keep for that session.
  std::string hex;
  platform::push_hex_bytes(session, hex);
  std::error_code ec;
  fs::create_directories(notes / "sessions", ec);
  check(platform::write_file(notes / "sessions" / hex, "ParvSes1" + book.substr(24, 4) + std::string(4, '\0')).ok());
  return forged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 17)) return 0;
  const std::string& book = book_bytes();
  const std::string& scenes = book_scenes();
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Every other input is tried with a proof made without the program's key.
  const bool forged = (data[size - 1] & 1) != 0;
  const fs::path file = folder() / "Book.parvel";
  const bool wal = input.starts_with("\x37\x7f\x06\x82") || input.starts_with("\x37\x7f\x06\x83");
  const fs::path log_path = file.string() + (wal ? "-wal" : "-journal");
  const fs::path aside = log_path.string() + ".not-this-book";
  std::error_code ec;
  for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) fs::remove_all(it->path(), ec);
  const std::string log = forged && !wal ? with_forged_proof(input, book, folder() / "data") : input;
  check(platform::write_file(file, book).ok());
  check(platform::write_file(log_path, log).ok());
  put_named_file();
  // A journal that proves itself the program's own for this book (its
  // session's mark, whose tag the book holds) is replayed by design.
  const bool own = !wal && db::journal_is_the_programs(file, log_path, folder() / "data");
  // No journal whose proof was made without the program's key is its own.
  check(!(own && log != input));

  db::OutsideOpenOptions options;
  options.notes_dir = folder() / "data";
  {
    auto opened = db::open_outside_book(file, options);
    check(opened.ok());
    if (!own) {
      check(!opened->read_anew);
      check(scenes_of(opened->conn) == scenes);
    }
  }
  {
    auto named = platform::read_file(named_file());
    check(named.ok() && *named == kNamedBytes);
  }
  if (own) return 0;
  if (fs::exists(fs::symlink_status(aside, ec))) {
    auto kept = platform::read_file(aside);
    check(kept.ok() && *kept == log);
  } else {
    // Left, as the engine would not replay it: it is the same bytes, or
    // the engine emptied it as a journal no one replays.
    check(!wal);
    auto left = platform::read_file(log_path);
    check(!left.ok() || left->empty() || *left == log);
  }
  fs::remove(file.string() + "-journal", ec);
  check(entries_beside() == (fs::exists(fs::symlink_status(aside, ec)) ? 2u : 1u));
  return 0;
}

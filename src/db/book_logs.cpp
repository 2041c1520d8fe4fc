#include "db/book_logs.hpp"

#include <errno.h>
#include <sys/stat.h>

#include <fstream>
#include <string_view>
#include <system_error>

#include "db/quoted_name.hpp"
#include "db/sqlite.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/replace_file.hpp"
#include "platform/sha256.hpp"

namespace parvel::db {

namespace fs = std::filesystem;

std::string book_file_key(uint64_t device, uint64_t inode) {
  return platform::sha256_hex("file " + std::to_string(device) + " " + std::to_string(inode));
}

namespace {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
};

std::optional<FileIdentity> identity_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size)};
}

uint32_t big_endian_32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The file change counter in a database header (bytes 24 to 27).
std::optional<uint32_t> header_change_count(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[28] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  return big_endian_32(head + 24);
}

// The note's file, named as the book's open-book lock is, so that a copy of
// the book never finds this book's note.
fs::path note_path(const fs::path& notes_dir, const FileIdentity& id) {
  return notes_dir / "open-books" / (book_file_key(id.device, id.inode) + ".note");
}

Status write_note(const fs::path& notes_dir, const fs::path& book, bool open) {
  const std::optional<FileIdentity> id = identity_of(book);
  if (!id) return Err("the book is not a file");
  const std::optional<uint32_t> count = header_change_count(book);
  std::error_code ec;
  fs::create_directories(notes_dir / "open-books", ec);
  if (ec) return Err(platform::error_code_text(ec));
  const std::string text = std::string("parvel book note 1\n") + (open ? "open" : "closed") + "\n" +
                           std::to_string(id->device) + "\n" + std::to_string(id->inode) + "\n" +
                           std::to_string(id->size) + "\n" + std::to_string(count.value_or(0)) + "\n";
  return platform::replace_file(note_path(notes_dir, *id), text);
}

// A journal the engine would replay: one that begins with its header.
bool journal_is_hot(const std::string& head) {
  static constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  return head.size() >= 28 && std::string_view(head).substr(0, 8) ==
                                  std::string_view(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
}

// The change counter of page 1 as the journal holds it, when it holds page 1
// among the records of its first segment (a journal written after the page
// cache spilled may not).
std::optional<uint32_t> journal_page_one_count(const fs::path& journal) {
  std::ifstream in(journal, std::ios::binary);
  unsigned char head[28] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  uint32_t records = big_endian_32(head + 8);
  const uint32_t sector = big_endian_32(head + 20);
  const uint32_t page = big_endian_32(head + 24);
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0 || sector < 32 || sector > 65536) return std::nullopt;
  std::error_code ec;
  const uint64_t size = fs::file_size(journal, ec);
  if (ec) return std::nullopt;
  const uint64_t record = uint64_t{page} + 8;
  if (records == 0xffffffffu || records == 0) records = static_cast<uint32_t>((size - std::min<uint64_t>(size, sector)) / record);
  std::string data(page, '\0');
  for (uint64_t at = sector, n = 0; n < records && at + record <= size; at += record, ++n) {
    unsigned char number[4] = {};
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(number), 4)) return std::nullopt;
    if (big_endian_32(number) != 1) continue;
    if (!in.read(data.data(), 28)) return std::nullopt;
    return big_endian_32(reinterpret_cast<const unsigned char*>(data.data()) + 24);
  }
  return std::nullopt;
}

// Whether the hot journal beside `file` is the one the program left: its
// note says it had this very file open and never closed it, and the journal
// and the book are no older than that open (the program's own saves only
// raise the counter).
bool journal_is_the_programs(const fs::path& file, const fs::path& journal, const std::optional<BookNote>& note) {
  if (!note || !note->open) return false;
  const std::optional<FileIdentity> id = identity_of(file);
  if (!id || id->device != note->device || id->inode != note->inode) return false;
  const std::optional<uint32_t> count = header_change_count(file);
  if (!count || *count < note->change_count) return false;
  const std::optional<uint32_t> journaled = journal_page_one_count(journal);
  return !journaled || (*journaled >= note->change_count && *journaled <= *count);
}

LogKind kind_of(const fs::file_status& st) {
  if (fs::is_symlink(st)) return LogKind::Link;
  if (fs::is_regular_file(st)) return LogKind::Log;
  if (fs::is_fifo(st)) return LogKind::Pipe;
  if (fs::is_directory(st)) return LogKind::Folder;
  return LogKind::Other;
}

Result<fs::path> rename_aside(const fs::path& log) {
  fs::path to = log;
  to += ".not-this-book";
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(to, ec)); ++n) {
    if (n > 1000) return Err("no free name beside " + log.filename().string());
    to = log;
    to += ".not-this-book-" + std::to_string(n);
  }
  fs::rename(log, to, ec);
  if (ec) return Err(platform::error_code_text(ec));
  return to;
}

}  // namespace

std::optional<BookNote> read_book_note(const fs::path& notes_dir, const fs::path& book) {
  const std::optional<FileIdentity> id = identity_of(book);
  if (!id) return std::nullopt;
  auto text = platform::read_file_at_most(note_path(notes_dir, *id), 4096);
  if (!text.ok() || !*text) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = (*text)->find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back((*text)->substr(start, end - start));
  if (lines.size() != 6 || lines[0] != "parvel book note 1" || (lines[1] != "open" && lines[1] != "closed"))
    return std::nullopt;
  BookNote note;
  note.open = lines[1] == "open";
  try {
    note.device = std::stoull(lines[2]);
    note.inode = std::stoull(lines[3]);
    note.size = std::stoull(lines[4]);
    note.change_count = static_cast<uint32_t>(std::stoul(lines[5]));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (note.device != id->device || note.inode != id->inode) return std::nullopt;
  return note;
}

Status note_book_open(const fs::path& notes_dir, const fs::path& book) { return write_note(notes_dir, book, true); }

Status note_book_closed(const fs::path& notes_dir, const fs::path& book) { return write_note(notes_dir, book, false); }

bool closed_cleanly_as_it_stands(const std::optional<BookNote>& note, const fs::path& book) {
  if (!note || note->open) return false;
  const std::optional<FileIdentity> id = identity_of(book);
  const std::optional<uint32_t> count = header_change_count(book);
  return id && count && id->device == note->device && id->inode == note->inode && id->size == note->size &&
         *count == note->change_count;
}

bool has_log_that_is_not_a_file(const fs::path& file) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path log = file;
    log += suffix;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(log, ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st)) return true;
  }
  return false;
}

Result<BookLogs> set_aside_logs_not_of_the_book(const fs::path& file, const std::optional<BookNote>& note) {
  BookLogs logs;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return logs;
  bool wal_set_aside = false;
  for (const std::string suffix : {"-journal", "-wal", "-shm"}) {
    fs::path log = file;
    log += suffix;
    const fs::file_status st = fs::symlink_status(log, ec);
    if (ec || !fs::exists(st)) continue;
    const LogKind kind = kind_of(st);
    if (kind == LogKind::Log) {
      const uint64_t size = fs::file_size(log, ec);
      if (ec) return Err(platform::error_code_text(ec));
      if (suffix == "-journal") {
        // An empty journal is what every finished save leaves; only one that
        // begins with its header is ever replayed.
        if (size == 0) continue;
        std::string first(28, '\0');
        {
          std::ifstream in(log, std::ios::binary);
          in.read(first.data(), static_cast<std::streamsize>(first.size()));
          first.resize(static_cast<size_t>(in.gcount()));
        }
        if (journal_is_hot(first) && journal_is_the_programs(file, log, note)) {
          logs.own_journal = true;
          continue;
        }
      } else if (suffix == "-wal") {
        if (size == 0) continue;
        wal_set_aside = true;
      } else if (!wal_set_aside) {
        continue;  // an index of a log no longer there is rebuilt by the engine
      }
    }
    PARVEL_TRY(fs::path to, rename_aside(log));
    write_app_log("db-open", "set aside " + platform::path_to_text_lossy(log) + " as " +
                                 platform::path_to_text_lossy(to));
    logs.set_aside.push_back(SetAsideLog{log, to, kind});
  }
  return logs;
}

Result<std::optional<fs::path>> make_version_with_log(const fs::path& file, const SetAsideLog& log) {
  if (log.kind != LogKind::Log) return std::optional<fs::path>();
  const std::string native = log.from.native();
  const bool wal = native.ends_with("-wal");
  if (!wal && !native.ends_with("-journal")) return std::optional<fs::path>();
  const std::string stem = platform::path_to_text_lossy(file.stem());
  const fs::path first_name = file.parent_path() / (stem + " (with its set-aside log).parvel");
  // Made in a hidden folder beside the book (noted, so that a killed process
  // leaves nothing the next start does not sweep), never in the book's place.
  PARVEL_TRY(fs::path work, platform::make_partial_folder(first_name));
  const platform::RemovedFolder removed(work);
  const fs::path copy = work / "book.parvel";
  std::error_code ec;
  fs::copy_file(file, copy, ec);
  if (!ec) fs::copy_file(log.to, copy.string() + (wal ? "-wal" : "-journal"), ec);
  if (ec) return Err(platform::error_code_text(ec));
  {
    auto conn = Connection::open_guarded(copy.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!conn.ok()) return std::optional<fs::path>();
    if (!conn->count("SELECT COUNT(*) FROM sqlite_schema").ok()) return std::optional<fs::path>();
    auto check = conn->one<std::string>("PRAGMA integrity_check");
    if (!check.ok() || *check != "ok") return std::optional<fs::path>();
    // The log's pages go into the file, so that the version is one file.
    if (wal && !conn->execute_batch("PRAGMA journal_mode=DELETE").ok()) return std::optional<fs::path>();
  }
  fs::remove(copy.string() + "-journal", ec);
  PARVEL_CHECK(platform::sync_file(copy));
  for (int n = 1; n < 1000; ++n) {
    const fs::path to = n == 1 ? first_name
                               : file.parent_path() / (stem + " (with its set-aside log) " + std::to_string(n) + ".parvel");
    Status landed = platform::rename_new(copy, to);
    if (landed.ok()) return std::optional<fs::path>(to);
    if (fs::exists(fs::symlink_status(to, ec))) continue;
    return std::move(landed).take_error();
  }
  return Err("no free name beside " + platform::path_to_text_lossy(file.filename()));
}

std::string set_aside_words(const SetAsideLog& log) {
  // What stands in the log's place.
  std::string_view what = "a device or a socket, not a log";
  switch (log.kind) {
    case LogKind::Log:
      what = "a log that Parvel did not leave there (it came with a copy of the book, or from another program), "
             "and replaying it could have undone your latest saves";
      break;
    case LogKind::Link: what = "a link to another file, not a log of its own"; break;
    case LogKind::Pipe: what = "a named pipe, not a log"; break;
    case LogKind::Folder: what = "a folder, not a log"; break;
    case LogKind::Other: break;
  }
  return quoted_file_name(log.from) + " beside the book is " + std::string(what) + ", so Parvel set it aside as " +
         quoted_file_name(log.to) + " and opened the book as it stands.";
}

}  // namespace parvel::db

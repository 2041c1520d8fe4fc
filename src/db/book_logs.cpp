/*
 * Before a book is opened, this code decides which SQLite side files ("-journal", "-wal", "-shm")
 * beside it may be used, and renames the rest out of the engine's reach. A rollback journal counts
 * as the program's own only when its keyed proof, the session record and the book's header agree;
 * it is then replayed onto a copy that replaces the book. Logs set aside can instead yield a
 * separate version of the book, which is reported to the writer. State between runs lies under the
 * notes folder: one note per book identity on how it was closed, and one per set-aside log, named
 * by the log's digest.
 */
#include "db/book_logs.hpp"

#include <errno.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include "db/quoted_name.hpp"
#include "db/session_journal.hpp"
#include "db/sqlite.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/replace_file.hpp"
#include "platform/sha256.hpp"

namespace parvel::db {

namespace fs = std::filesystem;

// The space between the two numbers keeps pairs apart: device 5 with inode 12 gives "file 5 12",
// while device 51 with inode 2 gives "file 51 2".
std::string book_file_key(uint64_t device, uint64_t inode) {
  return platform::sha256_hex("file " + std::to_string(device) + " " + std::to_string(inode));
}

namespace {

// Compared with the start of each segment header, and with the last eight bytes of the file, where
// SQLite repeats it after the name of a super-journal.
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// Offset of SQLite's lock bytes, 1 GiB into the file. It serves twice: to find the page that holds
// no data, and to probe for locks held by other processes.
constexpr uint64_t kPendingByte = 0x40000000;

// Each byte is widened before the shift, because a plain unsigned char would become a signed int
// and a first byte of 0x80 or more would reach its sign bit. Bytes 00 00 10 00 give 4096.
uint32_t big_endian_32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The first 100 bytes of a file (a database's header); none when shorter.
std::optional<std::string> database_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(100, '\0');
  // A missing or unreadable file fails here too, so callers see it as no database.
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return std::nullopt;
  return head;
}

// The page size a database's header gives (1 stands for 65536).
uint32_t header_page_size(const std::string& head) {
  // The size lies in bytes 16 and 17, high byte first: 0x10 0x00 is 4096. Two bytes cannot hold
  // 65536, hence the special value. The unsigned view keeps bytes above 127 from turning negative.
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  const uint32_t size = (uint32_t{p[16]} << 8) | p[17];
  return size == 1 ? 65536 : size;
}

bool power_of_two_within(uint32_t v, uint32_t low, uint32_t high) {
  // v & (v - 1) clears the lowest set bit, so it is zero just for powers of two: 4096 & 4095 is 0,
  // 4097 & 4096 is 4096. Zero would pass that test as well, so `low` has to be above it.
  return v >= low && v <= high && (v & (v - 1)) == 0;
}

// The closed-book notes, named by the identity of the book they stand for.
fs::path closed_note_path(const fs::path& notes_dir, uint32_t id) {
  char name[16];
  // Padded to eight hex digits, so identity 0x2a gives "0000002a.note"; with the closing null that
  // is nine of the sixteen bytes.
  std::snprintf(name, sizeof name, "%08x", id);
  return notes_dir / "closed-books" / (std::string(name) + ".note");
}

// The two kinds of note share one path per book, so writing one replaces the other. The closed
// note goes on with the change counter and the file's digest, each on its own line; the changed
// note is just this line.
constexpr std::string_view kClosedNote = "parvel closed book 2\n";
constexpr std::string_view kChangedNote = "parvel changed while open 1\n";

// What the note of the book's identity says; none without one.
std::optional<std::string> closed_note_of(const fs::path& notes_dir, const BookHeader& head) {
  // Identity 0 means the book has none yet. Without this test all such books would share one note.
  if (head.id == 0) return std::nullopt;
  auto text = platform::read_file_at_most(closed_note_path(notes_dir, head.id), 4096);
  if (!text.ok() || !*text) return std::nullopt;
  return **text;
}

// At most this many closed-book notes are kept; the oldest go first.
constexpr size_t kClosedNotesKept = 200;

// Notes are ordered by write time and then by path. A note whose time cannot be read gets the
// smallest time there is, and so is among the first to go.
void sweep_closed_notes(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> notes;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code te;
    notes.emplace_back(fs::last_write_time(it->path(), te), it->path());
  }
  if (notes.size() <= kClosedNotesKept) return;
  std::sort(notes.begin(), notes.end());
  // With 203 notes i runs from 0 to 2, which removes the three oldest.
  for (size_t i = 0; i + kClosedNotesKept < notes.size(); ++i) fs::remove(notes[i].second, ec);
}

// Expects a status from symlink_status; one that followed links would report the target's kind,
// and Link would not come up.
LogKind kind_of(const fs::file_status& st) {
  if (fs::is_symlink(st)) return LogKind::Link;
  if (fs::is_regular_file(st)) return LogKind::Log;
  if (fs::is_fifo(st)) return LogKind::Pipe;
  if (fs::is_directory(st)) return LogKind::Folder;
  return LogKind::Other;
}

// Tries "x.not-this-book", then "x.not-this-book-2" and so on up to 1000. set_aside_logs_beside
// finds the logs again by exactly this form, so the two must change together.
Result<fs::path> rename_aside(const fs::path& log) {
  fs::path to = log;
  to += ".not-this-book";
  std::error_code ec;
  // A rename replaces an existing file, so a free name has to be found first. symlink_status makes
  // a dangling link count as taken.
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

// Records the book as it stands on disk, so it belongs after the last write to it. With counter 17
// the note reads "parvel closed book 2", "17" and the hex digest, a line each;
// closed_cleanly_as_it_stands rebuilds the same text and compares.
Status note_book_closed(const fs::path& notes_dir, const fs::path& book) {
  const std::optional<BookHeader> head = read_book_header(book);
  if (!head) return Err("the book could not be read");
  if (head->id == 0) return Err("the book has no identity yet");
  const std::optional<std::string> digest = platform::sha256_file_hex(book);
  if (!digest) return Err("the book could not be read");
  std::error_code ec;
  fs::create_directories(notes_dir / "closed-books", ec);
  if (ec) return Err(platform::error_code_text(ec));
  PARVEL_CHECK(platform::replace_file(closed_note_path(notes_dir, head->id),
                                      std::string(kClosedNote) + std::to_string(head->counter) + "\n" + *digest + "\n"));
  // Swept after the write, so that the new note is counted within the limit.
  sweep_closed_notes(notes_dir / "closed-books");
  return {};
}

bool closed_cleanly_as_it_stands(const fs::path& notes_dir, const fs::path& book) {
  const std::optional<BookHeader> head = read_book_header(book);
  if (!head) return false;
  const std::optional<std::string> note = closed_note_of(notes_dir, *head);
  // The newline after the counter is part of the prefix, so that counter 1 does not match a note
  // that says 17.
  const std::string noted = std::string(kClosedNote) + std::to_string(head->counter) + "\n";
  // The counter is compared first because it costs one small read, while the digest below reads
  // the whole book.
  if (!note || !note->starts_with(noted)) return false;
  const std::optional<std::string> digest = platform::sha256_file_hex(book);
  return digest && *note == noted + *digest + "\n";
}

// Overwrites any closed note of this book, so closed_cleanly_as_it_stands answers false until
// note_book_closed writes a new one. Failures are dropped; in that case an earlier note stays, and
// its counter and digest still have to match the file.
void note_book_changed_while_open(const fs::path& notes_dir, const fs::path& book) {
  const std::optional<BookHeader> head = read_book_header(book);
  if (!head || head->id == 0) return;
  std::error_code ec;
  fs::create_directories(notes_dir / "closed-books", ec);
  (void)platform::replace_file(closed_note_path(notes_dir, head->id), kChangedNote);
}

bool changed_while_open(const fs::path& notes_dir, const fs::path& book) {
  const std::optional<BookHeader> head = read_book_header(book);
  if (!head) return false;
  const std::optional<std::string> note = closed_note_of(notes_dir, *head);
  return note && *note == kChangedNote;
}

std::string changed_while_open_words() {
  return "Another program wrote to this book while Parvel had it open, so Parvel could not vouch for the file when "
         "it closed the book, and checked all of its pages before opening it again.";
}

// Walks the journal as SQLite does in a replay and collects each page's number with the offset of
// its bytes. None is returned when the first header is unusable; damage further on just ends the
// walk, and the pages found up to there are kept.
std::optional<JournalPages> read_journal_pages(const fs::path& journal) {
  std::ifstream in(journal, std::ios::binary);
  std::error_code ec;
  const uint64_t size = fs::file_size(journal, ec);
  if (ec || !in) return std::nullopt;
  auto read_at = [&](uint64_t at, char* out, size_t n) {
    // A read that ran past the end leaves the stream failed, and later seeks would fail with it.
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(in.read(out, static_cast<std::streamsize>(n)));
  };
  std::string first(512, '\0');
  const size_t first_read = static_cast<size_t>(std::min<uint64_t>(size, first.size()));
  // The header fields read below end at byte 28, so a shorter file cannot hold them. Up to 512
  // bytes are kept, because the program's proof is later looked for in this block.
  if (first_read < 28 || !read_at(0, first.data(), first_read)) return std::nullopt;
  first.resize(first_read);
  const auto* h = reinterpret_cast<const unsigned char*>(first.data());
  if (std::memcmp(h, kJournalMagic, sizeof kJournalMagic) != 0) return std::nullopt;
  JournalPages pages;
  // The header's numbers are big-endian: record count at 8, checksum start at 12, the book's size
  // in pages before the write at 16, sector size at 20 and page size at 24.
  const uint32_t sector = big_endian_32(h + 20);
  pages.page_size = big_endian_32(h + 24);
  pages.initial_pages = big_endian_32(h + 16);
  // Both numbers are divisors below and set the size of the reads, so zero or an odd value from a
  // damaged header has to stop here.
  if (!power_of_two_within(pages.page_size, 512, 65536) || !power_of_two_within(sector, 32, 65536)) return std::nullopt;
  pages.first_header = first;
  if (size >= 16) {
    unsigned char tail[8] = {};
    // The magic at the very end marks a journal that names a super-journal, as written for a
    // commit across several databases. own_unfinished_write refuses such a journal.
    pages.names_super_journal = read_at(size - 8, reinterpret_cast<char*>(tail), 8) &&
                                std::memcmp(tail, kJournalMagic, sizeof kJournalMagic) == 0;
  }
  // The header of each segment lies at a multiple of the sector size; the
  // records follow it, each the page's number, its bytes and a checksum.
  const uint64_t record = uint64_t{pages.page_size} + 8;
  // The page that holds the lock bytes, counted from 1: with 4096-byte pages 262144 + 1 = 262145.
  // SQLite stores nothing in it, so a record that names it ends the walk.
  const uint32_t locking_page = static_cast<uint32_t>(kPendingByte / pages.page_size) + 1;
  std::set<uint32_t> done;
  std::string data(pages.page_size, '\0');
  // Rounds up to the next sector. With 512-byte sectors and one record of a 4096-byte page, the
  // first segment ends at 512 + 4104 = 4616 and the next header is sought at 5120.
  for (uint64_t header = 0;; header = ((header + sector - 1) / sector) * sector) {
    if (header + sector > size) break;
    unsigned char head[28] = {};
    if (!read_at(header, reinterpret_cast<char*>(head), sizeof head)) break;
    if (std::memcmp(head, kJournalMagic, sizeof kJournalMagic) != 0) break;
    uint64_t records = big_endian_32(head + 8);
    const uint32_t checksum_start = big_endian_32(head + 12);
    // This count means the number of records was not written down, so it is worked out from the
    // file's size: 8720 bytes with a 512-byte sector and 4104-byte records give 8208 / 4104 = 2.
    // That holds for the first segment alone, since its records would run to the end of the file.
    // The size test above keeps the subtraction from wrapping.
    if (records == 0xffffffffu) {
      if (header != 0) break;
      records = (size - sector) / record;
    }
    uint64_t at = header + sector;
    bool stop = false;
    for (uint64_t n = 0; n < records; ++n, at += record) {
      unsigned char number[4] = {}, sum[4] = {};
      if (at + record > size || !read_at(at, reinterpret_cast<char*>(number), 4) ||
          !read_at(at + 4, data.data(), data.size()) || !read_at(at + 4 + pages.page_size, reinterpret_cast<char*>(sum), 4)) {
        stop = true;
        break;
      }
      const uint32_t page = big_endian_32(number);
      if (page == 0 || page == locking_page) {
        stop = true;
        break;
      }
      // SQLite's sum takes the start value and every 200th byte counted down from the page's end,
      // stopping above 0: offsets 312 and 112 for a 512-byte page. The index is signed because the
      // last step takes it below zero.
      uint32_t checksum = checksum_start;
      for (int64_t i = static_cast<int64_t>(pages.page_size) - 200; i > 0; i -= 200)
        checksum += static_cast<unsigned char>(data[static_cast<size_t>(i)]);
      if (checksum != big_endian_32(sum)) {
        stop = true;
        break;
      }
      // Pages past the old size are left out because the replay cuts the file back to that size.
      // For a page recorded twice, the first image is the one kept.
      if (page > pages.initial_pages || !done.insert(page).second) continue;
      pages.pages.emplace_back(page, at + 4);
      // Page 1 starts with the database header, so its image shows the book's change counter (24),
      // size in pages (28) and the counter that size was valid for (92) before the write.
      // own_unfinished_write compares them with the proof.
      if (page == 1) {
        const auto* one = reinterpret_cast<const unsigned char*>(data.data());
        pages.page_one_count = big_endian_32(one + 24);
        pages.page_one_size = big_endian_32(one + 28);
        pages.page_one_valid_for = big_endian_32(one + 92);
      }
    }
    // A bad record ends the whole walk, not just its segment. A segment with no records still
    // moves `at` past its header, so the walk goes on.
    if (stop || at <= header) break;
    header = at;
  }
  return pages;
}

namespace {

// The proof of a journal of the program's own for the unfinished write into
// the book `file` as it stands; none for any other journal.
std::optional<JournalProof> own_unfinished_write(const fs::path& file, const fs::path& journal,
                                                 const std::optional<fs::path>& notes_dir) {
  // The key and the session's record both live in the notes folder, so without one no journal can
  // be shown to be the program's.
  if (!notes_dir) return std::nullopt;
  const std::optional<JournalPages> pages = read_journal_pages(journal);
  if (!pages || pages->names_super_journal) return std::nullopt;
  const std::optional<JournalProof> proof = journal_proof(pages->first_header);
  if (!proof) return std::nullopt;
  const Result<JournalKey> key = journal_key(*notes_dir);
  // The proof is checked against the key before its fields are used; book_id, session and
  // start_counter below count for something only because of this step.
  if (!key.ok() || !proof_holds(*key, pages->first_header, *proof)) return std::nullopt;
  // The book the write was into, the write the session's record has under way.
  const std::optional<BookHeader> head = read_book_header(file);
  // A proof that holds may still belong to another book. Identity 0 is refused, as it would match
  // any book that has none.
  if (!head || proof->book_id == 0 || head->id != proof->book_id || head->page_size != pages->page_size)
    return std::nullopt;
  const uint32_t start = proof->start_counter;
  // For a write noted in the session's record, the last finished counter has to be the one this
  // write began with. If a later save was finished, the journal is stale and replaying it would
  // undo that save.
  if (proof->recorded && session_finished_counter(*notes_dir, proof->session) != start) return std::nullopt;
  // The book's header shows that very write under way: the change counter
  // it began with, or one more once the write reached page 1, whose image
  // in the journal is of the book as the write began.
  if (pages->page_one_count) {
    // With a start of 41, the image of page 1 must say 41 and the book's header 41 or 42. Without
    // such an image page 1 was not yet touched, so the header must still say 41.
    if (*pages->page_one_count != start) return std::nullopt;
    // SQLite counts the size in the header as current only while the valid-for number equals the
    // change counter, so the two sizes are compared in that case alone.
    if (pages->page_one_valid_for == start && pages->page_one_size != pages->initial_pages) return std::nullopt;
    if (head->counter != start && head->counter != start + 1) return std::nullopt;
  } else if (head->counter != start) {
    return std::nullopt;
  }
  std::error_code ec;
  const uint64_t book_pages = fs::file_size(file, ec) / pages->page_size;
  // A book of 10 pages with 2 pages in its journal can have had at most 12 before the write, so a
  // journal that claims 13 is refused.
  if (ec || pages->initial_pages == 0 || pages->initial_pages > book_pages + pages->pages.size()) return std::nullopt;
  return proof;
}

// A copy of the journal `journal` in a new private folder, read once.
Result<std::pair<std::shared_ptr<platform::PrivateDir>, fs::path>> private_copy_of(const fs::path& journal) {
  PARVEL_TRY(platform::PrivateDir dir, platform::make_private_dir("parvel-journal-"));
  // The folder's holder is handed back together with the path, because the copy is of use only
  // while its folder lives; BookLogs keeps both.
  auto held = std::make_shared<platform::PrivateDir>(std::move(dir));
  const fs::path copy = held->path() / "journal";
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe from holding it up
  // until a writer comes. The kind is then checked on the open descriptor, so it is the kind of
  // the very file that is read.
  const int in = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return Err(platform::last_os_error_text());
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return Err("not a file of its own");
  }
  // O_EXCL insists on a new file, and mode 0600 lets just the owner read the book's old pages.
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return Err(platform::last_os_error_text());
  }
  std::string piece(1 << 20, '\0');
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, piece.data(), piece.size());
    // A read broken off by a signal has lost nothing and is tried again; 0 is the end of the file,
    // and any other failure spoils the copy.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    // One write may take fewer bytes than it was given, so the rest is sent from where it stopped.
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = ::write(out, piece.data() + done, static_cast<size_t>(got - done));
      if (wrote <= 0) {
        ok = false;
        break;
      }
      done += wrote;
    }
    if (!ok) break;
  }
  // Taken before the two closes, which may overwrite errno.
  const std::string error = ok ? "" : platform::last_os_error_text();
  ::close(in);
  ::close(out);
  if (!ok) return Err(error);
  return std::make_pair(std::move(held), copy);
}

}  // namespace

// Judges the file where it lies. The functions that go on to use or move a journal judge a private
// copy instead, so that its bytes cannot change between the judgement and the use.
bool journal_is_the_programs(const fs::path& file, const fs::path& journal, const std::optional<fs::path>& notes_dir) {
  return own_unfinished_write(file, journal, notes_dir).has_value();
}

bool book_is_busy_elsewhere(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // The engine's locks lie on the bytes from its pending byte on.
  struct flock lock {};
  // F_GETLK takes no lock; it asks whether a write lock on these 512 bytes would be refused, which
  // a reader's lock is enough to cause. The range covers SQLite's pending, reserved and shared
  // lock bytes. Locks of this same process are not reported, and closing a descriptor drops those
  // it holds on the file, so this is to be asked before the process has the book open itself.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kPendingByte);
  lock.l_len = 512;
  const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Covers a book that was renamed while its journal kept the old name. A candidate must be a
// non-empty regular file whose own book is gone, and must pass the same proof as a journal in the
// right place.
std::optional<fs::path> journal_left_under_another_name(const fs::path& file, const std::optional<fs::path>& notes_dir) {
  std::error_code ec;
  const fs::path folder = file.parent_path();
  std::optional<fs::path> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().native();
    if (!name.ends_with("-journal") || p == fs::path(file.native() + "-journal")) continue;
    std::error_code fe;
    if (!fs::is_regular_file(fs::symlink_status(p, fe)) || fs::file_size(p, fe) == 0) continue;
    // Cuts the eight characters of "-journal": "old.parvel-journal" belongs to "old.parvel". While
    // anything bears that name, the journal is left to it.
    const fs::path own_book = folder / name.substr(0, name.size() - 8);
    if (fs::exists(fs::symlink_status(own_book, fe))) continue;
    auto copy = private_copy_of(p);
    if (!copy.ok() || !own_unfinished_write(file, copy->second, notes_dir)) continue;
    if (found) return std::nullopt;  // two such journals: which one is not known
    found = p;
  }
  return found;
}

bool has_log_that_is_not_a_file(const fs::path& file) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path log = file;
    log += suffix;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(log, ec);
    // Links are not followed, so a link to an ordinary file counts as well.
    if (!ec && fs::exists(st) && !fs::is_regular_file(st)) return true;
  }
  return false;
}

// Runs before the engine opens the book, since SQLite would replay a journal it finds there
// unasked. After an error, logs already renamed stay renamed.
Result<BookLogs> set_aside_logs_not_of_the_book(const fs::path& file, const std::optional<fs::path>& notes_dir) {
  BookLogs logs;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return logs;
  const fs::path journal = file.native() + "-journal";
  // A journal of the program's own under the book's old name comes back
  // beside it, unless something lies in the journal's place already.
  {
    const fs::file_status st = fs::symlink_status(journal, ec);
    // An empty journal holds nothing to lose, so the rename below may replace it.
    const bool free = !fs::exists(st) || (fs::is_regular_file(st) && fs::file_size(journal, ec) == 0);
    if (free) {
      if (const std::optional<fs::path> moved = journal_left_under_another_name(file, notes_dir)) {
        fs::rename(*moved, journal, ec);
        if (!ec) {
          write_app_log("db-open", "brought the journal " + platform::path_to_text_lossy(*moved) + " back beside " +
                                       platform::path_to_text_lossy(file));
          logs.moved_from = *moved;
        }
      }
    }
  }
  bool wal_set_aside = false;
  // The order matters: "-shm" is judged by whether the "-wal" before it was set aside.
  for (const std::string suffix : {"-journal", "-wal", "-shm"}) {
    fs::path log = file;
    log += suffix;
    const fs::file_status st = fs::symlink_status(log, ec);
    if (ec || !fs::exists(st)) continue;
    const LogKind kind = kind_of(st);
    // Links, pipes, folders and devices skip these tests and are renamed straight away, without
    // being opened.
    if (kind == LogKind::Log) {
      const uint64_t size = fs::file_size(log, ec);
      if (ec) return Err(platform::error_code_text(ec));
      if (suffix == "-journal") {
        // An empty journal is what every finished save leaves.
        if (size == 0) continue;
        // Judged from a private copy, which is what is then put back; a
        // journal that cannot be read into one is left as it is, and the
        // book is not opened.
        auto copy = private_copy_of(log);
        if (!copy.ok()) return Err("it could not be read into a private copy: " + copy.error());
        if (own_unfinished_write(file, copy->second, notes_dir)) {
          // The journal itself stays beside the book. put_back_own_journal works from the copy
          // kept here and removes the original once the book is in place.
          logs.own_journal = true;
          logs.private_dir = std::move(copy->first);
          logs.own_journal_copy = std::move(copy->second);
          continue;
        }
      } else if (suffix == "-wal") {
        if (size == 0) continue;
        // There is no proof for a write-ahead log, so one with any content is set aside. Its index
        // goes with it, as it would describe a log that is no longer there.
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

namespace {

// Puts the pages of the journal `journal` back into the private copy `copy`
// of the book and sets its size to the book's before the write, as the
// engine replays a hot journal; only the copy is written. Refused when the
// journal's page size is not the book's, or the size it gives the book is
// beyond what the book and the journal hold together.
Status replay_journal_onto_copy(const fs::path& journal, const fs::path& copy) {
  const std::optional<JournalPages> pages = read_journal_pages(journal);
  if (!pages) return Err("the log is not a journal the engine would replay");
  const std::optional<std::string> head = database_header(copy);
  if (!head) return Err("the book is no database");
  if (header_page_size(*head) != pages->page_size) return Err("the journal's page size is not the book's");
  std::error_code ec;
  const uint64_t book_pages = fs::file_size(copy, ec) / pages->page_size;
  if (ec) return Err(platform::error_code_text(ec));
  if (pages->initial_pages == 0 || pages->initial_pages > book_pages + pages->pages.size())
    return Err("the journal gives the book a size it never had");
  {
    std::ifstream in(journal, std::ios::binary);
    std::fstream out(copy, std::ios::in | std::ios::out | std::ios::binary);
    if (!in || !out) return Err("the copies could not be opened");
    std::string data(pages->page_size, '\0');
    // read_journal_pages lists a page at most once, so the order of these writes does not change
    // the result.
    for (const auto& [page, at] : pages->pages) {
      in.seekg(static_cast<std::streamoff>(at));
      if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) return Err("the journal could not be read");
      // Pages count from 1, so page 3 of 4096 bytes goes to offset 8192. A page past the present
      // end makes the file longer, which restores pages the write had cut off.
      out.seekp(static_cast<std::streamoff>(uint64_t{page - 1} * pages->page_size));
      if (!out.write(data.data(), static_cast<std::streamsize>(data.size()))) return Err("the copy could not be written");
    }
    out.flush();
    if (!out) return Err("the copy could not be written");
  }
  // Cuts off pages the write had added: a book of 10 pages that grew to 12 goes back to 40960
  // bytes. Both streams are closed by now, so no buffered write can follow the cut.
  fs::resize_file(copy, uint64_t{pages->initial_pages} * pages->page_size, ec);
  if (ec) return Err(platform::error_code_text(ec));
  return {};
}

// Whether the private copy `copy` is a sound book: it opens, its schema
// reads and its pages pass the engine's check. A write-ahead log beside it
// is folded into it first.
bool version_is_sound(const fs::path& copy, bool wal) {
  // Opened for writing because folding in a write-ahead log changes the file.
  auto conn = Connection::open_guarded(copy.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn.ok()) return false;
  // SQLite reads little or nothing on opening, so this first query is what shows a damaged header
  // or schema.
  if (!conn->count("SELECT COUNT(*) FROM sqlite_schema").ok()) return false;
  auto check = conn->one<std::string>("PRAGMA integrity_check");
  if (!check.ok() || *check != "ok") return false;
  // The log's pages go into the file, so that the version is one file.
  return !wal || conn->execute_batch("PRAGMA journal_mode=DELETE").ok();
}

// The note of a set-aside log whose version was made, named by its content.
std::optional<fs::path> version_note_path(const fs::path& notes_dir, const fs::path& log) {
  // Naming the note by content lets it hold when the log is renamed, and logs with equal bytes
  // share one note. A log that cannot be read has no note path.
  const std::optional<std::string> digest = platform::sha256_file_hex(log);
  if (!digest) return std::nullopt;
  return notes_dir / "set-aside-logs" / (*digest + ".done");
}

// Whether the file at `path` is still the one `before` described.
bool same_file(const fs::path& path, const struct stat& before) {
  // Device and inode notice a file swapped in under the same name; size and the time to the
  // nanosecond notice a write in place.
  struct stat now {};
  return ::stat(path.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
         now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

Status sync_folder(const fs::path& folder) {
  // A rename is an entry in the folder, so it is the folder that must be synced for the rename to
  // outlast a power loss.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err(platform::last_os_error_text());
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return Err(platform::last_os_error_text());
  return {};
}

}  // namespace

Result<SetAsideLog> set_log_aside(const fs::path& log) {
  std::error_code ec;
  // The kind has to be read before the rename, after which nothing is left at this path.
  const LogKind kind = kind_of(fs::symlink_status(log, ec));
  PARVEL_TRY(fs::path to, rename_aside(log));
  write_app_log("db-open", "set aside " + platform::path_to_text_lossy(log) + " as " + platform::path_to_text_lossy(to));
  return SetAsideLog{log, to, kind};
}

// The book is not written in place: the journal is replayed onto a copy, the copy is checked and
// synced, and it then takes the book's name in one step. Up to that rename, any failure leaves the
// book and its journal as they were.
Status put_back_own_journal(const fs::path& file, const BookLogs& logs, const std::optional<fs::path>& notes_dir) {
  if (!logs.own_journal || logs.own_journal_copy.empty()) return Err("no journal of the program's own was judged");
  PARVEL_TRY(fs::path work, platform::make_partial_folder(file));
  const platform::RemovedFolder removed(work);
  const fs::path copy = work / "book.parvel";
  struct stat before {};
  // Taken before the copy is made, so a change while copying shows up in same_file too.
  if (::stat(file.c_str(), &before) != 0) return Err(platform::last_os_error_text());
  std::error_code ec;
  fs::copy_file(file, copy, ec);
  if (ec) return Err(platform::error_code_text(ec));
  PARVEL_CHECK(replay_journal_onto_copy(logs.own_journal_copy, copy));
  if (!version_is_sound(copy, false)) return Err("the book with its journal put back did not pass the check of its pages");
  // The check may have left side files of its own beside the copy.
  for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(copy.string() + side, ec);
  // Synced before the rename; otherwise a crash could leave the book's name on a file whose pages
  // had not reached the disk.
  PARVEL_CHECK(platform::sync_file(copy));
  if (!same_file(file, before)) return Err("the book changed while its journal was put back");
  if (::rename(copy.c_str(), file.c_str()) != 0) return Err(platform::last_os_error_text());
  // The folder is synced before the journal goes. If the journal were removed first and the rename
  // then lost, the old book would be left half written with nothing to repair it.
  PARVEL_CHECK(sync_folder(file.parent_path()));
  // The journal beside the book is done with once the book is put back; a
  // journal that is no longer the bytes put back is another's.
  const fs::path journal = file.native() + "-journal";
  const auto beside = platform::read_file(journal);
  const auto put_back = platform::read_file(logs.own_journal_copy);
  // Equal bytes show that this is the journal just put back. Anything else there is renamed rather
  // than deleted, since its content was not judged.
  if (beside.ok() && put_back.ok() && *beside == *put_back) {
    fs::remove(journal, ec);
  } else if (fs::exists(fs::symlink_status(journal, ec))) {
    (void)set_log_aside(journal);
  }
  if (notes_dir)
    if (const auto pages = read_journal_pages(logs.own_journal_copy))
      if (const std::optional<JournalProof> proof = journal_proof(pages->first_header))
        forget_session(*notes_dir, proof->session);
  return {};
}

// An empty result means this log gives no version: it is not a file, is an index, cannot be
// replayed, or leads to a book that fails the check. An error means the work itself failed, such
// as a copy or a rename.
Result<std::optional<fs::path>> make_version_with_log(const fs::path& file, const SetAsideLog& log) {
  if (log.kind != LogKind::Log) return std::optional<fs::path>();
  // The type is read from the old name, because the new one ends in ".not-this-book" or a number.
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
  if (ec) return Err(platform::error_code_text(ec));
  if (wal) {
    // SQLite finds a write-ahead log by name alone, so it has to lie beside the copy as
    // "book.parvel-wal".
    fs::copy_file(log.to, copy.string() + "-wal", ec);
    if (ec) return Err(platform::error_code_text(ec));
  } else {
    // Read once, into a private copy, which is what is put back.
    PARVEL_TRY(auto journal, private_copy_of(log.to));
    Status replayed = replay_journal_onto_copy(journal.second, copy);
    if (!replayed.ok()) {
      write_app_log("db-open", "no version made with " + platform::path_to_text_lossy(log.to) + ": " + replayed.error());
      return std::optional<fs::path>();
    }
  }
  if (!version_is_sound(copy, wal)) return std::optional<fs::path>();
  for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(copy.string() + side, ec);
  PARVEL_CHECK(platform::sync_file(copy));
  // For "Accounts.parvel" the names are "Accounts (with its set-aside log).parvel", then the same
  // with " 2" before the ending, and so on up to 999.
  for (int n = 1; n < 1000; ++n) {
    const fs::path to = n == 1 ? first_name
                               : file.parent_path() / (stem + " (with its set-aside log) " + std::to_string(n) + ".parvel");
    Status landed = platform::rename_new(copy, to);
    if (landed.ok()) return std::optional<fs::path>(to);
    // A failure with something at `to` means the name is taken, and the next number is tried; with
    // nothing there, the error is a real one and is returned.
    if (fs::exists(fs::symlink_status(to, ec))) continue;
    return std::move(landed).take_error();
  }
  return Err("no free name beside " + platform::path_to_text_lossy(file.filename()));
}

namespace {

// The logs set aside beside `file` in an earlier open (a "-journal" or
// "-wal" under its "not-this-book" name, numbered or not) that hold anything,
// in the order of their names.
std::vector<SetAsideLog> set_aside_logs_beside(const fs::path& file) {
  std::vector<SetAsideLog> logs;
  std::error_code ec;
  const std::string name = file.filename().native();
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string entry = p.filename().native();
    for (const char* suffix : {"-journal", "-wal"}) {
      const std::string prefix = name + suffix + ".not-this-book";
      if (!entry.starts_with(prefix)) continue;
      const std::string rest = entry.substr(prefix.size());
      // After the prefix comes nothing, or a dash and digits: "-2" passes, while "-old" is
      // someone's own name and is skipped.
      if (!rest.empty() && (rest[0] != '-' || rest.find_first_not_of("0123456789", 1) != std::string::npos)) continue;
      std::error_code fe;
      if (!fs::is_regular_file(fs::symlink_status(p, fe)) || fs::file_size(p, fe) == 0) continue;
      // The log's first name is rebuilt from the suffix, as make_version_with_log tells the type
      // of log by it.
      logs.push_back(SetAsideLog{file.native() + suffix, p, LogKind::Log});
    }
  }
  // Folders are listed in no fixed order. The sort goes by text, so "-10" comes before "-2".
  std::sort(logs.begin(), logs.end(), [](const SetAsideLog& a, const SetAsideLog& b) { return a.to < b.to; });
  return logs;
}

}  // namespace

std::vector<SetAsideLog> set_aside_logs_without_version(const fs::path& notes_dir, const fs::path& file) {
  std::vector<SetAsideLog> logs;
  for (SetAsideLog& log : set_aside_logs_beside(file)) {
    const std::optional<fs::path> note = version_note_path(notes_dir, log.to);
    std::error_code ec;
    // A note of either kind means the log was dealt with, so it is not tried at each open. A log
    // whose digest cannot be taken is left out.
    if (note && !fs::exists(*note, ec)) logs.push_back(std::move(log));
  }
  return logs;
}

namespace {

// A log's note goes from made, followed by the version's file name, to told. Where no version came
// of it, told is written at once.
constexpr std::string_view kVersionTold = "told\n";
constexpr std::string_view kVersionMade = "made\n";

void write_version_note(const fs::path& notes_dir, const SetAsideLog& log, const std::string& text) {
  const std::optional<fs::path> note = version_note_path(notes_dir, log.to);
  if (!note) return;
  // Failures are dropped. Without its note the log is offered again by
  // set_aside_logs_without_version, and a note still at made is reported again.
  std::error_code ec;
  fs::create_directories(note->parent_path(), ec);
  (void)platform::replace_file(*note, text);
}

// The logs set aside beside `file` whose version was made and is still
// beside the book, but whose writer may not have been told of it yet.
std::vector<std::pair<SetAsideLog, fs::path>> versions_untold(const fs::path& notes_dir, const fs::path& file) {
  std::vector<std::pair<SetAsideLog, fs::path>> out;
  for (SetAsideLog& log : set_aside_logs_beside(file)) {
    const std::optional<fs::path> note = version_note_path(notes_dir, log.to);
    if (!note) continue;
    auto text = platform::read_file_at_most(*note, 8192);
    if (!text.ok() || !*text || !(**text).starts_with(kVersionMade)) continue;
    // "made\nA.parvel\n" gives "A.parvel", looked for beside the book as it lies now, so moving
    // the whole folder does no harm.
    std::string version = (**text).substr(kVersionMade.size());
    if (!version.empty() && version.back() == '\n') version.pop_back();
    const fs::path made = file.parent_path() / version;
    std::error_code ec;
    // A slash could lead out of the book's folder, so such a name is refused. A version since
    // deleted or renamed is passed over, as there is nothing left to point to.
    if (version.empty() || version.find('/') != std::string::npos || !fs::is_regular_file(fs::symlink_status(made, ec)))
      continue;
    out.emplace_back(std::move(log), made);
  }
  return out;
}

}  // namespace

// Belongs after make_version_with_log, whose result it takes. An empty one is noted as told, so
// the log is not tried again.
void note_version_made(const fs::path& notes_dir, const SetAsideLog& log, const std::optional<fs::path>& version) {
  write_version_note(notes_dir, log,
                     version ? std::string(kVersionMade) + platform::path_to_text_lossy(version->filename()) + "\n"
                             : std::string(kVersionTold));
}

std::vector<std::pair<SetAsideLog, fs::path>> versions_not_yet_told(const fs::path& notes_dir, const fs::path& file) {
  return versions_untold(notes_dir, file);
}

// To be called once the writer has seen what versions_not_yet_told gave; it gathers the list
// afresh and turns each note to told, so none is reported twice.
void note_versions_told(const fs::path& notes_dir, const fs::path& file) {
  for (const auto& [log, version] : versions_untold(notes_dir, file)) write_version_note(notes_dir, log, std::string(kVersionTold));
}

std::string set_aside_words(const SetAsideLog& log) {
  // What stands in the log's place.
  std::string_view what = "a device or a socket, not a log";
  // The text set above is the one for LogKind::Other, whose case leaves it as it is.
  switch (log.kind) {
    case LogKind::Log:
      what = "a log that Parvel cannot tell it wrote for this book as it stands (another program's, or one "
             "that came with a copy of the book), and replaying it could have undone your latest saves";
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

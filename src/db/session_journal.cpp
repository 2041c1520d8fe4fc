#include "db/session_journal.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "db/vfs_layer.hpp"
#include "platform/sha256.hpp"

namespace parvel::db {

namespace {

constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr char kMarkMagic[8] = {'P', 'a', 'r', 'v', 'S', 'e', 's', '1'};
constexpr const char* kVfsName = "parvel-marked";
constexpr const char* kMarkParameter = "parvel_session";

// The file control by which a session's book is held read-only.
constexpr int kHoldReadOnly = 0x50617276;

using FileKey = std::pair<dev_t, ino_t>;

// What this process last left in a book file it has open through the layer:
// the header's change counter and application id as its own last write
// transaction (of any of its connections to the file) ended. Kept while any
// of them has the file open.
struct LeftByUs {
  int connections = 0;
  bool known = false;
  uint32_t counter = 0;
  uint32_t application_id = 0;
};

// Both live as long as the process: a connection may still close its book
// from another static's destructor, or from a thread still running, after
// the statics of this file would have been destroyed at exit.
std::mutex& left_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<FileKey, LeftByUs>& left_by_us() {
  static auto* m = new std::map<FileKey, LeftByUs>;
  return *m;
}

// A file of the marked file layer: the engine's own file follows it.
struct MarkedFile {
  LayerFile layer;
  bool marks = false;  // a session's journal: its headers get the mark
  SessionMark mark{};
  bool book = false;       // a session's book file: its writes are checked
  bool read_only = false;  // held read-only: every write is refused
  FileKey key{};
  int level = SQLITE_LOCK_NONE;
};

// Room for the file of the layer beneath (the engine's own takes far less).
constexpr int kRealFileRoom = 4096;

// The layer beneath: the engine's default one now (which a test may replace
// with one of its own), else the one that was the default when this layer
// was made.
sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) {
  sqlite3_vfs* now = sqlite3_vfs_find(nullptr);
  return now && now != vfs ? now : static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int marked_close(sqlite3_file* f) {
  auto* self = reinterpret_cast<MarkedFile*>(f);
  if (self->book) {
    const std::lock_guard<std::mutex> guard(left_mutex());
    auto it = left_by_us().find(self->key);
    if (it != left_by_us().end() && --it->second.connections <= 0) left_by_us().erase(it);
    self->book = false;
  }
  sqlite3_file* real = beneath(f);
  const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  real->pMethods = nullptr;
  return rc;
}
uint32_t big_endian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
bool power_of_two(uint32_t v) { return v >= 32 && v <= 65536 && (v & (v - 1)) == 0; }

// Whether a write into a journal is the write of a segment's header: at a
// sector boundary, a sector or more long, beginning with the magic (or with
// zeros where the magic goes once the segment is synced), giving a sector
// and page size, and zero where the mark goes.
bool is_journal_header(const unsigned char* bytes, int amount, sqlite3_int64 offset) {
  if (offset % 512 != 0 || amount < 512) return false;
  static constexpr unsigned char kZeros[8] = {};
  if (std::memcmp(bytes, kJournalMagic, 8) != 0 && std::memcmp(bytes, kZeros, 8) != 0) return false;
  if (!power_of_two(big_endian(bytes + 20)) || !power_of_two(big_endian(bytes + 24))) return false;
  for (size_t i = kMarkOffset; i < kMarkOffset + kMarkLength; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// A journal header is written with the session's mark in it.
int marked_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  auto* self = reinterpret_cast<MarkedFile*>(f);
  const auto* bytes = static_cast<const unsigned char*>(buf);
  if (self->marks && is_journal_header(bytes, amount, offset)) {
    std::string header(reinterpret_cast<const char*>(bytes), static_cast<size_t>(amount));
    std::memcpy(header.data() + kMarkOffset, kMarkMagic, sizeof kMarkMagic);
    std::memcpy(header.data() + kMarkOffset + sizeof kMarkMagic, self->mark.data(), self->mark.size());
    return self->layer.beneath->pMethods->xWrite(self->layer.beneath, header.data(), amount, offset);
  }
  return self->layer.beneath->pMethods->xWrite(self->layer.beneath, buf, amount, offset);
}
// The change counter and application id of a book's header, read through
// the layer beneath; false when the file is too short to hold them.
bool read_header(MarkedFile* self, uint32_t& counter, uint32_t& application_id) {
  unsigned char head[100] = {};
  if (self->layer.beneath->pMethods->xRead(self->layer.beneath, head, sizeof head, 0) != SQLITE_OK) return false;
  counter = big_endian(head + 24);
  application_id = big_endian(head + 68);
  return true;
}

// A write transaction of a session's connection begins (the lock to
// RESERVED, taken while the connection reads the book, so that no other
// process is writing it) only while the book is what this process last
// left: its header's change counter and application id as this process's
// own last write ended. Another program's write in between changed them,
// and the write is refused before anything of it is written; the error
// (the engine's "access permission denied") becomes the writer's sentence.
// A book held read-only refuses every write ("authorization denied").
int marked_lock(sqlite3_file* f, int level) {
  auto* self = reinterpret_cast<MarkedFile*>(f);
  if (self->book && level == SQLITE_LOCK_RESERVED && self->level == SQLITE_LOCK_SHARED) {
    if (self->read_only) return SQLITE_AUTH;
    uint32_t counter = 0, application_id = 0;
    if (read_header(self, counter, application_id)) {
      const std::lock_guard<std::mutex> guard(left_mutex());
      auto it = left_by_us().find(self->key);
      if (it != left_by_us().end() && it->second.known &&
          (it->second.counter != counter || it->second.application_id != application_id))
        return SQLITE_PERM;
    }
  }
  const int rc = self->layer.beneath->pMethods->xLock(self->layer.beneath, level);
  if (rc == SQLITE_OK) self->level = level;
  return rc;
}
// As a write ends (the lock let go below RESERVED, the book still held),
// what it left in the header is noted.
int marked_unlock(sqlite3_file* f, int level) {
  auto* self = reinterpret_cast<MarkedFile*>(f);
  if (self->book && self->level >= SQLITE_LOCK_RESERVED && level < SQLITE_LOCK_RESERVED) {
    uint32_t counter = 0, application_id = 0;
    if (read_header(self, counter, application_id)) {
      const std::lock_guard<std::mutex> guard(left_mutex());
      LeftByUs& left = left_by_us()[self->key];
      left.known = true;
      left.counter = counter;
      left.application_id = application_id;
    }
  }
  const int rc = self->layer.beneath->pMethods->xUnlock(self->layer.beneath, level);
  if (rc == SQLITE_OK) self->level = level;
  return rc;
}
int marked_file_control(sqlite3_file* f, int op, void* arg) {
  if (op == kHoldReadOnly) {
    auto* self = reinterpret_cast<MarkedFile*>(f);
    if (!self->book) return SQLITE_NOTFOUND;
    self->read_only = true;
    return SQLITE_OK;
  }
  return beneath(f)->pMethods->xFileControl(beneath(f), op, arg);
}

// The layer's methods, of the version of the file beneath.
sqlite3_io_methods marked_methods(int version) {
  sqlite3_io_methods m = passed_on_methods(version);
  m.xClose = marked_close;
  m.xWrite = marked_write;
  m.xLock = marked_lock;
  m.xUnlock = marked_unlock;
  m.xFileControl = marked_file_control;
  return m;
}
const sqlite3_io_methods kMethods1 = marked_methods(1);
const sqlite3_io_methods kMethods3 = marked_methods(3);

std::optional<SessionMark> mark_from_hex(const char* hex) {
  if (!hex || std::strlen(hex) != 32) return std::nullopt;
  SessionMark mark{};
  for (size_t i = 0; i < mark.size(); ++i) {
    unsigned value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[i * 2 + k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    mark[i] = static_cast<uint8_t>(value);
  }
  return mark;
}

int marked_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  auto* self = reinterpret_cast<MarkedFile*>(f);
  self->layer.base.pMethods = nullptr;
  self->layer.beneath = reinterpret_cast<sqlite3_file*>(self + 1);
  self->layer.beneath->pMethods = nullptr;
  self->marks = false;
  self->book = false;
  self->read_only = false;
  self->level = SQLITE_LOCK_NONE;
  const bool marked = name && mark_from_hex(sqlite3_uri_parameter(name, kMarkParameter));
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && marked) {
    self->marks = true;
    self->mark = *mark_from_hex(sqlite3_uri_parameter(name, kMarkParameter));
  }
  sqlite3_vfs* real = real_vfs(vfs);
  if (real->szOsFile > kRealFileRoom) return SQLITE_CANTOPEN;
  const int rc = real->xOpen(real, name, self->layer.beneath, flags, out_flags);
  if (self->layer.beneath->pMethods)
    self->layer.base.pMethods = self->layer.beneath->pMethods->iVersion >= 3 ? &kMethods3 : &kMethods1;
  struct stat st {};
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && marked && ::stat(name, &st) == 0) {
    self->book = true;
    self->key = FileKey{st.st_dev, st.st_ino};
    const std::lock_guard<std::mutex> guard(left_mutex());
    ++left_by_us()[self->key].connections;
  }
  return rc;
}

// Moves a log the session did not write out of the engine's way, to the
// first free "<log>.not-this-book" name; whether it is gone from its place.
bool set_log_aside(const std::string& log) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string to = log + ".not-this-book" + (n == 1 ? "" : "-" + std::to_string(n));
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) continue;
    return ::rename(log.c_str(), to.c_str()) == 0;
  }
  return false;
}

// Whether the file `log` holds anything but what the session with `mark`
// wrote there: a journal whose first header carries another mark or none,
// or any write-ahead log (a session never writes one).
bool log_not_of_session(const std::string& log, const SessionMark& mark, bool wal) {
  std::FILE* f = std::fopen(log.c_str(), "rb");
  if (!f) return false;
  char head[kMarkOffset + kMarkLength] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got == 0) return false;  // an empty log is replayed by no one
  if (wal) return true;
  const std::optional<SessionMark> found = journal_mark(std::string_view(head, got));
  return !found || *found != mark;
}

// Whether another process holds one of the engine's locks on the book `db`
// (it is in the middle of its own write, and the log is its own).
bool locked_by_another_process(const std::string& db) {
  const int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x40000000;
  lock.l_len = 512;
  const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// A log the engine looks for beside a session's book before it reads (a hot
// journal it would replay, a write-ahead log it would follow) that the
// session did not write, and that no other process is writing, is set
// aside, so that the engine never adopts a log that appeared beside the
// open book.
int marked_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  const int rc = real_vfs(v)->xAccess(real_vfs(v), name, flags, out);
  if (rc != SQLITE_OK || flags != SQLITE_ACCESS_EXISTS || !*out || !name) return rc;
  const std::string_view file(name);
  const bool wal = file.ends_with("-wal");
  if (!wal && !file.ends_with("-journal")) return rc;
  const std::optional<SessionMark> mark = mark_from_hex(sqlite3_uri_parameter(name, kMarkParameter));
  if (!mark || !log_not_of_session(name, *mark, wal)) return rc;
  const std::string db(file.substr(0, file.size() - (wal ? 4 : 8)));
  if (locked_by_another_process(db)) return rc;
  if (set_log_aside(name)) *out = 0;
  return rc;
}

// The marked file layer over the engine's default one, registered once.
const char* marked_vfs_name() {
  static std::once_flag once;
  static sqlite3_vfs vfs{};
  std::call_once(once, [] {
    vfs = passed_on_vfs(kVfsName, sqlite3_vfs_find(nullptr), 0);
    vfs.szOsFile = static_cast<int>(sizeof(MarkedFile)) + kRealFileRoom;
    vfs.xOpen = marked_open;
    vfs.xAccess = marked_access;
    sqlite3_vfs_register(&vfs, 0);
  });
  return kVfsName;
}

}  // namespace

SessionMark new_session_mark() {
  SessionMark mark{};
  std::random_device device;
  for (size_t i = 0; i < mark.size(); i += 4) {
    const uint32_t r = device();
    std::memcpy(mark.data() + i, &r, 4);
  }
  return mark;
}

uint32_t session_tag(const SessionMark& mark) {
  const uint32_t tag = (uint32_t{mark[0]} << 24) | (uint32_t{mark[1]} << 16) | (uint32_t{mark[2]} << 8) | mark[3];
  return tag == 0 ? 1 : tag;
}

Result<Connection> open_marked_connection(const std::filesystem::path& path, const SessionMark& mark, int flags,
                                          int busy_timeout_ms) {
  std::string hex;
  platform::push_hex_bytes(mark.data(), mark.size(), hex);
  return Connection::open_guarded(file_uri(path.native(), std::string(kMarkParameter) + "=" + hex), flags | SQLITE_OPEN_URI,
                                  busy_timeout_ms, marked_vfs_name());
}

Status write_session_tag(Connection& conn, const SessionMark& mark) {
  return conn.execute_batch("PRAGMA application_id = " + std::to_string(static_cast<int32_t>(session_tag(mark))));
}

Status hold_read_only(Connection& conn) {
  if (sqlite3_file_control(conn.raw(), "main", kHoldReadOnly, nullptr) != SQLITE_OK)
    return Err("the book's connection is not a session's");
  return {};
}

std::optional<SessionMark> journal_mark(std::string_view first_header) {
  if (first_header.size() < kMarkOffset + kMarkLength) return std::nullopt;
  if (std::memcmp(first_header.data(), kJournalMagic, sizeof kJournalMagic) != 0) return std::nullopt;
  if (first_header.substr(kMarkOffset, sizeof kMarkMagic) != std::string_view(kMarkMagic, sizeof kMarkMagic))
    return std::nullopt;
  SessionMark mark{};
  std::memcpy(mark.data(), first_header.data() + kMarkOffset + sizeof kMarkMagic, mark.size());
  return mark;
}

}  // namespace parvel::db

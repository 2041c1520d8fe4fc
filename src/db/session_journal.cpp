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
  sqlite3_file base;
  sqlite3_file* real;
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
sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<MarkedFile*>(f)->real; }

int marked_close(sqlite3_file* f) {
  auto* self = reinterpret_cast<MarkedFile*>(f);
  if (self->book) {
    const std::lock_guard<std::mutex> guard(left_mutex());
    auto it = left_by_us().find(self->key);
    if (it != left_by_us().end() && --it->second.connections <= 0) left_by_us().erase(it);
    self->book = false;
  }
  sqlite3_file* real = real_of(f);
  const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  real->pMethods = nullptr;
  return rc;
}
int marked_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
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
    return self->real->pMethods->xWrite(self->real, header.data(), amount, offset);
  }
  return self->real->pMethods->xWrite(self->real, buf, amount, offset);
}
int marked_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int marked_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int marked_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
// The change counter and application id of a book's header, read through
// the layer beneath; false when the file is too short to hold them.
bool read_header(MarkedFile* self, uint32_t& counter, uint32_t& application_id) {
  unsigned char head[100] = {};
  if (self->real->pMethods->xRead(self->real, head, sizeof head, 0) != SQLITE_OK) return false;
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
  const int rc = self->real->pMethods->xLock(self->real, level);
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
  const int rc = self->real->pMethods->xUnlock(self->real, level);
  if (rc == SQLITE_OK) self->level = level;
  return rc;
}
int marked_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int marked_file_control(sqlite3_file* f, int op, void* arg) {
  if (op == kHoldReadOnly) {
    auto* self = reinterpret_cast<MarkedFile*>(f);
    if (!self->book) return SQLITE_NOTFOUND;
    self->read_only = true;
    return SQLITE_OK;
  }
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int marked_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int marked_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int marked_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int marked_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void marked_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int marked_shm_unmap(sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); }
int marked_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}
int marked_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  return real_of(f)->pMethods->xUnfetch(real_of(f), offset, p);
}

const sqlite3_io_methods kMethods1 = {1, marked_close, marked_read, marked_write, marked_truncate, marked_sync,
                                      marked_file_size, marked_lock, marked_unlock, marked_check_reserved,
                                      marked_file_control, marked_sector_size, marked_device,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const sqlite3_io_methods kMethods3 = {3, marked_close, marked_read, marked_write, marked_truncate, marked_sync,
                                      marked_file_size, marked_lock, marked_unlock, marked_check_reserved,
                                      marked_file_control, marked_sector_size, marked_device,
                                      marked_shm_map, marked_shm_lock, marked_shm_barrier, marked_shm_unmap,
                                      marked_fetch, marked_unfetch};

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
  self->base.pMethods = nullptr;
  self->real = reinterpret_cast<sqlite3_file*>(self + 1);
  self->real->pMethods = nullptr;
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
  const int rc = real->xOpen(real, name, self->real, flags, out_flags);
  if (self->real->pMethods)
    self->base.pMethods = self->real->pMethods->iVersion >= 3 ? &kMethods3 : &kMethods1;
  struct stat st {};
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && marked && ::stat(name, &st) == 0) {
    self->book = true;
    self->key = FileKey{st.st_dev, st.st_ino};
    const std::lock_guard<std::mutex> guard(left_mutex());
    ++left_by_us()[self->key].connections;
  }
  return rc;
}

int marked_delete(sqlite3_vfs* v, const char* name, int sync) { return real_vfs(v)->xDelete(real_vfs(v), name, sync); }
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
int marked_full_path(sqlite3_vfs* v, const char* name, int n, char* out) {
  return real_vfs(v)->xFullPathname(real_vfs(v), name, n, out);
}
void* marked_dl_open(sqlite3_vfs* v, const char* name) { return real_vfs(v)->xDlOpen(real_vfs(v), name); }
void marked_dl_error(sqlite3_vfs* v, int n, char* out) { real_vfs(v)->xDlError(real_vfs(v), n, out); }
void (*marked_dl_sym(sqlite3_vfs* v, void* h, const char* sym))(void) {
  return real_vfs(v)->xDlSym(real_vfs(v), h, sym);
}
void marked_dl_close(sqlite3_vfs* v, void* h) { real_vfs(v)->xDlClose(real_vfs(v), h); }
int marked_randomness(sqlite3_vfs* v, int n, char* out) { return real_vfs(v)->xRandomness(real_vfs(v), n, out); }
int marked_sleep(sqlite3_vfs* v, int us) { return real_vfs(v)->xSleep(real_vfs(v), us); }
int marked_time(sqlite3_vfs* v, double* out) { return real_vfs(v)->xCurrentTime(real_vfs(v), out); }
int marked_last_error(sqlite3_vfs* v, int n, char* out) { return real_vfs(v)->xGetLastError(real_vfs(v), n, out); }
int marked_time64(sqlite3_vfs* v, sqlite3_int64* out) {
  return real_vfs(v)->xCurrentTimeInt64(real_vfs(v), out);
}

// The marked file layer over the engine's default one, registered once.
const char* marked_vfs_name() {
  static std::once_flag once;
  static sqlite3_vfs vfs{};
  std::call_once(once, [] {
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(MarkedFile)) + kRealFileRoom;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = real;
    vfs.xOpen = marked_open;
    vfs.xDelete = marked_delete;
    vfs.xAccess = marked_access;
    vfs.xFullPathname = marked_full_path;
    vfs.xDlOpen = marked_dl_open;
    vfs.xDlError = marked_dl_error;
    vfs.xDlSym = marked_dl_sym;
    vfs.xDlClose = marked_dl_close;
    vfs.xRandomness = marked_randomness;
    vfs.xSleep = marked_sleep;
    vfs.xCurrentTime = marked_time;
    vfs.xGetLastError = marked_last_error;
    vfs.xCurrentTimeInt64 = marked_time64;
    sqlite3_vfs_register(&vfs, 0);
  });
  return kVfsName;
}

// A file name as a "file:" URI: every byte but the plainest is escaped.
std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : path.native()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '-' || c == '_' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kDigits[c >> 4]);
      uri.push_back(kDigits[c & 0x0f]);
    }
  }
  return uri;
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
  return Connection::open_guarded(file_uri(path) + "?" + kMarkParameter + "=" + hex, flags | SQLITE_OPEN_URI,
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

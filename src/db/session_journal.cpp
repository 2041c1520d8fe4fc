#include "db/session_journal.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "db/vfs_layer.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/sha256.hpp"

namespace parvel::db {

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr char kProofMagic[8] = {'P', 'a', 'r', 'v', 'P', 'r', 'f', '1'};
constexpr char kRecordMagic[8] = {'P', 'a', 'r', 'v', 'S', 'e', 's', '1'};
constexpr std::string_view kProofDomain = "parvel journal proof 1";
constexpr const char* kVfsName = "parvel-session";
constexpr const char* kSessionParameter = "parvel_session";
constexpr const char* kKeyName = "journal.key";
constexpr const char* kRecordsFolder = "sessions";

// The file controls by which a session's book is held read-only, and by
// which a connection learns of its session.
constexpr int kHoldReadOnly = 0x50617276;
constexpr int kSessionInfo = 0x50617277;

using FileKey = std::pair<dev_t, ino_t>;

uint32_t big_endian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void put_big_endian(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
std::string mark_hex(const SessionMark& mark) {
  std::string hex;
  platform::push_hex_bytes(mark.data(), mark.size(), hex);
  return hex;
}

// One process's session on one book file.
struct Session {
  SessionMark mark{};
  std::optional<JournalKey> key;
  fs::path record;  // empty: no record kept
  int record_fd = -1;
  int connections = 0;  // the book's files of the layer open
  int refs = 0;         // the layer's files (the book's and its journals') naming it
  bool read_only = false;
  bool refused = false;  // a write was refused as another program's
  // What this process last left in the book's header.
  bool left_known = false;
  uint32_t left_counter = 0;
  uint32_t left_id = 0;
  // The write under way: how many of the session's connections hold the
  // book for writing, and the header as it began.
  int writers = 0;
  uint32_t write_counter = 0;
  uint32_t write_id = 0;
  // A journal of the session carries a proof and was not emptied since: the
  // journal of a write that is under way, or that an error cut short.
  bool journal_hot = false;
  uint32_t journal_start = 0;
};

// How a session left a book file when it ended.
struct Ended {
  bool known = false;
  uint32_t counter = 0;
  uint32_t id = 0;
  bool refused = false;
};

// What a session about to begin is given: its key and data folder.
struct Seed {
  std::optional<JournalKey> key;
  std::optional<fs::path> data_dir;
};

// Lives as long as the process: a connection may still close its book from
// another static's destructor, or from a thread still running, after the
// statics of this file would have been destroyed at exit.
struct Registry {
  std::mutex mu;
  std::map<FileKey, Session*> open;
  std::map<std::string, Seed> seeds;  // by the mark's hex
  std::map<FileKey, Ended> ended;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// A file of the session layer: the engine's own file follows it.
struct SessionFile {
  LayerFile layer;
  Session* session = nullptr;
  bool book = false;     // the session's book: its writes are checked
  bool journal = false;  // the book's journal: its first header gets the proof
  bool joined = false;   // the book's connection joined a session begun before
  bool writing = false;  // holds the book for writing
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

// The change counter and identity of a book's header, read through the
// layer beneath; false when the file is too short to hold them.
bool read_header(sqlite3_file* real, uint32_t& counter, uint32_t& id) {
  unsigned char head[100] = {};
  if (!real->pMethods || real->pMethods->xRead(real, head, sizeof head, 0) != SQLITE_OK) return false;
  counter = big_endian(head + 24);
  id = big_endian(head + 68);
  return true;
}

// Writes what the book held as the session's last write ended into its
// record. Not flushed: a process that is killed leaves it written.
void write_record(const Session& s) {
  if (s.record_fd < 0) return;
  unsigned char bytes[16] = {};
  std::memcpy(bytes, kRecordMagic, sizeof kRecordMagic);
  put_big_endian(bytes + 8, s.left_counter);
  if (::pwrite(s.record_fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    write_app_log("db-session", "could not write the record " + s.record.string());
}

// Records of sessions older than this are taken away as a session begins:
// a journal left by one is set aside, its version offered.
constexpr auto kRecordsKept = std::chrono::hours(24 * 90);

void sweep_records(const fs::path& folder) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code te;
    const auto at = fs::last_write_time(it->path(), te);
    if (!te && now - at > kRecordsKept) fs::remove(it->path(), te);
  }
}

// Begins the session with `mark` on the book file `real` opened: what its
// header holds, and its record when it has a key and a data folder.
Session* begin_session(const SessionMark& mark, const Seed& seed, sqlite3_file* real) {
  auto* s = new Session;
  s->mark = mark;
  s->key = seed.key;
  s->left_known = read_header(real, s->left_counter, s->left_id);
  if (s->key && seed.data_dir) {
    const fs::path folder = *seed.data_dir / kRecordsFolder;
    Status made = platform::ensure_private_folder(folder);
    if (made.ok()) {
      sweep_records(folder);
      s->record = folder / mark_hex(mark);
      s->record_fd = ::open(s->record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      unsigned char bytes[16] = {};
      std::memcpy(bytes, kRecordMagic, sizeof kRecordMagic);
      put_big_endian(bytes + 8, s->left_counter);
      if (s->record_fd < 0 || ::pwrite(s->record_fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes) ||
          ::fdatasync(s->record_fd) != 0) {
        write_app_log("db-session", "could not keep the record " + s->record.string() + ": " + std::strerror(errno));
        if (s->record_fd >= 0) ::close(s->record_fd);
        s->record_fd = -1;
        std::error_code ec;
        fs::remove(s->record, ec);
        s->record.clear();
      }
    } else {
      write_app_log("db-session", "could not make " + folder.string() + ": " + made.error());
    }
  }
  return s;
}

// Ends the session on `key` once its last book file closed (the registry's
// lock held): what it left is kept for the close, and its record taken away
// unless a journal of its own is still to be put back.
void end_session(const FileKey& key, Session& s) {
  registry().open.erase(key);
  registry().ended[key] = Ended{s.left_known, s.left_counter, s.left_id, s.refused};
  if (s.record_fd >= 0) ::close(s.record_fd);
  s.record_fd = -1;
  if (!s.record.empty() && !s.journal_hot) {
    std::error_code ec;
    fs::remove(s.record, ec);
  }
}

void let_go(SessionFile* self) {
  if (!self->session) return;
  const std::lock_guard<std::mutex> guard(registry().mu);
  Session* s = self->session;
  if (self->book) {
    if (self->writing) --s->writers;
    if (--s->connections == 0) end_session(self->key, *s);
  }
  if (--s->refs == 0 && s->connections == 0) delete s;
  self->session = nullptr;
  self->book = false;
  self->journal = false;
}

int session_close(sqlite3_file* f) {
  auto* self = reinterpret_cast<SessionFile*>(f);
  let_go(self);
  sqlite3_file* real = beneath(f);
  const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  real->pMethods = nullptr;
  return rc;
}

bool power_of_two(uint32_t v) { return v >= 32 && v <= 65536 && (v & (v - 1)) == 0; }

// Whether a write into a journal is the write of its first header: at the
// start, a sector or more long, beginning with the magic (or with zeros
// where the magic goes until the journal is synced), giving a sector and
// page size, and zero where the proof goes.
bool is_first_journal_header(const unsigned char* bytes, int amount, sqlite3_int64 offset) {
  if (offset != 0 || amount < 512) return false;
  static constexpr unsigned char kZeros[8] = {};
  if (std::memcmp(bytes, kJournalMagic, 8) != 0 && std::memcmp(bytes, kZeros, 8) != 0) return false;
  if (!power_of_two(big_endian(bytes + 20)) || !power_of_two(big_endian(bytes + 24))) return false;
  for (size_t i = kProofOffset; i < kProofOffset + kProofLength; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// What the keyed hash of a proof covers.
std::string proof_message(std::string_view header, const JournalProof& p) {
  std::string m(kProofDomain);
  m.append(reinterpret_cast<const char*>(p.session.data()), p.session.size());
  unsigned char numbers[12] = {};
  put_big_endian(numbers, p.book_id);
  put_big_endian(numbers + 4, p.start_counter);
  put_big_endian(numbers + 8, p.recorded ? 1 : 0);
  m.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  m.append(header.substr(12, 16));  // the checksum nonce, the size before the write, the sector and page sizes
  return m;
}

std::array<uint8_t, 32> proof_hash(const JournalKey& key, std::string_view header, const JournalProof& p) {
  return platform::hmac_sha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                               proof_message(header, p));
}

// The first header of a session's journal is written with its proof.
int session_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  auto* self = reinterpret_cast<SessionFile*>(f);
  const auto* bytes = static_cast<const unsigned char*>(buf);
  sqlite3_file* real = beneath(f);
  if (self->journal && self->session && is_first_journal_header(bytes, amount, offset)) {
    std::string header(reinterpret_cast<const char*>(bytes), static_cast<size_t>(amount));
    {
      const std::lock_guard<std::mutex> guard(registry().mu);
      Session& s = *self->session;
      if (s.key) {
        JournalProof p;
        p.session = s.mark;
        p.book_id = s.write_id;
        p.start_counter = s.write_counter;
        p.recorded = s.record_fd >= 0;
        p.hash = proof_hash(*s.key, header, p);
        auto* at = reinterpret_cast<unsigned char*>(header.data()) + kProofOffset;
        std::memcpy(at, kProofMagic, sizeof kProofMagic);
        std::memcpy(at + 8, p.session.data(), p.session.size());
        put_big_endian(at + 24, p.book_id);
        put_big_endian(at + 28, p.start_counter);
        put_big_endian(at + 32, p.recorded ? 1 : 0);
        std::memcpy(at + 36, p.hash.data(), p.hash.size());
        s.journal_hot = true;
        s.journal_start = p.start_counter;
      }
    }
    return real->pMethods->xWrite(real, header.data(), amount, offset);
  }
  return real->pMethods->xWrite(real, buf, amount, offset);
}

// A journal emptied (the write's end, or its rollback) holds nothing to put
// back any more.
int session_truncate(sqlite3_file* f, sqlite3_int64 size) {
  auto* self = reinterpret_cast<SessionFile*>(f);
  sqlite3_file* real = beneath(f);
  const int rc = real->pMethods->xTruncate(real, size);
  if (rc == SQLITE_OK && size == 0 && self->journal && self->session) {
    const std::lock_guard<std::mutex> guard(registry().mu);
    self->session->journal_hot = false;
  }
  return rc;
}

// A write transaction of a session's connection begins (the lock to
// RESERVED, taken while the connection reads the book, so that no other
// process is writing it) only while the book is what this process last
// left: its header's change counter and identity as this process's own last
// write ended. Another program's write in between changed them, and the
// write is refused before anything of it is written; the error (the
// engine's "access permission denied") becomes the writer's sentence. A
// book held read-only refuses every write ("authorization denied").
int session_lock(sqlite3_file* f, int level) {
  auto* self = reinterpret_cast<SessionFile*>(f);
  sqlite3_file* real = beneath(f);
  const bool begins_write = self->book && level == SQLITE_LOCK_RESERVED && self->level == SQLITE_LOCK_SHARED;
  if (begins_write) {
    const std::lock_guard<std::mutex> guard(registry().mu);
    Session& s = *self->session;
    if (s.read_only) return SQLITE_AUTH;
    uint32_t counter = 0, id = 0;
    if (read_header(real, counter, id)) {
      if (s.left_known && (s.left_counter != counter || s.left_id != id)) {
        s.refused = true;
        return SQLITE_PERM;
      }
    }
    s.write_counter = counter;
    s.write_id = id;
  }
  const int rc = real->pMethods->xLock(real, level);
  if (rc == SQLITE_OK) {
    self->level = level;
    if (begins_write) {
      const std::lock_guard<std::mutex> guard(registry().mu);
      ++self->session->writers;
      self->writing = true;
    }
  }
  return rc;
}

// As a write ends (the lock let go below RESERVED, the book still held),
// what it left in the header is noted, and kept in the session's record.
int session_unlock(sqlite3_file* f, int level) {
  auto* self = reinterpret_cast<SessionFile*>(f);
  sqlite3_file* real = beneath(f);
  if (self->book && self->level >= SQLITE_LOCK_RESERVED && level < SQLITE_LOCK_RESERVED) {
    uint32_t counter = 0, id = 0;
    const bool read = read_header(real, counter, id);
    const std::lock_guard<std::mutex> guard(registry().mu);
    Session& s = *self->session;
    if (read) {
      s.left_known = true;
      s.left_counter = counter;
      s.left_id = id;
      write_record(s);
    }
    if (self->writing) --s.writers;
    self->writing = false;
  }
  const int rc = real->pMethods->xUnlock(real, level);
  if (rc == SQLITE_OK) self->level = level;
  return rc;
}

// What a connection learns of its session.
struct SessionInfo {
  bool joined = false;
  bool read_only = false;
  uint32_t id = 0;
};

int session_file_control(sqlite3_file* f, int op, void* arg) {
  auto* self = reinterpret_cast<SessionFile*>(f);
  if (op == kHoldReadOnly || op == kSessionInfo) {
    if (!self->book || !self->session) return SQLITE_NOTFOUND;
    const std::lock_guard<std::mutex> guard(registry().mu);
    if (op == kHoldReadOnly) {
      self->session->read_only = true;
    } else {
      auto* info = static_cast<SessionInfo*>(arg);
      info->joined = self->joined;
      info->read_only = self->session->read_only;
      info->id = self->session->left_id;
    }
    return SQLITE_OK;
  }
  return beneath(f)->pMethods->xFileControl(beneath(f), op, arg);
}

// The layer's methods, of the version of the file beneath.
sqlite3_io_methods session_methods(int version) {
  sqlite3_io_methods m = passed_on_methods(version);
  m.xClose = session_close;
  m.xWrite = session_write;
  m.xTruncate = session_truncate;
  m.xLock = session_lock;
  m.xUnlock = session_unlock;
  m.xFileControl = session_file_control;
  return m;
}
const sqlite3_io_methods kMethods1 = session_methods(1);
const sqlite3_io_methods kMethods3 = session_methods(3);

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

std::optional<FileKey> key_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileKey{st.st_dev, st.st_ino};
}

// A session's book file joins the session the process has on it, or begins
// one; its journal names the same session.
int session_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  auto* self = reinterpret_cast<SessionFile*>(f);
  self->layer.base.pMethods = nullptr;
  self->layer.beneath = reinterpret_cast<sqlite3_file*>(self + 1);
  self->layer.beneath->pMethods = nullptr;
  self->session = nullptr;
  self->book = self->journal = self->joined = self->writing = false;
  self->level = SQLITE_LOCK_NONE;
  const std::optional<SessionMark> mark = name ? mark_from_hex(sqlite3_uri_parameter(name, kSessionParameter))
                                               : std::nullopt;
  sqlite3_vfs* real = real_vfs(vfs);
  if (real->szOsFile > kRealFileRoom) return SQLITE_CANTOPEN;
  const int rc = real->xOpen(real, name, self->layer.beneath, flags, out_flags);
  if (self->layer.beneath->pMethods)
    self->layer.base.pMethods = self->layer.beneath->pMethods->iVersion >= 3 ? &kMethods3 : &kMethods1;
  if (rc != SQLITE_OK || !mark) return rc;
  const std::string file(name);
  if (flags & SQLITE_OPEN_MAIN_DB) {
    const std::optional<FileKey> key = key_of(file);
    if (!key) return rc;
    const std::lock_guard<std::mutex> guard(registry().mu);
    Registry& r = registry();
    auto it = r.open.find(*key);
    Session* s = nullptr;
    if (it != r.open.end()) {
      s = it->second;
      self->joined = true;
    } else {
      auto seed = r.seeds.find(mark_hex(*mark));
      s = begin_session(*mark, seed == r.seeds.end() ? Seed{} : seed->second, self->layer.beneath);
      r.open[*key] = s;
      r.ended.erase(*key);
    }
    ++s->connections;
    ++s->refs;
    self->session = s;
    self->book = true;
    self->key = *key;
  } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && file.ends_with("-journal")) {
    const std::optional<FileKey> key = key_of(file.substr(0, file.size() - 8));
    if (!key) return rc;
    const std::lock_guard<std::mutex> guard(registry().mu);
    auto it = registry().open.find(*key);
    if (it == registry().open.end()) return rc;
    ++it->second->refs;
    self->session = it->second;
    self->journal = true;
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
    if (::rename(log.c_str(), to.c_str()) != 0) return false;
    write_app_log("db-session", "set aside " + log + " as " + to + ", which appeared beside the open book");
    return true;
  }
  return false;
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

// The first 512 bytes of a log (fewer when it is shorter).
std::string log_head(const std::string& log) {
  std::string head(512, '\0');
  std::FILE* f = std::fopen(log.c_str(), "rb");
  if (!f) return {};
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fclose(f);
  return head;
}

// A log the engine looks for beside a session's book before it reads (a hot
// journal it would replay, a write-ahead log it would follow) is set aside,
// so that the engine never adopts a log that appeared beside the open book:
// with its journal emptied at the end of each write, no journal of the
// session's own outlives the write, and none is found at a write's start.
// Left alone are an empty log, the journal of a write of this process that
// is under way (another of its connections writes) or that an error cut
// short (the engine rolls it back; its proof names this very write), and a
// log beside a book another process is writing.
int session_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  const int rc = real_vfs(v)->xAccess(real_vfs(v), name, flags, out);
  if (rc != SQLITE_OK || flags != SQLITE_ACCESS_EXISTS || !*out || !name) return rc;
  const std::string file(name);
  const bool wal = file.ends_with("-wal");
  if (!wal && !file.ends_with("-journal")) return rc;
  if (!mark_from_hex(sqlite3_uri_parameter(name, kSessionParameter))) return rc;
  struct stat st {};
  if (::lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return rc;
  const std::string db = file.substr(0, file.size() - (wal ? 4 : 8));
  const std::optional<FileKey> key = key_of(db);
  if (!key) return rc;
  bool hot = false;
  uint32_t start = 0;
  SessionMark mark{};
  std::optional<JournalKey> journal_key;
  {
    const std::lock_guard<std::mutex> guard(registry().mu);
    auto it = registry().open.find(*key);
    if (it == registry().open.end()) return rc;
    const Session& s = *it->second;
    if (s.writers > 0 && !wal) return rc;
    hot = s.journal_hot;
    start = s.journal_start;
    mark = s.mark;
    journal_key = s.key;
  }
  if (locked_by_another_process(db)) return rc;
  const std::string head = log_head(file);
  if (head.empty()) return rc;
  if (!wal && hot && journal_key) {
    const std::optional<JournalProof> proof = journal_proof(head);
    if (proof && proof->session == mark && proof->start_counter == start && proof_holds(*journal_key, head, *proof))
      return rc;
  }
  if (set_log_aside(file)) *out = 0;
  return rc;
}

// The session layer over the engine's default one, registered once.
const char* session_vfs_name() {
  static std::once_flag once;
  static sqlite3_vfs vfs{};
  std::call_once(once, [] {
    vfs = passed_on_vfs(kVfsName, sqlite3_vfs_find(nullptr), 0);
    vfs.szOsFile = static_cast<int>(sizeof(SessionFile)) + kRealFileRoom;
    vfs.xOpen = session_open;
    vfs.xAccess = session_access;
    sqlite3_vfs_register(&vfs, 0);
  });
  return kVfsName;
}

SessionMark new_session_mark() {
  SessionMark mark{};
  sqlite3_randomness(static_cast<int>(mark.size()), mark.data());
  return mark;
}

// A key file that is the program's: a plain file of this user's, readable
// by no one else, of exactly a key's length.
std::optional<JournalKey> read_key(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  JournalKey key{};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
                  st.st_size == static_cast<off_t>(key.size()) &&
                  ::pread(fd, key.data(), key.size(), 0) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!ok) return std::nullopt;
  return key;
}

// Makes a new key in a file of its own beside `file` and puts it in its
// place: linked there when nothing is (two processes making one at once
// keep the first), or renamed over a file that is no key of the program's.
Result<JournalKey> make_key(const fs::path& file, bool replace) {
  JournalKey key{};
  if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size()))
    return Err(std::string("no random bytes: ") + std::strerror(errno));
  std::string made = (file.parent_path() / ".journal.key-XXXXXX").string();
  const int fd = ::mkstemp(made.data());
  if (fd < 0) return Err(std::strerror(errno));
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  const int write_error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(made.c_str());
    return Err(std::strerror(write_error));
  }
  const int placed = replace ? ::rename(made.c_str(), file.c_str()) : ::link(made.c_str(), file.c_str());
  const int place_error = errno;
  ::unlink(made.c_str());
  if (placed != 0) {
    if (!replace && place_error == EEXIST) {
      if (std::optional<JournalKey> there = read_key(file)) return *there;
    }
    return Err(std::strerror(place_error));
  }
  return key;
}

}  // namespace

Result<JournalKey> journal_key(const fs::path& data_dir) {
  static std::mutex mu;
  static auto* keys = new std::map<fs::path, JournalKey>;
  const std::lock_guard<std::mutex> guard(mu);
  if (auto it = keys->find(data_dir); it != keys->end()) return it->second;
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return Err(ec.message());
  const fs::path file = data_dir / kKeyName;
  std::optional<JournalKey> key = read_key(file);
  if (!key) {
    const bool there = fs::exists(fs::symlink_status(file, ec));
    if (there) write_app_log("db-session", file.string() + " is no key of the program's; a new one takes its place");
    PARVEL_TRY(JournalKey made, make_key(file, there));
    key = made;
  }
  keys->emplace(data_dir, *key);
  return *key;
}

Result<Connection> open_session_connection(const fs::path& path, const std::optional<fs::path>& data_dir, int flags,
                                           int busy_timeout_ms) {
  const SessionMark mark = new_session_mark();
  const std::string hex = mark_hex(mark);
  Seed seed;
  seed.data_dir = data_dir;
  if (data_dir) {
    Result<JournalKey> key = journal_key(*data_dir);
    if (key.ok())
      seed.key = *key;
    else
      write_app_log("db-session", "no key for the journals of " + path.string() + ": " + key.error());
  }
  // Without the program's key a session still knows its own journal while
  // it runs (one an error cut short is the engine's to roll back), by a key
  // of its own that no later open holds.
  if (!seed.key) {
    JournalKey own{};
    sqlite3_randomness(static_cast<int>(own.size()), own.data());
    seed.key = own;
    seed.data_dir.reset();
  }
  {
    const std::lock_guard<std::mutex> guard(registry().mu);
    registry().seeds[hex] = seed;
  }
  Result<Connection> conn = Connection::open_guarded(file_uri(path.native(), std::string(kSessionParameter) + "=" + hex),
                                                     flags | SQLITE_OPEN_URI, busy_timeout_ms, session_vfs_name());
  {
    const std::lock_guard<std::mutex> guard(registry().mu);
    registry().seeds.erase(hex);
  }
  return conn;
}

Status give_book_identity(Connection& conn) {
  // A book with no identity yet gets one, once, from the session that
  // begins on it (a session that joined found it given).
  SessionInfo info;
  if (sqlite3_file_control(conn.raw(), "main", kSessionInfo, &info) != SQLITE_OK || info.joined || info.read_only)
    return {};
  PARVEL_TRY(int64_t given, conn.one<int64_t>("PRAGMA application_id"));
  if (given != 0) return {};
  uint32_t id = 0;
  while (id == 0) sqlite3_randomness(sizeof id, &id);
  return conn.execute_batch("PRAGMA application_id = " + std::to_string(static_cast<int32_t>(id)));
}

Status hold_read_only(Connection& conn) {
  if (sqlite3_file_control(conn.raw(), "main", kHoldReadOnly, nullptr) != SQLITE_OK)
    return Err("the book's connection is not a session's");
  return {};
}

bool held_read_only(Connection& conn) {
  SessionInfo info;
  return sqlite3_file_control(conn.raw(), "main", kSessionInfo, &info) == SQLITE_OK && info.read_only;
}

std::optional<JournalProof> journal_proof(std::string_view first_header) {
  if (first_header.size() < kProofOffset + kProofLength) return std::nullopt;
  const auto* at = reinterpret_cast<const unsigned char*>(first_header.data()) + kProofOffset;
  if (std::memcmp(at, kProofMagic, sizeof kProofMagic) != 0) return std::nullopt;
  JournalProof p;
  std::memcpy(p.session.data(), at + 8, p.session.size());
  p.book_id = big_endian(at + 24);
  p.start_counter = big_endian(at + 28);
  const uint32_t recorded = big_endian(at + 32);
  if (recorded > 1) return std::nullopt;
  p.recorded = recorded == 1;
  std::memcpy(p.hash.data(), at + 36, p.hash.size());
  return p;
}

bool proof_holds(const JournalKey& key, std::string_view first_header, const JournalProof& proof) {
  if (first_header.size() < kProofOffset + kProofLength) return false;
  const std::array<uint8_t, 32> expected = proof_hash(key, first_header, proof);
  // Compared in constant time.
  uint8_t differ = 0;
  for (size_t i = 0; i < expected.size(); ++i) differ |= static_cast<uint8_t>(expected[i] ^ proof.hash[i]);
  return differ == 0;
}

std::optional<uint32_t> session_finished_counter(const fs::path& data_dir, const SessionMark& session) {
  const fs::path record = data_dir / kRecordsFolder / mark_hex(session);
  const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char bytes[16] = {};
  const bool read = ::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
  ::close(fd);
  if (!read || std::memcmp(bytes, kRecordMagic, sizeof kRecordMagic) != 0) return std::nullopt;
  return big_endian(bytes + 8);
}

void forget_session(const fs::path& data_dir, const SessionMark& session) {
  std::error_code ec;
  fs::remove(data_dir / kRecordsFolder / mark_hex(session), ec);
}

std::optional<bool> session_left_book_as_it_stands(const fs::path& book) {
  const std::optional<FileKey> key = key_of(book.string());
  const std::optional<BookHeader> head = read_book_header(book);
  if (!key) return std::nullopt;
  const std::lock_guard<std::mutex> guard(registry().mu);
  if (registry().open.count(*key)) return std::nullopt;  // still open in this process
  auto it = registry().ended.find(*key);
  if (it == registry().ended.end()) return std::nullopt;
  const Ended& e = it->second;
  if (!e.known) return std::nullopt;
  return head && !e.refused && e.counter == head->counter && e.id == head->id;
}

std::optional<BookHeader> read_book_header(const fs::path& book) {
  std::FILE* f = std::fopen(book.c_str(), "rb");
  if (!f) return std::nullopt;
  unsigned char head[100] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got != sizeof head) return std::nullopt;
  BookHeader h;
  h.counter = big_endian(head + 24);
  h.id = big_endian(head + 68);
  const uint32_t size = (uint32_t{head[16]} << 8) | head[17];
  h.page_size = size == 1 ? 65536 : size;
  return h;
}

}  // namespace parvel::db

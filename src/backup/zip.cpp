#include "backup/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace parvel::zip {
namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFull;

void put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

DosTime dos_time_utc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return DosTime{0, static_cast<uint16_t>((0 << 9) | (1 << 5) | 1)};
  if (year > 2107) year = 2107;
  DosTime d;
  d.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  d.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return d;
}

DosTime dos_time_now_utc() { return dos_time_utc(std::time(nullptr)); }

// ---------------------------------------------------------------- Writer

Result<Writer> Writer::create(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Err(errno_text(errno));
  Writer w;
  w.f_ = f;
  return w;
}

Writer Writer::in_memory() {
  Writer w;
  w.memory_ = true;
  return w;
}

Result<Writer> Writer::create_new(const std::filesystem::path& path, bool& taken) {
  taken = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    taken = errno == EEXIST;
    return Err(errno_text(errno));
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    return Err(errno_text(e));
  }
  Writer w;
  w.f_ = f;
  return w;
}

Writer::Writer(Writer&& o) noexcept
    : f_(o.f_),
      memory_(o.memory_),
      buffer_(std::move(o.buffer_)),
      pos_(o.pos_),
      entries_(std::move(o.entries_)),
      finished_(o.finished_) {
  o.f_ = nullptr;
  o.memory_ = false;
}

Writer& Writer::operator=(Writer&& o) noexcept {
  if (this != &o) {
    abandon();
    f_ = o.f_;
    memory_ = o.memory_;
    buffer_ = std::move(o.buffer_);
    pos_ = o.pos_;
    entries_ = std::move(o.entries_);
    finished_ = o.finished_;
    o.f_ = nullptr;
    o.memory_ = false;
  }
  return *this;
}

Writer::~Writer() { abandon(); }

void Writer::abandon() {
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
  memory_ = false;
  buffer_.clear();
}

Status Writer::write_bytes(const void* p, size_t n) {
  if (memory_) {
    buffer_.append(static_cast<const char*>(p), n);
    pos_ += n;
    return {};
  }
  if (!f_) return Err("zip archive is closed");
  if (n && std::fwrite(p, 1, n, f_) != n) return Err(errno_text(errno));
  pos_ += n;
  return {};
}

namespace {

uLong crc_update(uLong crc, std::string_view data) {
  // crc32 takes a uInt length; feed large data in pieces.
  size_t off = 0;
  while (off < data.size()) {
    size_t chunk = std::min<size_t>(data.size() - off, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + off), static_cast<uInt>(chunk));
    off += chunk;
  }
  return crc;
}

uint32_t crc_of(std::string_view data) { return static_cast<uint32_t>(crc_update(crc32(0L, Z_NULL, 0), data)); }

bool start_raw_deflate(z_stream& zs) {
  zs = z_stream{};
  return deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// Raw deflate states kept for the next entries. A state holds about a
// quarter of a megabyte; made afresh for each entry, that memory was taken,
// cleared and handed back to the system every time, which costs more than
// deflating a small part. A state reset is the same as a new one, so the
// output does not change. A few are kept, for any thread.
class DeflatePool {
 public:
  ~DeflatePool() {
    for (auto& zs : idle_) deflateEnd(zs.get());
  }
  // A state ready for a new stream, or null when none can be made.
  std::unique_ptr<z_stream> take() {
    std::unique_ptr<z_stream> zs;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        zs = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (zs) {
      if (deflateReset(zs.get()) == Z_OK) return zs;
      deflateEnd(zs.get());
    }
    zs = std::make_unique<z_stream>();
    if (!start_raw_deflate(*zs)) return nullptr;
    return zs;
  }
  void give_back(std::unique_ptr<z_stream> zs) {
    if (!zs) return;
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kKept) {
        idle_.push_back(std::move(zs));
        return;
      }
    }
    deflateEnd(zs.get());
  }

 private:
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  std::vector<std::unique_ptr<z_stream>> idle_;
};

DeflatePool& deflate_pool() {
  static DeflatePool pool;
  return pool;
}

// Feeds `data` to the stream, appending what comes out to `out`; with
// Z_FINISH, ends the stream. The output grows in pieces as it is produced: a
// buffer of the worst-case size would be as large as the input, and filling
// it first costs as much as the deflating of text that packs well. Gives
// false when zlib fails.
bool deflate_more(z_stream& zs, std::string& out, std::string_view data, int flush) {
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  // A piece of a longer stream gives little output of its own: a small
  // first step spares clearing room that is not used.
  size_t step = std::min<size_t>(data.size() + 64, flush == Z_FINISH ? size_t{1} << 16 : size_t{1} << 12);
  for (;;) {
    const size_t have = out.size();
    out.resize(have + step);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = static_cast<uInt>(step);
    int rc = deflate(&zs, flush);
    out.resize(have + step - zs.avail_out);
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // no room was left: go on with more
    if (rc == Z_STREAM_END) return true;
    if (rc != Z_OK) return false;
    if (flush != Z_FINISH && zs.avail_in == 0 && zs.avail_out != 0) return true;
    step = std::min<size_t>(step * 2, size_t{1} << 24);
  }
}

// Raw deflate (no zlib header), as zip entries carry it.
Result<std::string> deflate_raw(std::string_view data) {
  std::unique_ptr<z_stream> zs = deflate_pool().take();
  if (!zs) return Err("could not start deflating");
  std::string out;
  const bool ok = deflate_more(*zs, out, data, Z_FINISH);
  deflate_pool().give_back(std::move(zs));
  if (!ok) return Err("could not deflate the data");
  return out;
}

// The data of a raw deflate stream known to unpack to `size` bytes.
Result<std::string> inflate_raw(std::string_view packed, uint64_t size) {
  if (size > kMax32) return Err("Large file option has not been set");
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return Err("could not start inflating");
  std::string out(static_cast<size_t>(size), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && zs.avail_out == 0;
  inflateEnd(&zs);
  if (!whole) return Err("could not inflate the data");
  return out;
}

}  // namespace

Result<std::string> inflated(const DeflatedData& deflated) { return inflate_raw(deflated.packed, deflated.size); }

// ---------------------------------------------------------------- StreamDeflater

struct StreamDeflater::State {
  std::unique_ptr<z_stream> zs;
  bool started = false;
  bool failed = false;
  bool finished = false;
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  std::string out;

  void deflate_piece(std::string_view piece, int flush) {
    if (failed) return;
    crc = crc_update(crc, piece);
    size += piece.size();
    if (!deflate_more(*zs, out, piece, flush)) failed = true;
  }
};

StreamDeflater::StreamDeflater() : s_(std::make_unique<State>()) {
  s_->zs = deflate_pool().take();
  s_->started = s_->zs != nullptr;
  s_->failed = !s_->started;
}

StreamDeflater::~StreamDeflater() { deflate_pool().give_back(std::move(s_->zs)); }

void StreamDeflater::add(std::string_view piece) {
  if (!s_->finished) s_->deflate_piece(piece, Z_NO_FLUSH);
}

Result<DeflatedData> StreamDeflater::finish(std::initializer_list<std::string_view> last) {
  State& s = *s_;
  if (s.finished) return Err("the deflate stream is already finished");
  s.finished = true;
  size_t n = 0;
  for (std::string_view piece : last) {
    ++n;
    s.deflate_piece(piece, n == last.size() ? Z_FINISH : Z_NO_FLUSH);
  }
  if (last.size() == 0) s.deflate_piece({}, Z_FINISH);
  deflate_pool().give_back(std::move(s.zs));
  if (s.failed) return Err(s.started ? "could not deflate the data" : "could not start deflating");
  DeflatedData d;
  d.packed = std::move(s.out);
  d.crc = static_cast<uint32_t>(s.crc);
  d.size = s.size;
  return d;
}

Status Writer::add_stored(std::string_view name, std::string_view data, DosTime when) {
  return add(name, data, when, Method::Stored);
}

Status Writer::add_deflated(std::string_view name, std::string_view data, DosTime when) {
  return add(name, data, when, Method::Deflate);
}

Status Writer::add_stored_file(std::string_view name, const std::filesystem::path& file, DosTime when) {
  if (finished_) return Err("zip archive is already finished");
  if (name.size() > 0xFFFF) return Err("zip entry name is too long");
  if (pos_ > kMax32 || entries_.size() >= 0xFFFF) return Err("Large file option has not been set");
  // Without waiting on a pipe or a device that stands in a file's place.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Err(errno_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return Err("not a regular file");
  const off_t size = st.st_size;
  if (static_cast<uint64_t>(size) > kMax32) return Err("Large file option has not been set");
  // The header first, its checksum filled in once the bytes have been read.
  const uint64_t header_at = pos_;
  PARVEL_CHECK(write_entry(name, 0, static_cast<uint64_t>(size), Method::Stored,
                           std::string_view(nullptr, 0), when, static_cast<uint64_t>(size)));
  std::vector<char> piece(1 << 20);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t done = 0;
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno_text(errno));
    }
    if (n == 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(n));
    PARVEL_CHECK(write_bytes(piece.data(), static_cast<size_t>(n)));
    done += static_cast<uint64_t>(n);
  }
  if (done != static_cast<uint64_t>(size)) return Err("the file changed while it was copied");
  entries_.back().crc = static_cast<uint32_t>(crc);
  std::string bytes;
  put32(bytes, static_cast<uint32_t>(crc));
  const uint64_t crc_at = header_at + 14;
  if (memory_) {
    buffer_.replace(crc_at, 4, bytes);
    return {};
  }
  if (std::fflush(f_) != 0 || std::fseek(f_, static_cast<long>(crc_at), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, 4, f_) != 4 || std::fseek(f_, 0, SEEK_END) != 0)
    return Err(errno_text(errno));
  return {};
}

Status Writer::add_always_deflated(std::string_view name, std::string_view data, DosTime when) {
  return add_entry(name, data, when, Method::Deflate, true);
}

Status Writer::add(std::string_view name, std::string_view data, DosTime when, Method method) {
  return add_entry(name, data, when, method, false);
}

Status Writer::add_entry(std::string_view name, std::string_view data, DosTime when, Method method,
                         bool keep_deflated) {
  if (finished_) return Err("zip archive is already finished");
  if (name.size() > 0xFFFF) return Err("zip entry name is too long");
  if (data.size() > kMax32) return Err("Large file option has not been set");
  if (pos_ > kMax32 || entries_.size() >= 0xFFFF) return Err("Large file option has not been set");
  const uint32_t crc = crc_of(data);
  std::string packed;
  if (method == Method::Deflate && (keep_deflated || !data.empty())) {
    PARVEL_TRY(packed, deflate_raw(data));
    if (keep_deflated || packed.size() < data.size()) return write_entry(name, crc, data.size(), method, packed, when);
  }
  return write_entry(name, crc, data.size(), Method::Stored, data, when);
}

Status Writer::add_packed(std::string_view name, uint32_t crc, uint64_t size, std::string_view packed, DosTime when) {
  if (finished_) return Err("zip archive is already finished");
  if (name.size() > 0xFFFF) return Err("zip entry name is too long");
  if (size > kMax32) return Err("Large file option has not been set");
  if (pos_ > kMax32 || entries_.size() >= 0xFFFF) return Err("Large file option has not been set");
  return write_entry(name, crc, size, Method::Deflate, packed, when);
}

Status Writer::add_deflated(std::string_view name, const DeflatedData& deflated, DosTime when) {
  if (deflated.size != 0 && deflated.packed.size() < deflated.size) {
    if (finished_) return Err("zip archive is already finished");
    if (name.size() > 0xFFFF) return Err("zip entry name is too long");
    if (deflated.size > kMax32) return Err("Large file option has not been set");
    if (pos_ > kMax32 || entries_.size() >= 0xFFFF) return Err("Large file option has not been set");
    return write_entry(name, deflated.crc, deflated.size, Method::Deflate, deflated.packed, when);
  }
  // Data deflating does not shrink is stored: the data itself is needed.
  PARVEL_TRY(std::string data, inflate_raw(deflated.packed, deflated.size));
  return add_deflated(name, data, when);
}

Status Writer::write_entry(std::string_view name, uint32_t crc, uint64_t size, Method method, std::string_view body,
                           DosTime when, uint64_t body_after) {
  Entry e;
  e.name = std::string(name);
  e.size = static_cast<uint32_t>(size);
  e.offset = static_cast<uint32_t>(pos_);
  e.when = when;
  e.crc = crc;
  e.method = static_cast<uint16_t>(method);
  e.compressed_size = static_cast<uint32_t>(body_after ? body_after : body.size());

  std::string h;
  put32(h, 0x04034b50);
  put16(h, 20);      // version needed
  put16(h, 0x0800);  // UTF-8 names
  put16(h, e.method);
  put16(h, when.time);
  put16(h, when.date);
  put32(h, e.crc);
  put32(h, e.compressed_size);
  put32(h, e.size);
  put16(h, static_cast<uint16_t>(e.name.size()));
  put16(h, 0);
  h += e.name;
  PARVEL_CHECK(write_bytes(h.data(), h.size()));
  PARVEL_CHECK(write_bytes(body.data(), body.size()));
  if (pos_ + body_after > kMax32) return Err("Large file option has not been set");
  entries_.push_back(std::move(e));
  return {};
}

Status Writer::finish() {
  if (finished_) return {};
  if (!memory_ && !f_) return Err("zip archive is closed");
  uint64_t cd_start = pos_;
  std::string cd;
  for (const auto& e : entries_) {
    put32(cd, 0x02014b50);
    put16(cd, (3 << 8) | 20);  // made by: Unix, 2.0
    put16(cd, 20);
    put16(cd, 0x0800);
    put16(cd, e.method);
    put16(cd, e.when.time);
    put16(cd, e.when.date);
    put32(cd, e.crc);
    put32(cd, e.compressed_size);
    put32(cd, e.size);
    put16(cd, static_cast<uint16_t>(e.name.size()));
    put16(cd, 0);  // extra
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    put32(cd, 0100644u << 16);  // external: regular file, rw-r--r--
    put32(cd, e.offset);
    cd += e.name;
  }
  if (cd_start > kMax32 || cd_start + cd.size() > kMax32) return Err("Large file option has not been set");
  put32(cd, 0x06054b50);
  put16(cd, 0);
  put16(cd, 0);
  put16(cd, static_cast<uint16_t>(entries_.size()));
  put16(cd, static_cast<uint16_t>(entries_.size()));
  put32(cd, static_cast<uint32_t>(cd.size() - 0));  // patched below
  put32(cd, static_cast<uint32_t>(cd_start));
  put16(cd, 0);
  // Size of the central directory excludes the end record (22 bytes).
  uint32_t cd_size = static_cast<uint32_t>(cd.size() - 22);
  for (int i = 0; i < 4; ++i) cd[cd.size() - 22 + 12 + i] = static_cast<char>((cd_size >> (8 * i)) & 0xFF);
  PARVEL_CHECK(write_bytes(cd.data(), cd.size()));
  if (memory_) {
    finished_ = true;
    return {};
  }
  if (std::fflush(f_) != 0) return Err(errno_text(errno));
  if (std::fclose(f_) != 0) {
    f_ = nullptr;
    return Err(errno_text(errno));
  }
  f_ = nullptr;
  finished_ = true;
  return {};
}

Result<std::string> Writer::finish_to_bytes() {
  if (!memory_) return Err("zip archive is not held in memory");
  PARVEL_CHECK(finish());
  std::string out = std::move(buffer_);
  buffer_.clear();
  memory_ = false;
  return out;
}

// ---------------------------------------------------------------- ParallelWriter

struct ParallelWriter::State {
  struct Entry {
    std::string name;
    Method method = Method::Stored;
    std::string data;      // until it is deflated
    uint32_t crc = 0;
    uint64_t size = 0;
    Result<std::string> packed = std::string();
    bool done = false;
  };
  // A few workers keep up with a builder: its entries come one by one, and
  // only its fonts and pictures take long to deflate.
  static constexpr size_t kMaxWorkers = 4;

  DosTime when;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable work_done;
  std::deque<std::unique_ptr<Entry>> entries;  // in archive order; stable addresses
  std::deque<Entry*> queue;                    // waiting to be deflated
  std::vector<std::thread> workers;
  bool closing = false;
  bool finished = false;

  static void deflate_entry(Entry& e) {
    e.crc = crc_of(e.data);
    e.size = e.data.size();
    e.packed = deflate_raw(e.data);
    std::string().swap(e.data);
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      work_ready.wait(lock, [&] { return closing || !queue.empty(); });
      if (queue.empty()) return;
      Entry* e = queue.front();
      queue.pop_front();
      lock.unlock();
      deflate_entry(*e);
      lock.lock();
      e->done = true;
      work_done.notify_all();
    }
  }

  void start_worker() {
    if (workers.size() >= std::min<size_t>(kMaxWorkers, std::max(1u, std::thread::hardware_concurrency()))) return;
    try {
      workers.emplace_back([this] { work(); });
    } catch (...) {
      // Without a further thread the entries wait for the others, or for finish.
    }
  }

  void stop_workers() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    work_ready.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
  }
};

ParallelWriter::ParallelWriter(DosTime when) : s_(std::make_unique<State>()) { s_->when = when; }

ParallelWriter::~ParallelWriter() { s_->stop_workers(); }

void ParallelWriter::add_stored(std::string name, std::string data) {
  auto e = std::make_unique<State::Entry>();
  e->name = std::move(name);
  e->data = std::move(data);
  e->done = true;
  std::lock_guard lock(s_->mutex);
  s_->entries.push_back(std::move(e));
}

void ParallelWriter::add_always_deflated(std::string name, std::string data) {
  auto e = std::make_unique<State::Entry>();
  e->name = std::move(name);
  e->method = Method::Deflate;
  e->data = std::move(data);
  {
    std::lock_guard lock(s_->mutex);
    s_->queue.push_back(e.get());
    s_->entries.push_back(std::move(e));
  }
  s_->start_worker();
  s_->work_ready.notify_one();
}

Result<std::string> ParallelWriter::finish_to_bytes() {
  State& s = *s_;
  if (s.finished) return Err("zip archive is already finished");
  s.finished = true;
  // The calling thread deflates what no worker has taken yet.
  for (;;) {
    State::Entry* e = nullptr;
    {
      std::lock_guard lock(s.mutex);
      if (s.queue.empty()) break;
      e = s.queue.back();
      s.queue.pop_back();
    }
    State::deflate_entry(*e);
    std::lock_guard lock(s.mutex);
    e->done = true;
  }
  {
    std::unique_lock lock(s.mutex);
    s.work_done.wait(lock, [&] {
      return std::all_of(s.entries.begin(), s.entries.end(), [](const auto& e) { return e->done; });
    });
  }
  s.stop_workers();

  Writer zip = Writer::in_memory();
  size_t total = 22;
  for (const auto& e : s.entries) {
    if (!e->packed.ok()) return Err(e->packed.error());
    const size_t body = e->method == Method::Stored ? e->data.size() : e->packed->size();
    total += 30 + 46 + 2 * e->name.size() + body;
  }
  zip.buffer_.reserve(total);
  for (const auto& e : s.entries) {
    if (e->method == Method::Stored) {
      PARVEL_CHECK(zip.add_stored(e->name, e->data, s.when));
    } else {
      PARVEL_CHECK(zip.add_packed(e->name, e->crc, e->size, *e->packed, s.when));
    }
  }
  s.entries.clear();
  return zip.finish_to_bytes();
}

// ---------------------------------------------------------------- Reader

struct Reader::Impl {
  zip_t* za = nullptr;
  std::string bytes;  // the archive itself, when it was opened from memory
  ~Impl() {
    if (za) zip_discard(za);
  }
};

Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

namespace {
std::string zip_open_error(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string msg = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return msg;
}
}  // namespace

Result<Reader> Reader::open(const std::filesystem::path& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return Err(zip_open_error(err));
  return from_archive(za, {});
}

Result<Reader> Reader::open_bytes(std::string bytes) {
  // libzip takes an empty buffer for an empty archive; no archive is empty.
  if (bytes.empty()) return Err(zip_open_error(ZIP_ER_NOZIP));
  // The buffer must not move once libzip holds it: it lives in the Impl.
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &ze);
  if (!src) {
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return Err(msg);
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &ze);
  if (!za) {
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    zip_source_free(src);
    return Err(msg);
  }
  zip_error_fini(&ze);
  impl->za = za;
  Reader r;
  r.impl_ = std::move(impl);
  PARVEL_CHECK(r.list_entries());
  return r;
}

Result<Reader> Reader::from_archive(void* handle, std::string bytes) {
  Reader r;
  r.impl_ = std::make_unique<Impl>();
  r.impl_->za = static_cast<zip_t*>(handle);
  r.impl_->bytes = std::move(bytes);
  PARVEL_CHECK(r.list_entries());
  return r;
}

Status Reader::list_entries() {
  zip_t* za = impl_->za;
  zip_int64_t n = zip_get_num_entries(za, 0);
  entries_.reserve(static_cast<size_t>(n));
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0) {
      return Err(zip_strerror(za));
    }
    EntryInfo e;
    e.name = st.name ? st.name : "";
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    e.is_dir = !e.name.empty() && e.name.back() == '/';
    entries_.push_back(std::move(e));
  }
  return {};
}

long Reader::find(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<long>(i);
  return -1;
}

Result<std::string> Reader::read(std::string_view name, uint64_t max_bytes) const {
  long i = find(name);
  if (i < 0) return Err("file not found in zip archive: " + std::string(name));
  return read(static_cast<size_t>(i), max_bytes);
}

std::string size_mismatch_text(std::string_view name) {
  return "zip entry " + std::string(name) + " does not hold the size it declares";
}

namespace {
std::string size_mismatch(const EntryInfo& info) { return size_mismatch_text(info.name); }
}  // namespace

Result<std::string> Reader::read(size_t index, uint64_t max_bytes) const {
  if (index >= entries_.size()) return Err("Invalid argument");
  const EntryInfo& info = entries_[index];
  if (info.size > max_bytes) return Err("zip entry " + info.name + " is too large");
  constexpr uint16_t kZstd = 93;
  bool raw = info.method == kZstd;
  zip_file_t* zf = zip_fopen_index(impl_->za, index, raw ? ZIP_FL_COMPRESSED : 0);
  if (!zf) return Err(zip_strerror(impl_->za));
  std::string out;
  char buf[65536];
  // The checksum is only checked at the end of the data, and the engine does
  // not hold the data to the size the directory gives: both are held here.
  uint64_t limit = raw ? std::max<uint64_t>(info.compressed_size, 1) : std::min(max_bytes, info.size);
  // Room for the data at once (at most what deflate can expand the stored
  // bytes to, so a directory that lies about the size reserves no more).
  // The stored bytes of an archive held in memory are no more than the archive.
  constexpr uint64_t kMaxDeflateRatio = 1032;
  uint64_t stored = info.compressed_size;
  if (!impl_->bytes.empty()) stored = std::min<uint64_t>(stored, impl_->bytes.size());
  out.reserve(static_cast<size_t>(std::min<uint64_t>(
      {limit, stored * kMaxDeflateRatio + sizeof buf, uint64_t{1} << 30})));
  for (;;) {
    zip_int64_t got = zip_fread(zf, buf, sizeof buf);
    if (got < 0) {
      std::string msg = zip_file_strerror(zf);
      zip_fclose(zf);
      return Err(msg);
    }
    if (got == 0) break;
    if (out.size() + static_cast<uint64_t>(got) > limit) {
      zip_fclose(zf);
      return Err(raw ? "zip entry " + info.name + " is too large" : size_mismatch(info));
    }
    out.append(buf, static_cast<size_t>(got));
  }
  zip_fclose(zf);
  if (!raw) {
    if (out.size() != info.size) return Err(size_mismatch(info));
    return out;
  }

  // Zstandard entry: decompress ourselves, bounded by the cap, then check the CRC.
  std::string plain;
  ZSTD_DStream* ds = ZSTD_createDStream();
  ZSTD_initDStream(ds);
  ZSTD_inBuffer in{out.data(), out.size(), 0};
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  size_t ret = 1;
  while (in.pos < in.size || ret != 0) {
    ZSTD_outBuffer ob{chunk.data(), chunk.size(), 0};
    ret = ZSTD_decompressStream(ds, &ob, &in);
    if (ZSTD_isError(ret)) {
      std::string msg = ZSTD_getErrorName(ret);
      ZSTD_freeDStream(ds);
      return Err("Zstandard data of " + info.name + " is damaged: " + msg);
    }
    if (plain.size() + ob.pos > info.size) {
      ZSTD_freeDStream(ds);
      return Err(size_mismatch(info));
    }
    plain.append(chunk.data(), ob.pos);
    if (ob.pos == 0 && in.pos >= in.size && ret != 0) {
      ZSTD_freeDStream(ds);
      return Err("Zstandard data of " + info.name + " is truncated");
    }
  }
  ZSTD_freeDStream(ds);
  if (plain.size() != info.size) return Err(size_mismatch(info));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_CRC)) {
    if (crc_of(plain) != st.crc) return Err("CRC error");
  }
  return plain;
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "X:" at the start of a part: a drive, which would re-root the path.
bool starts_with_drive(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]));
}

}  // namespace

bool enclosed_name(std::string_view name, std::filesystem::path& out) {
  if (name.find('\0') != std::string_view::npos) return false;
  // A leading drive ("C:") or network share ("\\server\share") is dropped,
  // and so is a leading root: the name is taken relative to the extraction
  // folder.
  if (starts_with_drive(name)) {
    name.remove_prefix(2);
  } else if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
    size_t at = 2;
    for (int part = 0; part < 2 && at <= name.size(); ++part) {
      while (at < name.size() && !is_separator(name[at])) ++at;
      if (part == 0) ++at;  // past the separator between server and share
    }
    name.remove_prefix(std::min(at, name.size()));
  }
  std::filesystem::path result;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    // A drive after a normal part would re-root the path; any other colon is
    // part of the file's name.
    if (!result.empty() && starts_with_drive(part)) return false;
    result /= std::string(part);
  }
  out = result;
  return true;
}

}  // namespace parvel::zip

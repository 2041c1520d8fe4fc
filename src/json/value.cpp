#include "json/value.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace parvel::json {

namespace detail {

namespace {

// Containers of up to 1 KiB are carved one after another out of 16 KiB
// chunks that each thread fills in turn, so a tree built in one go lies
// together in memory and costs no general allocation per container. A chunk
// is empty again once every block carved from it has been given back (on
// whichever thread) and its thread has moved on; the thread that empties it
// keeps it for reuse, up to 8 MiB of such chunks, and frees the rest.
constexpr size_t kChunkBytes = size_t{1} << 14;
constexpr size_t kGrain = 16;
constexpr size_t kLargest = 1024;
constexpr size_t kSpareChunks = 512;
// While a chunk is being filled its count carries this bias instead of one
// count per block carved, so carving needs no atomic operation.
constexpr uint32_t kFillingBias = uint32_t{1} << 30;

struct alignas(64) ChunkHeader {
  std::atomic<uint32_t> live;
  ChunkHeader* next_spare;
};
constexpr size_t kFirstBlock = sizeof(ChunkHeader);

// Plain data, so that it stays usable while the thread's objects are
// destroyed (a value dropped after that still gives its blocks back).
struct ThreadChunks {
  char* filling;
  size_t used;
  uint32_t carved;
  ChunkHeader* spares;
  size_t spare_count;
  bool closer_armed;
  bool closed;
};
thread_local ThreadChunks t_chunks{};

void arm_closer(ThreadChunks& t);

void chunk_emptied(ChunkHeader* h) {
  ThreadChunks& t = t_chunks;
  if (!t.closed && t.spare_count < kSpareChunks) {
    arm_closer(t);
    h->next_spare = t.spares;
    t.spares = h;
    ++t.spare_count;
    return;
  }
  h->~ChunkHeader();
  std::free(h);
}

void drop_count(ChunkHeader* h, uint32_t n) {
  if (h->live.fetch_sub(n, std::memory_order_acq_rel) == n) chunk_emptied(h);
}

// Stops filling the thread's chunk: its count becomes the blocks still out.
void leave_filling(ThreadChunks& t) {
  if (!t.filling) return;
  auto* h = reinterpret_cast<ChunkHeader*>(t.filling);
  t.filling = nullptr;
  drop_count(h, kFillingBias - t.carved);
}

// Gives the thread's chunks back when the thread ends.
struct ChunksCloser {
  ~ChunksCloser() {
    ThreadChunks& t = t_chunks;
    t.closed = true;
    leave_filling(t);
    while (ChunkHeader* h = t.spares) {
      t.spares = h->next_spare;
      h->~ChunkHeader();
      std::free(h);
    }
    t.spare_count = 0;
  }
};
thread_local ChunksCloser t_closer;

void arm_closer(ThreadChunks& t) {
  if (t.closer_armed) return;
  t.closer_armed = true;
  (void)&t_closer;  // lets the thread's chunks go when it ends
}

size_t rounded(size_t bytes) { return (bytes + kGrain - 1) & ~(kGrain - 1); }

void start_chunk(ThreadChunks& t) {
  ChunkHeader* h = t.spares;
  if (h) {
    t.spares = h->next_spare;
    --t.spare_count;
  } else {
    void* fresh = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (!fresh) throw std::bad_alloc();
    h = new (fresh) ChunkHeader{};
  }
  leave_filling(t);
  arm_closer(t);
  h->live.store(kFillingBias, std::memory_order_relaxed);
  t.filling = reinterpret_cast<char*>(h);
  t.used = kFirstBlock;
  t.carved = 0;
}

}  // namespace

// Under the address sanitizer every container has a block of its own, so that
// a write past its end is caught.
#if defined(__SANITIZE_ADDRESS__)
#define PARVEL_JSON_OWN_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARVEL_JSON_OWN_BLOCKS 1
#endif
#endif
#ifdef PARVEL_JSON_OWN_BLOCKS
constexpr size_t kPooledUpTo = 0;
#else
constexpr size_t kPooledUpTo = kLargest;
#endif

void* container_allocate(size_t bytes) {
  if (bytes == 0 || bytes > kPooledUpTo) return ::operator new(bytes);
  ThreadChunks& t = t_chunks;
  if (t.closed) {
    // The thread is ending: a chunk of its own for this block, freed with it.
    void* fresh = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (!fresh) throw std::bad_alloc();
    auto* h = new (fresh) ChunkHeader{};
    h->live.store(1, std::memory_order_relaxed);
    return static_cast<char*>(fresh) + kFirstBlock;
  }
  const size_t need = rounded(bytes);
  if (!t.filling || t.used + need > kChunkBytes) start_chunk(t);
  char* p = t.filling + t.used;
  t.used += need;
  ++t.carved;
  return p;
}

void container_deallocate(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes == 0 || bytes > kPooledUpTo) {
    ::operator delete(p);
    return;
  }
  const auto at = reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kChunkBytes} - 1);
  drop_count(reinterpret_cast<ChunkHeader*>(at), 1);
}

}  // namespace detail

Object::Object(std::initializer_list<Member> init) {
  for (const auto& m : init) set(m.first, m.second);
}

const Value* Object::find(std::string_view key) const {
  for (const auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (auto& m : members_)
    if (m.first == key) return &m.second;
  return nullptr;
}

Value& Object::set(std::string key, Value v) {
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

Value& Object::push_unique(std::string key, Value v) {
  members_.emplace_back(std::move(key), std::move(v));
  return members_.back().second;
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  members_.emplace_back(std::string(key), Value());
  return members_.back().second;
}

bool Object::operator==(const Object& other) const {
  if (members_.size() != other.members_.size()) return false;
  for (const auto& m : members_) {
    const Value* o = other.find(m.first);
    if (!o || !(*o == m.second)) return false;
  }
  return true;
}

Kind Value::kind() const { return static_cast<Kind>(v_.index()); }

double Value::number() const {
  switch (v_.index()) {
    case 2: return static_cast<double>(as_u64());
    case 3: return static_cast<double>(as_i64());
    case 4: return as_f64();
    default: return 0.0;
  }
}

bool Value::get_i64(int64_t& out) const {
  if (is_i64()) {
    out = as_i64();
    return true;
  }
  if (is_u64() && as_u64() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(as_u64());
    return true;
  }
  return false;
}

bool Value::get_u64(uint64_t& out) const {
  if (is_u64()) {
    out = as_u64();
    return true;
  }
  return false;
}

const Value* Value::find(std::string_view key) const {
  return is_object() ? as_object().find(key) : nullptr;
}

Value* Value::find(std::string_view key) { return is_object() ? as_object().find(key) : nullptr; }

Value& Value::operator[](std::string_view key) {
  if (!is_object()) v_.emplace<7>();
  return as_object()[key];
}

bool Value::operator==(const Value& other) const {
  if (v_.index() != other.v_.index()) return false;
  switch (v_.index()) {
    case 0: return true;
    case 1: return as_bool() == other.as_bool();
    case 2: return as_u64() == other.as_u64();
    case 3: return as_i64() == other.as_i64();
    case 4: return as_f64() == other.as_f64();
    case 5: return as_string() == other.as_string();
    case 6: return as_array() == other.as_array();
    case 7: return as_object() == other.as_object();
  }
  return false;
}

}  // namespace parvel::json

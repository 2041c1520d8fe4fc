// Zip archives: a streaming writer of stored or deflated entries, to a file or
// to memory, and a reader for archives that come from elsewhere (stored,
// deflate and Zstandard-compressed entries), from a file or from memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::zip {

// MS-DOS date and time as zip headers carry them.
struct DosTime {
  uint16_t time = 0;
  uint16_t date = 0;
};
// The given instant in UTC as a DOS date and time (years before 1980 clamp to 1980).
DosTime dos_time_utc(std::time_t t);
DosTime dos_time_now_utc();
// 1 January 1980, 00:00: the entry time of packages that must come out the
// same byte for byte from the same book (DOCX).
inline constexpr DosTime kFixedDosTime{0, (0 << 9) | (1 << 5) | 1};

enum class Method : uint16_t { Stored = 0, Deflate = 8 };

// One entry's data in raw deflate, with what its headers carry.
struct DeflatedData {
  std::string packed;
  uint32_t crc = 0;
  uint64_t size = 0;  // of the data before deflating
};

// The data `deflated` was made of.
Result<std::string> inflated(const DeflatedData& deflated);

// Deflates one entry's data piece by piece as the caller makes it, so that
// a large part need not be held whole. The result is the same deflate stream
// as add_deflated makes of the whole data at once.
class StreamDeflater {
 public:
  StreamDeflater();
  ~StreamDeflater();
  StreamDeflater(const StreamDeflater&) = delete;
  StreamDeflater& operator=(const StreamDeflater&) = delete;

  // The next piece of the data.
  void add(std::string_view piece);
  // Deflates the last pieces after the others and gives the whole. Once only.
  Result<DeflatedData> finish(std::initializer_list<std::string_view> last);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Writes entries one after another straight to the file (or the memory
// buffer); the central directory is written by finish(). The large-file
// extension is never used: an entry or archive past 4 GiB fails.
class Writer {
 public:
  static Result<Writer> create(const std::filesystem::path& path);
  // A writer whose archive grows in memory; finish_to_bytes() hands it over.
  static Writer in_memory();
  // Creates the file only when no file of that name exists; `taken` tells
  // that case from other failures.
  static Result<Writer> create_new(const std::filesystem::path& path, bool& taken);
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();

  Status add_stored(std::string_view name, std::string_view data, DosTime when);
  // The same for the bytes of a file, read and written a piece at a time
  // (a book of hundreds of megabytes is never held whole); a file that
  // changes size while it is read fails the entry.
  Status add_stored_file(std::string_view name, const std::filesystem::path& file, DosTime when);
  // Deflated (zlib's default level), or stored when deflating does not shrink the data.
  Status add_deflated(std::string_view name, std::string_view data, DosTime when);
  // Deflated even when that does not shrink the data (formats that ask for
  // deflated entries throughout, as EPUB packages do).
  Status add_always_deflated(std::string_view name, std::string_view data, DosTime when);
  Status add(std::string_view name, std::string_view data, DosTime when, Method method);
  // The entry add_deflated writes for the data `deflated` was made of.
  Status add_deflated(std::string_view name, const DeflatedData& deflated, DosTime when);
  Status finish();
  // Finishes an in-memory archive and gives its bytes.
  Result<std::string> finish_to_bytes();
  // Closes the file without writing the central directory.
  void abandon();
  size_t entry_count() const { return entries_.size(); }

 private:
  Writer() = default;
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t compressed_size = 0;
    uint32_t offset = 0;
    uint16_t method = 0;
    DosTime when;
  };
  friend class ParallelWriter;
  // An entry whose data was deflated beforehand into `packed`.
  Status add_packed(std::string_view name, uint32_t crc, uint64_t size, std::string_view packed, DosTime when);
  Status write_bytes(const void* p, size_t n);
  Status add_entry(std::string_view name, std::string_view data, DosTime when, Method method, bool keep_deflated);
  // `body_after`: the size of a body the caller writes after the header
  // instead of `body`.
  Status write_entry(std::string_view name, uint32_t crc, uint64_t size, Method method, std::string_view body,
                     DosTime when, uint64_t body_after = 0);
  std::FILE* f_ = nullptr;
  bool memory_ = false;
  std::string buffer_;
  uint64_t pos_ = 0;
  std::vector<Entry> entries_;
  bool finished_ = false;
};

// An archive built in memory whose deflated entries are packed on worker
// threads while the caller goes on making the next ones. The entries stand
// in the order they were given, and the bytes are the same as a Writer makes
// of the same calls: each entry is deflated on its own, as a whole.
class ParallelWriter {
 public:
  explicit ParallelWriter(DosTime when);
  ~ParallelWriter();
  ParallelWriter(const ParallelWriter&) = delete;
  ParallelWriter& operator=(const ParallelWriter&) = delete;

  void add_stored(std::string name, std::string data);
  // Deflated even when that does not shrink the data, as add_always_deflated.
  void add_always_deflated(std::string name, std::string data);
  // Waits for the entries still being deflated and gives the archive's bytes,
  // or the first entry's failure. Once only.
  Result<std::string> finish_to_bytes();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

struct EntryInfo {
  std::string name;
  uint64_t size = 0;             // uncompressed size as declared
  uint64_t compressed_size = 0;
  uint16_t method = 0;           // 0 stored, 8 deflate, 93 zstd
  bool is_dir = false;
};

// The failure of `Reader::read` for an entry whose data is not of the size
// the archive's directory declares.
std::string size_mismatch_text(std::string_view entry_name);

class Reader {
 public:
  static Result<Reader> open(const std::filesystem::path& path);
  // Opens an archive held in memory; the reader keeps the bytes.
  static Result<Reader> open_bytes(std::string bytes);
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  const std::vector<EntryInfo>& entries() const { return entries_; }
  // Index of the entry with exactly this name, or -1.
  long find(std::string_view name) const;
  // Reads an entry whole. Fails when its declared size exceeds max_bytes, when
  // its data is not of its declared size (`size_mismatch_text`), or when its
  // checksum does not match.
  Result<std::string> read(size_t index, uint64_t max_bytes = UINT64_MAX) const;
  Result<std::string> read(std::string_view name, uint64_t max_bytes = UINT64_MAX) const;

 private:
  Reader() = default;
  static Result<Reader> from_archive(void* za, std::string bytes);
  Status list_entries();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<EntryInfo> entries_;
};

// The relative path an archive entry may be unpacked to, or none when the
// name could escape the target folder: a ".." part (with "/" or "\" as
// separator), a NUL, or a drive after a normal part. A leading drive, network
// share ("\\server\share") or root is dropped. A name that comes down to
// the folder itself ("", "/", "./") gives an empty path: nothing to unpack.
bool enclosed_name(std::string_view entry_name, std::filesystem::path& out);

}  // namespace parvel::zip

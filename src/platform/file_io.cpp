#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"
#include "platform/unfinished.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <random>
#include <system_error>
#include <utility>


namespace parvel::platform {
namespace {
std::string sys_text(int e) { return std::error_code(e, std::generic_category()).message(); }
// Reads the open file to its end (or past max_bytes) and closes it.
Result<std::optional<std::string>> read_stream_at_most(std::FILE* f, uint64_t max_bytes);
}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) { return read_file(path, SIZE_MAX); }

Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
  PARVEL_TRY(auto data, read_file_at_most(path, max_bytes));
  if (!data) return Err("the file is larger than " + std::to_string(max_bytes >> 20) + " MB");
  return std::move(*data);
}

Result<std::optional<std::string>> read_regular_file_at_most(const std::filesystem::path& path, uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Err(errno == ELOOP ? std::string("not a regular file") : sys_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Err("not a regular file");
  }
  // Reads of a plain file never wait; the flag only kept the open from
  // waiting on a pipe.
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    return Err(sys_text(e));
  }
  return read_stream_at_most(f, max_bytes);
}

Result<std::optional<std::string>> read_file_at_most(const std::filesystem::path& path, uint64_t max_bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Err(sys_text(errno));
  return read_stream_at_most(f, max_bytes);
}

namespace {
Result<std::optional<std::string>> read_stream_at_most(std::FILE* f, uint64_t max_bytes) {
  // A regular file that says it is larger is refused before reading; what is
  // read is counted all the same, for files whose size says nothing.
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > max_bytes) {
    std::fclose(f);
    return std::optional<std::string>();
  }
  std::string data;
  char buf[65536];
  size_t n;
  bool too_large = false;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (n > max_bytes - data.size()) {
      too_large = true;
      break;
    }
    data.append(buf, n);
  }
  bool failed = !too_large && std::ferror(f) != 0;
  int err = errno;
  std::fclose(f);
  if (failed) return Err(sys_text(err ? err : EIO));
  if (too_large) return std::optional<std::string>();
  return std::optional<std::string>(std::move(data));
}
}  // namespace

namespace {

// The file a replacement lands on (a link is followed) and the mode it gets.
struct Landing {
  std::filesystem::path path;
  mode_t mode = 0644;  // a new file: readable by all, as the program's other files
};

Landing landing_of(const std::filesystem::path& given) {
  namespace fs = std::filesystem;
  Landing out{given};
  std::error_code ec;
  if (fs::is_symlink(given, ec)) {
    fs::path resolved = fs::weakly_canonical(given, ec);
    if (!ec) out.path = resolved;
  }
  struct stat old {};
  if (::stat(out.path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) out.mode = old.st_mode & 07777;
  return out;
}

// A name beside `dest` that nothing holds yet: ".NAME" + tail + six random
// letters and digits.
std::string hidden_name_beside(const std::filesystem::path& dest, std::string_view tail) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::string name = "." + dest.filename().string() + std::string(tail);
  for (int i = 0; i < 6; ++i) name += kChars[gen() % (sizeof kChars - 1)];
  const std::filesystem::path dir = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
  return (dir / name).string();
}

// A new hidden file beside the landing: its name and an open descriptor. The
// name is noted as unfinished before the file exists, so that a kill at any
// moment leaves nothing the next start does not know of.
Result<std::pair<std::string, int>> make_beside(const Landing& at) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = hidden_name_beside(at.path, ".");
    note_unfinished(tmp);
    const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int e = errno;
      forget_unfinished(tmp);
      if (e == EEXIST) continue;
      return Err(sys_text(e));
    }
    if (::fchmod(fd, at.mode) != 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      forget_unfinished(tmp);
      return Err(sys_text(e));
    }
    return std::make_pair(std::move(tmp), fd);
  }
  return Err(sys_text(EEXIST));
}

// Flushes the folder that holds `path`, so that a rename into it is on the
// disk and not only the file's bytes.
int sync_folder_of(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int err = ::fsync(dir) != 0 ? errno : 0;
  ::close(dir);
  return err;
}

// Flushes the finished new file, closes it, renames it over the landing and
// flushes the folder; any failure before the rename removes the new file.
Status land(const Landing& at, const std::string& tmp, int fd, int err) {
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), at.path.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(tmp.c_str());
  forget_unfinished(tmp);
  if (err != 0) return Err(sys_text(err));
  // The file is in place whatever the folder's flush answers; a folder that
  // cannot be flushed (a file system without it) is no failure of the write.
  (void)sync_folder_of(at.path);
  return {};
}

}  // namespace

Status replace_file(const std::filesystem::path& given, std::string_view data) {
  const Landing at = landing_of(given);
  PARVEL_TRY(auto made, make_beside(at));
  auto& [tmp, fd] = made;
  int err = 0;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return land(at, tmp, fd, err);
}

Status replace_file_with(const std::filesystem::path& given,
                         const std::function<Status(const std::filesystem::path& tmp)>& write) {
  const Landing at = landing_of(given);
  PARVEL_TRY(auto made, make_beside(at));
  auto& [tmp, fd] = made;
  Status written = write(std::filesystem::path(tmp));
  if (!written.ok()) {
    ::close(fd);
    ::unlink(tmp.c_str());
    forget_unfinished(tmp);
    return written;
  }
  return land(at, tmp, fd, 0);
}

RemovedFolder::~RemovedFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  forget_unfinished(path);
}

Result<std::filesystem::path> make_partial_folder(const std::filesystem::path& dest) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = hidden_name_beside(dest, ".partial-");
    note_unfinished(tmp);
    if (::mkdir(tmp.c_str(), 0755) == 0) return std::filesystem::path(tmp);
    const int e = errno;
    forget_unfinished(tmp);
    if (e != EEXIST) return Err(sys_text(e));
  }
  return Err(sys_text(EEXIST));
}

Status sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(sys_text(errno));
  int err = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  if (err != 0) return Err(sys_text(err));
  return {};
}

Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return Err(sys_text(errno));
  forget_unfinished(from);
  (void)sync_folder_of(to);
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Err(sys_text(errno));
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return Err(sys_text(err ? err : EIO));
  return {};
}

Status ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Err(ec.message());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Err(sys_text(errno));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return Err("it is a symbolic link");
    if (e == ENOTDIR) return Err("it is not a folder");
    return Err(sys_text(e));
  }
  struct stat st {};
  Status out;
  if (::fstat(fd, &st) != 0) {
    out = Err(sys_text(errno));
  } else if (st.st_uid != ::geteuid()) {
    out = Err("it belongs to another user");
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    out = Err(sys_text(errno));
  }
  ::close(fd);
  return out;
}

}  // namespace parvel::platform

#include "platform/file_io.hpp"
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>


namespace parvel::platform {
namespace {
std::string sys_text(int e) { return std::error_code(e, std::generic_category()).message(); }
}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) { return read_file(path, SIZE_MAX); }

Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
  PARVEL_TRY(auto data, read_file_at_most(path, max_bytes));
  if (!data) return Err("the file is larger than " + std::to_string(max_bytes >> 20) + " MB");
  return std::move(*data);
}

Result<std::optional<std::string>> read_file_at_most(const std::filesystem::path& path, uint64_t max_bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Err(sys_text(errno));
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

Status replace_file(const std::filesystem::path& given, std::string_view data) {
  namespace fs = std::filesystem;
  fs::path path = given;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) path = resolved;
  }
  mode_t mode = 0644;  // a new file: readable by all, as the program's other files
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing) mode = old.st_mode & 07777;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string tmp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Err(sys_text(errno));
  int err = 0;
  if (::fchmod(fd, mode) != 0) err = errno;
  size_t done = 0;
  while (err == 0 && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return Err(sys_text(err));
  }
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

#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>

namespace parvel::platform {
namespace {
std::string sys_text(int e) { return std::error_code(e, std::generic_category()).message(); }
}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Err(sys_text(errno));
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool failed = std::ferror(f) != 0;
  int err = errno;
  std::fclose(f);
  if (failed) return Err(sys_text(err ? err : EIO));
  return data;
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
    if (data.size() + n > max_bytes) {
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

}  // namespace parvel::platform
